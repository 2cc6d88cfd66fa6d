/*
 * Tests ports by briefly binding a listener to each; nothing stays reserved, so a result holds
 * only for that moment.
 */
#include "core/utils/network_utils.h"

#include <QHostAddress>
#include <QTcpServer>

QList<int> NetworkUtils::findFreePorts()
{
    QList<int> ports;
    int start = kFirstPort;
    while (ports.size() < 3 && start <= kLastPort) {
        const std::optional<int> port = findFreePort(start);
        // Range exhausted: the list stays shorter than three, possibly empty.
        if (!port)
            break;
        ports.append(*port);
        // The closed probe leaves this port bindable, so searching from it again would return a
        // duplicate.
        start = *port + 1;
    }
    return ports;
}

std::optional<int> NetworkUtils::findFreePort(int start)
{
    for (int port = start; port <= kLastPort; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port))) {
            probe.close();
            return port;
        }
    }
    return std::nullopt;
}
