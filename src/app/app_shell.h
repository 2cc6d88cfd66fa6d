#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/windows_startup_gate.h"
#include "core/router/deep_link_handler.h"

class AppLocalizations;
class AppRouter;
class LanguageSwitcher;
class AppState;
class ProviderContainer;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;
class RouterBridge;
class TrayIcon;
class WindowManager;

// The root view glue: creates the one window and the tray icon during start-up, then attaches the
// root view (KelvoVpnApp) to the container the start-up returned.
class AppShell : public QObject
{
    Q_OBJECT
public:
    // What the shell needs of the rest of the program.
    struct Services {
        // Whether any key is stored (the splash decision).
        std::function<bool()> hasKeys;
        // Adds a key from a deep link.
        DeepLinkKeyAdder addKey;
        // The gate's hooks (connection for "Quit", stale installer, update prompt, exit).
        WindowsStartupGate::Hooks gate;
    };

    explicit AppShell(QObject *parent = nullptr);
    ~AppShell() override;

    // Bootstrap step: the window with its options, shown and focused, close prevention on, and the
    // tray icon with its tooltip. Throws when the window cannot be created.
    QCoro::Task<> initWindow();

    // Shows the application in the window. `splashDelay` shortens the splash (tests).
    void attach(ProviderContainer &container, Services services, std::optional<int> splashDelay = {});

    QQmlApplicationEngine &engine() const { return *m_engine; }
    QQuickWindow *window() const;
    WindowManager *windowManager() const { return m_window.get(); }
    TrayIcon *tray() const { return m_tray.get(); }
    WindowsStartupGate *gate() const { return m_gate.get(); }
    AppRouter *router() const { return m_router.get(); }
    AppState *state() const { return m_state.get(); }

    // The item of the page on top of the router's stack, once it is shown; nullptr otherwise.
    QQuickItem *currentPageItem() const;
    // Waits up to five frames while the window lives, then answers the current page if it is shown.
    QCoro::Task<QObject *> settledNavContext();

    // The tray icon file: assets/app_icon.ico beside the executable.
    static QString trayIconPath();

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<WindowManager> m_window;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<RouterBridge> m_routerBridge;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<AppLocalizations> m_localizations;
    std::unique_ptr<LanguageSwitcher> m_languages;
    std::unique_ptr<WindowsStartupGate> m_gate;
};
