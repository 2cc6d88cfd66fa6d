// kelvo-vpn-demo: the client as it ships, started against the devkit's service back end and proxy
// stand-ins with a demo subscription of made-up loopback servers, so the whole flow (add a key,
// connect, pick a location) can be tried on a machine without real servers.
//
// It keeps its own data folder ("Kelvo VPN Demo" beside the client's, its key store emptied at every
// start because the demo's ports change from run to run) and never touches the user's store. The window
// title carries a "demo" mark; closing the window ends the demo and the service with it.

#include "demo_environment.h"

#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "core/config/program_settings.h"
#include "core/utils/logger.h"
#include "presentation/providers/di/providers.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

QCoro::Task<> run(AppShell &shell, ProviderContainer &container)
{
    try {
        co_await bootstrap(container, shell);
        shell.attach(container);
        QObject::connect(shell.gate(), &WindowsStartupGate::exitRequested, qApp, &QCoreApplication::exit);
        DemoEnvironment::prepareWindow(shell);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "The demo could not start the client: %s\n", e.what());
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));
    // Its own application-support folder: the log, the generated configs and the key store.
    QApplication::setApplicationName(QStringLiteral("Kelvo VPN Demo"));
    QApplication::setQuitOnLastWindowClosed(false);

    DemoEnvironment demo(QStringLiteral(KELVO_DEVKIT_DIR));
    if (!demo.start()) {
        std::fprintf(stderr, "The demo could not start: %s\n", qPrintable(demo.errorString()));
        return 1;
    }
    QObject::connect(&demo, &DemoEnvironment::serviceFinished, [] {
        std::fprintf(stderr, "The demo's service back end has ended; keys can no longer be added or refreshed.\n");
    });

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString store = dataFolder + QStringLiteral("/store");
    QDir(store).removeRecursively(); // last run's key points at ports that are gone
    QDir().mkpath(store);

    const ProgramSettings settings = demo.programSettings(ProgramSettings::instance());
    ProgramSettings::setInstance(settings);

    std::printf("Kelvo VPN demo\n"
                "  demo key (paste it on the add-key page): %s\n"
                "  data folder: %s\n",
                qPrintable(demo.demoKeyLink()), qPrintable(QDir::toNativeSeparators(dataFolder)));
    std::fflush(stdout);

    int result = 0;
    {
        ProviderContainer container;
        demo.prepareContainer(container, store);
        AppShell shell;
        QTimer::singleShot(0, &shell, [&] { run(shell, container); });
        result = app.exec();
    }
    demo.stop();
    return result;
}
