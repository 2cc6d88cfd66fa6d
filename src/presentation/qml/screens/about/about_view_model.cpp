/*
 * Joins a fixed table of tiles with the grid layout and the current links. rows() turns the layout
 * into maps for QML, and a tile's index comes back through open(), which looks up its link and
 * hands it to the link opener.
 */
#include "about_view_model.h"

#include "about_grid.h"

#include <QVariantMap>

#include <iterator>

namespace {

struct AboutTile {
    const char *picture;
    const char *label;
    // A pointer to a member, so the table stays constant while the link is read from whichever
    // AppLinks is passed in.
    QString AppLinks::*link;
};

// The position here is both the display order and the index QML passes to open(). The labels are
// only marked for translation; rows() translates them.
const AboutTile kTiles[] = {
    {"assets/tumblr.png", QT_TRANSLATE_NOOP("AboutViewModel", "Telegram channel\nwith news"), &AppLinks::tgkLink},
    {"assets/Messages.webp", QT_TRANSLATE_NOOP("AboutViewModel", "Support chat"), &AppLinks::supportLink},
    {"assets/TG.webp", QT_TRANSLATE_NOOP("AboutViewModel", "Telegram Bot"), &AppLinks::botLink},
    {"assets/Home.webp", QT_TRANSLATE_NOOP("AboutViewModel", "Control Panel"), &AppLinks::loginLk},
    {"assets/Incognito.webp", QT_TRANSLATE_NOOP("AboutViewModel", "Privacy"), &AppLinks::privacyPolicy},
    {"assets/Translate.webp", QT_TRANSLATE_NOOP("AboutViewModel", "FAQ"), &AppLinks::faqLink},
    {"assets/Notes.webp", QT_TRANSLATE_NOOP("AboutViewModel", "Terms of use"), &AppLinks::conditions},
};

} // namespace

AboutViewModel::AboutViewModel(QObject *parent)
    : ViewModel(parent)
{
}

int AboutViewModel::tileCount() { return int(std::size(kTiles)); }

QString AboutViewModel::tileLink(int tile, const AppLinks &links)
{
    // Also catches the -1 of an empty space.
    if (tile < 0 || tile >= tileCount())
        return {};
    return links.*kTiles[tile].link;
}

void AboutViewModel::setWindowSize(QSizeF size)
{
    if (m_windowSize == size)
        return;
    // Taken before the size is overwritten, to compare afterwards. Going from 800x600 to 900x600
    // keeps four columns, so the rows are not announced; 600x800 changes them to two.
    const int columns = aboutGridColumns(m_windowSize.width(), m_windowSize.height());
    m_windowSize = size;
    Q_EMIT windowSizeChanged();
    if (aboutGridColumns(size.width(), size.height()) != columns)
        Q_EMIT rowsChanged();
}

// Built anew on each read, so the labels follow the language once rowsChanged makes QML read
// again.
QVariantList AboutViewModel::rows() const
{
    QVariantList rows;
    for (const AboutGridRow &row :
         aboutGridRows(tileCount(), aboutGridColumns(m_windowSize.width(), m_windowSize.height()))) {
        QVariantList cells;
        for (const AboutGridCell &cell : row) {
            QVariantMap map{{QStringLiteral("tile"), cell.item}, {QStringLiteral("share"), cell.share}};
            if (cell.item >= 0) {
                map.insert(QStringLiteral("picture"), QString::fromLatin1(kTiles[cell.item].picture));
                map.insert(QStringLiteral("label"), tr(kTiles[cell.item].label));
            }
            cells.append(map);
        }
        // Wrapped in a QVariant so that the row is added as one element; appending the bare list
        // would join its cells to the outer list.
        rows.append(QVariant(cells));
    }
    return rows;
}

void AboutViewModel::open(int tile)
{
    // The holders are null until QML sets them and again once their objects are destroyed.
    if (!m_links || !m_linkOpener)
        return;
    const QString link = tileLink(tile, m_links->state());
    if (!link.isEmpty())
        m_linkOpener->openWebLink(link);
}

void AboutViewModel::back()
{
    if (m_router)
        m_router->back();
}
