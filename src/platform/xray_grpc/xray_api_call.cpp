#include "platform/xray_grpc/xray_api_call.h"
#include "platform/xray_grpc/xray_api_address.h"

#include <QFile>
#include <QFileInfo>

std::shared_ptr<grpc::Channel> XrayApi::loopbackChannel(int apiPort)
{
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    // The session's private socket where xray listens on one; a loopback port otherwise.
    const QString socket = xrayApiSocketPath(apiPort);
    const std::string target = !socket.isEmpty() && QFileInfo::exists(socket)
                                   ? "unix:" + QFile::encodeName(socket).toStdString()
                                   : "127.0.0.1:" + std::to_string(apiPort);
    return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
}

QThreadPool &XrayApi::callThreads()
{
    // The delays and a balancer override may overlap; a further call waits its turn, its deadline
    // running from the moment it was made. Never destroyed: leaving the client must not wait out a
    // call's deadline.
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(2);
        return threads;
    }();
    return *pool;
}
