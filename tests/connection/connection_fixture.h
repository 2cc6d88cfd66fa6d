#pragma once

#include "core/config/program_settings.h"
#include "core/utils/logger.h"
#include "data/datasources/local/storage_datasource.h"
#include "domain/repositories/vpn_keys_repository.h"
#include "platform/vpn_service.h"
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include "test_support.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPromise>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

inline QString u(const char *text) { return QString::fromUtf8(text); }

// Holds a coroutine at a point until the test opens it (a suspended call of a stand-in). Those held
// go on from the event loop, after open() has returned.
class Gate
{
public:
    Gate() { m_opened.start(); }
    bool closed = false;
    QCoro::Task<> pass()
    {
        if (!closed)
            co_return;
        QFuture<void> opened = m_opened.future();
        co_await opened;
    }
    void open()
    {
        closed = false;
        m_opened.finish();
        m_opened = QPromise<void>();
        m_opened.start();
    }

private:
    QPromise<void> m_opened;
};

// A VPN service of the test's own: records every call, publishes the events a working service does,
// fails or holds on request.
class RecordingVpnService : public VpnService
{
public:
    struct ConnectCall {
        ConnectMode mode;
        VpnKey key;
        SplitTunnelingConfig splitTunneling;
    };
    std::vector<ConnectCall> connects;
    int permissionChecks = 0, disconnects = 0, locationChanges = 0, xrayRestarts = 0;
    bool killSwitch = false;

    bool permission = true;
    std::optional<int> apiPort = 13000;
    std::optional<int> clashApiPort; // none: no speed figures
    const char *connectError = nullptr;
    const char *disconnectError = nullptr;
    const char *changeLocationError = nullptr;
    const char *restartError = nullptr;
    // sing-box kept up by the kill switch: from a "DISCONNECTED" with adapterKept until a restart or stop.
    bool holdsAdapter = false;
    // afterDisconnectGate holds disconnect() after its "DISCONNECTED", as a slow clean-up would.
    Gate connectGate, disconnectGate, afterDisconnectGate;

    QCoro::Task<bool> checkVpnPermission() override
    {
        ++permissionChecks;
        co_return permission;
    }
    QCoro::Task<> connect(ConnectMode mode, VpnKey key, SplitTunnelingConfig split) override
    {
        connects.push_back({mode, key, split});
        holdsAdapter = false;
        co_await connectGate.pass();
        if (connectError)
            throw std::runtime_error(connectError);
        publish({{QStringLiteral("status"), QStringLiteral("CONNECTING")}});
        QVariantMap connected{{QStringLiteral("status"), QStringLiteral("CONNECTED")}};
        if (apiPort)
            connected.insert(QStringLiteral("apiPort"), *apiPort);
        if (clashApiPort)
            connected.insert(QStringLiteral("clashApiPort"), *clashApiPort);
        publish(connected);
    }
    QCoro::Task<> disconnect() override
    {
        ++disconnects;
        holdsAdapter = false;
        publish({{QStringLiteral("status"), QStringLiteral("DISCONNECTING")}});
        co_await disconnectGate.pass();
        if (disconnectError)
            throw std::runtime_error(disconnectError);
        publish({{QStringLiteral("status"), QStringLiteral("DISCONNECTED")}});
        co_await afterDisconnectGate.pass();
    }
    void setKillSwitch(bool on) override { killSwitch = on; }
    QCoro::Task<> restartXray() override
    {
        ++xrayRestarts;
        publish({{QStringLiteral("status"), QStringLiteral("CONNECTING")}});
        co_await connectGate.pass();
        if (restartError)
            throw std::runtime_error(restartError); // the adapter stays held
        holdsAdapter = false;
        publish({{QStringLiteral("status"), QStringLiteral("CONNECTED")}, {QStringLiteral("apiPort"), 13000}});
    }
    bool adapterHeld() const override { return holdsAdapter; }
    QCoro::Task<> changeLocation() override
    {
        ++locationChanges;
        if (changeLocationError)
            throw std::runtime_error(changeLocationError);
        co_return;
    }
    void publish(const QVariantMap &event)
    {
        if (event.value(QStringLiteral("adapterKept")).toBool())
            holdsAdapter = true;
        Q_EMIT stateEvent(event);
    }
    // Forgets the calls and the script (between the cases of a table).
    void reset()
    {
        connects.clear();
        permissionChecks = disconnects = locationChanges = xrayRestarts = 0;
        permission = true;
        apiPort = 13000;
        clashApiPort.reset();
        connectError = disconnectError = changeLocationError = restartError = nullptr;
        holdsAdapter = false;
    }
};

// xray's API as the test scripts it: delays to report, overrides to refuse, a fetch to hold.
class ScriptedXray : public XrayApiAccess
{
public:
    QHash<QString, qint64> delays;
    bool failFetch = false;
    int refuseOverrides = 0; // the next n overrides fail
    QStringList overrides;   // every attempt, accepted or not
    QStringList acceptedTargets;
    int fetches = 0;
    Gate fetchGate;
    Gate overrideGate; // holds overrides (each waits here before xray takes it)

    QCoro::Task<QHash<QString, qint64>> fetchDelays(int) override
    {
        ++fetches;
        const QHash<QString, qint64> answer = delays;
        co_await fetchGate.pass();
        if (failFetch)
            throw std::runtime_error("connection refused");
        co_return answer;
    }
    QCoro::Task<> overrideTarget(int, QString target) override
    {
        overrides.push_back(target);
        co_await overrideGate.pass();
        if (refuseOverrides > 0) {
            --refuseOverrides;
            throw std::runtime_error("balancer not found");
        }
        acceptedTargets.push_back(target);
        co_return;
    }
};

// The reconnect back-off's clock, driven by the test: it records each wait and ends it on fire().
class ManualClock : public ReconnectClock
{
public:
    std::vector<std::chrono::milliseconds> waits;
    void start(std::chrono::milliseconds delay, std::function<void()> due) override
    {
        waits.push_back(delay);
        m_due = std::move(due);
    }
    void stop() override { m_due = {}; }
    bool pending() const { return bool(m_due); }
    void fire()
    {
        if (auto due = std::exchange(m_due, {}))
            due();
    }

private:
    std::function<void()> m_due;
};

// The keys the test puts in, handed out as the keys state loads them.
class ListedKeysRepository : public VpnKeysRepository
{
public:
    QList<VpnKey> keys;
    QCoro::Task<QList<VpnKey>> getKeys() override { co_return QList<VpnKey>(keys); }
    QCoro::Task<Result<VpnKey>> addKey(QString, std::optional<QString>) override
    {
        co_return Result<VpnKey>(std::unexpected(Failure(Failure::Kind::unknown, QStringLiteral("not here"))));
    }
    QCoro::Task<bool> isDuplicate(QString) override { co_return false; }
    QCoro::Task<> updateKey(VpnKey key) override
    {
        for (VpnKey &k : keys)
            if (k.id == key.id)
                k = key;
        co_return;
    }
    QCoro::Task<> deleteKey(QString) override { co_return; }
    QCoro::Task<Result<VpnKey>> refreshKey(VpnKey key) override { co_return Result<VpnKey>(key); }
};

// A loopback stand-in of the connectivity probe: answers with a status, or holds the request until told.
class ProbeServer : public QObject
{
public:
    int status = 204;
    bool hold = false;
    QList<QTcpSocket *> held;

    ProbeServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    if (hold)
                        held.push_back(socket);
                    else
                        answer(socket);
                });
            }
        });
    }
    void answer(QTcpSocket *socket)
    {
        socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status)
                      + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(server.serverPort()); }

    QTcpServer server;
};

// A server with the given stored tag, title and link.
inline VlessStatic server(int n, const QString &title, const QString &link = {})
{
    VlessStatic s;
    s.tag = QStringLiteral("vless-out-") + QString::number(n);
    s.title = title;
    s.staticLink = link.isEmpty() ? QStringLiteral("vless://link-%1").arg(n) : link;
    s.address = QStringLiteral("127.0.0.1");
    s.uuid = QStringLiteral("0b6f8c1e-4d2a-4a57-9a31-000000000000");
    s.publicKey = QStringLiteral("F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0");
    return s;
}

inline VpnKey keyWith(QList<VlessStatic> servers, const QString &id = QStringLiteral("key-1"))
{
    VpnKey k;
    k.id = id;
    k.title = QStringLiteral("Test key");
    k.vlessStatics = std::move(servers);
    return k;
}

// A controller over the recording service, the scripted xray API, a keys state with `keys` and a split
// tunnelling state in a temporary store; the log goes to a file the test reads.
class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppLogger::initializeAt(dir.filePath(QStringLiteral("app.log")));
    }
    void TearDown() override
    {
        controller.reset();
        AppLogger::resetForTests();
    }

    void start(QList<VpnKey> keys, ConnectionNotifier::Timing timing = {1h, 300ms, 1h})
    {
        repository.keys = std::move(keys);
        storage = std::make_unique<StorageDataSourceImpl>(dir.path());
        keysState = std::make_unique<VpnKeysNotifier>(repository, *storage, VpnKeysNotifier::Timing{1h, 1h});
        await(keysState->loaded());
        split = std::make_unique<SplitTunnelingNotifier>(*storage);
        auto api = std::make_unique<ScriptedXray>();
        xray = api.get();
        controller =
            std::make_unique<ConnectionNotifier>(service, *keysState, *split, std::move(api), timing, probeUrl);
        auto manual = std::make_unique<ManualClock>();
        clock = manual.get();
        controller->setReconnectClock(std::move(manual));
    }

    const VpnConnectionState &st() const { return controller->state(); }
    QString log() { return QString::fromUtf8(readFile(dir.filePath(QStringLiteral("app.log")))); }
    // Pings of the key in the keys state, by stored tag.
    QHash<QString, std::optional<int>> pings(const QString &keyId = QStringLiteral("key-1"))
    {
        QHash<QString, std::optional<int>> out;
        for (const VpnKey &k : keysState->state().keys)
            if (k.id == keyId)
                for (const VlessStatic &s : k.vlessStatics)
                    out.insert(s.tag, s.ping);
        return out;
    }

    QTemporaryDir dir;
    // The connectivity probe the controller is given (none unless a test sets one before start()).
    QUrl probeUrl;
    RecordingVpnService service;
    ListedKeysRepository repository;
    std::unique_ptr<StorageDataSourceImpl> storage;
    std::unique_ptr<VpnKeysNotifier> keysState;
    std::unique_ptr<SplitTunnelingNotifier> split;
    ScriptedXray *xray = nullptr;
    ManualClock *clock = nullptr;
    std::unique_ptr<ConnectionNotifier> controller;
};
