#pragma once

// One unary gRPC call to xray's API, made with gRPC's callback API and awaited on the event loop:
// the completion runs on a gRPC thread and only resolves a future, which wakes the awaiting
// coroutine on the loop's thread. Shared by the observatory and the routing clients.

#include <grpcpp/grpcpp.h>

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

// A failed, refused, cancelled or timed-out call to xray's API.
class XrayApiError : public std::runtime_error
{
public:
    XrayApiError(int code, const std::string &message)
        : std::runtime_error("xray API error " + std::to_string(code) + ": " + message), m_code(code)
    {
    }
    // grpc::StatusCode of the failure.
    int code() const { return m_code; }

private:
    int m_code;
};

namespace XrayApi {

// Every call waits at most this long for xray's answer.
inline constexpr std::chrono::seconds kDeadline{3};

// A loopback channel to xray's API inbound. The proxy lookup is off: a user's http_proxy must never
// capture calls to 127.0.0.1.
std::shared_ptr<grpc::Channel> loopbackChannel(int apiPort);

// The part of a call that shutdown may touch. gRPC releases its call object once the completion has
// run, after which the context must no longer be cancelled: `completed` guards that.
struct CallControl {
    grpc::ClientContext context;
    std::mutex mutex;
    bool completed = false;

    void cancel()
    {
        std::lock_guard lock(mutex);
        if (!completed)
            context.TryCancel();
    }
};

// What a call in flight keeps alive until gRPC has completed it, even when its client is gone.
template <class Request, class Response> struct Call : CallControl {
    std::shared_ptr<grpc::Channel> channel; // outlives the call, whatever the client does meanwhile
    Request request;
    Response response;
    QPromise<grpc::Status> promise;
};

// Starts `invoke(context, request, response, onDone)` and waits for its completion. `inFlight` lets
// the owner cancel the call (shutdown). Throws XrayApiError on any status but OK.
template <class Request, class Response, class Invoke>
QCoro::Task<Response> unary(std::shared_ptr<grpc::Channel> channel, Request request, Invoke invoke,
                            std::weak_ptr<CallControl> *inFlight)
{
    auto call = std::make_shared<Call<Request, Response>>();
    call->channel = std::move(channel);
    call->request = std::move(request);
    call->context.set_deadline(std::chrono::system_clock::now() + kDeadline);
    call->promise.start();
    QFuture<grpc::Status> done = call->promise.future();
    if (inFlight)
        *inFlight = call;
    invoke(&call->context, &call->request, &call->response, [call](grpc::Status status) mutable {
        {
            std::lock_guard lock(call->mutex);
            call->completed = true;
            call->promise.addResult(std::move(status));
            call->promise.finish();
        }
        // The context and the channel are let go on the event loop, never on gRPC's own thread, which
        // is still inside this call's completion.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [keep = std::move(call)] {}, Qt::QueuedConnection);
    });
    const grpc::Status status = co_await done;
    if (!status.ok())
        throw XrayApiError(int(status.error_code()), status.error_message());
    co_return Response(call->response);
}

} // namespace XrayApi
