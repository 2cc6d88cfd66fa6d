/*
 * Runs the start-up steps one after another, each awaited or finished before the next begins, and
 * logs progress under one tag. Failures fall into two groups. An exception from the install
 * source, the logger, the platform lookup or the window leaves bootstrap() and stops the sequence
 * there. The firewall rules and the two preloads catch everything and only log it, so the program
 * still starts without them.
 */
#include "app/bootstrap.h"

#include "core/config/app_config.h"
#include "core/config/platform_config.h"
#include "core/utils/logger.h"
#include "core/utils/win_paths.h"
#include "platform/kelvo_dll.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QDir>

namespace {

const QString kTag = QStringLiteral("Bootstrap");

// Reads the exception text as UTF-8; bytes that are not valid UTF-8 become replacement characters
// instead of failing.
QString describe(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

QString programPath(const QString &program)
{
#ifdef Q_OS_WIN
    const QString file = program + QStringLiteral(".exe");
#else
    const QString file = program;
#endif
    // The working directory, not the executable's folder: the installer starts us from our own.
    const QString sep = WinPaths::separator();
    // Qt reports the working directory with forward slashes, hence the conversion. On Windows,
    // "xray" started from C:/Kelvo gives C:\Kelvo\lib_win\xray.exe. Nothing here checks that the
    // file exists.
    return QDir::toNativeSeparators(QDir::currentPath()) + sep + QStringLiteral("lib_win") + sep + file;
}

QCoro::Task<> initWindows(StartupWindow &window)
{
    // Stands outside the try on purpose: without a window the exception passes through to the
    // caller, and the firewall rules are not touched.
    co_await window.initWindow();
    AppLogger::info(QStringLiteral("Window Manager инициализирован"), kTag);

    try {
        KelvoDll::ensureFirewallRules(programPath(QStringLiteral("sing-box")), programPath(QStringLiteral("xray")));
        AppLogger::info(QStringLiteral("Правила брандмауэра обновлены"), kTag);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось настроить правила брандмауэра"), kTag, describe(e));
    } catch (...) {
        AppLogger::error(QStringLiteral("Не удалось настроить правила брандмауэра"), kTag,
                         QStringLiteral("unknown error"));
    }
}

void preloadKeys(ProviderContainer &container)
{
    try {
        // Called for its side effect, creating the holder; the result is dropped. The line logged
        // next therefore means the holder exists, not that its keys have arrived.
        container.vpnKeysProvider();
        AppLogger::info(QStringLiteral("Ключи загружены"), kTag);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Ошибка загрузки ключей"), kTag, describe(e));
    } catch (...) {
        AppLogger::error(QStringLiteral("Ошибка загрузки ключей"), kTag, QStringLiteral("unknown error"));
    }
}

void preloadSettings(ProviderContainer &container)
{
    try {
        container.settingsProvider();
        AppLogger::info(QStringLiteral("Настройки загружены"), kTag);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Ошибка загрузки настроек"), kTag, describe(e));
    } catch (...) {
        AppLogger::error(QStringLiteral("Ошибка загрузки настроек"), kTag, QStringLiteral("unknown error"));
    }
}

QCoro::Task<> bootstrap(ProviderContainer &container, StartupWindow &window)
{
    // Must precede the log line below that reads the environment back.
    AppConfig::setEnvironment(AppEnvironment::production);
    co_await AppConfig::initInstallSource();
    co_await AppLogger::initialize();
    AppLogger::info(QStringLiteral("Запуск приложения"), kTag);
    AppLogger::info(QStringLiteral("Окружение: ") + toString(AppConfig::environment()), kTag);

    const PlatformConfig platform = co_await container.platformConfigProvider();
    AppLogger::info(QStringLiteral("Платформа: ") + toString(platform.type), kTag);

    co_await initWindows(window);

    // Both holders start their own loading when created and return at once: nothing to wait for.
    preloadKeys(container);
    preloadSettings(container);

    AppLogger::info(QStringLiteral("Инициализация завершена"), kTag);
}
