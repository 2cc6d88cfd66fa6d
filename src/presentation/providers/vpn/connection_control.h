#pragma once

#include <QCoro/QCoroTask>

// What the window's "Quit" needs of the connection controller: stop the tunnel. The controller of
// the connection implements it; a failure arrives as an exception.
class ConnectionControl
{
public:
    virtual ~ConnectionControl() = default;

    // Completes when the tunnel is down.
    virtual QCoro::Task<> disconnect() = 0;
    // The same, with who asked for the log ("выход из программы").
    virtual QCoro::Task<> disconnectFor(QString who) = 0;
};

// What the container hands out until the program has a connection controller: no tunnel can be up,
// so there is nothing to stop.
class NoConnection : public ConnectionControl
{
public:
    QCoro::Task<> disconnect() override { co_return; }
    QCoro::Task<> disconnectFor(QString) override { co_return; }
};
