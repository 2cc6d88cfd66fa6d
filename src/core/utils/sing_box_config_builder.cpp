#include "core/utils/sing_box_config_builder.h"

#include <QSet>

namespace {

Json toJsonList(const QStringList &list)
{
    Json a = Json::array();
    for (const QString &s : list)
        a.push_back(s);
    return a;
}

} // namespace

QString SingBoxConfigBuilder::build(const QString &logPath, int clashApiPort,
                                    const SplitTunnelingConfig &splitTunneling, int socksPort,
                                    const LocalAccess &access)
{
    const bool active = splitTunneling.isActive();

    Json doc = Json::object();

    Json log = Json::object();
    log["disabled"] = false;
    log["level"] = "warning";
    log["output"] = logPath;
    log["timestamp"] = true;
    doc["log"] = std::move(log);

    Json tun = Json::object();
    tun["tag"] = "tun-in";
    tun["type"] = "tun";
    tun["interface_name"] = "KelvoVPN";
    tun["domain_strategy"] = "prefer_ipv4";
    // A private IPv6 address too, so the automatic routes take IPv6 into the tunnel instead of around it.
    tun["address"] = Json::array({"172.17.0.1/30", "fdfe:dcba:9876::1/126"});
    tun["mtu"] = 1280;
    tun["stack"] = "system";
    tun["auto_route"] = true;
    tun["strict_route"] = !active;
    tun["sniff_override_destination"] = true;
    doc["inbounds"] = Json::array({std::move(tun)});

    Json socks = Json::object();
    socks["type"] = "socks";
    socks["tag"] = "socks-out";
    socks["server"] = "127.0.0.1";
    socks["server_port"] = socksPort;
    socks["version"] = "5";
    if (!access.socksUser.isEmpty()) {
        socks["username"] = access.socksUser;
        socks["password"] = access.socksPassword;
    }
    Json direct = Json::object();
    direct["type"] = "direct";
    direct["tag"] = "direct";
    doc["outbounds"] = Json::array({std::move(socks), std::move(direct)});

    doc["route"] = buildRoute(splitTunneling);
    if (active) {
        // sing-box 1.13 refuses a dns block without a default resolver for domain names in route.
        doc["route"]["default_domain_resolver"] = "dns-direct";
        doc["dns"] = buildDns(splitTunneling);
    }

    Json clash = Json::object();
    clash["external_controller"] = QString(QStringLiteral("127.0.0.1:") + QString::number(clashApiPort));
    // The API shows the user's traffic and can close their connections: only the client may ask.
    if (!access.clashSecret.isEmpty())
        clash["secret"] = access.clashSecret;
    doc["experimental"] = Json::object();
    doc["experimental"]["clash_api"] = std::move(clash);

    return json::dump(doc);
}

Json SingBoxConfigBuilder::buildRoute(const SplitTunnelingConfig &config)
{
    // xray's own connections to the servers must never enter the tunnel.
    Json xrayRule = Json::object();
    xrayRule["process_name"] = Json::array({"xray", "xray.exe"});
    xrayRule["outbound"] = "direct";

    Json second = Json::object();
    QString finalOutbound;
    if (!config.isActive()) {
        second["network"] = "tcp,udp";
        second["outbound"] = "socks-out";
        finalOutbound = QStringLiteral("socks-out");
    } else {
        second["process_name"] = toJsonList(processNames(config.apps));
        second["outbound"] = config.routeThroughVpn ? "socks-out" : "direct";
        finalOutbound = config.routeThroughVpn ? QStringLiteral("direct") : QStringLiteral("socks-out");
    }

    Json rules = Json::array({std::move(xrayRule)});
    if (config.isActive()) {
        // Look-ups reach the DNS block (and its per-application rules) only when a rule hands them to
        // it; without one they would follow the applications' traffic rule as plain connections.
        Json hijack = Json::object();
        hijack["port"] = 53;
        hijack["action"] = "hijack-dns";
        rules.push_back(std::move(hijack));
    }
    rules.push_back(std::move(second));

    Json route = Json::object();
    route["auto_detect_interface"] = true;
    route["rules"] = std::move(rules);
    route["final"] = finalOutbound;
    return route;
}

Json SingBoxConfigBuilder::buildDns(const SplitTunnelingConfig &config)
{
    // "dns-direct" carries no detour: sing-box refuses a DNS server detoured to a plain direct
    // outbound, and without one it resolves directly anyway.
    Json dnsDirect = Json::object();
    dnsDirect["tag"] = "dns-direct";
    dnsDirect["type"] = "local";
    Json dnsProxy = Json::object();
    dnsProxy["tag"] = "dns-proxy";
    dnsProxy["type"] = "udp";
    dnsProxy["server"] = "1.1.1.1";
    dnsProxy["detour"] = "socks-out";

    Json rule = Json::object();
    rule["process_name"] = toJsonList(processNames(config.apps));
    rule["server"] = config.routeThroughVpn ? "dns-proxy" : "dns-direct";

    Json dns = Json::object();
    dns["servers"] = Json::array({std::move(dnsDirect), std::move(dnsProxy)});
    dns["rules"] = Json::array({std::move(rule)});
    dns["final"] = config.routeThroughVpn ? "dns-direct" : "dns-proxy";
    dns["strategy"] = "prefer_ipv4";
    return dns;
}

QStringList SingBoxConfigBuilder::processNames(const QStringList &apps)
{
    QStringList out;
    out.reserve(apps.size() * 2);
    QSet<QString> seen;
    seen.reserve(apps.size() * 2);
    const auto add = [&](const QString &name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            out.push_back(name);
        }
    };
    for (const QString &app : apps) {
        add(app);
        add(app.toLower());
    }
    return out;
}
