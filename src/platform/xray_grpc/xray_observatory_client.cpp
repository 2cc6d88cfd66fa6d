/*
 * Fetches outbound delays from xray's observatory through one gRPC stub. connect() creates the
 * stub on a new channel, fetchDelays() has XrayApi::unary run the blocking call on a worker thread
 * and turns the reply into a map, and shutdown() cancels a call in flight and drops the stub. A
 * fetch started after shutdown() throws UNAVAILABLE.
 */
#include "platform/xray_grpc/xray_observatory_client.h"

#include "core/utils/xray_tags.h"
#include "platform/xray_grpc/xray_api_call.h"

#include "xray/app/observatory/command/command.grpc.pb.h"

namespace command = xray::core::app::observatory::command;

struct XrayObservatoryClient::Impl {
    std::shared_ptr<command::ObservatoryService::Stub> stub; // shared with the threads of the calls in flight
    std::weak_ptr<XrayApi::CallControl> inFlight;
};

XrayObservatoryClient::XrayObservatoryClient(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}
XrayObservatoryClient::~XrayObservatoryClient() = default;

std::unique_ptr<XrayObservatoryClient> XrayObservatoryClient::connect(int apiPort)
{
    auto impl = std::make_unique<Impl>();
    impl->stub = command::ObservatoryService::NewStub(XrayApi::loopbackChannel(apiPort));
    return std::unique_ptr<XrayObservatoryClient>(new XrayObservatoryClient(std::move(impl)));
}

QCoro::Task<QMap<QString, qint64>> XrayObservatoryClient::fetchDelays()
{
    if (!d->stub)
        throw XrayApiError(int(grpc::StatusCode::UNAVAILABLE), "the client is shut down");
    auto call = XrayApi::unary<command::GetOutboundStatusRequest, command::GetOutboundStatusResponse>(
        {},
        [stub = d->stub](grpc::ClientContext *context, const command::GetOutboundStatusRequest &request,
                         command::GetOutboundStatusResponse *reply) {
            return stub->GetOutboundStatus(context, request, reply);
        },
        &d->inFlight);
    const command::GetOutboundStatusResponse response = co_await std::move(call);
    QMap<QString, qint64> delays;
    // Tags are translated back to their stored form; if two become equal, the later delay replaces
    // the earlier one.
    for (const auto &status : response.status().status())
        delays.insert(XrayTags::fromConfig(QString::fromStdString(status.outbound_tag())), status.delay());
    co_return delays;
}

QCoro::Task<> XrayObservatoryClient::shutdown()
{
    // A cancelled call returns early with a status other than OK, so the waiting fetchDelays()
    // throws XrayApiError instead of sitting out the deadline.
    if (auto call = d->inFlight.lock())
        call->cancel();
    d->stub.reset();
    co_return;
}
