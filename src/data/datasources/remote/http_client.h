#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// What went wrong below the HTTP status: the kinds callers tell apart (retry, switch address, report).
enum class HttpErrorKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancel,
    connectionError,
    unknown
};

QString toString(HttpErrorKind kind); // "HttpErrorKind.connectionTimeout"

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    QUrl url;
    int statusCode = 0;
    QString statusMessage;
    HttpHeaders headers;
    QByteArray body;
    QList<QUrl> redirects; // addresses followed after the first, in order; `url` is the last

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
    QString text() const { return QString::fromUtf8(body); }
    // The body decoded as JSON; nothing when it is empty or not JSON.
    std::optional<Json> json() const { return body.isEmpty() ? std::nullopt : json::parse(body); }
};

// A transport error of the HTTP client, or (kind badResponse) a status the request did not accept.
class HttpException : public std::runtime_error
{
public:
    HttpException(HttpErrorKind kind, QString message, std::optional<HttpResponse> response = std::nullopt);

    HttpErrorKind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const std::optional<HttpResponse> &response() const { return m_response; }
    std::optional<int> statusCode() const
    {
        return m_response ? std::optional<int>(m_response->statusCode) : std::nullopt;
    }
    // "HttpException [HttpErrorKind.connectionError]: <message>"
    QString toString() const;

private:
    HttpErrorKind m_kind;
    QString m_message;
    std::optional<HttpResponse> m_response;
};

// The overall limit a caller put on one request ran out. Not a transport error: nobody retries it.
class HttpTimeLimitError : public std::runtime_error
{
public:
    explicit HttpTimeLimitError(std::chrono::milliseconds limit);
    QString toString() const { return QString::fromUtf8(what()); }
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;                           // on top of the client's default headers (same name replaces)
    QList<QByteArray> omitHeaders;                 // default headers left off this request
    std::optional<QByteArray> body;                // none: no body
    bool acceptAllStatuses = false;                // false: a status outside 200-299 throws HttpException(badResponse)
    QString responseType = QStringLiteral("json"); // for the log only
    std::optional<std::chrono::milliseconds> timeLimit; // whole request; lapse throws HttpTimeLimitError
    // The client's connect and receive time-outs for this request only (zero: none).
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // Streaming: the body of a 2xx answer is written to `sink` as it arrives instead of being kept in
    // memory (the body cap does not apply to it; the response's body stays empty). Bodies of other
    // statuses are read as usual. A failed write ends the request (kind unknown).
    QIODevice *sink = nullptr;
    // Bytes of the streamed body so far and the announced size (-1 when unknown), at each arrival.
    std::function<void(qint64 received, qint64 total)> onProgress;
};

// Headers that carry credentials: they go only to the origin of the address a request was made for,
// never along a redirect to another scheme, host or port.
inline const QList<QByteArray> &credentialHeaders()
{
    static const QList<QByteArray> names{"X-App-Secret", "X-TV-Token", "Authorization"};
    return names;
}

// `body` as JSON text with the value of every member named in `keys` (at any depth, names compared
// after decoding) replaced by "***"; `values` receives the replaced values as decoded (a number as its
// text). Nothing when the body is not JSON.
std::optional<QString> maskedJsonText(const QByteArray &body, const QList<QByteArray> &keys,
                                      QStringList *values = nullptr);

struct HttpOptions {
    // Zero means no limit. Connect: until the first sign of the answer (the request on the wire, or
    // its headers or data arriving); receive: longest silence after that.
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds receiveTimeout{0};
    // The whole request, redirects included, however steadily the answer arrives: a server that drips
    // a byte at a time never trips the receive time-out. A lapse fails with HttpErrorKind::receiveTimeout.
    // Zero: no limit. A request's own shorter timeLimit takes its place.
    std::chrono::milliseconds totalTimeout{0};
    HttpHeaders defaultHeaders;
    // Bodies are read into memory; a larger one fails the request (kind unknown). The cap holds for the
    // bytes as received and as decoded, whether or not the server announced a length.
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    // Bound to the origin of the first address (see credentialHeaders()).
    QList<QByteArray> originBoundHeaders = credentialHeaders();
    // Debug logging hook: one record per line. Values of `maskedHeaders` are never written.
    std::function<void(const QString &)> logHook;
    bool logBodies = false;
    QList<QByteArray> maskedHeaders;
    // Secret values (of at least 8 characters) written as the mask wherever they appear in a record.
    QStringList maskedValues;
    // Members of a JSON answer whose values are secrets (an account token the answer hands out): the
    // logged body shows the mask in their place, and their values, as decoded, are masked in the rest
    // of the answer's record too (a header may echo them).
    QList<QByteArray> maskedJsonKeys;
    // Extra CA certificates (PEM file) trusted on top of the system's; empty: the system's only.
    QString extraCaFile;
};

// A small HTTP client over QNetworkAccessManager with time-outs, default headers, a status rule,
// a body cap and a logging hook. TLS is always verified; the extra CA file of the options (if any) is
// trusted besides the system's.
class HttpClient
{
public:
    explicit HttpClient(HttpOptions options = {});
    // Closes the client (see close()).
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Waits `delay` between attempts; ends at once when the client closes meanwhile.
    // Throws HttpException(cancel) when the client is or becomes closed.
    QCoro::Task<> pause(std::chrono::milliseconds delay);

    // Ends every request and pause still waiting with HttpException(cancel), before this call returns,
    // and refuses new ones the same way. A coroutine awaiting a reply is resumed only by the reply's
    // finish, never by its destruction, so without this its frames would outlive the client.
    // Callers that retry must stop on `cancel`.
    void close();
    bool isClosed() const { return m_closing; }

    const HttpOptions &options() const { return m_options; }

    static constexpr const char *mask = "***";
    static constexpr int maxRedirects = 5;

private:
    HttpHeaders headersFor(const HttpRequest &request, bool sameOriginAsFirst) const;
    std::chrono::milliseconds connectTimeout(const HttpRequest &request) const;
    std::chrono::milliseconds receiveTimeout(const HttpRequest &request) const;
    struct Limits {
        std::optional<std::chrono::milliseconds> timeLimit;     // what is left of the request's own limit
        std::optional<std::chrono::milliseconds> reportedLimit; // the request's own limit, for the error
        std::optional<std::chrono::milliseconds> total;         // what is left of the client's total limit
    };
    QCoro::Task<HttpResponse> exchange(const HttpRequest &request, const HttpHeaders &headers, Limits limits);
    void logRequest(const HttpRequest &request, const QList<QPair<QByteArray, QByteArray>> &headers) const;
    void logResponse(const HttpResponse &response) const;
    void log(const QString &line, const QStringList &moreSecrets = {}) const;
    QByteArray shown(const QByteArray &name, const QByteArray &value) const;

    HttpException closedError() const;

    // The network stack is started by the first request, not at start-up: many runs send none
    // before the window shows.
    QNetworkAccessManager &manager();

    HttpOptions m_options;
    std::optional<QNetworkAccessManager> m_nam;
    bool m_closing = false;
    QList<QTimer *> m_pauses; // timers of pauses under way
};
