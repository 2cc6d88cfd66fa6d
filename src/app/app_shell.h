#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "app/bootstrap.h"
#include "app/windows_startup_gate.h"

class AppDialogs;
class AppLocalizations;
class LinkOpener;
class QmlDialogService;
class QmlProviders;
class AppRouter;
class LanguageSwitcher;
class AppState;
class ProviderContainer;
class QQmlApplicationEngine;
struct StoreProblem;
class QQuickItem;
class QQuickWindow;
class RouterBridge;
class TapGate;
class TrayIcon;
class TrayStatus;
class WindowManager;

// The root view glue: creates the one window and the tray icon during start-up, then attaches the
// root view (KelvoVpnApp) to the container. Screens reach the state holders through the Providers
// singleton and build their own view models, so a new screen adds nothing here.
class AppShell : public QObject, public StartupWindow, public WindowsStartupGate::UpdatePromptHost
{
    Q_OBJECT
public:
    explicit AppShell(QObject *parent = nullptr);
    ~AppShell() override;

    // Bootstrap step: the window with its options and close prevention on (shown and focused by
    // attach(), with its content), and the tray icon with its tooltip. Throws when the window cannot
    // be created.
    QCoro::Task<> initWindow() override;

    // Shows the application in the window: the QML singletons over the container (its holders, the
    // router, the language), the dialogs, and the start-up gate. `splashDelay` shortens the splash
    // (tests).
    void attach(ProviderContainer &container, std::optional<int> splashDelay = {});

    // Another start of the program handed over its command line (the program's path first): the
    // window comes to the front, and each argument that is a link goes to the deep-link hook. Before
    // attach() the arguments wait for it.
    void receiveArguments(const QStringList &arguments);

    QQmlApplicationEngine &engine() const { return *m_engine; }
    QQuickWindow *window() const;
    WindowManager *windowManager() const { return m_window.get(); }
    TrayIcon *tray() const { return m_tray.get(); }
    WindowsStartupGate *gate() const { return m_gate.get(); }
    AppRouter *router() const { return m_router; }
    AppDialogs *dialogs() const { return m_dialogs.get(); }
    AppState *state() const { return m_state.get(); }

    // The item of the page on top of the router's stack, once it is shown; nullptr otherwise.
    QQuickItem *currentPageItem() const;
    // Waits up to five frames while the window lives, then answers the current page if it is shown.
    QCoro::Task<QObject *> settledNavContext() override;
    void showUpdatePrompt(QObject *context, const QString &downloadUrl) override;

    // The tray icon file: assets/app_icon.ico beside the executable.
    static QString trayIconPath();

Q_SIGNALS:
    // "update" in the optional-update notice: the updater's download dialog takes it from here.
    void updateRequested(const QString &downloadUrl);

private:
    QCoro::Task<> showUpdateNotice(QString downloadUrl);
    void followLinks(const QStringList &arguments);
    void showStoreProblem(const StoreProblem &problem);

    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<WindowManager> m_window;
    std::unique_ptr<TapGate> m_tapGate;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<TrayStatus> m_trayStatus;
    AppRouter *m_router = nullptr;
    LinkOpener *m_links = nullptr;
    std::unique_ptr<QmlDialogService> m_dialogService;
    std::unique_ptr<AppDialogs> m_dialogs;
    std::unique_ptr<RouterBridge> m_routerBridge;
    std::unique_ptr<QmlProviders> m_providers;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<AppLocalizations> m_localizations;
    std::unique_ptr<LanguageSwitcher> m_languages;
    std::unique_ptr<WindowsStartupGate> m_gate;
    QStringList m_pendingArguments; // handed over before attach()
    bool m_storeProblemShown = false;
};
