#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "platform/kelvo_dll.h"
#include "core/utils/logger.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/vpn/connection_provider.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>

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

QCoro::Task<> run(AppShell &shell, std::unique_ptr<ProviderContainer> &container)
{
    try {
        BootstrapHooks hooks;
        hooks.initWindow = [&shell] { return shell.initWindow(); };
        hooks.ensureFirewallRules = KelvoDll::ensureFirewallRules;
        container = co_await bootstrap(std::move(hooks));

        // The updater plugs into the gate's hooks when it exists.
        WindowsStartupGate::Hooks gateHooks;
        gateHooks.connection = [c = container.get()]() -> ConnectionControl & { return c->connectionProvider(); };
        shell.attach(*container, std::move(gateHooks));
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

    std::unique_ptr<ProviderContainer> container;
    int code = 0;
    {
        AppShell shell;
        QTimer::singleShot(0, &shell, [&] { run(shell, container); });
        code = app.exec();
    }
    container.reset();
    return code;
}
