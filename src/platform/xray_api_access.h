#pragma once

#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

// What location control asks of xray's API. Every call opens its own channel and shuts it down; tags
// are the stored ones (the gRPC clients translate). Failures are thrown.
class XrayApiAccess
{
public:
    virtual ~XrayApiAccess() = default;
    // Outbound tag -> delay in milliseconds, as xray's observatory reports it.
    virtual QCoro::Task<QHash<QString, qint64>> fetchDelays(int apiPort) = 0;
    // Forces the balancer onto `target`; the empty target releases it.
    virtual QCoro::Task<> overrideTarget(int apiPort, QString target) = 0;

    // xray's gRPC API through the observatory and routing clients. Those live in a module of their own
    // (kelvoXrayGrpcModuleFile, beside the executable), loaded on a worker thread by the first call of
    // the run, so gRPC and its libraries cost nothing at start-up. A module that cannot be loaded fails
    // every call with the loader's reason.
    static std::unique_ptr<XrayApiAccess> overGrpc();

    // Where overGrpc() looks for the module: the executable's folder unless set (test programs live
    // elsewhere in the build tree). Calls made later look there.
    static void setModuleFolder(const QString &folder);
};

// The module's file name and the C function it exports, which returns its process-wide XrayApiAccess.
#ifdef Q_OS_WIN
inline constexpr const char *kelvoXrayGrpcModuleFile = "kelvo_xray_grpc.dll";
#else
inline constexpr const char *kelvoXrayGrpcModuleFile = "libkelvo_xray_grpc.so";
#endif
inline constexpr const char *kelvoXrayGrpcModuleEntry = "kelvoXrayGrpcApi";
using KelvoXrayGrpcApiFunction = XrayApiAccess *(*)();
