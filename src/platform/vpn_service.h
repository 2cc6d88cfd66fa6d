#pragma once

#include "domain/entities/app_settings.h"
#include "domain/entities/split_tunneling_config.h"
#include "domain/entities/vpn_key.h"

#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

// The platform boundary of the connection engine: runs the two proxy programs for a key and reports
// its state as small maps ("status", and "apiPort" once connected). Failures are thrown as exceptions
// whose message is meant for the user.
class VpnService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<bool> checkVpnPermission() = 0;
    // Completes when both programs run.
    virtual QCoro::Task<> connect(ConnectMode mode, VpnKey key, SplitTunnelingConfig splitTunneling) = 0;
    virtual QCoro::Task<> disconnect() = 0;
    // Makes the capture program drop its open connections, so new ones follow the current route.
    virtual QCoro::Task<> changeLocation() = 0;

Q_SIGNALS:
    void stateChanged(const QVariantMap &event);
};
