/*
 * Picks the addresses and refresh interval that fit the environment, and works out once per
 * process which store the program came from. initInstallSource() asks a replaceable channel for a
 * store name, maps it through the name table and stores the result in statics that the header's
 * getters read. Until that call has finished, and whenever it fails, the source is sideload.
 */
#include "core/config/app_config.h"

#include "core/config/program_settings.h"

#include <array>
#include <exception>

namespace {

// Indexed by the enum value in both directions, so the order must follow InstallSource exactly:
// "rustore" sits at index 5, the value of InstallSource::rustore.
constexpr std::array kInstallSourceNames{"googlePlay",  "huaweiGallery", "samsungStore", "xiaomiStore",
                                         "amazonStore", "rustore",       "sideload"};

// The desktop build has no native side for "app.channel/install_source".
QCoro::Task<std::optional<QString>> missingChannel()
{
    throw std::runtime_error("MissingPluginException: No implementation found for method getInstallSource "
                             "on channel app.channel/install_source");
    // Never reached, but it makes this a coroutine, so the exception is kept in the returned task
    // and surfaces at the co_await.
    co_return std::nullopt;
}

AppConfig::InstallSourceChannel &channel()
{
    static AppConfig::InstallSourceChannel c = missingChannel;
    return c;
}

} // namespace

QString toString(AppEnvironment e)
{
    return e == AppEnvironment::production ? QStringLiteral("AppEnvironment.production")
                                           : QStringLiteral("AppEnvironment.development");
}

QString enumName(InstallSource s) { return QString::fromLatin1(kInstallSourceNames[size_t(s)]); }

QString toString(InstallSource s) { return QStringLiteral("InstallSource.") + enumName(s); }

std::optional<InstallSource> installSourceFromName(const QString &name)
{
    // The match is exact and case-sensitive: "rustore" is found, "RuStore" gives nullopt.
    for (size_t i = 0; i < kInstallSourceNames.size(); ++i)
        if (name == QLatin1String(kInstallSourceNames[i]))
            return InstallSource(i);
    return std::nullopt;
}

void AppConfig::setInstallSourceChannel(InstallSourceChannel c) { channel() = std::move(c); }

QCoro::Task<> AppConfig::initInstallSource()
{
    // A second call made while the first still waits returns at once, before the source is
    // settled.
    if (s_installSourceInitialised)
        co_return;
    s_installSourceInitialised = true; // set first, so a failed attempt is not repeated
    try {
        const std::optional<QString> answer = co_await channel()();
        // Two fallbacks: no answer counts as "sideload", and a name missing from the table becomes
        // sideload below.
        const auto source = installSourceFromName(answer.value_or(QStringLiteral("sideload")));
        s_installSource = source.value_or(InstallSource::sideload);
    } catch (...) {
        s_installSource = InstallSource::sideload;
    }
}

QString AppConfig::adminApiUrl(const ProgramSettings &s) { return isDevelopment() ? s.devAdminApiUrl : s.adminApiUrl; }

QStringList AppConfig::apiDomains(const ProgramSettings &s) { return isDevelopment() ? s.devApiDomains : s.apiDomains; }

std::chrono::seconds AppConfig::subscriptionRefreshInterval()
{
    return isDevelopment() ? std::chrono::seconds(300) : std::chrono::seconds(3600);
}

void AppConfig::resetForTests()
{
    s_environment = AppEnvironment::production;
    s_installSource = InstallSource::sideload;
    s_installSourceInitialised = false;
    channel() = missingChannel;
}
