// The module's one export: xray's API over gRPC as location control uses it, through the observatory
// and routing clients.

#include "platform/xray_api_access.h"
#include "platform/xray_grpc/xray_observatory_client.h"
#include "platform/xray_grpc/xray_routing_client.h"

#include <QtGlobal>

#include <exception>

namespace {

class GrpcXrayApi final : public XrayApiAccess
{
public:
    QCoro::Task<QHash<QString, qint64>> fetchDelays(int apiPort) override
    {
        auto client = XrayObservatoryClient::connect(apiPort);
        std::exception_ptr error;
        QMap<QString, qint64> delays;
        try {
            delays = co_await client->fetchDelays();
        } catch (...) {
            // The exception is stored because co_await is not allowed inside a catch block, and
            // shutdown() has to be awaited after a failure too.
            error = std::current_exception();
        }
        // Comes before the rethrow, so the client is shut down whether or not the fetch succeeded.
        co_await client->shutdown();
        if (error)
            std::rethrow_exception(error);
        QHash<QString, qint64> out;
        out.reserve(delays.size());
        for (auto it = delays.cbegin(); it != delays.cend(); ++it)
            out.insert(it.key(), it.value());
        co_return out;
    }

    // The target is taken by value, so it lives in the coroutine frame across the waits even when
    // the caller's string is gone.
    QCoro::Task<> overrideTarget(int apiPort, QString target) override
    {
        auto client = XrayRoutingClient::connect(apiPort);
        std::exception_ptr error;
        try {
            co_await client->overrideTarget(target);
        } catch (...) {
            error = std::current_exception();
        }
        co_await client->shutdown();
        if (error)
            std::rethrow_exception(error);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT XrayApiAccess *kelvoXrayGrpcApi()
{
    // Stateless, and shared by every caller of the run.
    static GrpcXrayApi api;
    // The module keeps ownership: the object is a function-local static, so a caller must not
    // delete it.
    return &api;
}
