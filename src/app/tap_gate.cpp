/*
 * Filters a window's mouse events: each press is matched against the previous press and the page
 * its gesture began on, and the verdict left in m_swallowing then governs the moves, double-click
 * and releases until no button is held.
 */
#include "app/tap_gate.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWindow>

TapGate::TapGate(QWindow &window, std::function<QObject *()> currentPage, QObject *parent)
    : QObject(parent)
    , m_currentPage(std::move(currentPage))
{
    window.installEventFilter(this);
}

bool TapGate::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QStyleHints *hints = QGuiApplication::styleHints();
        const QPointF pos = press->globalPosition();
        // The system's own rule for a double click, on the event's own time: a page built while the
        // clicks wait in the queue does not make them further apart.
        const bool continues = m_hadPress
                               && press->timestamp() - m_lastPressTime < ulong(hints->mouseDoubleClickInterval())
                               && qAbs(pos.x() - m_lastPressPos.x()) <= hints->mouseDoubleClickDistance()
                               && qAbs(pos.y() - m_lastPressPos.y()) <= hints->mouseDoubleClickDistance();
        m_hadPress = true;
        m_lastPressTime = press->timestamp();
        m_lastPressPos = pos;
        QObject *current = m_currentPage();
        // A continuing press keeps the page where the gesture began, so a third quick click is
        // still judged by the first: begun on A with B now on top, clicks two and three are both
        // swallowed.
        if (!continues)
            m_gesturePage = current;
        m_swallowing = continues && m_gesturePage != current;
        return m_swallowing;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return m_swallowing;
    case QEvent::MouseButtonRelease: {
        // Read before the reset, so the release that ends the gesture is swallowed along with its
        // press.
        const bool swallow = m_swallowing;
        if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
            m_swallowing = false;
        return swallow;
    }
    default:
        return false;
    }
}
