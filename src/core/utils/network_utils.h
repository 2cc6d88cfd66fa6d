#pragma once

#include <QList>

#include <optional>

// Free local ports for the two proxy programs, between 13000 and 14000 on 127.0.0.1.
class NetworkUtils
{
public:
    static constexpr int kFirstPort = 13000;
    static constexpr int kLastPort = 14000;

    // Up to three free ports in increasing order (API, SOCKS, clash API): each search starts one past
    // the port found before.
    static QList<int> findFreePorts();

    // The first port from `start` up to 14000 that a listening socket on 127.0.0.1 can bind (the socket
    // is closed at once), or nothing.
    static std::optional<int> findFreePort(int start);
};
