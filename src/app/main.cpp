#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "app/single_instance.h"
#include "core/utils/logger.h"
#include "core/utils/win_paths.h"
#include "presentation/providers/di/providers.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

// A failed start is told to the user in a plain window (the pixel look may be what failed) and logged.
void reportStartFailure(const QString &detail)
{
    AppLogger::error(QStringLiteral("Запуск не удался"), QStringLiteral("Bootstrap"), detail);
    QMessageBox::critical(nullptr, QStringLiteral("Kelvo VPN"),
                          QCoreApplication::translate("main", "Kelvo VPN could not start.") + QStringLiteral("\n\n")
                              + detail);
    QCoreApplication::exit(1);
}

QCoro::Task<> run(AppShell &shell, ProviderContainer &container)
{
    try {
        co_await bootstrap(container, shell);
        shell.attach(container);
        QObject::connect(shell.gate(), &WindowsStartupGate::exitRequested, qApp, &QCoreApplication::exit);
    } catch (const std::exception &e) {
        reportStartFailure(QString::fromUtf8(e.what()));
    } catch (...) {
        reportStartFailure(QStringLiteral("unknown error"));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));
    QApplication::setApplicationName(QStringLiteral("Kelvo VPN"));
    // Closing the window hides it to the tray; only "Quit" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // One client per data folder: a later start hands its command line (a link from a browser) to the
    // running one and ends.
    // What it may tell the user is said in the system's language: the store, which holds the user's
    // choice, is out of reach until this start is known to be the only one.
    QTranslator early;
    const bool russian =
        QLocale::system().language() == QLocale::Russian && early.load(QStringLiteral(":/i18n/kelvo_ru.qm"));
    if (russian)
        QCoreApplication::installTranslator(&early);
    SingleInstance instance(WinPaths::applicationSupportDir());
    const SingleInstance::Role role = instance.start(QCoreApplication::arguments());
    if (russian)
        QCoreApplication::removeTranslator(&early);
    switch (role) {
    case SingleInstance::Role::handedOn:
        return 0;
    case SingleInstance::Role::unreached:
    case SingleInstance::Role::refused: {
        // Said in a window too: a start from a browser's link has no console to read.
        std::fprintf(stderr, "%s\n", instance.problem().toUtf8().constData());
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::warning(nullptr, QStringLiteral("Kelvo VPN"), instance.problem());
        return 1;
    }
    case SingleInstance::Role::first:
        break;
    }

    // The one container: every service and state holder of the run, alive until the window is gone.
    ProviderContainer container;
    AppShell shell;
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &shell, &AppShell::receiveArguments);
    QTimer::singleShot(0, &shell, [&] { run(shell, container); });
    return app.exec();
}
