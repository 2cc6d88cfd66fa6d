#pragma once

#include "core/config/program_settings.h"
#include "platform/vpn_service_impl.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class AppShell;
class ProviderContainer;
class QTcpServer;

// Everything the demo needs around the client on a machine without real servers: a few loopback
// "VLESS servers" (the xray stand-in relays plain TCP to them, and each answers an HTTP request with its
// own name), a connectivity probe that answers 204, and the devkit service back end serving one demo
// subscription that lists those servers. The demo program and the whole-path test both start it here.
//
// The servers and the service listen on free ports chosen at start, so the subscription address
// (demoKeyLink) is only good for this run: the demo keeps its key store in a fresh folder of its own.
class DemoEnvironment : public QObject
{
    Q_OBJECT
public:
    // One server of the demo subscription.
    struct Server {
        QString title;
        quint16 port = 0;
        // A server that is down has no listener: the client measures it as unreachable.
        bool up = true;
        QTcpServer *listener = nullptr;
        // Everything that arrived on its connections, in arrival order.
        QByteArray received;
    };

    // `devkitDir` holds the service (kelvo-devkit-service), xray/xray and sing-box/sing-box.
    explicit DemoEnvironment(QString devkitDir, QObject *parent = nullptr);
    ~DemoEnvironment() override;

    // Starts the servers, the probe and the service. Waits (a few seconds at most) for the service to
    // report its ports, so call it before any window exists. False with errorString() on failure.
    bool start();
    // Stops the service (also done on destruction). Safe to call twice.
    void stop();
    bool isRunning() const;
    const QString &errorString() const { return m_error; }

    // The subscription address the user pastes into the client.
    QString demoKeyLink() const;
    // `base` pointed at the service (main and admin API, trusted subscription hosts), the stand-ins and
    // the probe, with this run's application secret.
    ProgramSettings programSettings(const ProgramSettings &base) const;
    // The VPN service options for the stand-ins under `settings`: the stand-in sing-box creates no
    // adapter, so it needs no right to one.
    VpnServiceOptions vpnServiceOptions(const ProgramSettings &settings) const;

    // The container of a demo run: its key store in `storeDir`, the VPN service over the stand-ins.
    void prepareContainer(ProviderContainer &container, const QString &storeDir);
    // The VPN service prepareContainer's container created; nullptr before its first read.
    VpnServiceImpl *vpnService() const { return m_vpnService; }
    // The attached window of a demo run: a "demo" mark in its title, and closing it quits as the tray's
    // "Quit" does (a demo has nothing to keep running in the tray).
    static void prepareWindow(AppShell &shell);

    const QList<Server> &servers() const { return m_servers; }
    // Takes a server down (its port refuses connections) or brings it back on the same port.
    bool setServerUp(int index, bool up);
    // The index of the server whose received bytes contain `marker`; -1 when none has it.
    int serverThatReceived(const QByteArray &marker) const;
    // The port of the connectivity probe ("http://127.0.0.1:<port>/generate_204").
    quint16 probePort() const { return m_probePort; }

Q_SIGNALS:
    // The service ended on its own while the demo was running.
    void serviceFinished();

private:
    bool listen(int index);
    bool startServers();
    bool startProbe();
    bool startService();
    QByteArray serviceState() const;
    QString serviceUrl(const QString &path) const;

    QString m_devkitDir;
    QString m_error;
    QString m_secret;
    QList<Server> m_servers;
    std::unique_ptr<QTcpServer> m_probe;
    quint16 m_probePort = 0;
    QTemporaryDir m_dir;
    QProcess m_service;
    int m_httpPort = 0;
    bool m_stopping = false;
    VpnServiceImpl *m_vpnService = nullptr;
};
