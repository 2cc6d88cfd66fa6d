#include "app/windows_startup_gate.h"

#include "app/tray_icon.h"
#include "app/window_manager.h"
#include "core/utils/logger.h"
#include "core/utils/state_notifier.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/version/app_version_status.h"
#include "presentation/providers/vpn/connection_provider.h"

#include <QPointer>

#include <QCoro/QCoroTimer>

namespace {
const QString kTag = QStringLiteral("Window");
}

WindowsStartupGate::WindowsStartupGate(ProviderContainer &container, WindowManager &window, TrayIcon &tray,
                                       UpdatePromptHost &host, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_window(window)
    , m_tray(tray)
    , m_host(host)
{
    // The listeners go with the gate (Qt drops these connections when it is destroyed).
    connect(&m_window, &WindowManager::closeRequested, this, &WindowsStartupGate::onWindowClose);
    connect(&m_window, &WindowManager::focused, this, &WindowsStartupGate::onWindowFocus);
    connect(&m_tray, &TrayIcon::leftClicked, this, &WindowsStartupGate::onTrayLeftClick);
    // A right click needs nothing from us: the tray opens the installed menu itself.
    connect(&m_tray, &TrayIcon::menuItemClicked, this, &WindowsStartupGate::onTrayMenuItem);
    initTrayMenu();
}

WindowsStartupGate::~WindowsStartupGate() = default;

void WindowsStartupGate::watchVersion(StateNotifierBase &changes, AppVersionStatus &status)
{
    m_version = &status;
    connect(&changes, &StateNotifierBase::stateChanged, this, [this] { maybeShowUpdate(); });
}

void WindowsStartupGate::initTrayMenu()
{
    // The one entry reads the same in both languages.
    m_tray.setMenu({{QStringLiteral("quit"), QStringLiteral("Quit")}});
}

void WindowsStartupGate::onWindowClose()
{
    m_window.minimize();
    if (!m_tray.isAvailable()) {
        // Without a tray icon a window off the taskbar could never be brought back.
        if (!m_trayMissingLogged) {
            AppLogger::warning(QStringLiteral("Системный трей недоступен: окно свёрнуто и остаётся на панели задач"),
                               kTag);
            m_trayMissingLogged = true;
        }
        return;
    }
    m_window.setSkipTaskbar(true);
}

void WindowsStartupGate::onWindowFocus() { m_window.setSkipTaskbar(false); }

void WindowsStartupGate::onTrayLeftClick()
{
    m_window.show();
    m_window.focus();
}

void WindowsStartupGate::onTrayMenuItem(const QString &key)
{
    if (key == QLatin1String("quit"))
        quit();
}

QCoro::Task<> WindowsStartupGate::quit()
{
    if (m_quitting)
        co_return;
    m_quitting = true;
    QPointer<WindowsStartupGate> self(this);
    try {
        auto stopping = m_container.connectionProvider().disconnectFor(QStringLiteral("выход из программы"));
        co_await std::move(stopping);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("Отключение при выходе не удалось: ") + QString::fromUtf8(e.what()), kTag);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Отключение при выходе не удалось"), kTag);
    }
    if (!self)
        co_return;
    m_tray.destroy();
    co_await QCoro::sleepFor(m_quitDelay);
    if (!self)
        co_return;
    Q_EMIT exitRequested(0);
}

// 1. Once per run. 2. Only for an optional update with a download address, and not while the running
// version is forbidden. 3. Marked before the wait, so a second change during the wait does nothing.
// 4. Only on a place that is still shown.
QCoro::Task<> WindowsStartupGate::maybeShowUpdate()
{
    if (m_updatePromptShown || !m_version)
        co_return;
    // A blocked window offers its update in the forbidden-version overlay; a notice over it would only
    // cover it. The notice may still come once the block is lifted.
    if (m_version->isForbiddenVersion() || !m_version->hasOptionalUpdate())
        co_return;
    const std::optional<QString> url = m_version->downloadUrl();
    if (!url || url->isEmpty())
        co_return;
    m_updatePromptShown = true;
    QPointer<WindowsStartupGate> self(this);
    QPointer<QObject> context = co_await m_host.settledNavContext();
    if (!self || !context)
        co_return;
    m_host.showUpdatePrompt(context, *url);
}
