#pragma once

#include "core/config/program_settings.h"
#include "core/utils/json.h"
#include "data/datasources/remote/http_client.h"
#include "domain/entities/email_auth_error.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

// One key of the account as the service lists it: a link or a subscription address, and the title to
// store it under (empty: the usual default).
struct TvKeyEntry {
    QString key;
    QString title;
    friend bool operator==(const TvKeyEntry &, const TvKeyEntry &) = default;
};

struct RequestEmailCodeResult {
    std::optional<AuthError> error; // none: the code was sent
};

struct VerifyEmailCodeResult {
    std::optional<QString> token; // exactly one of the two is present
    std::optional<AuthError> error;
};

struct FetchTvKeysResult {
    QList<TvKeyEntry> keys; // empty when there is an error
    std::optional<AuthError> error;
};

struct TgLinkRequest {
    QString botLink;    // bot_link
    QString startParam; // start_param: the one-time identifier of this sign-in
};

struct TgVerifyResult {
    enum class Status { ok, pending, expired, authError, error };
    Status status = Status::error;
    std::optional<QString> token;  // with ok
    std::optional<int> retryAfter; // seconds, with pending after a 429
};

// The name a `translations` list gives in `lang`: the first entry in that language, else the last one in
// English, else `fallback`. Entries that are not objects or have no name are passed over.
QString pickTranslation(const Json &translations, const QString &lang, const QString &fallback);

// The account calls of the admin API: the e-mail code, the Telegram confirmation, the account's keys.
// Each request gets a client of its own; none of them throws, every outcome is a result.
class TvAuthApi
{
public:
    // Longest wait for a new e-mail code the client shows, whatever the service says.
    static constexpr int maxRetryAfterSeconds = 24 * 3600;

    struct Timing {
        std::chrono::milliseconds timeout{30'000}; // connect and receive, each
        std::chrono::milliseconds verifyTgTimeout{10'000};
    };

    // A 429 on the Telegram confirmation asks to wait this long at least and at most: a shorter wait
    // (or none) would poll in a tight loop, a longer one would look like a hang.
    static constexpr int minRetryAfter = 1;
    static constexpr int shortRetryAfter = 2; // what a wait below the minimum becomes
    static constexpr int maxRetryAfter = 300;

    explicit TvAuthApi(const ProgramSettings &settings);
    TvAuthApi(const ProgramSettings &settings, Timing timing);
    virtual ~TvAuthApi() = default;

    virtual QCoro::Task<RequestEmailCodeResult> requestEmailCode(QString email);
    virtual QCoro::Task<VerifyEmailCodeResult> verifyEmailCode(QString email, QString code);
    virtual QCoro::Task<FetchTvKeysResult> fetchTvKeys(QString token, QString lang);
    // Nothing on any failure or an answer without both values.
    virtual QCoro::Task<std::optional<TgLinkRequest>> requestTgLink();
    virtual QCoro::Task<TgVerifyResult> verifyTgLink(QString startParam);

    const ProgramSettings &settings() const { return m_settings; }

private:
    const ProgramSettings m_settings;
    Timing m_timing;
};

// A response body as the log may show it: the value of every "token" key written as the mask.
QString maskedBody(const QByteArray &body);

// One POST of the account calls to the admin API, through a client made for it: content type JSON,
// "X-App-Secret" when `token` is absent, else "Accept: application/json" and "X-TV-Token" instead.
// Any status is an answer unless `acceptAllStatuses` is false. Throws on transport errors.
QCoro::Task<HttpResponse> postAccountCall(ProgramSettings settings, QString path, QByteArray body,
                                          std::optional<QString> token, std::chrono::milliseconds timeout,
                                          bool acceptAllStatuses = true);
