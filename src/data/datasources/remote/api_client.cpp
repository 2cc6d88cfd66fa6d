/*
 * Sends the app's backend calls as coroutines over one shared HTTP transport, with two ways to
 * repeat a failed one. The allowed-domain and QR calls go through requestWithRetry(), which
 * rebuilds the request for the next domain after a failure; the version check and app links go to
 * the admin address through retryTransient(), which repeats the same request after a pause.
 * getUrl() sends once. The domain index is shared state, so a switch made by one request holds for
 * the later ones. The version and domain calls log a failure and return an empty result, while the
 * others let HttpException out.
 */
#include "data/datasources/remote/api_client.h"

#include "core/config/app_config.h"
#include "core/config/program_settings.h"
#include "core/errors/failures.h"
#include "core/utils/logger.h"

namespace {

const QString kApi = QStringLiteral("API");

// Defaults for the whole transport; a single request can depart from them, as getAppLinks() does
// with its timeouts and getUrl() with the secret header.
HttpOptions httpOptions(const ProgramSettings &settings, const ApiClient::Timing &timing)
{
    HttpOptions o;
    o.connectTimeout = timing.connectTimeout;
    o.receiveTimeout = timing.receiveTimeout;
    o.totalTimeout = timing.requestLimit;
    o.defaultHeaders = {{"Content-Type", "application/json"}, {"X-App-Secret", settings.appSecret.toUtf8()}};
    o.maskedHeaders = {"X-App-Secret"};
    // Development builds log bodies; the QR transfer bodies carry the QR secret code.
    o.maskedValues = {settings.appSecret, settings.qrSecretCode};
    o.extraCaFile = settings.extraCaFile;
    o.logBodies = AppConfig::isDevelopment();
    // Debug records exist only in development; production skips composing them at all.
    if (AppConfig::isDevelopment())
        o.logHook = [](const QString &line) { AppLogger::debug(line, QStringLiteral("API")); };
    return o;
}

} // namespace

ApiClient::ApiClient(const ProgramSettings &settings)
    : ApiClient(settings, Timing{})
{
}

// m_http takes its options from the m_settings member, so m_settings must stay declared ahead of
// m_http: members are initialised in declaration order.
ApiClient::ApiClient(const ProgramSettings &settings, Timing timing)
    : m_settings(settings)
    , m_timing(timing)
    , m_http(httpOptions(m_settings, timing))
{
}

ApiClient::~ApiClient()
{
    // Here rather than in the transport's own destructor: the requests it ends unwind through this
    // object's coroutines, which must still find every member alive.
    m_http.close();
}

QString ApiClient::currentBaseUrl() const
{
    // The list is read anew on each call, and the modulo keeps an older index valid if the list
    // got shorter: index 2 with two domains gives the first one.
    const QStringList domains = AppConfig::apiDomains(m_settings);
    return domains.isEmpty() ? QString() : domains.at(m_domainIndex % domains.size());
}

void ApiClient::switchDomain()
{
    const qsizetype n = AppConfig::apiDomains(m_settings).size();
    if (n == 0)
        return;
    // Wraps round: with three domains the index goes 0, 1, 2, 0.
    m_domainIndex = int((m_domainIndex + 1) % n);
    AppLogger::info(QStringLiteral("Переключение на домен: ") + currentBaseUrl(), kApi);
}

// Takes a function rather than a request because the URL holds the domain: calling it again after
// switchDomain() gives the new address. Each domain gets one attempt, with no pause between them.
// Any answer the transport returns ends the loop, whatever its status.
QCoro::Task<HttpResponse> ApiClient::requestWithRetry(std::function<HttpRequest()> request)
{
    const qsizetype n = AppConfig::apiDomains(m_settings).size();
    qsizetype attempts = 0;
    while (attempts < n) {
        try {
            co_return co_await m_http.send(request());
        } catch (const HttpException &e) {
            if (e.kind() == HttpErrorKind::cancel) // the client is closing: no other address either
                throw;
            // Runs before the attempt count is checked, so the last failure moves the index too:
            // with three domains and no other request running, three failures lead back to the
            // starting domain.
            switchDomain();
            ++attempts;
            if (attempts >= n)
                throw;
        }
    }
    // Reached only when the domain list is empty, since the loop otherwise returns or throws.
    throw HttpException(HttpErrorKind::connectionError, QStringLiteral("Все домены недоступны"));
}

// Any other kind is final, cancel included, so closing the client ends retryTransient() at once.
bool ApiClient::isTransient(const HttpException &error)
{
    switch (error.kind()) {
    case HttpErrorKind::connectionError:
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::sendTimeout:
        return true;
    default:
        return false;
    }
}

QCoro::Task<HttpResponse> ApiClient::retryTransient(HttpRequest request)
{
    int retries = 0;
    while (true) {
        try {
            co_return co_await m_http.send(request);
        } catch (const HttpException &e) {
            // Allows three sends in all: failures with retries at 0 and 1 are repeated, the one at
            // 2 is thrown.
            if (retries >= 2 || !isTransient(e))
                throw;
            ++retries;
            AppLogger::warning(QStringLiteral("Транзиентная ошибка коннекта (") + toString(e.kind())
                                   + QStringLiteral("), повтор ") + QString::number(retries) + QStringLiteral("/3"),
                               kApi);
        }
        // Waits outside the handler because co_await is not allowed inside a catch block.
        co_await m_http.pause(m_timing.transientRetryDelay);
    }
}

// None stands for a failed request, an answer that is not a JSON object and a status other than
// 200 alike; only the log tells them apart.
QCoro::Task<std::optional<Json>> ApiClient::checkAppVersion(QString lang)
{
    const QString tag = QStringLiteral("Version");
    try {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(AppConfig::adminApiUrl(m_settings) + QStringLiteral("/app_version/check"));
        request.body = json::dumpBytes(Json{{"os", osTag}, {"version", appVersion}, {"lang", lang}});
        request.acceptAllStatuses = true;
        // Applies to each attempt, as retryTransient() sends the same request again.
        request.timeLimit = m_timing.versionCheckLimit;
        const HttpResponse response = co_await retryTransient(request);
        const std::optional<Json> decoded = response.json();
        if (!decoded || !decoded->is_object())
            // Masked before it is cut: a secret the answer echoes must not reach the log even in part.
            throw std::runtime_error("FormatException: the answer is not a JSON object: "
                                     + AppLogger::masked(response.text()).left(200).toStdString());
        AppLogger::info(QStringLiteral("checkAppVersion response [") + QString::number(response.statusCode)
                            + QStringLiteral("]: ") + json::dump(*decoded),
                        tag);
        if (response.statusCode == 200)
            co_return decoded;
        co_return std::nullopt;
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("checkAppVersion failed: ") + errorText(e), tag);
        co_return std::nullopt;
    }
}

// Folds a failed request and an empty list into the same empty result; fetchAllowedDomains() keeps
// them apart.
QCoro::Task<QStringList> ApiClient::getAllowedDomains()
{
    std::optional<QStringList> domains = co_await fetchAllowedDomains();
    co_return domains ? std::move(*domains) : QStringList();
}

// None means the request failed or the answer was not a 200 with a JSON object. An object without
// a usable array gives an empty list instead.
QCoro::Task<std::optional<QStringList>> ApiClient::fetchAllowedDomains()
{
    try {
        std::function<HttpRequest()> request = [this] {
            HttpRequest r;
            r.method = "POST";
            r.url = QUrl(currentBaseUrl() + QStringLiteral("/get_allowed_domain/"));
            r.acceptAllStatuses = true;
            return r;
        };
        const HttpResponse response = co_await requestWithRetry(std::move(request));
        const std::optional<Json> body = response.json();
        if (response.statusCode != 200 || !body || !body->is_object())
            co_return std::nullopt;
        auto it = body->find("domains");
        // Only a missing or null "domains" falls back to the second name; a "domains" of another
        // type, such as a string, gives the empty list.
        if (it == body->end() || it->is_null())
            it = body->find("allowed_domains");
        QStringList domains;
        if (it == body->end() || !it->is_array())
            co_return domains;
        for (const Json &item : *it)
            domains.append(item.is_string() ? item.get<QString>() : QString::fromStdString(item.dump()));
        co_return domains;
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("getAllowedDomains failed: ") + errorText(e), kApi);
        co_return std::nullopt;
    }
}

// The body is serialised once and reused for each domain; only the URL is rebuilt. The status is
// left for the caller to check, and HttpException passes through once the domains are used up.
QCoro::Task<HttpResponse> ApiClient::postQr(const char *path, Json body)
{
    const QByteArray payload = json::dumpBytes(body);
    const QString p = QString::fromLatin1(path);
    // A named function: GCC 12 mishandles non-trivial temporaries inside a co_await expression.
    std::function<HttpRequest()> request = [this, payload, p] {
        HttpRequest r;
        r.method = "POST";
        r.url = QUrl(currentBaseUrl() + p);
        r.body = payload;
        r.acceptAllStatuses = true;
        return r;
    };
    co_return co_await requestWithRetry(std::move(request));
}

QCoro::Task<HttpResponse> ApiClient::newQrConnect(QString qrSec)
{
    Json body = {{"qr_sec", qrSec}, {"secret_code", m_settings.qrSecretCode}};
    co_return co_await postQr("/new_qr_connect/", std::move(body));
}

QCoro::Task<HttpResponse> ApiClient::getQrConnect(QString qrSec)
{
    Json body = {{"qr_sec", qrSec}, {"secret_code", m_settings.qrSecretCode}};
    co_return co_await postQr("/get_qr_connect/", std::move(body));
}

QCoro::Task<HttpResponse> ApiClient::setQrConnect(QString qrSec, QString keyName, QString keyValue)
{
    Json body = {
        {"qr_sec", qrSec}, {"secret_code", m_settings.qrSecretCode}, {"key_name", keyName}, {"key_value", keyValue}};
    co_return co_await postQr("/set_qr_connect/", std::move(body));
}

QCoro::Task<HttpResponse> ApiClient::getUrl(QUrl url, bool withAppSecret,
                                            std::optional<std::chrono::milliseconds> timeLimit)
{
    HttpRequest r;
    r.url = std::move(url);
    r.responseType = QStringLiteral("plain");
    // The secret is among the transport's default headers, so it has to be taken out here for
    // addresses that must not receive it.
    if (!withAppSecret)
        r.omitHeaders = {"X-App-Secret"};
    r.timeLimit = timeLimit;
    co_return co_await m_http.send(std::move(r));
}

// The limit counts per attempt: with 5 seconds, three timed-out attempts take about 15 seconds
// plus two pauses.
QCoro::Task<HttpResponse> ApiClient::getAppLinks(std::chrono::milliseconds attemptLimit)
{
    HttpRequest r;
    r.url = QUrl(AppConfig::adminApiUrl(m_settings) + QStringLiteral("/app_links"));
    r.timeLimit = attemptLimit;
    // The links request waits on its attempt limit alone.
    r.connectTimeout = std::chrono::milliseconds(0);
    r.receiveTimeout = std::chrono::milliseconds(0);
    co_return co_await retryTransient(std::move(r));
}
