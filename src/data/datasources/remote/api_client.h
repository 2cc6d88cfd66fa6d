#pragma once

#include "core/config/program_settings.h"
#include "data/datasources/remote/http_client.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// The client of the service's REST back end: the main API over an ordered list of base addresses
// (moving on when one cannot be reached), the version check and the service links on the admin API,
// and a plain GET for subscription bodies. One instance per process; every request of the program
// to the service goes through its transport, which keeps the secrets on their own origin.
class ApiClient
{
public:
    // The production values; tests shorten them.
    struct Timing {
        std::chrono::milliseconds connectTimeout{10'000};
        std::chrono::milliseconds receiveTimeout{10'000};
        std::chrono::milliseconds versionCheckLimit{10'000};
        std::chrono::milliseconds transientRetryDelay{400};
        // Each attempt of any request as a whole, beside the receive time-out (which a server that
        // drips its answer never trips). A request's own shorter limit takes its place.
        std::chrono::milliseconds requestLimit{10'000};
    };

    // The system the client runs on, as the version check names it.
#ifdef Q_OS_WIN
    static constexpr const char *osTag = "windows";
#else
    static constexpr const char *osTag = "linux";
#endif
    static constexpr const char *appVersion = "2.0.3";

    // The addresses, secrets and CA file come from `settings` (copied).
    explicit ApiClient(const ProgramSettings &settings);
    ApiClient(const ProgramSettings &settings, Timing timing);
    // Ends the requests still under way with HttpErrorKind::cancel (their retries stop on it).
    virtual ~ApiClient();

    // The decoded answer of a 200, else nothing. Never throws.
    virtual QCoro::Task<std::optional<Json>> checkAppVersion(QString lang);
    // The service's own subscription hosts; empty on any problem. Never throws.
    virtual QCoro::Task<QStringList> getAllowedDomains();
    // The same, but nothing when there was no usable answer (no address reached, a status other than
    // 200, a body that is not a JSON object), so that a failure is not taken for "no domains".
    virtual QCoro::Task<std::optional<QStringList>> fetchAllowedDomains();
    // Any status is an answer; throws HttpException only when no base address could be reached (an
    // address that runs past the request limit counts as unreached: the next one is tried).
    virtual QCoro::Task<HttpResponse> newQrConnect(QString qrSec);
    virtual QCoro::Task<HttpResponse> getQrConnect(QString qrSec);
    virtual QCoro::Task<HttpResponse> setQrConnect(QString qrSec, QString keyName, QString keyValue);
    // GET of an absolute address; statuses outside 200-299 and transport errors throw HttpException.
    // `withAppSecret` false leaves the application secret off the request.
    virtual QCoro::Task<HttpResponse> getUrl(QUrl url, bool withAppSecret,
                                             std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

    // GET of the admin API's "/app_links" with the application secret; each attempt limited to
    // `attemptLimit` as a whole, up to three attempts on transient transport errors. Statuses outside
    // 200-299 and the last transport error throw HttpException; a lapsed limit HttpTimeLimitError.
    virtual QCoro::Task<HttpResponse> getAppLinks(std::chrono::milliseconds attemptLimit);

    int domainIndex() const { return m_domainIndex; }
    const ProgramSettings &settings() const { return m_settings; }
    QString currentBaseUrl() const;

private:
    QCoro::Task<HttpResponse> requestWithRetry(std::function<HttpRequest()> request);
    void switchDomain();
    QCoro::Task<HttpResponse> retryTransient(HttpRequest request);
    static bool isTransient(const HttpException &error);
    QCoro::Task<HttpResponse> postQr(const char *path, Json body);

    const ProgramSettings m_settings;
    Timing m_timing;
    HttpClient m_http;
    int m_domainIndex = 0;
};
