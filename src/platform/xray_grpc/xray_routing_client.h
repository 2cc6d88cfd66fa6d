#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>

// Forces xray's "auto-leastping" balancer onto one server, or releases it, over xray's gRPC API on
// 127.0.0.1. One client per use: connect, one call, shutdown (also after a failure).
class XrayRoutingClient
{
public:
    // A client with a fresh channel to the API port; nothing is sent yet.
    static std::unique_ptr<XrayRoutingClient> connect(int apiPort);
    ~XrayRoutingClient();

    // Sends the stored tag of the server to force (written as in the configuration); the empty string
    // releases the override. Completes when xray has answered; throws XrayApiError (xray_api_call.h) on
    // a refusal, an error (an unknown balancer or target), or after 3 s without an answer.
    QCoro::Task<> overrideTarget(const QString &target);

    // Cancels a call in flight and drops the channel.
    QCoro::Task<> shutdown();

private:
    struct Impl;
    explicit XrayRoutingClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
