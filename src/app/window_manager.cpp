#include "app/window_manager.h"

#include "app/icon_file.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QScreen>

#if defined(Q_OS_LINUX)
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

WindowManager::WindowManager(QWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    m_window->installEventFilter(this);
    connect(m_window, &QWindow::activeChanged, this, [this] {
        // An activation that arrives after the window was hidden is stale, not the user's focus.
        if (m_window && m_window->isActive() && m_window->isVisible())
            Q_EMIT focused();
    });
}

void WindowManager::applyOptions()
{
    QWindow *w = m_window;
    w->setFlags((w->flags() & ~(Qt::FramelessWindowHint | Qt::Tool)) | Qt::Window | Qt::WindowTitleHint
                | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    w->setWindowStates(Qt::WindowNoState);
    w->resize(initialSize);
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        w->setScreen(screen);
        QRect frame(QPoint(), initialSize);
        frame.moveCenter(screen->availableGeometry().center());
        w->setPosition(frame.topLeft());
    }
    w->setMinimumSize(minimumSize);
    m_skipTaskbar = false;
    w->setTitle(QStringLiteral("Kelvo VPN"));
    w->setIcon(appIcon());
}

QIcon WindowManager::appIcon()
{
    // The tray's sizes (16, 32, 48) and the full logo for the larger places (task switcher, docks).
    QIcon icon = loadIconFile(QStringLiteral(":/assets/app_icon.ico"));
    icon.addPixmap(loadPngFile(QStringLiteral(":/assets/logo.png")));
    return icon;
}

namespace {

// Between mapping a window and its first rendered frame an X server shows the window's background,
// which Qt leaves unset (black, or whatever was there). Give it the window's own colour so the
// first thing on screen already matches the page that follows.
void paintBackgroundBeforeFirstFrame(QWindow *window)
{
#if defined(Q_OS_LINUX)
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (!x11 || !x11->connection() || !quick)
        return;
    window->create();
    const uint32_t pixel = quick->color().rgba();
    xcb_change_window_attributes(x11->connection(), xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL, &pixel);
#else
    Q_UNUSED(window);
#endif
}

} // namespace

void WindowManager::show()
{
    if (!m_window->isVisible())
        paintBackgroundBeforeFirstFrame(m_window);
    if (m_window->windowStates() & (Qt::WindowMinimized | Qt::WindowFullScreen | Qt::WindowMaximized))
        m_window->setWindowStates(Qt::WindowNoState);
    m_window->show();
}

void WindowManager::focus()
{
    m_window->raise();
    const bool wasActive = m_window->isActive();
    m_window->requestActivate();
    // Some platforms keep a hidden window active: showing it again changes nothing they would report.
    if (wasActive && m_window->isVisible())
        Q_EMIT focused();
}

void WindowManager::minimize() { m_window->setWindowStates(Qt::WindowMinimized); }

void WindowManager::setSkipTaskbar(bool skip)
{
    m_skipTaskbar = skip;
    if (skip)
        m_window->hide();
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
