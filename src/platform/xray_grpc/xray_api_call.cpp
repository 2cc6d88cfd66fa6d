#include "platform/xray_grpc/xray_api_call.h"

std::shared_ptr<grpc::Channel> XrayApi::loopbackChannel(int apiPort)
{
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(apiPort), grpc::InsecureChannelCredentials(), args);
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
