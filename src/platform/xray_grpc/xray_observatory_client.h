#pragma once

#include <QCoro/QCoroTask>

#include <QMap>
#include <QString>

#include <memory>

// Reads the delays xray's observatory measured for each server outbound, over xray's gRPC API on
// 127.0.0.1. One client per use: connect, one call, shutdown (also after a failure).
class XrayObservatoryClient
{
public:
    // A client with a fresh channel to the API port; nothing is sent yet.
    static std::unique_ptr<XrayObservatoryClient> connect(int apiPort);
    ~XrayObservatoryClient();

    // Stored server tag → delay as xray reports it (ms; 99999999 or more: unreachable). A later entry
    // for the same tag wins; an answer without a status gives an empty map. Throws XrayApiError
    // (xray_api_call.h) on a refusal, an error, or after 3 s without an answer.
    QCoro::Task<QMap<QString, qint64>> fetchDelays();

    // Cancels a call in flight and drops the channel.
    QCoro::Task<> shutdown();

private:
    struct Impl;
    explicit XrayObservatoryClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
