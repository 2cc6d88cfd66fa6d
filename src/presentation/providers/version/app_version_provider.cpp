/*
 * Asks the service about versions at creation and on timer ticks, and answers the window's
 * questions from the last state. check() prevents overlap and logs failures, runCheck() does the
 * waiting, and apply() turns the answer into a new state. hasOptionalUpdate() also reads the live
 * beta setting, so a change of that setting is announced as well. The notifier may be destroyed
 * during a wait, so the coroutines test a QPointer before they touch a member again.
 */
#include "presentation/providers/version/app_version_provider.h"

#include "core/config/app_config.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/api_client.h"
#include "presentation/providers/settings/settings_provider.h"

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace {
const QString kTag = QStringLiteral("Version");

// A version without a download address does not count as available: the queries below then report
// no block, update or way back, since there would be nothing to download.
bool hasAddress(const std::optional<AppVersion> &v) { return v && !v->downloadUrls.isEmpty(); }
} // namespace

std::chrono::milliseconds AppVersionNotifier::defaultInterval()
{
    return AppConfig::isDevelopment() ? std::chrono::seconds(15) : std::chrono::seconds(900);
}

AppVersionNotifier::AppVersionNotifier(ApiClient &api, SettingsNotifier &settings, std::chrono::milliseconds interval,
                                       QObject *parent)
    : StateNotifier<AppVersionState>(AppVersionState{}, parent)
    , m_api(api)
    , m_settings(settings)
    , m_lastBetaChoice(settings.state().receiveBetaUpdates)
{
    // The beta choice is part of hasOptionalUpdate: watchers hear of it as of any other change.
    connect(&m_settings, &StateNotifierBase::stateChanged, this, [this] {
        const bool beta = m_settings.state().receiveBetaUpdates;
        // The settings announce their fields through one signal; a new locale, for one, must not
        // look like a version change.
        if (beta == m_lastBetaChoice)
            return;
        m_lastBetaChoice = beta;
        setState(AppVersionState(state()));
    });
    check();
    // A QTimer with a zero interval fires on every turn of the event loop; the floor of 1 ms
    // prevents that.
    m_timer.setInterval(std::max(std::chrono::milliseconds(1), interval));
    connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
    m_timer.start();
}

AppVersionNotifier::~AppVersionNotifier() = default;

bool AppVersionNotifier::isForbiddenVersion() const
{
    const AppVersionState &s = state();
    return s.currentVersion && s.currentVersion->isForbidden && hasAddress(s.newVersion);
}

bool AppVersionNotifier::hasOptionalUpdate()
{
    const AppVersionState &s = state();
    if (!s.currentVersion || !s.newVersion)
        return false;
    if (s.newVersion->isStable && hasAddress(s.newVersion))
        return true;
    // The settings are the holder's record in memory: reading them cannot fail here.
    const AppSettings &settings = m_settings.state();
    // With the beta setting off an offered beta gives false, while a stable offer has already
    // returned true above.
    return settings.receiveBetaUpdates && s.currentVersion->hasBeta && s.newVersion->isBeta && hasAddress(s.newVersion);
}

bool AppVersionNotifier::hasReverseToStable() const
{
    const AppVersionState &s = state();
    return s.currentVersion && s.currentVersion->isBeta && hasAddress(s.oldVersion);
}

std::optional<QString> AppVersionNotifier::downloadUrl() const
{
    const AppVersionState &s = state();
    return s.newVersion ? s.newVersion->firstDownloadUrl() : std::nullopt;
}

QString AppVersionNotifier::stableDownloadUrl() const
{
    const AppVersionState &s = state();
    return s.oldVersion ? s.oldVersion->firstDownloadUrl().value_or(QString()) : QString();
}

QCoro::Task<> AppVersionNotifier::check()
{
    // A slow check must not land after a newer one and overwrite it: a tick meanwhile is skipped.
    if (m_checking)
        co_return;
    m_checking = true;
    QPointer<AppVersionNotifier> self(this);
    try {
        co_await runCheck();
    } catch (const std::exception &e) {
        if (self)
            AppLogger::error(QStringLiteral("check failed: ") + QString::fromUtf8(e.what()), kTag);
    } catch (...) {
        if (self)
            AppLogger::error(QStringLiteral("check failed"), kTag);
    }
    if (!self)
        co_return;
    // Cleared before the signal, so a listener may start the next check from its handler.
    m_checking = false;
    Q_EMIT checkFinished();
}

QCoro::Task<> AppVersionNotifier::runCheck()
{
    QPointer<AppVersionNotifier> self(this);
    // Any locale but "en" asks with "ru", for example "de" or an empty one.
    const QString lang = m_settings.state().locale == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("ru");
    const std::optional<Json> answer = co_await m_api.checkAppVersion(lang);
    if (!self)
        co_return;
    const bool store = co_await m_store.check();
    if (!self)
        co_return;
    apply(answer, store);
}

void AppVersionNotifier::apply(const std::optional<Json> &answer, bool store)
{
    if (!answer) {
        setState(state().copyWith(store));
        return;
    }
    auto read = [&](const char *key) -> std::optional<AppVersion> {
        const auto it = answer->find(key);
        // A missing key and a null both read as absent, and copyWith() then keeps the version
        // already held.
        if (it == answer->end() || it->is_null())
            return std::nullopt;
        if (!it->is_object())
            throw std::runtime_error(std::string(key) + " is neither an object nor null");
        return AppVersion::fromJson(*it);
    };
    // All three are read before the state is set: one malformed entry throws out to check(), and
    // the state stays as it was instead of half updated.
    const std::optional<AppVersion> current = read("current_version");
    const std::optional<AppVersion> offered = read("new_version");
    const std::optional<AppVersion> old = read("old_version");
    setState(state().copyWith(store, current, offered, old));
}
