#include "platform/xray_api_call.h"

std::shared_ptr<grpc::Channel> XrayApi::loopbackChannel(int apiPort)
{
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(apiPort), grpc::InsecureChannelCredentials(),
                                     args);
}
