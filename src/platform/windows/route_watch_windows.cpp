/*
 * Reports changes of the routing table and lists the current default routes. start registers
 * onChange with the system; it is called on a system thread and queues the changed signal to the
 * object's own thread. The signal carries no details, so a receiver calls defaultRoutes to read
 * the table afresh. Destroying the object ends the registration.
 */
#include "platform/route_watch.h"

#include "core/utils/logger.h"

#include <QMetaObject>
#include <QPointer>

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

namespace {

const QString kTag = QStringLiteral("SystemEvents");

QString addressText(const SOCKADDR_INET &address)
{
    // Stays zeroed for another address family, which gives empty text.
    wchar_t text[INET6_ADDRSTRLEN] = {};
    if (address.si_family == AF_INET)
        InetNtopW(AF_INET, &address.Ipv4.sin_addr, text, INET6_ADDRSTRLEN);
    else if (address.si_family == AF_INET6)
        InetNtopW(AF_INET6, &address.Ipv6.sin6_addr, text, INET6_ADDRSTRLEN);
    return QString::fromWCharArray(text);
}

QString interfaceAlias(const NET_LUID &luid)
{
    wchar_t alias[NDIS_IF_MAX_STRING_SIZE + 1] = {};
    // An interface that has no readable alias gives an empty name; its route is still listed.
    if (ConvertInterfaceLuidToAlias(&luid, alias, NDIS_IF_MAX_STRING_SIZE + 1) != NO_ERROR)
        return {};
    return QString::fromWCharArray(alias);
}

class IpHelperRouteWatch final : public RouteWatch
{
public:
    IpHelperRouteWatch() = default;
    // The wait matters because callbacks hold a bare pointer to this object. It also means the
    // object must not be destroyed from within a callback.
    ~IpHelperRouteWatch() override
    {
        // Returns once no callback runs any more.
        if (m_handle)
            CancelMibChangeNotify2(m_handle);
    }

    bool start()
    {
        // AF_UNSPEC covers IPv4 and IPv6. FALSE asks for no initial call, so the first signal
        // follows a real change.
        return NotifyRouteChange2(AF_UNSPEC, &IpHelperRouteWatch::onChange, this, FALSE, &m_handle) == NO_ERROR;
    }

    QStringList defaultRoutes() const override
    {
        QStringList routes;
        PMIB_IPFORWARD_TABLE2 table = nullptr;
        if (GetIpForwardTable2(AF_UNSPEC, &table) != NO_ERROR)
            return routes;
        for (ULONG i = 0; i < table->NumEntries; ++i) {
            const MIB_IPFORWARD_ROW2 &row = table->Table[i];
            // A prefix of length 0 matches every address, which makes the row a default route.
            if (row.DestinationPrefix.PrefixLength != 0)
                continue;
            const QString alias = interfaceAlias(row.InterfaceLuid);
            if (alias == kOwnAdapter)
                continue;
            routes.push_back(alias + QLatin1Char('/') + addressText(row.NextHop));
        }
        FreeMibTable(table);
        // Sorted and without repeats, two lists can be compared directly, whatever order the table
        // had.
        routes.sort();
        routes.removeDuplicates();
        return routes;
    }

private:
    // Called on a thread of the system's: the word is posted to the loop.
    static VOID NETIOAPI_API_ onChange(PVOID context, PMIB_IPFORWARD_ROW2, MIB_NOTIFICATION_TYPE)
    {
        auto *self = static_cast<IpHelperRouteWatch *>(context);
        // With the object as context, a queued call is dropped if the object is destroyed before
        // delivery.
        QMetaObject::invokeMethod(
            self, [self] { Q_EMIT self->changed(); }, Qt::QueuedConnection);
    }

    HANDLE m_handle = nullptr;
};

} // namespace

// Returns null when the registration fails, so the caller must be ready to go without a watch.
std::unique_ptr<RouteWatch> RouteWatch::forThisSystem()
{
    auto watch = std::make_unique<IpHelperRouteWatch>();
    if (!watch->start()) {
        AppLogger::warning(QStringLiteral("Нет доступа к таблице маршрутов"), kTag);
        return nullptr;
    }
    return watch;
}
