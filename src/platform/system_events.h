#pragma once

#include <QObject>

#include <memory>

// What the system tells the connection about the machine: the network went away or came back, the
// computer woke from sleep. This base class reports only what it is told (tests, systems without a
// source); forThisSystem() listens to Qt's network information and the platform's sleep notices.
class SystemEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemEvents() override = default;

    // Qt's network information (reachability), and logind's PrepareForSleep on Linux or the power
    // broadcast on Windows. Nothing is reported where a source is missing.
    static std::unique_ptr<SystemEvents> forThisSystem();

    void reportNetwork(bool online) { Q_EMIT networkReachabilityChanged(online); }
    void reportResume() { Q_EMIT resumedFromSleep(); }

Q_SIGNALS:
    // The network is reachable (true) or gone (false).
    void networkReachabilityChanged(bool online);
    void resumedFromSleep();
};
