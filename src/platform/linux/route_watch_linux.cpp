/*
 * Reports changes of links and routes as the kernel announces them, and lists the current default
 * routes on request. The two paths are separate: a notifier on the event socket leads to a drain
 * that empties the queue and emits changed() without parsing any message, while defaultRoutes()
 * sends a dump request on a second socket and waits for the answer in the calling thread. A third
 * socket turns interface indexes into names. The factory opens all three and hands them over to
 * the watch, whose destructor closes them.
 */
#include "platform/route_watch.h"

#include "core/utils/logger.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("SystemEvents");

// A NETLINK_ROUTE socket, bound to `groups` (0: none, for dumps). -1 on failure.
int openNetlink(unsigned groups)
{
    // Nonblocking mode is what ends the loop in drain(): once the queue is empty, the read fails
    // with EAGAIN instead of stopping the event loop.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits up to a second for the kernel's answer to a dump: it comes at once, but never hangs the loop.
bool readable(int fd)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval limit{1, 0};
    // A timeout (0) and a failed select (-1) both give false, and defaultRoutes() then returns
    // what it has gathered so far. The second applies to each wait, not to the whole dump.
    return ::select(fd + 1, &set, nullptr, nullptr, &limit) > 0;
}

QString gatewayText(int family, const void *data, size_t size)
{
    char text[INET6_ADDRSTRLEN] = {};
    // inet_ntop reads 4 or 16 bytes depending on the family, so a shorter attribute must be turned
    // away first; it gives an empty text.
    if ((family == AF_INET && size >= 4) || (family == AF_INET6 && size >= 16))
        if (::inet_ntop(family, data, text, sizeof text))
            return QString::fromLatin1(text);
    return {};
}

class NetlinkRouteWatch final : public RouteWatch
{
public:
    // Each socket belongs to the network namespace it was opened in, so all three are opened at once.
    NetlinkRouteWatch(int events, int dumps, int names)
        : m_events(events)
        , m_dumps(dumps)
        , m_names(names)
        , m_notifier(events, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
    }
    ~NetlinkRouteWatch() override
    {
        // The notifier is a member and outlives this body, so it must stop watching before its
        // descriptor is closed.
        m_notifier.setEnabled(false);
        ::close(m_events);
        ::close(m_dumps);
        ::close(m_names);
    }

    QStringList defaultRoutes() const override
    {
        struct {
            nlmsghdr header;
            rtmsg route;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_GETROUTE;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        // A fresh number for each dump lets the loop below skip messages that belong to an earlier
        // one.
        request.header.nlmsg_seq = ++m_sequence;
        // AF_UNSPEC asks for IPv4 and IPv6 routes in one dump.
        request.route.rtm_family = AF_UNSPEC;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        // Answers of an earlier dump that was given up on are read away first.
        char buffer[32768];
        while (::recv(m_dumps, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        if (::sendto(m_dumps, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
            return {};

        QStringList routes;
        for (;;) {
            if (!readable(m_dumps))
                return routes;
            sockaddr_nl from{};
            socklen_t fromSize = sizeof from;
            const ssize_t size =
                ::recvfrom(m_dumps, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
            if (size < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (size <= 0)
                return routes;
            // Only the kernel speaks here: another local program may send to this socket too.
            if (from.nl_pid != 0)
                continue;
            auto *header = reinterpret_cast<nlmsghdr *>(buffer);
            // One datagram can hold several messages, and a dump can span several datagrams: this
            // loop walks the first kind, the outer one continues until NLMSG_DONE or an error.
            for (int left = int(size); NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_seq != m_sequence)
                    continue;
                if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                    routes.sort();
                    routes.removeDuplicates();
                    return routes;
                }
                if (header->nlmsg_type == RTM_NEWROUTE)
                    take(header, routes);
            }
        }
    }

private:
    // A default unicast route of the main table, through an interface that is not our adapter.
    void take(nlmsghdr *header, QStringList &routes) const
    {
        const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(header));
        if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST)
            return;
        // The header field is one byte, so RTA_TABLE overrides it below when present: table 1000
        // fits only in the attribute.
        unsigned table = route->rtm_table;
        int interface = 0;
        QString gateway;
        int length = int(RTM_PAYLOAD(header));
        for (auto *attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            const size_t size = RTA_PAYLOAD(attribute);
            if (attribute->rta_type == RTA_TABLE && size >= sizeof(unsigned))
                std::memcpy(&table, RTA_DATA(attribute), sizeof(unsigned));
            else if (attribute->rta_type == RTA_OIF && size >= sizeof(int))
                std::memcpy(&interface, RTA_DATA(attribute), sizeof(int));
            else if (attribute->rta_type == RTA_GATEWAY)
                gateway = gatewayText(route->rtm_family, RTA_DATA(attribute), size);
        }
        // sing-box's automatic routes live in a table of their own; the main table is the network's.
        if (table != RT_TABLE_MAIN)
            return;
        ifreq request{};
        request.ifr_ifindex = interface;
        const QString interfaceName =
            interface > 0 && ::ioctl(m_names, SIOCGIFNAME, &request) == 0
                ? QString::fromLocal8Bit(request.ifr_name, int(strnlen(request.ifr_name, IFNAMSIZ)))
                : QString::number(interface);
        if (interfaceName == kOwnAdapter)
            return;
        // A route without a gateway keeps the slash, as in "ppp0/".
        routes.push_back(interfaceName + QLatin1Char('/') + gateway);
    }

    void drain()
    {
        char buffer[8192];
        bool any = false;
        for (;;) {
            sockaddr_nl from{};
            socklen_t fromSize = sizeof from;
            const ssize_t size =
                ::recvfrom(m_events, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
            if (size < 0 && errno == ENOBUFS) {
                any = true; // messages were lost: something changed
                continue;
            }
            if (size <= 0)
                break;
            // Messages from other senders are read away but do not count as a change.
            any = any || from.nl_pid == 0;
        }
        // Emitted once after the queue is empty, so a burst of messages gives one signal. It does
        // not say that the default routes differ; a listener has to compare them.
        if (any)
            Q_EMIT changed();
    }

    int m_events;
    int m_dumps;
    int m_names; // for the names of interfaces (SIOCGIFNAME)
    // Mutable because defaultRoutes() is const yet numbers its requests.
    mutable quint32 m_sequence = 0;
    QSocketNotifier m_notifier;
};

} // namespace

std::unique_ptr<RouteWatch> RouteWatch::forThisSystem()
{
    const int events = openNetlink(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
    // Joins no group, so announcements do not mix with the dump's answers.
    const int dumps = openNetlink(0);
    const int names = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // All three are needed: if one fails, those that did open are closed and the caller gets null.
    if (events < 0 || dumps < 0 || names < 0) {
        AppLogger::warning(
            QStringLiteral("Нет доступа к таблице маршрутов: ") + QString::fromLocal8Bit(strerror(errno)), kTag);
        for (int fd : {events, dumps, names})
            if (fd >= 0)
                ::close(fd);
        return nullptr;
    }
    return std::make_unique<NetlinkRouteWatch>(events, dumps, names);
}
