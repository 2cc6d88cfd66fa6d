/*
 * Sends the account requests of the admin API as POSTs and turns their answers into result values.
 * A method of TvAuthApi builds a JSON payload, awaits postAccountCall, parses the body and chooses
 * an outcome from the status first and the body's fields second. Exceptions end inside these
 * methods, as a network error, an empty optional or the error status, so a caller has just the
 * result to examine. The helpers at the top read JSON without assuming its shape, and maskedBody
 * hides tokens in what gets logged. No state changes between calls; the object holds settings and
 * time-outs.
 */
#include "data/datasources/remote/tv_auth_api.h"

#include "core/config/app_config.h"
#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/http_client.h"

#include <QRegularExpression>

namespace {

const QString kTag = QStringLiteral("EmailAuth");

// The text form of a JSON value: none when it is missing or null.
std::optional<QString> textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // A string is taken as it is, because its JSON text would carry the quotes. Other types give
    // their JSON text: 42 becomes "42" and true becomes "true".
    if (it->is_string())
        return it->get<QString>();
    return QString::fromStdString(it->dump());
}

// The account token of an answer: a non-empty text. Another type is no token (its JSON text is not one).
std::optional<QString> tokenOf(const Json &body)
{
    const auto it = body.is_object() ? body.find("token") : body.end();
    // The type test has to come before get_ref, which demands a string. An empty token counts as
    // none, so a sign-in can't succeed with a blank credential.
    if (it == body.end() || !it->is_string() || it->get_ref<const std::string &>().empty())
        return std::nullopt;
    return it->get<QString>();
}

// The pointer leads into `object`, so it is good only while that value lives unchanged. A member
// that is present but null gives a pointer to a JSON null, not nullptr, which is why callers still
// test the type.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// detail.<key> of an object body.
const Json *detail(const std::optional<Json> &body, const char *key)
{
    // Accepting an absent body lets the status branches ask for a detail without first checking
    // that the answer was JSON.
    if (!body)
        return nullptr;
    const Json *d = member(*body, "detail");
    return d ? member(*d, key) : nullptr;
}

QByteArray emptyObject() { return QByteArray("{}"); }

QString unexpected(const char *call, const HttpResponse &response)
{
    // The body goes through maskedBody, since an answer with an unexpected status may still carry
    // a token.
    return QString::fromLatin1(call) + QStringLiteral(" unexpected status: ") + QString::number(response.statusCode)
           + QStringLiteral(", body: ") + maskedBody(response.body);
}

} // namespace

QString maskedBody(const QByteArray &body)
{
    // The token is found by its decoded name, whatever its type or escaping ("\u0074oken": 123).
    if (std::optional<QString> masked = maskedJsonText(body, {QByteArrayLiteral("token")}))
        return *masked;
    // Fallback for text that is not JSON as a whole, such as a log line with a JSON piece inside.
    // Group 1 runs up to the opening quote of the value, group 2 steps over escaped characters so
    // that \" doesn't end the value early, and group 3 is the closing quote. Thus "token": "a\"b"
    // becomes "token": "***".
    static const QRegularExpression token(QStringLiteral(R"(("token"\s*:\s*")((?:[^"\\]|\\.)*)("))"));
    QString text = QString::fromUtf8(body);
    text.replace(token, QStringLiteral("\\1***\\3"));
    return text;
}

QString pickTranslation(const Json &translations, const QString &lang, const QString &fallback)
{
    if (!translations.is_array())
        return fallback;
    std::optional<QString> english;
    for (const Json &item : translations) {
        if (!item.is_object())
            continue;
        const std::optional<QString> name = textOf(item, "name");
        if (!name || name->isEmpty())
            continue;
        const std::optional<QString> itemLang = textOf(item, "lang");
        // A match ends the search, so the first entry in `lang` wins. An entry without a language
        // compares as an empty optional and matches neither test.
        if (itemLang == lang)
            return *name;
        // Kept aside rather than returned, because an entry in `lang` may still follow. With lang
        // "de" and the entries en "Basic", de "Basis", the result is "Basis"; without the second
        // entry it is "Basic".
        if (itemLang == QLatin1String("en"))
            english = name;
    }
    return english.value_or(fallback);
}

// Parameters are taken by value because a coroutine outlives the caller's temporaries once it
// suspends; references could dangle by the time the answer arrives.
QCoro::Task<HttpResponse> postAccountCall(ProgramSettings settings, QString path, QByteArray body,
                                          std::optional<QString> token, std::chrono::milliseconds timeout,
                                          bool acceptAllStatuses)
{
    HttpOptions o;
    // The same figure limits two separate phases, connecting and the longest silence afterwards.
    // No total limit is set, so a slow but steady answer may take longer than `timeout`.
    o.connectTimeout = timeout;
    o.receiveTimeout = timeout;
    o.defaultHeaders = {{"Content-Type", "application/json"}};
    o.maskedHeaders = {"X-App-Secret", "X-TV-Token"};
    // Masking by value complements masking by header name: the secret and the token are hidden
    // also where a record repeats them outside their headers.
    o.maskedValues = {settings.appSecret};
    if (token)
        o.maskedValues << *token;
    o.maskedJsonKeys = {QByteArrayLiteral("token")};
    o.extraCaFile = settings.extraCaFile;
    o.logBodies = AppConfig::isDevelopment();
    // Without a hook outside development, records have nowhere to go. The line is masked once more
    // here, independently of the client's own masking options.
    if (AppConfig::isDevelopment())
        o.logHook = [](const QString &line) { AppLogger::debug(maskedBody(line.toUtf8()), QStringLiteral("API")); };
    HttpClient http(std::move(o));

    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(AppConfig::adminApiUrl(settings) + path);
    request.body = std::move(body);
    request.acceptAllStatuses = acceptAllStatuses;
    // The two credentials exclude each other: a call made for an account sends its token and
    // leaves the application secret out.
    if (token)
        request.headers = {{"Accept", "application/json"}, {"X-TV-Token", token->toUtf8()}};
    else
        request.headers = {{"X-App-Secret", settings.appSecret.toUtf8()}};
    // Must await here instead of handing the task on: `http` lives in this coroutine's frame, and
    // its destructor closes the client, which would end the request with a cancel error.
    co_return co_await http.send(std::move(request));
}

TvAuthApi::TvAuthApi(const ProgramSettings &settings)
    : TvAuthApi(settings, Timing{})
{
}

// The settings are copied into a const member, so later changes to the caller's object don't
// affect this one.
TvAuthApi::TvAuthApi(const ProgramSettings &settings, Timing timing)
    : m_settings(settings)
    , m_timing(timing)
{
}

QCoro::Task<RequestEmailCodeResult> TvAuthApi::requestEmailCode(QString email)
{
    try {
        QByteArray payload = json::dumpBytes(Json{{"email", email}});
        const HttpResponse response = co_await postAccountCall(
            m_settings, QString::fromLatin1("/tv/auth/request-email-code"), std::move(payload), {}, m_timing.timeout);
        const std::optional<Json> body = response.json();
        switch (response.statusCode) {
        case 200:
            co_return RequestEmailCodeResult{};
        case 429: {
            std::optional<int> retryAfter;
            // Read whole and held to a day: a huge or negative figure would wrap or show nonsense.
            if (const Json *value = detail(body, "retry_after"); value && value->is_number()) {
                const double seconds = value->get<double>();
                // The cap is applied while the value is still a double, as converting one beyond
                // the range of int is undefined. 90.7 gives 90 and 200000 gives 86400; zero or
                // less leaves the wait absent.
                if (seconds > 0)
                    retryAfter = int(std::min(seconds, double(maxRetryAfterSeconds)));
            }
            std::optional<QString> scope;
            if (body)
                if (const Json *d = member(*body, "detail"))
                    scope = textOf(*d, "scope");
            // A 429 stays a rate limit even with an unreadable body; the wait and the scope are
            // then simply absent.
            co_return RequestEmailCodeResult{AuthError(EmailAuthError::rateLimit, retryAfter, scope)};
        }
        case 404:
            co_return RequestEmailCodeResult{AuthError(EmailAuthError::userNotFound)};
        default:
            AppLogger::warning(unexpected("requestEmailCode", response), kTag);
            co_return RequestEmailCodeResult{AuthError(EmailAuthError::generic)};
        }
    } catch (const std::exception &e) {
        // Whatever was thrown on the way, from a time-out to a failed connection, reaches the user
        // as one network error; the log keeps the particular cause.
        AppLogger::error(QStringLiteral("requestEmailCode failed"), kTag, errorText(e));
        co_return RequestEmailCodeResult{AuthError(EmailAuthError::network)};
    }
}

QCoro::Task<VerifyEmailCodeResult> TvAuthApi::verifyEmailCode(QString email, QString code)
{
    try {
        QByteArray payload = json::dumpBytes(Json{{"email", email}, {"code", code}});
        const HttpResponse response = co_await postAccountCall(
            m_settings, QString::fromLatin1("/tv/auth/verify-email-code"), std::move(payload), {}, m_timing.timeout);
        const std::optional<Json> body = response.json();
        if (response.statusCode == 200 && body && body->is_object()) {
            if (const std::optional<QString> token = tokenOf(*body))
                co_return VerifyEmailCodeResult{token, std::nullopt};
            // Logs a fixed text without the body, as the field that failed the check may still
            // hold something secret.
            AppLogger::warning(QStringLiteral("verifyEmailCode: в ответе нет токена-строки"), kTag);
            co_return VerifyEmailCodeResult{std::nullopt, AuthError(EmailAuthError::generic)};
        }
        // A 400 with some other error text, or none, falls through to the warning below and
        // becomes the generic error.
        if (response.statusCode == 400) {
            const Json *error = detail(body, "error");
            const std::optional<QString> text =
                error && !error->is_null() ? std::optional<QString>(
                    error->is_string() ? error->get<QString>() : QString::fromStdString(error->dump()))
                                           : std::nullopt;
            if (text == QLatin1String("invalid_code"))
                co_return VerifyEmailCodeResult{std::nullopt, AuthError(EmailAuthError::invalidCode)};
            if (text == QLatin1String("code_expired"))
                co_return VerifyEmailCodeResult{std::nullopt, AuthError(EmailAuthError::codeExpired)};
        }
        AppLogger::warning(unexpected("verifyEmailCode", response), kTag);
        co_return VerifyEmailCodeResult{std::nullopt, AuthError(EmailAuthError::generic)};
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("verifyEmailCode failed"), kTag, errorText(e));
        co_return VerifyEmailCodeResult{std::nullopt, AuthError(EmailAuthError::network)};
    }
}

QCoro::Task<FetchTvKeysResult> TvAuthApi::fetchTvKeys(QString token, QString lang)
{
    try {
        std::optional<QString> credential = token;
        const HttpResponse response = co_await postAccountCall(m_settings, QString::fromLatin1("/tv/keys"),
                                                               emptyObject(), credential, m_timing.timeout);
        const std::optional<Json> body = response.json();
        if (response.statusCode == 200 && body && body->is_object()) {
            FetchTvKeysResult result;
            const Json *keys = member(*body, "keys");
            // A 200 without a key list counts as success with no keys, not as an error.
            if (!keys || !keys->is_array())
                co_return result;
            for (const Json &item : *keys) {
                if (!item.is_object())
                    continue;
                const std::optional<QString> key = textOf(item, "key");
                if (!key || key->isEmpty())
                    continue;
                // The key type serves as title when no translation fits; with neither, the title
                // stays empty and the usual default applies.
                const QString fallback = textOf(item, "key_type").value_or(QString());
                const Json *translations = member(item, "translations");
                result.keys.append({*key, translations ? pickTranslation(*translations, lang, fallback) : fallback});
            }
            co_return result;
        }
        if (response.statusCode == 401)
            co_return FetchTvKeysResult{{}, AuthError(EmailAuthError::authRetry)};
        // A 404 means a missing subscription only with this exact error text. Others go on to the
        // warning, so a wrong address isn't mistaken for an account without one.
        if (response.statusCode == 404) {
            const Json *error = detail(body, "error");
            if (error && error->is_string() && error->get<std::string>() == "no_vless_config")
                co_return FetchTvKeysResult{{}, AuthError(EmailAuthError::noSubscription)};
        }
        AppLogger::warning(unexpected("fetchTvKeys", response), kTag);
        co_return FetchTvKeysResult{{}, AuthError(EmailAuthError::somethingWentWrong)};
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("fetchTvKeys failed"), kTag, errorText(e));
        co_return FetchTvKeysResult{{}, AuthError(EmailAuthError::network)};
    }
}

QCoro::Task<std::optional<TgLinkRequest>> TvAuthApi::requestTgLink()
{
    try {
        // Passing false makes a status outside 200-299 throw, which the catch below turns into an
        // empty result. The later check then rejects the remaining ones, such as 204.
        const HttpResponse response = co_await postAccountCall(
            m_settings, QString::fromLatin1("/tv/auth/request-tg-link"), emptyObject(), {}, m_timing.timeout, false);
        const std::optional<Json> body = response.json();
        if (response.statusCode != 200 || !body || !body->is_object())
            co_return std::nullopt;
        const std::optional<QString> link = textOf(*body, "bot_link");
        const std::optional<QString> startParam = textOf(*body, "start_param");
        if (!link || !startParam)
            co_return std::nullopt;
        co_return TgLinkRequest{*link, *startParam};
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Asks once and doesn't wait; repeating the question while the status is pending is left to the
// caller.
QCoro::Task<TgVerifyResult> TvAuthApi::verifyTgLink(QString startParam)
{
    using S = TgVerifyResult::Status;
    try {
        QByteArray payload = json::dumpBytes(Json{{"start_param", startParam}});
        const HttpResponse response =
            co_await postAccountCall(m_settings, QString::fromLatin1("/tv/auth/verify-tg-link"), std::move(payload), {},
                                     m_timing.verifyTgTimeout);
        const std::optional<Json> body = response.json();
        switch (response.statusCode) {
        case 200:
            if (body && body->is_object()) {
                // The token is looked for before the status text, so an answer that has both
                // counts as signed in.
                if (const std::optional<QString> token = tokenOf(*body))
                    co_return TgVerifyResult{S::ok, token, std::nullopt};
                const Json *status = member(*body, "status");
                if (status && status->is_string() && status->get<std::string>() == "pending")
                    co_return TgVerifyResult{S::pending, std::nullopt, std::nullopt};
            }
            break;
        case 401:
        case 409:
            co_return TgVerifyResult{S::authError, std::nullopt, std::nullopt};
        case 404:
        case 410:
            co_return TgVerifyResult{S::expired, std::nullopt, std::nullopt};
        case 429:
            if (body && body->is_object()) {
                // Five seconds stand in when the answer names no numeric wait. Then 0.5 becomes 2,
                // 2.9 becomes 2 and 1000 becomes 300.
                double delay = 5;
                if (const Json *value = detail(body, "retry_after"); value && value->is_number())
                    delay = value->get<double>();
                int seconds = 0;
                if (!(delay >= minRetryAfter))
                    seconds = shortRetryAfter; // below the minimum, and NaN
                else if (delay > maxRetryAfter)
                    seconds = maxRetryAfter;
                else
                    seconds = int(delay);
                co_return TgVerifyResult{S::pending, std::nullopt, seconds};
            }
            break;
        default:
            break;
        }
    } catch (const std::exception &) {
    }
    // Shared end for thrown exceptions, unlisted statuses, a 200 with neither token nor pending,
    // and a 429 whose body isn't an object.
    co_return TgVerifyResult{S::error, std::nullopt, std::nullopt};
}
