/*
 * Publishes the service's links, starting from the supplied defaults and laying each valid answer
 * of the API over the current ones. The constructor starts a refresh at once and the timer starts
 * the later ones. refresh() fetches, copyWithMap() checks and merges, and setState() runs only if
 * the whole answer was accepted, so a bad answer leaves the links as they were.
 */
#include "presentation/providers/links/links_provider.h"

#include "core/config/app_config.h"
#include "core/config/program_settings.h"
#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/api_client.h"

#include <QPointer>

#include <array>

namespace {

const QString kTag = QStringLiteral("Links");

using Field = QString AppLinks::*;
// Member pointers let one loop fill the fields by key. The size must match the rows: a missing row
// would leave a null key for the lookup.
constexpr std::array<std::pair<const char *, Field>, 10> kFields{{
    {"bot_link", &AppLinks::botLink},
    {"email", &AppLinks::email},
    {"support_link", &AppLinks::supportLink},
    {"site_link", &AppLinks::siteLink},
    {"login_lk", &AppLinks::loginLk},
    {"tgk_link", &AppLinks::tgkLink},
    {"privacy_policy", &AppLinks::privacyPolicy},
    {"conditions", &AppLinks::conditions},
    {"faq_link", &AppLinks::faqLink},
    {"buy_link", &AppLinks::buyLink},
}};

} // namespace

AppLinks AppLinks::defaults(const ProgramSettings &s)
{
    // Filled by position, so the order must be that of the fields in AppLinks; all are strings,
    // and a swap would still compile.
    return {s.botLink, s.email,         s.supportLink, s.siteLink, s.loginLk,
            s.tgkLink, s.privacyPolicy, s.conditions,  s.faqLink,  s.buyLink};
}

std::expected<AppLinks, QString> AppLinks::copyWithMap(const Json &map) const
{
    if (!map.is_object())
        return std::unexpected(QStringLiteral("the links answer is not an object but ")
                               + QString::fromLatin1(map.type_name()));
    // Works on a copy: with a valid bot_link and the number 5 as email, the call returns the error
    // and neither change is kept.
    AppLinks next = *this;
    for (const auto &[key, field] : kFields) {
        const auto it = map.find(key);
        if (it == map.end() || it->is_null())
            continue;
        if (!it->is_string())
            return std::unexpected(QString::fromLatin1(key) + QStringLiteral(": expected a text, got ")
                                   + QString::fromLatin1(it->type_name()));
        next.*field = it->get<QString>();
    }
    return next;
}

LinksNotifier::LinksNotifier(ApiClient &api, QObject *parent)
    : LinksNotifier(api, Timing{}, parent)
{
}

LinksNotifier::LinksNotifier(ApiClient &api, Timing timing, QObject *parent)
    : StateNotifier(AppLinks::defaults(api.settings()), parent)
    , m_api(api)
    , m_timing(timing)
{
    using namespace std::chrono_literals;
    // Zero or a negative period selects the default.
    if (m_timing.period.count() <= 0)
        m_timing.period = AppConfig::isDevelopment() ? 30s : 900s;
    QCoro::connect(refresh(), this, [] {});
    connect(&m_timer, &QTimer::timeout, this, [this] { QCoro::connect(refresh(), this, [] {}); });
    m_timer.start(m_timing.period);
}

// A refresh already running still finishes and may set the state.
void LinksNotifier::dispose() { m_timer.stop(); }

QCoro::Task<> LinksNotifier::refresh()
{
    QPointer<LinksNotifier> self(this);
    std::optional<HttpResponse> response;
    QString failure;
    try {
        response = co_await m_api.getAppLinks(m_timing.attemptLimit);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;

    if (response) {
        // Another status, or a 200 with an empty body, is logged as a warning below and leaves
        // `failure` empty, so the error line is not written as well.
        if (response->statusCode == 200 && !response->body.isEmpty()) {
            const std::optional<Json> body = response->json();
            if (!body) {
                failure = QStringLiteral("FormatException: the links answer is not JSON");
            } else if (auto next = state().copyWithMap(*body)) {
                setState(*next);
                AppLogger::info(QStringLiteral("Links updated from API"), kTag);
            } else {
                failure = next.error();
            }
        } else {
            AppLogger::warning(QStringLiteral("Failed to fetch links: status ") + QString::number(response->statusCode),
                               kTag);
        }
    }
    if (!failure.isEmpty())
        AppLogger::error(QStringLiteral("Links fetch failed: ") + failure, kTag);
    Q_EMIT refreshFinished();
}
