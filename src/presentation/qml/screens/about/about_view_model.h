#pragma once

#include "link_opener.h"
#include "presentation/providers/links/links_provider.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QPointer>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The about screen's logic:
//
//     AboutViewModel {
//         links: Providers.links; linkOpener: LinkOpener; router: Router
//         windowSize: Qt.size(screen.Window.width, screen.Window.height)
//     }
//
// It lays the project's tiles out in rows (two columns upright, four across) and opens a tile's link
// from the service's current links.
class AboutViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LinksNotifier *links READ links WRITE setLinks NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(LinkOpener *linkOpener READ linkOpener WRITE setLinkOpener NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    // The window's size: its orientation chooses the number of columns.
    Q_PROPERTY(QSizeF windowSize READ windowSize WRITE setWindowSize NOTIFY windowSizeChanged)
    // Rows of cells: { tile (index, or -1 for an empty space), share (of the row's width), picture, label }.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
public:
    explicit AboutViewModel(QObject *parent = nullptr);

    LinksNotifier *links() const { return m_links; }
    void setLinks(LinksNotifier *links) { setHolder(m_links, links); }
    LinkOpener *linkOpener() const { return m_linkOpener; }
    void setLinkOpener(LinkOpener *opener) { setHolder(m_linkOpener, opener); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    QSizeF windowSize() const { return m_windowSize; }
    void setWindowSize(QSizeF size);
    QVariantList rows() const;

    // The tile's link as the service gives it now; nothing opens for an empty or non-web link.
    Q_INVOKABLE void open(int tile);
    Q_INVOKABLE void back();

    static int tileCount();
    // The link of the tile from `links` (empty for an unknown tile).
    static QString tileLink(int tile, const AppLinks &links);

Q_SIGNALS:
    void windowSizeChanged();
    void rowsChanged();

protected:
    void retranslate() override { Q_EMIT rowsChanged(); }

private:
    QPointer<LinksNotifier> m_links;
    QPointer<LinkOpener> m_linkOpener;
    QPointer<RouterBridge> m_router;
    QSizeF m_windowSize;
};
