#include "app/tray_icon.h"

#include "app/icon_file.h"

#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent)
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            Q_EMIT leftClicked();
            break;
        case QSystemTrayIcon::Context:
            Q_EMIT rightClicked();
            break;
        default:
            break;
        }
    });
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable() const { return m_availableForTests.value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

bool TrayIcon::setIcon(const QString &path)
{
    if (!m_icon)
        return false;
    QIcon icon = loadIconFile(path);
    const bool readable = QFileInfo::exists(path) && !icon.availableSizes().isEmpty();
    if (!readable) {
        QPixmap blank(32, 32);
        blank.fill(Qt::transparent);
        icon = QIcon(blank);
    }
    m_icon->setIcon(icon);
    m_icon->show();
    return readable;
}

void TrayIcon::setIcon(const QIcon &icon)
{
    if (!m_icon)
        return;
    m_icon->setIcon(icon);
    m_icon->show();
}

void TrayIcon::setToolTip(const QString &text)
{
    if (m_icon)
        m_icon->setToolTip(text);
}

void TrayIcon::setMenu(const std::vector<MenuItem> &items)
{
    m_items = items;
    if (!m_icon)
        return;
    auto menu = std::make_unique<QMenu>();
    for (size_t i = 0; i < items.size(); ++i) {
        QAction *action = menu->addAction(items[i].label);
        // The key is looked up at the click: setMenuItem may have changed it since.
        connect(action, &QAction::triggered, this, [this, i] {
            if (i < m_items.size())
                Q_EMIT menuItemClicked(m_items[i].key);
        });
    }
    // The tray shows its own menu on a right click, on every platform.
    m_icon->setContextMenu(menu.get());
    // The menu being replaced may be the one whose click got us here.
    if (m_menu)
        m_menu.release()->deleteLater();
    m_menu = std::move(menu);
}

void TrayIcon::setMenuItem(size_t index, const MenuItem &item)
{
    if (index >= m_items.size())
        return;
    m_items[index] = item;
    if (m_menu && index < size_t(m_menu->actions().size()))
        m_menu->actions().at(qsizetype(index))->setText(item.label);
}

void TrayIcon::showMessage(const QString &title, const QString &text)
{
    m_lastMessage = title + QLatin1Char('\n') + text;
    ++m_messageCount;
    if (m_icon && isAvailable() && QSystemTrayIcon::supportsMessages())
        m_icon->showMessage(title, text, m_icon->icon());
}

void TrayIcon::destroy()
{
    if (!m_icon)
        return;
    m_icon->hide();
    // "Quit" lands here from inside the menu's click handling, which still uses the menu after
    // our slot returns: deleting it now corrupts the heap.
    m_icon.release()->deleteLater();
    if (m_menu) {
        m_menu->hide();
        m_menu.release()->deleteLater();
    }
}

bool TrayIcon::isShown() const { return m_icon && m_icon->isVisible(); }

QRect TrayIcon::geometry() const { return m_icon ? m_icon->geometry() : QRect(); }

QString TrayIcon::toolTip() const { return m_icon ? m_icon->toolTip() : QString(); }
