#pragma once

// What xray 26.x refuses in the parts of a configuration the client writes, checked the way xray's
// configuration reader does it (each rule names the file of xray-core it follows). Written apart from
// the client's own check on purpose: the stand-in is the test bed, and a rule shared with the client
// could not catch the client's mistakes.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace xray_check {

// The error xray's configuration loader reports for the first outbound it cannot build ("infra/conf:
// failed to build outbound config with tag … > …"), or nothing.
std::optional<std::string> outbounds(const nlohmann::json &config);

// The error for the routing section (balancers and rules), or nothing.
std::optional<std::string> routing(const nlohmann::json &config);

// The path xray's gRPC transport asks for with this serviceName (transport/internet/grpc/config.go).
std::string grpcPath(const std::string &serviceName);

} // namespace xray_check
