#pragma once

#include <QCoro/QCoroTask>

#include <memory>

// Virtual adapters that earlier runs of the capture program left behind. Windows: Plug-and-Play
// devices "sing-tun Tunnel" in status "Unknown", removed with pnputil. Linux: a TUN interface goes
// with its program, so leftovers are rare: interfaces still named like ours.
// Neither operation throws; failures are logged as warnings.
class StaleAdapters
{
public:
    virtual ~StaleAdapters() = default;
    virtual QCoro::Task<int> count() = 0;
    virtual QCoro::Task<> remove() = 0;

    // This system's implementation.
    static std::unique_ptr<StaleAdapters> create();
};
