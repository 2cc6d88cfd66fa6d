#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class QWindow;

// Keeps the second click of a double click off the page the first one opened. A press the system
// counts as the next click of the press before it (within the double-click time and distance) belongs
// to the gesture that press began; when that gesture began on another page than the one now current,
// the press, its release and its double-click event never reach the window's items. Every other
// event passes untouched.
class TapGate : public QObject
{
    Q_OBJECT
public:
    // `currentPage` answers the page on top now (null while there is none).
    TapGate(QWindow &window, std::function<QObject *()> currentPage, QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<QObject *()> m_currentPage;
    QPointer<QObject> m_gesturePage;
    bool m_hadPress = false;
    ulong m_lastPressTime = 0;
    QPointF m_lastPressPos;
    bool m_swallowing = false;
};
