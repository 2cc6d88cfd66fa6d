#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

// The system's default routes as its routing table holds them, and word whenever the table changes: the
// network is there while one exists, and which ones exist tells a switch of network from nothing. Routes
// through our own adapter ("KelvoVPN") never count. Linux reads rtnetlink, Windows the IP helper's
// route-change notification; SystemEvents adds NetworkManager's word (Qt's network information), which
// alone misses a network lost and regained on systems without it.
class RouteWatch : public QObject
{
    Q_OBJECT
public:
    static inline const QString kOwnAdapter = QStringLiteral("KelvoVPN");

    using QObject::QObject;
    ~RouteWatch() override = default;

    // The watch of this system's routing table (in the network namespace of the calling thread); null
    // when it cannot be opened.
    static std::unique_ptr<RouteWatch> forThisSystem();

    // The default routes now, each "<interface>/<gateway>", sorted; empty when there is none.
    virtual QStringList defaultRoutes() const = 0;

Q_SIGNALS:
    // Something in the routing table changed (perhaps nothing that matters: read defaultRoutes()).
    void changed();
};
