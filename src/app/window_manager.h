#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWindow>

// The desktop side of the one window: its options, close prevention, taskbar presence and focus.
// Everything else in the program sees the window only through the router and the screens.
class WindowManager : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize initialSize{393, 752};
    static constexpr QSize minimumSize{393, 600};

    explicit WindowManager(QWindow *window, QObject *parent = nullptr);

    QWindow *window() const { return m_window; }

    // Normal frame, normal state, 393 x 752 centred on the screen under the pointer (the primary
    // screen when the pointer is on none), at least 393 x 600, shown in the taskbar, titled "Kelvo VPN",
    // with the application's icon.
    void applyOptions();
    static QIcon appIcon();
    // With close prevention on, the close button only reports closeRequested().
    void setPreventClose(bool prevent) { m_preventClose = prevent; }
    bool preventClose() const { return m_preventClose; }

    void show();
    void focus();
    void minimize();
    // A window off the taskbar is hidden: that is the one way every desktop agrees on.
    void setSkipTaskbar(bool skip);
    bool isSkipTaskbar() const { return m_skipTaskbar; }

Q_SIGNALS:
    void closeRequested();
    void focused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    bool m_preventClose = false;
    bool m_skipTaskbar = false;
};
