#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class RouteWatch;

// What the system tells the connection about the machine: the network went away or came back, the
// computer woke from sleep. This base class reports only what it is told (tests, systems without a
// source) and what a route watch it follows says; forThisSystem() listens to the routing table, Qt's
// network information and the platform's sleep notices.
class SystemEvents : public QObject
{
    Q_OBJECT
public:
    explicit SystemEvents(QObject *parent = nullptr);
    ~SystemEvents() override;

    // The routing table (RouteWatch), Qt's network information (reachability: NetworkManager on Linux),
    // and logind's PrepareForSleep on Linux or the power broadcast on Windows. Nothing is reported where a
    // source is missing.
    static std::unique_ptr<SystemEvents> forThisSystem();

    // Follows the default routes `watch` reads, `settle` after the last change of a burst: all gone is the
    // network lost, one back is the network returned, another set of them is a switch of network (lost,
    // then returned).
    void followRoutes(std::unique_ptr<RouteWatch> watch,
                      std::chrono::milliseconds settle = std::chrono::milliseconds(300));

    void reportNetwork(bool online) { Q_EMIT networkReachabilityChanged(online); }
    void reportResume() { Q_EMIT resumedFromSleep(); }

Q_SIGNALS:
    // The network is reachable (true) or gone (false).
    void networkReachabilityChanged(bool online);
    void resumedFromSleep();

private:
    void readRoutes();

    std::unique_ptr<RouteWatch> m_routeWatch;
    QStringList m_routes;
    QTimer m_routesSettle;
};
