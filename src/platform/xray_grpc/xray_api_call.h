#pragma once

// One unary call to xray's API, made with gRPC's blocking API on a thread of our own and awaited on the
// event loop. Shared by the observatory and the routing clients.
//
// Why not gRPC's callback API: its completions run on threads of a completion queue shared by every
// channel that used it, torn down when the last of those channels goes away. With a channel per use
// that happened after nearly every call, and gRPC 1.51 can abort there (a completion queue's refcount
// drops below zero on one of its threads). A blocking call owns its completion queue.

#include <grpcpp/grpcpp.h>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

// A failed, refused, cancelled or timed-out call to xray's API.
class XrayApiError : public std::runtime_error
{
public:
    XrayApiError(int code, const std::string &message)
        : std::runtime_error("xray API error " + std::to_string(code) + ": " + message)
        , m_code(code)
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

// The threads that wait for xray's answers, apart from the global pool so that a silent xray never
// holds up other work. A call holds one for at most kDeadline.
QThreadPool &callThreads();

// The part of a call that shutdown may touch. Cancelling is safe from any thread, before, during or
// after the call.
struct CallControl {
    grpc::ClientContext context;

    void cancel() { context.TryCancel(); }
};

// What a call in flight keeps alive until its thread is done with it, even when its client is gone.
// The stub that `invoke` holds keeps the channel.
template <class Request, class Response> struct Call : CallControl {
    Request request;
    Response response;
};

// Runs `invoke(context, request, response)`, a blocking stub method, on one of callThreads() and waits
// for it on the event loop. `inFlight` lets the owner cancel the call (shutdown). Throws XrayApiError
// on any status but OK.
template <class Request, class Response, class Invoke>
QCoro::Task<Response> unary(Request request, Invoke invoke, std::weak_ptr<CallControl> *inFlight)
{
    auto call = std::make_shared<Call<Request, Response>>();
    call->request = std::move(request);
    call->context.set_deadline(std::chrono::system_clock::now() + kDeadline);
    if (inFlight)
        *inFlight = call;
    QFuture<grpc::Status> done = QtConcurrent::run(&callThreads(), [call, invoke = std::move(invoke)] {
        return invoke(&call->context, call->request, &call->response);
    });
    const grpc::Status status = co_await done;
    if (!status.ok())
        throw XrayApiError(int(status.error_code()), status.error_message());
    co_return Response(call->response);
}

} // namespace XrayApi
