#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

struct ProgramSettings;

enum class AppEnvironment { production, development };
enum class InstallSource { googlePlay, huaweiGallery, samsungStore, xiaomiStore, amazonStore, rustore, sideload };

QString toString(AppEnvironment e); // "AppEnvironment.production"
QString toString(InstallSource s);  // "InstallSource.sideload"
QString enumName(InstallSource s);  // "sideload"
std::optional<InstallSource> installSourceFromName(const QString &name);

// Process-wide configuration. Static by design: fixed at start-up, read everywhere.
class AppConfig
{
public:
    // The desktop has no install-source service; the channel is injectable so the rule stays real.
    // It answers the store name, or nothing; it may throw when there is no native side.
    using InstallSourceChannel = std::function<QCoro::Task<std::optional<QString>>()>;

    static AppEnvironment environment() { return s_environment; }
    static void setEnvironment(AppEnvironment e) { s_environment = e; }
    static bool isDevelopment() { return s_environment == AppEnvironment::development; }

    static InstallSource installSource() { return s_installSource; }
    static bool isPlayMarket() { return s_installSource == InstallSource::googlePlay; }

    // Runs its body at most once per process; every failure leaves `sideload`.
    static QCoro::Task<> initInstallSource();
    static void setInstallSourceChannel(InstallSourceChannel channel);

    // The production or development values of `settings`, by the environment.
    static QString adminApiUrl(const ProgramSettings &settings);
    static QStringList apiDomains(const ProgramSettings &settings);
    static std::chrono::seconds subscriptionRefreshInterval();

    // Tests only: forget the once-flag and the stored values.
    static void resetForTests();

private:
    static inline AppEnvironment s_environment = AppEnvironment::production;
    static inline InstallSource s_installSource = InstallSource::sideload;
    static inline bool s_installSourceInitialised = false;
};
