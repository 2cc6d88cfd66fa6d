#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class AppVersionStatus;
class ConnectionControl;
class StateNotifierBase;
class TrayIcon;
class WindowManager;

// The invisible layer that owns the desktop side of the running program: it answers the window's
// close and focus, the tray icon and its menu, quits cleanly, starts the removal of a stale installer
// and offers an optional update once per run.
class WindowsStartupGate : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        // Reads the connection controller; may throw. Absent until the program has one.
        std::function<ConnectionControl &()> connection;
        // Removes an installer left over by an earlier update; started, not awaited.
        std::function<void()> deleteStaleUpdate;
        // Waits for a settled place to show a dialog on; nullptr when there is none.
        std::function<QCoro::Task<QObject *>()> settledNavContext;
        // Shows the optional-update notice on that place with the download address.
        std::function<void(QObject *context, const QString &downloadUrl)> showUpdatePrompt;
        // Ends the process; QCoreApplication::exit by default.
        std::function<void(int code)> exitProcess;
        // The pause between removing the tray icon and exiting.
        std::chrono::milliseconds quitDelay{1000};
    };

    WindowsStartupGate(WindowManager &window, TrayIcon &tray, Hooks hooks, QObject *parent = nullptr);
    ~WindowsStartupGate() override;

    // Watches the version check: every change of `changes` runs maybeShowUpdate().
    void watchVersion(StateNotifierBase &changes, AppVersionStatus &status);

    // Disconnect (errors ignored), remove the tray icon, wait, exit with code 0.
    QCoro::Task<> quit();

    // Shows the update notice at most once per run; see the .cpp for the order of the checks.
    QCoro::Task<> maybeShowUpdate();

    bool updatePromptShown() const { return m_updatePromptShown; }

private:
    void onWindowClose();
    void onWindowFocus();
    void onTrayLeftClick();
    void onTrayMenuItem(const QString &key);
    void initTrayMenu();

    WindowManager &m_window;
    TrayIcon &m_tray;
    Hooks m_hooks;
    AppVersionStatus *m_version = nullptr;
    bool m_updatePromptShown = false;
    bool m_trayMissingLogged = false;
    bool m_quitting = false;
};
