#include "core/config/app_config.h"
#include "core/config/platform_config.h"
#include "core/utils/logger.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"

#include <QApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace {

// Headless start-up until the window exists: configuration, log, container, settings.
QCoro::Task<> start(ProviderContainer &container)
{
    AppConfig::setEnvironment(AppEnvironment::production);
    co_await AppConfig::initInstallSource();
    co_await AppLogger::initialize();
    const QString tag = QStringLiteral("Bootstrap");
    AppLogger::info(QStringLiteral("Запуск приложения"), tag);
    AppLogger::info(QStringLiteral("Окружение: ") + toString(AppConfig::environment()), tag);
    const PlatformConfig platform = co_await container.platformConfigProvider();
    AppLogger::info(QStringLiteral("Платформа: ") + toString(platform.type), tag);
    container.settingsProvider();
    AppLogger::info(QStringLiteral("Настройки загружены"), tag);
    AppLogger::info(QStringLiteral("Инициализация завершена"), tag);
    qInfo("Kelvo VPN: headless start-up finished (log: %s); the window is not built yet.",
          qPrintable(AppLogger::logFilePath()));
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));
    QApplication::setApplicationName(QStringLiteral("Kelvo VPN"));
    ProviderContainer container;
    QTimer::singleShot(0, &container, [&container] { start(container); });
    return app.exec();
}
