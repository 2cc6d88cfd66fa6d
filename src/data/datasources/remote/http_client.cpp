/*
 * Sends HTTP requests through Qt's network classes as coroutines, with redirects, time limits,
 * gzip decoding, a body cap and a masked log handled here. send() loops over the hops of one
 * request: it builds the headers, awaits exchange() for a single round trip, then follows a
 * redirect, throws, or returns the answer. Inside exchange(), timers and signal handlers only
 * record the first reason to abort; once the reply has finished, that reason or Qt's own error
 * decides between an exception and a response. close() raises a flag shared by send(), exchange()
 * and pause(), which turn it into a cancel error when they are resumed or called again.
 */
#include "data/datasources/remote/http_client.h"

#include "core/utils/logger.h"
#include "core/utils/vless_parser.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// A duration of zero or less stands for "no limit", matching the timers in exchange(), which start
// only for positive values. So 400 prints as "400 ms" and 0 as "null".
QString ms(std::chrono::milliseconds d)
{
    return d.count() > 0 ? QString::number(d.count()) + QStringLiteral(" ms") : QStringLiteral("null");
}

// The system's trust store plus an extra CA file; reloaded when the path changes.
QSslConfiguration tlsConfiguration(const QString &path)
{
    // The cache is shared by every client in the process and has no lock, so calls must not
    // overlap between threads. `ready` tells the first call from a later one: with an empty path,
    // path and loadedPath are equal from the start, and the default-constructed configuration
    // would be returned.
    static bool ready = false;
    static QString loadedPath;
    static QSslConfiguration config;
    if (!ready || path != loadedPath) {
        config = QSslConfiguration::defaultConfiguration();
        if (!path.isEmpty()) {
            const auto certificates = QSslCertificate::fromPath(path, QSsl::Pem);
            // An unreadable file is only logged: adding the empty list changes nothing and
            // requests go on with the system's store. The path still counts as loaded, so the file
            // is not read again until the path changes.
            if (certificates.isEmpty())
                AppLogger::warning(QStringLiteral("Не удалось прочитать сертификаты из ") + path,
                                   QStringLiteral("API"));
            config.addCaCertificates(certificates);
        }
        loadedPath = path;
        ready = true;
    }
    return config;
}

// Used only for errors that exchange() did not cause itself. Its own aborts are reported by their
// recorded reason first, so a cancel from here means the reply was aborted elsewhere.
HttpErrorKind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return HttpErrorKind::receiveTimeout;
    case QNetworkReply::OperationCanceledError:
        return HttpErrorKind::cancel;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpErrorKind::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return HttpErrorKind::connectionError;
    default:
        // Qt numbers its proxy errors as one block, so the range test covers the whole group; a
        // proxy that cannot be used counts as a failed connection.
        if (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError)
            return HttpErrorKind::connectionError;
        return HttpErrorKind::unknown;
    }
}

// HTTP header names are case-insensitive, so every comparison of names in this code goes through
// here.
bool sameName(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Bodies are decoded here rather than by Qt: Qt takes a gzip stream cut short as a complete answer,
// and decodes a whole network read before anyone can count the bytes. Here the output can never pass
// the body cap, and a stream that stops before its end is an error.
class GzipDecoder
{
public:
    // tooLarge is kept apart from error so that the caller can report the cap rather than a
    // damaged stream.
    enum class Result { ok, error, tooLarge };

    // 15 is the largest window zlib knows, so a stream made with any window size can be read;
    // adding 16 selects the gzip wrapper. If the set-up fails, m_ready stays false and feed()
    // answers with an error.
    GzipDecoder() { m_ready = inflateInit2(&m_z, 15 + 16) == Z_OK; } // gzip framing only
    ~GzipDecoder()
    {
        if (m_ready)
            inflateEnd(&m_z);
    }
    // A copy would share zlib's internal state, and both destructors would free it.
    GzipDecoder(const GzipDecoder &) = delete;
    GzipDecoder &operator=(const GzipDecoder &) = delete;

    // Appends what `input` decodes to onto `out`; `out` never grows past `cap` (0: no cap).
    Result feed(const QByteArray &input, QByteArray &out, qint64 cap)
    {
        if (!m_ready)
            return Result::error;
        // Returns before m_started is set, so an answer that is marked as gzip but has no body
        // still counts as complete.
        if (input.isEmpty())
            return Result::ok;
        m_started = true;
        // zlib declares its input pointer as non-const but does not write through it.
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        m_z.avail_in = uInt(input.size());
        char buffer[16 * 1024];
        while (true) {
            // The end of a member may have been reached in an earlier call, so this is tested
            // before inflating. Leftover input is then read as a new member; bytes that are not a
            // gzip header make inflate() fail.
            if (m_ended) {
                if (m_z.avail_in == 0)
                    return Result::ok;
                inflateReset(&m_z); // another gzip member follows
                m_ended = false;
            }
            m_z.next_out = reinterpret_cast<Bytef *>(buffer);
            m_z.avail_out = sizeof buffer;
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            const qsizetype produced = qsizetype(sizeof buffer - m_z.avail_out);
            // Tested before appending, so the output stays within the cap. With a cap of 100000,
            // 90000 bytes held and 16384 produced, the sum is 106384: the result is tooLarge and
            // `out` stays at 90000.
            if (cap > 0 && out.size() + produced > cap)
                return Result::tooLarge;
            out.append(buffer, produced);
            if (rc == Z_STREAM_END) {
                m_ended = true;
                continue;
            }
            // Comes up when the last round filled the buffer exactly as the input ran out: the
            // loop asks once more and zlib can make no progress. It is not a fault of the stream.
            if (rc == Z_BUF_ERROR) // nothing more until more input arrives
                return Result::ok;
            if (rc != Z_OK)
                return Result::error;
            // Spare room in the buffer shows that zlib holds nothing back. A full buffer may hide
            // more output even with no input left, so the loop then goes round again.
            if (m_z.avail_in == 0 && m_z.avail_out != 0)
                return Result::ok;
        }
    }

    // True when every stream that began also ended (or nothing came at all).
    bool complete() const { return !m_started || m_ended; }
    // zlib leaves msg null when it has no text for the failure; the result is then an empty
    // string.
    QString message() const { return m_z.msg ? QString::fromLatin1(m_z.msg) : QString(); }

private:
    // The zeroed structure matters: zlib takes null allocator pointers as a request for its
    // default ones, and reads them during initialisation.
    z_stream m_z{};
    bool m_ready = false;
    bool m_started = false;
    bool m_ended = false;
};

// The error Qt attaches to an answer with this status (QNetworkReplyHttpImpl does the same mapping).
// Such an error is the server's answer, not a failure of the exchange.
QNetworkReply::NetworkError errorForStatus(int status)
{
    // Must stay in step with Qt's mapping. If an entry differed, exchange() would take an ordinary
    // error status for a transport failure and throw instead of returning the answer.
    switch (status) {
    case 400:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        // The order of the two tests matters, as 502 passes both: it must become
        // UnknownServerError, while 429 falls through to UnknownContentError. Statuses below 400
        // carry no error.
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::NoError;
    }
}

} // namespace

QString toString(HttpErrorKind kind)
{
    // Indexed by the enumerator's number, so the order must follow HttpErrorKind. A kind added
    // there without a name here would read past the eight entries.
    static const char *names[] = {"connectionTimeout", "sendTimeout", "receiveTimeout",  "badCertificate",
                                  "badResponse",       "cancel",      "connectionError", "unknown"};
    return QStringLiteral("HttpErrorKind.") + QLatin1String(names[int(kind)]);
}

// The base class is initialised before the members, so `message` is read for what() before it is
// moved into m_message. The leading :: is needed because the member toString() hides the free
// function.
HttpException::HttpException(HttpErrorKind kind, QString message, std::optional<HttpResponse> response)
    // what() is the printed form, so a log line quotes it without knowing the type.
    : std::runtime_error(
        QString(QStringLiteral("HttpException [") + ::toString(kind) + QStringLiteral("]: ") + message).toStdString())
    , m_kind(kind)
    , m_message(std::move(message))
    , m_response(std::move(response))
{
}

// toStdString() stored UTF-8, so the text is read back as UTF-8.
QString HttpException::toString() const { return QString::fromUtf8(what()); }

// Derives from std::runtime_error directly, so a handler for HttpException does not catch it;
// callers that set a time limit must expect both types.
HttpTimeLimitError::HttpTimeLimitError(std::chrono::milliseconds limit)
    : std::runtime_error("TimeoutException after " + std::to_string(limit.count()) + " ms: no answer in time")
{
}

HttpClient::HttpClient(HttpOptions options)
    : m_options(std::move(options))
{
}

QNetworkAccessManager &HttpClient::manager()
{
    // Built at first use, so the manager belongs to the thread that sends the first request, which
    // need not be the one that constructed the client.
    if (!m_nam) {
        m_nam.emplace();
        m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *m_nam;
}

// Closing first lets the waiting requests resume and throw while the options and the manager still
// exist.
HttpClient::~HttpClient() { close(); }

HttpException HttpClient::closedError() const
{
    return HttpException(HttpErrorKind::cancel, QStringLiteral("The client is closed"));
}

void HttpClient::close()
{
    // An abort resumes waiting code, which may call close() again; the second call must do
    // nothing.
    if (m_closing)
        return;
    // Set before the aborts, so that a caller which is resumed and retries at once meets the flag
    // in send() or pause() instead of starting a new exchange.
    m_closing = true;
    // Each abort finishes its reply at once, and the request waiting on it ends with `cancel`.
    QList<QPointer<QNetworkReply>> replies;
    // The replies are copied into guarded pointers first, because code resumed by one abort may
    // delete another reply or change the manager's children.
    if (m_nam)
        for (QNetworkReply *reply : m_nam->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
            replies.append(reply);
    for (const QPointer<QNetworkReply> &reply : replies)
        if (reply && reply->isRunning())
            reply->abort();
    // A stopped timer's waiter is resumed by its timeout signal alone, so that signal is sent here.
    for (QTimer *timer : std::exchange(m_pauses, {})) {
        // The exchange emptied m_pauses before the loop began, so removeOne() in a resumed pause()
        // cannot disturb the iteration.
        timer->stop();
        // The signal is private to QTimer and so is invoked by name. The timer lives in the frame
        // of the pause() being resumed, so it must not be touched after this call.
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    }
}

QCoro::Task<> HttpClient::pause(std::chrono::milliseconds delay)
{
    if (m_closing)
        throw closedError();
    QTimer timer;
    timer.setSingleShot(true);
    // Registered so that close() can wake the wait early. The pointer refers to this coroutine's
    // frame and has to leave the list before the frame ends.
    m_pauses.append(&timer);
    timer.start(delay);
    co_await timer;
    m_pauses.removeOne(&timer);
    // The wait ends the same way whether the time ran out or close() woke it; only the flag tells
    // the two apart.
    if (m_closing)
        throw closedError();
}

std::optional<QString> maskedJsonText(const QByteArray &body, const QList<QByteArray> &keys, QStringList *values)
{
    // A body that is not JSON gives nothing, and logResponse() then falls back to the plain text.
    std::optional<Json> document = json::parse(body);
    if (!document)
        return std::nullopt;
    // Nodes still to visit wait in this list. The pointers stay valid because values are only
    // overwritten in place and no container changes its size.
    std::vector<Json *> pending{&*document};
    while (!pending.empty()) {
        Json *node = pending.back();
        pending.pop_back();
        if (node->is_array()) {
            for (Json &item : *node)
                pending.push_back(&item);
            continue;
        }
        if (!node->is_object())
            continue;
        for (auto it = node->begin(); it != node->end(); ++it) {
            // Keys are compared exactly, case included, unlike header names.
            const bool secret = std::any_of(keys.begin(), keys.end(), [&](const QByteArray &key) {
                return it.key() == std::string_view(key.constData(), size_t(key.size()));
            });
            if (!secret) {
                pending.push_back(&it.value());
                continue;
            }
            // Collects the secret itself so that log() can also strike it out of other lines. A
            // null holds nothing to hide; numbers and objects are collected as their JSON text.
            if (values && !it.value().is_null())
                values->append(it.value().is_string() ? QString::fromStdString(it.value().get<std::string>())
                                                      : QString::fromStdString(it.value().dump()));
            // The whole value is replaced, even an object or an array, and it is not queued, so
            // nothing beneath a secret key reaches the log.
            it.value() = HttpClient::mask;
        }
    }
    return QString::fromStdString(document->dump());
}

void HttpClient::log(const QString &line, const QStringList &moreSecrets) const
{
    if (!m_options.logHook)
        return;
    // Values shorter than eight characters are left alone: replacing something like "1" or "true"
    // would blot out unrelated parts of the line.
    QString masked = line;
    for (const QStringList *list : {&m_options.maskedValues, &moreSecrets})
        for (const QString &secret : *list)
            if (secret.size() >= 8)
                masked.replace(secret, QLatin1String(mask));
    m_options.logHook(AppLogger::maskedLinks(std::move(masked)));
}

QByteArray HttpClient::shown(const QByteArray &name, const QByteArray &value) const
{
    for (const QByteArray &masked : m_options.maskedHeaders)
        if (sameName(name, masked))
            return QByteArray(mask);
    return value;
}

void HttpClient::logRequest(const HttpRequest &request, const HttpHeaders &headers) const
{
    // Leaves before any text is built, so a client without a hook pays nothing for logging.
    if (!m_options.logHook)
        return;
    log(QStringLiteral("*** Request ***"));
    log(QStringLiteral("uri: ") + request.url.toString());
    log(QStringLiteral("method: ") + QString::fromLatin1(request.method));
    log(QStringLiteral("responseType: ") + request.responseType);
    log(QStringLiteral("followRedirects: true"));
    log(QStringLiteral("persistentConnection: true"));
    log(QStringLiteral("connectTimeout: ") + ms(connectTimeout(request)));
    log(QStringLiteral("sendTimeout: null"));
    log(QStringLiteral("receiveTimeout: ") + ms(receiveTimeout(request)));
    log(QStringLiteral("acceptAllStatuses: ")
        + (request.acceptAllStatuses ? QStringLiteral("true") : QStringLiteral("false")));
    // Shows the limit the caller set, not what is left of it after earlier hops.
    log(QStringLiteral("extra: {timeLimit: ") + (request.timeLimit ? ms(*request.timeLimit) : QStringLiteral("null"))
        + QStringLiteral("}"));
    log(QStringLiteral("headers:"));
    for (const auto &[name, value] : headers)
        log(QStringLiteral(" ") + QString::fromLatin1(name) + QStringLiteral(": ")
            + QString::fromUtf8(shown(name, value)));
    if (m_options.logBodies && request.body) {
        log(QStringLiteral("data:"));
        log(QString::fromUtf8(*request.body));
    }
}

// send() calls this for the final answer only; the hops before it appear just as the list of
// redirects.
void HttpClient::logResponse(const HttpResponse &response) const
{
    if (!m_options.logHook)
        return;
    // Secrets the answer itself hands out are known only from its decoded body: read them first.
    QStringList secrets;
    // Done even when bodies are not logged, since a secret from the body may also stand in the
    // address or a header.
    const std::optional<QString> maskedBody = m_options.maskedJsonKeys.isEmpty()
                                                  ? std::nullopt
                                                  : maskedJsonText(response.body, m_options.maskedJsonKeys, &secrets);
    // Hides the member of the same name, so that every line below is also masked with the secrets
    // found in this answer.
    const auto log = [&](const QString &line) { this->log(line, secrets); };
    log(QStringLiteral("*** Response ***"));
    log(QStringLiteral("uri: ") + response.url.toString());
    log(QStringLiteral("statusCode: ") + QString::number(response.statusCode));
    if (!response.statusMessage.isEmpty())
        log(QStringLiteral("statusMessage: ") + response.statusMessage);
    if (!response.redirects.isEmpty()) {
        QStringList hops;
        for (const QUrl &u : response.redirects)
            hops << u.toString();
        log(QStringLiteral("redirects: ") + hops.join(QStringLiteral(", ")));
    }
    log(QStringLiteral("headers:"));
    for (const auto &[name, value] : response.headers)
        log(QStringLiteral(" ") + QString::fromLatin1(name) + QStringLiteral(": ")
            + QString::fromUtf8(shown(name, value)));
    if (m_options.logBodies) {
        log(QStringLiteral("Response Text:"));
        if (maskedBody) {
            log(*maskedBody);
            return;
        }
        // The log masks the id of every link it writes; a subscription in Base64 hides its links from
        // that, so such a body is written decoded.
        const QString text = response.text();
        // Text that already shows a link needs no decoding.
        const std::optional<QString> decoded =
            text.contains(QLatin1String("vless://")) ? std::nullopt : VlessParser::tryBase64Decode(text);
        // Text may happen to be valid Base64 without being a subscription; unless a link comes
        // out, the original is logged.
        if (decoded && decoded->contains(QLatin1String("vless://"))) {
            log(QStringLiteral("(Base64, decoded)"));
            log(*decoded);
        } else {
            log(text);
        }
    }
}

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // A missing port is filled in from the scheme, so an https address without a port matches the
    // same host with port 443, while http on that host differs by scheme.
    const int defaultA = a.scheme() == QLatin1String("https") ? 443 : 80;
    const int defaultB = b.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(defaultA) == b.port(defaultB);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

HttpHeaders HttpClient::headersFor(const HttpRequest &request, bool sameOriginAsFirst) const
{
    HttpHeaders headers;
    // A default header gives way when the request omits it or sends its own value under that name.
    // The omit list does not touch the headers the request itself carries.
    for (const auto &[name, value] : m_options.defaultHeaders) {
        const bool omitted = std::any_of(request.omitHeaders.begin(), request.omitHeaders.end(),
                                         [&](const QByteArray &o) { return sameName(o, name); });
        const bool replaced = std::any_of(request.headers.begin(), request.headers.end(),
                                          [&](const auto &h) { return sameName(h.first, name); });
        if (!omitted && !replaced)
            headers.append({name, value});
    }
    headers += request.headers;
    // Runs after both sources are merged, so it removes an origin-bound header whether it came
    // from the defaults or from the caller.
    if (!sameOriginAsFirst) {
        headers.removeIf([&](const auto &h) {
            return std::any_of(m_options.originBoundHeaders.begin(), m_options.originBoundHeaders.end(),
                               [&](const QByteArray &o) { return sameName(o, h.first); });
        });
    }
    return headers;
}

std::chrono::milliseconds HttpClient::connectTimeout(const HttpRequest &request) const
{
    // An explicit zero in the request wins over the default and switches the limit off; only an
    // unset value falls back.
    return request.connectTimeout.value_or(m_options.connectTimeout);
}

std::chrono::milliseconds HttpClient::receiveTimeout(const HttpRequest &request) const
{
    return request.receiveTimeout.value_or(m_options.receiveTimeout);
}

// Redirects are followed here rather than by Qt, so that headers bound to the first origin (the
// application secret, the account token) never travel to another origin, whichever caller sent
// them, and HTTPS never falls back to plain HTTP.
QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // Taken once, before the loop, so the limits cover all hops together. With a total of 10000
    // ms, a request limit of 4000 runs alone; one of 12000 leaves both running, and the total
    // lapses first.
    const auto started = std::chrono::steady_clock::now();
    // The request's own limit, when it is the shorter one, stands alone: its lapse is not a time-out
    // of the transport.
    const std::chrono::milliseconds total = request.timeLimit && *request.timeLimit <= m_options.totalTimeout
                                                ? std::chrono::milliseconds(0)
                                                : m_options.totalTimeout;
    // `current` changes with each hop while `request` keeps the first address and the caller's
    // settings.
    HttpRequest current = request;
    QList<QUrl> redirects;
    while (true) {
        if (m_closing)
            throw closedError();
        // Compared with the first address, not the previous hop, so a chain that returns to the
        // first origin carries its bound headers again.
        const HttpHeaders headers = headersFor(current, sameOrigin(current.url, request.url));
        logRequest(current, headers);
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        Limits limits;
        // Keeps the caller's figure for the error text, since the running limit shrinks from hop
        // to hop.
        limits.reportedLimit = request.timeLimit;
        // With 4000 ms allowed and 1500 spent, the next hop gets 2500. If 4200 are spent, the
        // difference is negative and the floor of 1 ms lets the timer end the hop at once.
        if (request.timeLimit)
            limits.timeLimit = std::max(std::chrono::milliseconds(1), *request.timeLimit - spent);
        if (total.count() > 0)
            limits.total = std::max(std::chrono::milliseconds(1), total - spent);
        HttpResponse response = co_await exchange(current, headers, limits);
        const QByteArray location = response.header("Location");
        // A redirect status without a Location header cannot be followed and is handled as a final
        // answer.
        if (isRedirect(response.statusCode) && !location.isEmpty()) {
            // Location may be relative, so it is resolved against the address of the hop that sent
            // it.
            const QUrl next = current.url.resolved(QUrl::fromEncoded(location));
            QString refusal;
            if (redirects.size() >= maxRedirects)
                refusal = QStringLiteral("Too many redirects");
            else if (next.scheme() != QLatin1String("https") && next.scheme() != QLatin1String("http"))
                refusal = QStringLiteral("Redirect to an unsupported address: ") + next.toString();
            else if (current.url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https"))
                refusal = QStringLiteral("Insecure redirect to ") + next.toString();
            if (!refusal.isEmpty()) {
                // The refused redirect answer travels with the exception, so the caller can still
                // see its status and headers.
                HttpException e(HttpErrorKind::unknown, refusal, response);
                log(QStringLiteral("*** Error ***"));
                log(e.toString());
                throw e;
            }
            redirects.append(next);
            const int s = response.statusCode;
            // A 303 turns any method into GET, and 301 and 302 do so only for POST, dropping the
            // body. A 307 or 308 repeats the method and body as they were, as does a PUT answered
            // with 302.
            if (s == 303 || ((s == 301 || s == 302) && current.method == "POST")) {
                current.method = "GET";
                current.body.reset();
            }
            current.url = next;
            continue;
        }
        response.redirects = redirects;
        logResponse(response);
        if (!request.acceptAllStatuses && (response.statusCode < 200 || response.statusCode > 299)) {
            HttpException e(HttpErrorKind::badResponse,
                            QStringLiteral("The request returned an invalid status code of ")
                                + QString::number(response.statusCode),
                            response);
            log(QStringLiteral("*** Error ***"));
            log(e.toString());
            throw e;
        }
        co_return response;
    }
}

// Both references point into the frame of send(), which stays suspended until this coroutine ends.
QCoro::Task<HttpResponse> HttpClient::exchange(const HttpRequest &request, const HttpHeaders &headers, Limits limits)
{
    const std::optional<std::chrono::milliseconds> limit = limits.timeLimit;
    const std::optional<std::chrono::milliseconds> reportedLimit = limits.reportedLimit;
    const qint64 maxBody = m_options.maxBodyBytes;
    const std::chrono::milliseconds connectLimit = connectTimeout(request);
    const std::chrono::milliseconds receiveLimit = receiveTimeout(request);

    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Naming the encoding ourselves turns Qt's decoding off (see GzipDecoder).
    req.setRawHeader("Accept-Encoding", "gzip");
    // Runs after the line above, so a header of the same name given by the caller replaces the
    // value set there.
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    if (request.url.scheme() == QLatin1String("https"))
        req.setSslConfiguration(tlsConfiguration(m_options.extraCaFile));

    // A POST without a body still says so (Content-Length: 0); some servers refuse it otherwise.
    const bool hasPayload = request.body || request.method == "POST" || request.method == "PUT";
    QNetworkAccessManager &nam = manager();
    QNetworkReply *reply = hasPayload ? nam.sendCustomRequest(req, request.method, request.body.value_or(QByteArray()))
                                      : nam.sendCustomRequest(req, request.method);
    // The manager owns the reply, which may therefore be destroyed during the wait; the guard
    // turns null and is checked after resuming.
    QPointer<QNetworkReply> guard(reply);

    // Only the first reason is kept, as later ones are mere consequences of the abort.
    // `decodeError` carries the text for undecodable and sinkFailed.
    enum class Abort { none, connect, receive, total, tooLarge, timeLimit, undecodable, sinkFailed };
    Abort abortReason = Abort::none;
    QByteArray body;
    QString decodeError;
    std::unique_ptr<GzipDecoder> gzip; // set once the answer says it is gzip
    QTimer connectTimer, receiveTimer, limitTimer, totalTimer;
    for (QTimer *t : {&connectTimer, &receiveTimer, &limitTimer, &totalTimer})
        t->setSingleShot(true);
    // The abort is queued: aborting emits finished() at once, which resumes this coroutine and ends its
    // frame (timers and handlers included) while the signal that asked for the abort is still running.
    auto abortWith = [&](Abort why) {
        if (abortReason != Abort::none)
            return;
        abortReason = why;
        if (guard)
            QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // The handlers capture locals of this frame by reference, so none may run after it ends. The
    // timers belong to the frame, and the reply is disconnected once the wait is over.
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [&] { abortWith(Abort::connect); });
    QObject::connect(&receiveTimer, &QTimer::timeout, reply, [&] { abortWith(Abort::receive); });
    QObject::connect(&limitTimer, &QTimer::timeout, reply, [&] { abortWith(Abort::timeLimit); });
    QObject::connect(&totalTimer, &QTimer::timeout, reply, [&] { abortWith(Abort::total); });
    // The connect limit ends at the first sign of the answer, whichever comes first: Qt reports
    // requestSent only for requests with a body, so a bodiless POST shows its progress by its answer.
    bool answering = false;
    auto activity = [&] {
        if (!answering) {
            answering = true;
            connectTimer.stop();
        }
        // Each sign of life restarts the timer, so it limits silence and not the length of the
        // transfer: with 10 s, a byte every 9 s keeps it from lapsing, and only the total or the
        // request's own limit ends that.
        if (receiveLimit.count() > 0)
            receiveTimer.start(receiveLimit);
    };
    // Set once the answer's status is known: a 2xx body of a streaming request goes to its sink.
    bool streaming = false;
    qint64 streamed = 0;
    // A body of exactly maxBody bytes passes, and a cap of 0 means none. Streamed bodies are
    // exempt because they are not held in memory.
    auto overCap = [&](qint64 bytes) { return !streaming && maxBody > 0 && bytes > maxBody; };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, activity);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64) {
        if (sent > 0)
            activity();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const int status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Set before the length check below, because overCap() reads it. An error answer is
        // collected in memory under the cap, so its text does not end up in the sink.
        streaming = request.sink && status >= 200 && status <= 299;
        // An announced length above the cap ends the request before the body is downloaded.
        const QVariant length = guard->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && overCap(length.toLongLong()))
            abortWith(Abort::tooLarge);
        const QByteArray encoding = guard->rawHeader("Content-Encoding").trimmed().toLower();
        if (encoding == "gzip" || encoding == "x-gzip") {
            // The signal can come more than once; a decoder that already exists is kept together
            // with its state.
            if (!gzip)
                gzip = std::make_unique<GzipDecoder>();
        } else if (!encoding.isEmpty() && encoding != "identity") {
            decodeError = QStringLiteral("Unsupported content encoding: ") + QString::fromLatin1(encoding);
            abortWith(Abort::undecodable);
        }
        activity();
    });
    // Takes bytes as they came off the wire, decoding them when they are compressed.
    auto toSink = [&](const QByteArray &bytes) {
        if (bytes.isEmpty())
            return;
        // A short write counts as a failure, since the missing bytes would leave a gap in the
        // output.
        if (request.sink->write(bytes) != bytes.size()) {
            decodeError = QStringLiteral("Could not write the download: ") + request.sink->errorString();
            abortWith(Abort::sinkFailed);
            return;
        }
        streamed += bytes.size();
        if (request.onProgress) {
            const QVariant length = guard ? guard->header(QNetworkRequest::ContentLengthHeader) : QVariant();
            // Content-Length counts compressed bytes while `streamed` counts decoded ones, so for
            // gzip the total is given as -1, meaning unknown.
            request.onProgress(streamed, !gzip && length.isValid() ? length.toLongLong() : -1);
        }
    };
    auto take = [&](const QByteArray &raw) {
        if (streaming) {
            if (!gzip) {
                toSink(raw);
                return;
            }
            QByteArray decoded;
            // With a cap of 0 the decoder cannot answer tooLarge, so error is the only failure to
            // look for.
            if (gzip->feed(raw, decoded, 0) == GzipDecoder::Result::error) {
                decodeError = QStringLiteral("Decompression failed: ") + gzip->message();
                abortWith(Abort::undecodable);
                return;
            }
            toSink(decoded);
            return;
        }
        if (!gzip) {
            body += raw;
            if (overCap(body.size()))
                abortWith(Abort::tooLarge);
            return;
        }
        // `body` receives decoded bytes, so the cap bounds the unpacked size and a small answer
        // cannot expand without limit.
        switch (gzip->feed(raw, body, maxBody)) {
        case GzipDecoder::Result::ok:
            break;
        case GzipDecoder::Result::tooLarge:
            abortWith(Abort::tooLarge);
            break;
        case GzipDecoder::Result::error:
            decodeError = QStringLiteral("Decompression failed: ") + gzip->message();
            abortWith(Abort::undecodable);
            break;
        }
    };
    // Bytes as they came off the wire (before decoding when compressed).
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        // Counts wire bytes, so a compressed body can also be stopped here before its decoded size
        // reaches the cap.
        if (overCap(received))
            abortWith(Abort::tooLarge);
        activity();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (abortReason != Abort::none) {
            guard->readAll(); // on its way out: nothing more is kept
            return;
        }
        take(guard->readAll());
        activity();
    });
    if (connectLimit.count() > 0)
        connectTimer.start(connectLimit);
    if (limit)
        limitTimer.start(*limit);
    if (limits.total)
        totalTimer.start(*limits.total);

    // Resumes when the reply finishes, be it by an answer, an error or one of the queued aborts.
    co_await reply;

    connectTimer.stop();
    receiveTimer.stop();
    limitTimer.stop();
    totalTimer.stop();
    if (!guard)
        throw HttpException(HttpErrorKind::cancel, QStringLiteral("The request was destroyed"));
    // Tested before the abort reason, so a request ended by close() reports cancel even if a limit
    // lapsed at the same moment.
    if (m_closing) {
        reply->disconnect();
        reply->deleteLater();
        throw closedError();
    }
    // Signals sent from here on must not reach handlers whose captures die with this frame.
    // Deletion is deferred because the code may be running inside the reply's own finished signal;
    // the reply is still read below, so no further co_await may come in between.
    reply->disconnect();
    reply->deleteLater();
    // Picks up bytes that no readyRead delivered. This can itself set an abort reason, which is
    // why the following check tests it again.
    if (abortReason == Abort::none)
        take(reply->readAll());
    // Asked only when Qt reports no error, so that a connection broken in the middle of a body
    // keeps its own kind. The reason is set directly, as the reply has finished and there is
    // nothing left to abort.
    if (abortReason == Abort::none && gzip && !gzip->complete() && reply->error() == QNetworkReply::NoError) {
        decodeError = QStringLiteral("Decompression failed: the compressed body ends before its end");
        abortReason = Abort::undecodable;
    }

    auto fail = [&](HttpErrorKind kind, const QString &message) {
        HttpException e(kind, message);
        log(QStringLiteral("*** Error ***"));
        log(QStringLiteral("uri: ") + request.url.toString());
        log(e.toString());
        return e;
    };
    switch (abortReason) {
    case Abort::connect:
        throw fail(HttpErrorKind::connectionTimeout,
                   QStringLiteral("The connection took longer than ") + ms(connectLimit));
    case Abort::receive:
        throw fail(HttpErrorKind::receiveTimeout, QStringLiteral("The response took longer than ") + ms(receiveLimit));
    // Shares its kind with the receive limit, so callers treat both alike and only the message
    // differs. The text names the configured total, not the remainder this hop was given.
    case Abort::total:
        throw fail(HttpErrorKind::receiveTimeout,
                   QStringLiteral("The whole request took longer than ") + ms(m_options.totalTimeout));
    case Abort::tooLarge:
        throw fail(HttpErrorKind::unknown, QStringLiteral("The response body is larger than ")
                                               + QString::number(maxBody) + QStringLiteral(" bytes"));
    case Abort::undecodable:
    case Abort::sinkFailed:
        throw fail(HttpErrorKind::unknown, decodeError);
    case Abort::timeLimit: {
        // Only a running limitTimer leads here, so `limit` holds a value.
        HttpTimeLimitError e(reportedLimit.value_or(*limit));
        log(QStringLiteral("*** Error ***"));
        log(QStringLiteral("uri: ") + request.url.toString());
        log(e.toString());
        throw e;
    }
    case Abort::none:
        break;
    }

    // Any error Qt reports ends the request, except the one it derives from an error status: that
    // status is the server's answer. A body that failed to decode, a stream cut short or a protocol
    // fault would otherwise pass as an answer with an empty or partial body.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // A 404 with ContentNotFoundError is an answer, while a 200 with RemoteHostClosedError is
    // thrown as connectionError. Without a status there is no answer at all, whatever the error
    // says.
    if (!status.isValid() || (error != QNetworkReply::NoError && error != errorForStatus(status.toInt())))
        throw fail(kindOf(error), reply->errorString());

    HttpResponse response;
    response.url = reply->url();
    response.statusCode = status.toInt();
    response.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // These are the headers as received: for a gzip answer, Content-Encoding and Content-Length
    // describe the compressed form, not the decoded `body`.
    response.headers = reply->rawHeaderPairs();
    // Empty for a streamed answer, whose bytes have gone to the sink.
    response.body = std::move(body);
    co_return response;
}
