/*
 * Builds the surroundings of a demo run inside one process and one child process. start() opens a
 * loopback listener for each entry of the server table, then the probe, then writes the listeners'
 * ports into a state file and launches the service on it; the service answers with its own port.
 * That port, the probe's port and the random secret are what programSettings() later writes into
 * the client's settings, so it gives usable values only after start() has succeeded. Both kinds of
 * listener share serve(), which answers one HTTP request per connection.
 */
#include "demo_environment.h"

#include "app/app_shell.h"
#include "app/window_manager.h"
#include "core/utils/json.h"
#include "presentation/providers/di/providers.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

// The main API and the subscriptions answer on two loopback addresses, so the subscription mirrors of
// the client have somewhere to go.
const QStringList kServiceAddresses{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")};

// Titles as a real subscription carries them: countries for the flags, tags in brackets, a long
// title that has to scroll, an optimal server, a whitelist server, one excluded from automatic choice
// and one that is down.
struct ServerSpec {
    // UTF-8 bytes, since some titles hold Cyrillic; startServers() decodes them with fromUtf8.
    const char *title;
    bool up;
};
// The position in this table is the server's index everywhere else: in m_servers, in the order of
// the subscription links, in setServerUp() and in the result of serverThatReceived().
const ServerSpec kServers[] = {
    {"Germany 1 [Streaming] [Fast]", true},
    {"Netherlands 2 [P2P]", true},
    {"Finland 3 оптимальный", true},
    {"USA 1 New York Manhattan, the long way round the island [Streaming] [10 Gbit]", true},
    {"Japan 1 [Gaming]", true},
    {"United Kingdom 4 [торрент]", true},
    {"Turkey 1 [белые списки]", true},
    {"Singapore 1 [Gaming]", false},
};

// Upper limit for the bytes remembered per server, so a long transfer through the demo can't grow
// memory without end.
constexpr qsizetype kKeptBytes = 1024 * 1024;

QString randomSecret()
{
    // sizeof counts the closing NUL as well, 63 in all, so the bound is 62 and the index runs from
    // 0 to 61; without the -1 a NUL could land in the secret.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < 40; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    return out;
}

// Serves one connection: hands what arrives to `keep` and, once an HTTP request head is complete,
// answers it and closes. Bytes that are not HTTP are kept and never answered.
void serve(QTcpSocket *socket, std::function<void(const QByteArray &)> keep, QByteArray answer)
{
    // Shared pointers, because this state has to outlive serve() and change inside a lambda whose
    // own copies are const. They are freed with the connection when the socket is deleted.
    auto head = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, keep, answer, head, answered] {
        const QByteArray data = socket->readAll();
        if (keep)
            keep(data);
        // Later bytes have already gone to `keep`; they are just not searched for a second
        // request.
        if (*answered)
            return;
        // A head can arrive in several reads, with even the blank line split between two of them,
        // so the search runs over everything gathered so far and not over `data` alone.
        head->append(data);
        if (head->contains("\r\n\r\n")) {
            *answered = true;
            // disconnectFromHost() lets the queued answer go out before it closes, where abort()
            // would drop it.
            socket->write(answer);
            socket->disconnectFromHost();
        } else if (head->size() > 64 * 1024) {
            *answered = true; // no request head: just a sink
            head->clear();
        }
    });
    // An accepted socket is a child of its QTcpServer, so without this each finished connection
    // would stay in memory until the listener is deleted.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

DemoEnvironment::DemoEnvironment(QString devkitDir, QObject *parent)
    : QObject(parent)
    , m_devkitDir(std::move(devkitDir))
    , m_secret(randomSecret())
{
    // stop() sets m_stopping before it ends the process, so the signal goes out only for an exit
    // that nobody here asked for.
    QObject::connect(&m_service, &QProcess::finished, this, [this] {
        if (!m_stopping)
            Q_EMIT serviceFinished();
    });
}

DemoEnvironment::~DemoEnvironment() { stop(); }

// The port alone isn't enough: it keeps its value when the service ends by itself, and the process
// state is what shows that.
bool DemoEnvironment::isRunning() const { return m_service.state() == QProcess::Running && m_httpPort > 0; }

bool DemoEnvironment::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the service state");
        return false;
    }
    // The servers must come before the service, because the links in its state file carry their
    // ports. The chain ends at the first failure, and the step that failed has set m_error.
    return startServers() && startProbe() && startService();
}

bool DemoEnvironment::startServers()
{
    for (const ServerSpec &spec : kServers) {
        Server server;
        server.title = QString::fromUtf8(spec.title);
        m_servers.push_back(server);
        // A server that is down listens first too: only a bound listener yields the port number
        // its link needs.
        if (!listen(int(m_servers.size()) - 1))
            return false;
        // A server that is down keeps its port reserved for nobody: it refuses every connection.
        if (!spec.up)
            setServerUp(int(m_servers.size()) - 1, false);
    }
    return true;
}

bool DemoEnvironment::listen(int index)
{
    Server &server = m_servers[index];
    auto listener = std::make_unique<QTcpServer>(this);
    // The port is 0 on the first call, so the system picks a free one. When a server comes back,
    // it is the port stored earlier, which keeps the links already handed out valid; this fails if
    // something else has taken it meanwhile.
    if (!listener->listen(QHostAddress::LocalHost, server.port)) {
        m_error = QStringLiteral("cannot listen on loopback: ") + listener->errorString();
        return false;
    }
    server.port = listener->serverPort();
    // Until here the unique_ptr deletes the listener on failure; from now on its QObject parent
    // owns it.
    server.listener = listener.release();
    server.up = true;
    // Converted to UTF-8 before it is measured, as Content-Length counts bytes. For "Finland 3
    // оптимальный" the body has 41 characters but 52 bytes, because each of the 11 Cyrillic
    // letters takes two.
    const QByteArray body = QStringLiteral("Kelvo demo server: %1\n").arg(server.title).toUtf8();
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    QTcpServer *l = server.listener;
    // Captures the index and not the `server` reference: startServers() is still appending to
    // m_servers, and a reallocation would leave the reference dangling.
    QObject::connect(l, &QTcpServer::newConnection, this, [this, l, index, answer] {
        while (QTcpSocket *socket = l->nextPendingConnection())
            serve(
                socket,
                [this, index](const QByteArray &data) {
                    // Enough to tell which server a request reached; the rest is dropped.
                    QByteArray &kept = m_servers[index].received;
                    // With 1,048,000 bytes kept and 1,000 arriving, the first 576 are added and
                    // the limit of 1,048,576 is met exactly.
                    if (kept.size() < kKeptBytes)
                        kept += data.left(kKeptBytes - kept.size());
                },
                answer);
    });
    return true;
}

bool DemoEnvironment::setServerUp(int index, bool up)
{
    if (index < 0 || index >= m_servers.size())
        return false;
    Server &server = m_servers[index];
    if (up == server.up)
        return true;
    if (up)
        return listen(index);
    // Port, title and received bytes stay in the entry, so the server can return on the same port.
    // Connections still open go when the listener, their parent, is deleted.
    server.listener->close();
    server.listener->deleteLater();
    server.listener = nullptr;
    server.up = false;
    return true;
}

bool DemoEnvironment::startProbe()
{
    m_probe = std::make_unique<QTcpServer>();
    if (!m_probe->listen(QHostAddress::LocalHost)) {
        m_error = QStringLiteral("cannot listen on loopback: ") + m_probe->errorString();
        return false;
    }
    m_probePort = m_probe->serverPort();
    QObject::connect(m_probe.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_probe->nextPendingConnection())
            serve(socket, {}, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    return true;
}

QByteArray DemoEnvironment::serviceState() const
{
    QStringList links;
    for (int i = 0; i < m_servers.size(); ++i) {
        const Server &s = m_servers[i];
        // The index makes each link distinct: the first server's id ends in 000000000001 and its
        // sid is 01. The title must be filled in last, since its percent-encoding contains
        // sequences such as %20 that a later arg() would take for a place marker.
        links << QStringLiteral("vless://"
                                "0b6f8c1e-4d2a-4a57-9a31-%1@127.0.0.1:%2?security=reality&pbk="
                                "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0"
                                "&sid=%3&sni=www.example.com&fp=chrome&type=tcp#%4")
                     .arg(i + 1, 12, 10, QLatin1Char('0'))
                     .arg(s.port)
                     .arg(i + 1, 2, 10, QLatin1Char('0'))
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(s.title)));
    }
    Json domains = Json::array();
    for (const QString &a : kServiceAddresses)
        domains.push_back(a.toStdString());
    const Json state{
        {"secret", m_secret.toStdString()},
        {"allowed_domains", domains},
        {"subscriptions", {{"demo", {{"body", links.join(QLatin1Char('\n')).toStdString()}, {"base64", true}}}}},
    };
    return QByteArray::fromStdString(state.dump());
}

bool DemoEnvironment::startService()
{
    const QString stateFile = m_dir.filePath(QStringLiteral("demo-state.json"));
    QFile file(stateFile);
    // write() may only fill QFile's buffer, so flush() is checked as well to catch a disk error
    // before the service reads the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(serviceState()) < 0 || !file.flush()) {
        m_error = QStringLiteral("cannot write ") + stateFile;
        return false;
    }
    file.close();

    // Standard error passes through to the demo's own, while standard output stays readable here
    // for the line with the ports.
    m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service.start(m_devkitDir + QStringLiteral("/kelvo-devkit-service"),
                    {QStringLiteral("--http"), kServiceAddresses.join(QLatin1Char(',')), QStringLiteral("--state"),
                     stateFile, QStringLiteral("--exit-on-stdin-eof")});
    if (!m_service.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start the devkit service: ") + m_service.errorString();
        return false;
    }
    // Set-up only, before any window: the service prints its ports as one line once it listens.
    while (!m_service.canReadLine() && m_service.waitForReadyRead(10000)) {
    }
    // The line may be empty or cut short if the service exited or the wait ran out, hence the
    // checks before the port is used; a missing port counts as 0 and is refused.
    const auto ready = json::parse(m_service.readLine());
    if (!ready || !ready->is_object() || ready->value("http_port", 0) <= 0) {
        m_error = QStringLiteral("the devkit service did not report its ports");
        stop();
        return false;
    }
    m_httpPort = ready->value("http_port", 0);
    return true;
}

void DemoEnvironment::stop()
{
    // Makes a second call harmless, including the one from the destructor.
    if (m_service.state() == QProcess::NotRunning)
        return;
    m_stopping = true;
    m_service.closeWriteChannel(); // the service exits when its stdin closes
    // Waiting can emit finished(), which is why m_stopping is set above. A service that ignores
    // the closed stdin for three seconds is killed, and the second wait collects it.
    if (!m_service.waitForFinished(3000)) {
        m_service.kill();
        m_service.waitForFinished(3000);
    }
    m_httpPort = 0;
}

QString DemoEnvironment::serviceUrl(const QString &path) const
{
    return QStringLiteral("http://") + kServiceAddresses.first() + QLatin1Char(':') + QString::number(m_httpPort)
           + path;
}

QString DemoEnvironment::demoKeyLink() const { return serviceUrl(QStringLiteral("/sub/demo")); }

ProgramSettings DemoEnvironment::programSettings(const ProgramSettings &base) const
{
    ProgramSettings s = base;
    // The addresses from `base` are dropped and not added to, so the client has only the demo's
    // service to call.
    s.apiDomains.clear();
    for (const QString &a : kServiceAddresses)
        s.apiDomains << QStringLiteral("http://") + a + QLatin1Char(':') + QString::number(m_httpPort)
                            + QStringLiteral("/api/");
    s.devApiDomains = s.apiDomains;
    s.adminApiUrl = serviceUrl(QStringLiteral("/api"));
    s.devAdminApiUrl = s.adminApiUrl;
    s.appSecret = m_secret;
    s.trustedSubscriptionHosts = kServiceAddresses;
    // demoKeyLink() uses the first address and the mirror is the last, so a retry on the mirror
    // goes to a different host, though the same service answers on the same port.
    s.subscriptionMirrorHost = kServiceAddresses.last();
    s.probeUrl = QStringLiteral("http://127.0.0.1:") + QString::number(m_probePort) + QStringLiteral("/generate_204");
    s.xrayPath = m_devkitDir + QStringLiteral("/xray/xray");
    s.singBoxPath = m_devkitDir + QStringLiteral("/sing-box/sing-box");
    return s;
}

VpnServiceOptions DemoEnvironment::vpnServiceOptions(const ProgramSettings &settings) const
{
    VpnServiceOptions o = VpnServiceOptions::forThisSystem(settings);
    o.permission = [] { return true; };
    return o;
}

void DemoEnvironment::prepareContainer(ProviderContainer &container, const QString &storeDir)
{
    container.setDataDirectory(storeDir);
    // Runs when the container first needs the service, and reads the settings at that moment. The
    // container owns the result and m_vpnService only observes it, so that pointer must not be
    // used after the container is gone; this object in turn must outlive the container's use of
    // the lambda.
    container.overrideWith<VpnService>([this](ProviderContainer &c) {
        auto service = std::make_unique<VpnServiceImpl>(vpnServiceOptions(c.programSettingsProvider()));
        m_vpnService = service.get();
        return service;
    });
}

void DemoEnvironment::prepareWindow(AppShell &shell)
{
    if (QQuickWindow *window = shell.window())
        window->setTitle(QStringLiteral("Kelvo VPN — demo"));
    QPointer<WindowsStartupGate> gate = shell.gate();
    // The gate is also the connection's context object, so Qt drops the connection when the gate
    // is destroyed and the lambda can't call a dead one.
    if (shell.windowManager() && gate)
        QObject::connect(shell.windowManager(), &WindowManager::closeRequested, gate, [gate] { gate->quit(); });
}

// The first match in table order wins. A marker that arrived after a server's kept bytes were full
// isn't found.
int DemoEnvironment::serverThatReceived(const QByteArray &marker) const
{
    for (int i = 0; i < m_servers.size(); ++i)
        if (m_servers[i].received.contains(marker))
            return i;
    return -1;
}
