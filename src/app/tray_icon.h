#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QIcon;
class QMenu;
class QSystemTrayIcon;

// The system-tray icon with its tooltip and menu. Where the desktop has no tray, every call is
// accepted and nothing is shown; isAvailable() tells the window to stay reachable without it.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    struct MenuItem {
        QString key;
        QString label;
    };

    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop offers a tray at all (a bare X server does not).
    bool isAvailable() const;
    // Tests only: pretend the desktop has (or lacks) a tray.
    void setAvailableForTests(bool available) { m_availableForTests = available; }

    // Loads the icon file; false when it cannot be read (the icon is then a blank square).
    bool setIcon(const QString &path);
    void setIcon(const QIcon &icon);
    void setToolTip(const QString &text);
    void setMenu(const std::vector<MenuItem> &items);
    // Replaces one entry in place, so a menu that is open stays open.
    void setMenuItem(size_t index, const MenuItem &item);
    // A desktop notification from the tray (shown only where there is a tray).
    void showMessage(const QString &title, const QString &text);
    // Takes the icon off the tray for good. Safe from a handler of the icon's own menu: the icon
    // and the menu are hidden at once and deleted when control is back in the event loop.
    void destroy();

    bool isShown() const;
    // Where the tray shows the icon, in screen coordinates; empty when it is not shown.
    QRect geometry() const;
    QString toolTip() const;
    // The last notification shown (tests).
    const QString &lastMessage() const { return m_lastMessage; }
    // How many notifications were shown (tests).
    int messageCount() const { return m_messageCount; }
    // The menu entries as installed (tests and the tray's own menu).
    const std::vector<MenuItem> &menuItems() const { return m_items; }
    // The menu the tray opens on a right click (nullptr once destroyed).
    QMenu *menu() const { return m_menu.get(); }

Q_SIGNALS:
    void leftClicked();
    void rightClicked();
    void menuItemClicked(const QString &key);

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::vector<MenuItem> m_items;
    std::optional<bool> m_availableForTests;
    QString m_lastMessage;
    int m_messageCount = 0;
};
