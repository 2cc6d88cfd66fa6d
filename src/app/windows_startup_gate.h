#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

class AppVersionStatus;
class ProviderContainer;
class StateNotifierBase;
class TrayIcon;
class WindowManager;

// The invisible layer that owns the desktop side of the running program: it answers the window's
// close and focus, the tray icon and its menu, quits cleanly and offers an optional update once per
// run. What it needs of the program (the connection to stop on "Quit") it reads from the container.
class WindowsStartupGate : public QObject
{
    Q_OBJECT
public:
    // What the gate needs of the root view to show the update notice.
    class UpdatePromptHost
    {
    public:
        virtual ~UpdatePromptHost() = default;
        // Waits for a settled place to show a dialog on; nullptr when there is none.
        virtual QCoro::Task<QObject *> settledNavContext() = 0;
        // Shows the optional-update notice on that place with the download address.
        virtual void showUpdatePrompt(QObject *context, const QString &downloadUrl) = 0;
    };

    WindowsStartupGate(ProviderContainer &container, WindowManager &window, TrayIcon &tray, UpdatePromptHost &host,
                       QObject *parent = nullptr);
    ~WindowsStartupGate() override;

    // The pause between removing the tray icon and asking to exit (one second).
    void setQuitDelay(std::chrono::milliseconds delay) { m_quitDelay = delay; }

    // Watches the version check: every change of `changes` runs maybeShowUpdate().
    void watchVersion(StateNotifierBase &changes, AppVersionStatus &status);

    // Disconnect (errors ignored), remove the tray icon, wait, then exitRequested(0).
    QCoro::Task<> quit();

    // Shows the update notice at most once per run; see the .cpp for the order of the checks.
    QCoro::Task<> maybeShowUpdate();

    bool updatePromptShown() const { return m_updatePromptShown; }

Q_SIGNALS:
    // The program should end with `code` (the program connects it to QCoreApplication::exit).
    void exitRequested(int code);

private:
    void onWindowClose();
    void onWindowFocus();
    void onTrayLeftClick();
    void onTrayMenuItem(const QString &key);
    void initTrayMenu();

    ProviderContainer &m_container;
    WindowManager &m_window;
    TrayIcon &m_tray;
    UpdatePromptHost &m_host;
    std::chrono::milliseconds m_quitDelay{1000};
    AppVersionStatus *m_version = nullptr;
    bool m_updatePromptShown = false;
    bool m_trayMissingLogged = false;
    bool m_quitting = false;
};
