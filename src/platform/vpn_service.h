#pragma once

#include "domain/entities/app_settings.h"
#include "domain/entities/split_tunneling_config.h"
#include "domain/entities/vpn_key.h"

#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <stdexcept>

// A failure of the VPN service; what() is the Russian text the connection screen shows.
class VpnServiceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The platform boundary of the connection engine: the connection controller talks only to this.
//
// State events are published through stateEvent() as small maps (keys below):
//   {status: "CONNECTING"}                      connect: files written, before the programs start
//   {status: "CONNECTED", apiPort: <int>,       connect succeeded; apiPort is xray's gRPC API port,
//    clashApiPort: <int>, clashSecret: <text>}    clashApiPort sing-box's clash API (traffic figures),
//                                                 which answers only "Authorization: Bearer <secret>"
//   {status: "DISCONNECTING"}                   disconnect started
//   {status: "DISCONNECTED"}                    disconnect finished
//   {status: "DISCONNECTED", error: <text>}     a running program failed: "<name> error: <output>"
//    (+ adapterKept: true)                        only xray ended and the kill switch keeps sing-box's
//                                                 adapter up: restartXray() brings the tunnel back
// A failed connect publishes no "DISCONNECTED": it throws instead. Connect the signal with a direct
// connection: "CONNECTED" is delivered before connect() completes.
//
// connect, disconnect and the clean-up after a failure run one after another in call order, so
// overlapping calls (a refresh while connecting, "Quit") never leave a program running unowned.
class VpnService : public QObject
{
    Q_OBJECT
public:
    static inline const QString kStatus = QStringLiteral("status");
    static inline const QString kApiPort = QStringLiteral("apiPort");
    static inline const QString kClashApiPort = QStringLiteral("clashApiPort");
    static inline const QString kClashSecret = QStringLiteral("clashSecret");
    static inline const QString kAdapterKept = QStringLiteral("adapterKept");
    static inline const QString kError = QStringLiteral("error");
    static inline const QString kConnecting = QStringLiteral("CONNECTING");
    static inline const QString kConnected = QStringLiteral("CONNECTED");
    static inline const QString kDisconnecting = QStringLiteral("DISCONNECTING");
    static inline const QString kDisconnected = QStringLiteral("DISCONNECTED");

    using QObject::QObject;
    ~VpnService() override = default;

    // Whether this system lets the capture program create its virtual adapter.
    virtual QCoro::Task<bool> checkVpnPermission() = 0;

    // Completes once both programs run ("CONNECTED" already published); throws VpnServiceError with
    // the text to show otherwise. A connection that is up is torn down first. The mode is not used:
    // every connection is made with the virtual adapter.
    virtual QCoro::Task<> connect(ConnectMode mode, VpnKey key, SplitTunnelingConfig splitTunneling) = 0;

    // "DISCONNECTING", stops both programs, "DISCONNECTED". Also when nothing runs.
    virtual QCoro::Task<> disconnect() = 0;

    // Asks the capture program to drop its open connections so they follow the new route; nothing
    // when it does not run. Failures are only logged.
    virtual QCoro::Task<> changeLocation() = 0;

    // Kill switch: when xray ends unexpectedly, sing-box and its adapter stay up, so the traffic meets a
    // refused proxy instead of the open network until restartXray() or disconnect().
    virtual void setKillSwitch(bool on) { Q_UNUSED(on); }
    // Starts xray again under the sing-box left running by the kill switch ("CONNECTED" as connect does);
    // throws VpnServiceError when there is no such session (the caller then connects anew).
    virtual QCoro::Task<> restartXray()
    {
        throw VpnServiceError("Нет сеанса для перезапуска xray");
        co_return;
    }
    // sing-box and its adapter run without xray, kept by the kill switch: restartXray() can be tried. A
    // failed restart keeps them so; only disconnect() (or sing-box's own end) takes them down.
    virtual bool adapterHeld() const { return false; }

Q_SIGNALS:
    void stateEvent(const QVariantMap &event);
};
