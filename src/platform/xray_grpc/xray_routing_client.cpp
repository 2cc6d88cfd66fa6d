/*
 * Sends one override request to xray's balancer through a gRPC stub that overrideTarget() and
 * shutdown() share. The request runs in a separate call object, of which the client keeps only a
 * weak handle, so shutdown() can cancel it while it runs and finds nothing once it is gone. After
 * shutdown() the stub is empty and overrideTarget() throws UNAVAILABLE without sending anything.
 */
#include "platform/xray_grpc/xray_routing_client.h"

#include "core/utils/xray_tags.h"
#include "platform/xray_grpc/xray_api_call.h"

#include "xray/app/router/command/command.grpc.pb.h"

namespace command = xray::app::router::command;

struct XrayRoutingClient::Impl {
    std::shared_ptr<command::RoutingService::Stub> stub; // shared with the threads of the calls in flight
    std::weak_ptr<XrayApi::CallControl> inFlight;
};

XrayRoutingClient::XrayRoutingClient(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}
XrayRoutingClient::~XrayRoutingClient() = default;

std::unique_ptr<XrayRoutingClient> XrayRoutingClient::connect(int apiPort)
{
    auto impl = std::make_unique<Impl>();
    impl->stub = command::RoutingService::NewStub(XrayApi::loopbackChannel(apiPort));
    return std::unique_ptr<XrayRoutingClient>(new XrayRoutingClient(std::move(impl)));
}

QCoro::Task<> XrayRoutingClient::overrideTarget(const QString &target)
{
    if (!d->stub)
        throw XrayApiError(int(grpc::StatusCode::UNAVAILABLE), "the client is shut down");
    command::OverrideBalancerTargetRequest request;
    request.set_balancertag("auto-leastping");
    // The balancer's own name for the server; the empty target (release) stays empty.
    request.set_target(target.isEmpty() ? std::string() : XrayTags::toConfig(target).toStdString());
    // The lambda holds its own reference to the stub, so the reset in shutdown() cannot destroy it
    // under a running call.
    auto call = XrayApi::unary<command::OverrideBalancerTargetRequest, command::OverrideBalancerTargetResponse>(
        std::move(request),
        [stub = d->stub](grpc::ClientContext *context, const command::OverrideBalancerTargetRequest &req,
                         command::OverrideBalancerTargetResponse *reply) {
            return stub->OverrideBalancerTarget(context, req, reply);
        },
        &d->inFlight);
    co_await std::move(call);
}

QCoro::Task<> XrayRoutingClient::shutdown()
{
    // An expired handle means that no call is left to cancel.
    if (auto call = d->inFlight.lock())
        call->cancel();
    d->stub.reset();
    co_return;
}
