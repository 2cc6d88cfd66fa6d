/*
 * Runs a helper service as a child process and lets a test steer it over HTTP. The constructor
 * builds the command line, starts the program and blocks until one line of JSON on its standard
 * output gives the ports. The URL builders and control calls rely on those ports, so construction
 * has to succeed first. The control methods go through one blocking helper, which turns a failed
 * call into a test failure instead of an exception.
 */
#include "devkit_service.h"

#include "test_support.h"

#include <httplib.h>

// Failure is not thrown: each early return leaves the ports at 0, which isRunning() reports as
// false.
DevkitService::DevkitService(Options options)
    : m_options(std::move(options))
{
    QStringList args;
    if (!m_options.http.isEmpty())
        args << QStringLiteral("--http") << m_options.http.join(QLatin1Char(','));
    if (!m_options.https.isEmpty())
        args << QStringLiteral("--https") << m_options.https.join(QLatin1Char(',')) << QStringLiteral("--cert")
             << devkitDir() + QStringLiteral("/certs/server.pem") << QStringLiteral("--key")
             << devkitDir() + QStringLiteral("/certs/server.key");
    // Ties the child to the stdin pipe held by this process, so it also ends when the test process
    // dies without running the destructor.
    args << QStringLiteral("--secret") << m_options.secret << QStringLiteral("--exit-on-stdin-eof");
    // Only stderr is passed through to the test's output; stdout stays captured because the ports
    // are read from it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(devkitDir() + QStringLiteral("/kelvo-devkit-service"), args);
    if (!m_process.waitForStarted(5000))
        return;
    // Test set-up only: the service prints its ports as soon as it listens.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    // The wait above also ends on a timeout or an early exit; the line is then empty or partial
    // and yields no object.
    const auto ready = json::parse(m_process.readLine());
    if (!ready || !ready->is_object())
        return;
    m_httpPort = ready->value("http_port", 0);
    m_httpsPort = ready->value("https_port", 0);
    m_controlPort = ready->value("control_port", 0);
}

DevkitService::~DevkitService()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel(); // the service exits when its stdin closes
    // Up to 3 seconds for a clean exit, then a kill; the second wait lets the process end before
    // QProcess is destroyed.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString DevkitService::httpUrl(const QString &address, const QString &path) const
{
    return QStringLiteral("http://") + address + QLatin1Char(':') + QString::number(m_httpPort) + path;
}

QString DevkitService::httpsUrl(const QString &address, const QString &path) const
{
    return QStringLiteral("https://") + address + QLatin1Char(':') + QString::number(m_httpsPort) + path;
}

QString DevkitService::caFile() { return devkitDir() + QStringLiteral("/certs/ca.pem"); }

Json DevkitService::call(const char *method, const std::string &path, const Json &body)
{
    httplib::Client client("127.0.0.1", m_controlPort);
    client.set_connection_timeout(5);
    client.set_read_timeout(15);
    // A null body becomes empty text, while an empty object is sent as "{}". Only the POST branch
    // uses it.
    const std::string text = body.is_null() ? std::string() : body.dump();
    const std::string_view m(method);
    httplib::Result result = m == "GET"      ? client.Get(path)
                             : m == "DELETE" ? client.Delete(path)
                                             : client.Post(path, text, "application/json");
    if (!result || result->status != 200) {
        ADD_FAILURE() << "devkit control call failed: " << method << ' ' << path;
        return nullptr;
    }
    // With exceptions off, a malformed reply gives a discarded value rather than throwing.
    return Json::parse(result->body, nullptr, false);
}

void DevkitService::addRule(const Json &rule) { call("POST", "/control/rules", rule); }
void DevkitService::clearRules() { call("DELETE", "/control/rules"); }
Json DevkitService::requests() { return call("GET", "/control/requests"); }
void DevkitService::clearRequests() { call("DELETE", "/control/requests"); }
void DevkitService::patchState(const Json &patch) { call("POST", "/control/state", patch); }
void DevkitService::reset() { call("POST", "/control/reset", Json::object()); }
Json DevkitService::state() { return call("GET", "/control/state"); }

void DevkitService::confirmTelegram(const QString &startParam, const QString &token)
{
    // Starts as an object, so with both arguments empty the request still carries "{}".
    Json body = Json::object();
    if (!startParam.isEmpty())
        body["start_param"] = startParam.toStdString();
    if (!token.isEmpty())
        body["token"] = token.toStdString();
    call("POST", "/control/tg/confirm", body);
}

void DevkitService::setListener(const QString &scheme, const QString &address, bool up)
{
    call("POST", "/control/listener",
         {{"scheme", scheme.toStdString()}, {"address", address.toStdString()}, {"up", up}});
}
