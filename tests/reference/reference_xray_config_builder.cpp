/*
 * Turns a key into the complete Xray configuration by filling a JSON tree section by section and
 * dumping it once at the end. The servers come first: those that pass the check become outbounds,
 * and their tags are gathered in the same loop for the observatory and the balancer. The fixed
 * sections follow, tied together only by tag strings, so a tag changed in one place must change
 * wherever a rule or selector names it. Keys are set in a deliberate sequence, because the tree
 * keeps insertion order and that order shows in the text.
 */
#include "reference_xray_config_builder.h"

#include "core/utils/json.h"
#include "core/utils/vless_parser.h"
#include "core/utils/xray_server_check.h"
#include "core/utils/xray_tags.h"

namespace reference {

namespace {

Json stringList(std::initializer_list<const char *> items)
{
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    Json a = Json::array();
    for (const char *i : items)
        a.push_back(i);
    return a;
}

Json dnsServer(const char *address)
{
    Json s = Json::object();
    s["address"] = address;
    s["port"] = 53;
    s["domains"] = Json::array();
    return s;
}

} // namespace

Json buildVlessOutbound(const VlessStatic &server, const QString &overrideSni);

QString buildXrayConfig(int apiPort, int socksPort, const VpnKey &key, const QString &probeUrl)
{
    std::size_t outboundCount = 0;
    return buildXrayConfigCounted(apiPort, socksPort, key, probeUrl, outboundCount);
}

QString buildXrayConfigCounted(int apiPort, int socksPort, const VpnKey &key, const QString &probeUrl,
                               std::size_t &outboundCount)
{
    Json allTags = Json::array();
    Json autoTags = Json::array();
    Json outbounds = Json::array();
    // An index into outbounds, not into the key's servers, since skipped servers take no slot.
    // With a rejected server, then a whitelist-bypass one, then an automatic one, it becomes 1,
    // not 2.
    std::optional<std::size_t> firstAuto;
    for (const VlessStatic &server : key.vlessStatics) {
        // A set result means the server is unusable. Skipping before any tag is stored keeps the
        // selectors from naming an outbound that does not exist.
        if (XrayServerCheck::check(server))
            continue;
        const QString tag = XrayTags::toConfig(server.tag);
        allTags.push_back(tag);
        if (!server.isExcludedFromAutoLocation() && !server.isWhitelistBypass()) {
            if (!firstAuto)
                firstAuto = outbounds.size();
            autoTags.push_back(tag);
        }
        outbounds.push_back(buildVlessOutbound(server, key.overrideSni));
    }
    // The first automatic server leads the outbounds.
    if (firstAuto && *firstAuto > 0) {
        // Xray sends traffic that matches no rule to the first outbound, so position matters here.
        // The element is copied out before the erase shifts the rest; the others keep their
        // relative order, and the tag lists stay in key order.
        Json lead = outbounds[*firstAuto];
        outbounds.erase(outbounds.begin() + std::ptrdiff_t(*firstAuto));
        outbounds.insert(outbounds.begin(), std::move(lead));
    }
    Json dnsOut = Json::object();
    dnsOut["protocol"] = "dns";
    dnsOut["tag"] = "dns-out";
    // Added after the reordering, so it stays behind the servers and comes first only when no
    // server was accepted.
    outbounds.push_back(std::move(dnsOut));

    Json doc = Json::object();
    doc["keyID"] = key.id;

    doc["log"] = Json::object();
    doc["log"]["loglevel"] = "warning";
    doc["log"]["access"] = "none";

    Json dns = Json::object();
    dns["servers"] = Json::array({dnsServer("1.1.1.1"), dnsServer("8.8.8.8")});
    dns["queryStrategy"] = "UseIP";
    dns["tag"] = "dns-internal";
    doc["dns"] = std::move(dns);

    Json socksIn = Json::object();
    // The inbound asks for no authentication, so the loopback address is what limits it to clients
    // on this machine.
    socksIn["listen"] = "127.0.0.1";
    socksIn["port"] = socksPort;
    socksIn["protocol"] = "socks";
    socksIn["settings"] = Json::object();
    socksIn["settings"]["auth"] = "noauth";
    socksIn["settings"]["udp"] = true;
    socksIn["sniffing"] = Json::object();
    socksIn["sniffing"]["enabled"] = true;
    socksIn["sniffing"]["destOverride"] = stringList({"http", "tls"});
    socksIn["tag"] = "socks-in";

    Json apiIn = Json::object();
    apiIn["tag"] = "api-in";
    apiIn["listen"] = "127.0.0.1";
    apiIn["port"] = apiPort;
    apiIn["protocol"] = "dokodemo-door";
    apiIn["settings"] = Json::object();
    apiIn["settings"]["address"] = "127.0.0.1";
    doc["inbounds"] = Json::array({std::move(socksIn), std::move(apiIn)});

    doc["outbounds"] = std::move(outbounds);

    Json api = Json::object();
    api["tag"] = "api";
    api["services"] = stringList({"RoutingService", "ObservatoryService"});
    doc["api"] = std::move(api);

    Json observatory = Json::object();
    // Copied, not moved: the balancer below may still need the full list.
    observatory["subjectSelector"] = allTags;
    observatory["probeURL"] = probeUrl;
    observatory["probeInterval"] = "300s";
    observatory["enableConcurrency"] = true;
    doc["observatory"] = std::move(observatory);

    doc["routingSettings"] = Json::object();
    doc["routingSettings"]["enableStats"] = true;

    Json balancer = Json::object();
    balancer["tag"] = "auto-leastping";
    // If every accepted server is excluded from automatic choice, the balancer falls back to all
    // of them instead of having an empty selector. Either list is covered by the observatory,
    // whose measurements leastPing compares.
    balancer["selector"] = autoTags.empty() ? std::move(allTags) : std::move(autoTags);
    balancer["strategy"] = Json::object();
    balancer["strategy"]["type"] = "leastPing";

    Json dnsInternalRule = Json::object();
    dnsInternalRule["inboundTag"] = stringList({"dns-internal"});
    dnsInternalRule["balancerTag"] = "auto-leastping";
    Json dnsPortRule = Json::object();
    dnsPortRule["type"] = "field";
    dnsPortRule["port"] = 53;
    dnsPortRule["network"] = "udp,tcp";
    dnsPortRule["outboundTag"] = "dns-out";
    Json dnsProtocolRule = Json::object();
    dnsProtocolRule["type"] = "field";
    dnsProtocolRule["protocol"] = stringList({"dns"});
    dnsProtocolRule["outboundTag"] = "dns-out";
    Json apiRule = Json::object();
    apiRule["inboundTag"] = stringList({"api-in"});
    // Names the api section above, not an entry of outbounds.
    apiRule["outboundTag"] = "api";
    Json mainRule = Json::object();
    mainRule["ruleTag"] = "mainrule";
    mainRule["inboundTag"] = stringList({"socks-in"});
    mainRule["balancerTag"] = "auto-leastping";

    Json routing = Json::object();
    routing["domainStrategy"] = "IPIfNonMatch";
    routing["balancers"] = Json::array({std::move(balancer)});
    // Xray applies the first matching rule, so the order counts. The resolver's own queries also
    // go to port 53; were the port rule ahead, they would return to dns-out instead of leaving
    // through a server. The socks rule comes last so that DNS from clients is caught before it.
    routing["rules"] = Json::array({std::move(dnsInternalRule), std::move(dnsPortRule), std::move(dnsProtocolRule),
                                    std::move(apiRule), std::move(mainRule)});
    doc["routing"] = std::move(routing);

    // Read from the document because outbounds has been moved from. It includes dns-out: three
    // accepted servers give 4, none gives 1.
    outboundCount = doc["outbounds"].size();
    return json::dump(doc);
}

Json buildVlessOutbound(const VlessStatic &server, const QString &overrideSni)
{
    const bool hasSni = server.sni && !server.sni->isEmpty();
    // The override wins, then a non-empty SNI, then the address. Only Reality uses this: with
    // override a.example and SNI b.example, Reality gets a.example while the TLS branch still gets
    // b.example.
    const QString realityServerName = !overrideSni.isEmpty() ? overrideSni : hasSni ? *server.sni : server.address;

    Json user = Json::object();
    user["id"] = server.uuid;
    user["flow"] = server.flow.value_or(QString());
    user["encryption"] = "none";
    Json vnext = Json::object();
    vnext["address"] = server.address;
    vnext["port"] = server.port;
    vnext["users"] = Json::array({std::move(user)});

    Json stream = Json::object();
    stream["network"] = server.type;
    stream["security"] = server.security;
    if (server.security == u"reality") {
        Json reality = Json::object();
        reality["fingerprint"] = server.fingerprint;
        reality["serverName"] = realityServerName;
        reality["publicKey"] = server.publicKey;
        reality["shortId"] = server.shortId;
        stream["realitySettings"] = std::move(reality);
    } else if (server.security == u"tls") {
        Json tls = Json::object();
        tls["allowInsecure"] = false;
        tls["serverName"] = hasSni ? *server.sni : server.address;
        tls["fingerprint"] = server.fingerprint;
        if (server.alpn)
            tls["alpn"] = *server.alpn;
        stream["tlsSettings"] = std::move(tls);
    }
    if (server.type == u"xhttp") {
        Json xhttp = Json::object();
        xhttp["host"] = "";
        // Unlike alpn above, mode and path are assigned even when there is no value, so both keys
        // are always present.
        xhttp["mode"] = server.xhttpParams ? server.xhttpParams->mode : std::nullopt;
        xhttp["path"] = server.xhttpParams ? server.xhttpParams->path : std::nullopt;
        xhttp["scMaxConcurrentPosts"] = 10;
        xhttp["scMaxEachPostBytes"] = 1000000;
        xhttp["scMinPostsIntervalMs"] = 30;
        stream["xhttpSettings"] = std::move(xhttp);
    } else if (server.type == u"grpc") {
        // The gRPC and httpupgrade parameters are parsed again from the stored link, whereas xhttp
        // and ws read theirs from the server's own fields.
        const VlessParser::LinkTransport link = VlessParser::transportParams(server.staticLink);
        Json grpc = Json::object();
        grpc["serviceName"] = link.serviceName.value_or(QString());
        if (link.authority && !link.authority->isEmpty())
            grpc["authority"] = *link.authority;
        stream["grpcSettings"] = std::move(grpc);
    } else if (server.type == u"httpupgrade") {
        const VlessParser::LinkTransport link = VlessParser::transportParams(server.staticLink);
        Json upgrade = Json::object();
        // An empty path becomes "/" as well as a missing one; the ws branch replaces only a
        // missing path and keeps an empty one.
        upgrade["path"] = link.path && !link.path->isEmpty() ? *link.path : QStringLiteral("/");
        upgrade["host"] = link.host.value_or(QString());
        stream["httpupgradeSettings"] = std::move(upgrade);
    } else if (server.type == u"ws") {
        const std::optional<QString> path = server.wsParams ? server.wsParams->path : std::nullopt;
        const std::optional<QString> host = server.wsParams ? server.wsParams->host : std::nullopt;
        Json ws = Json::object();
        ws["path"] = path.value_or(QStringLiteral("/"));
        ws["headers"] = Json::object();
        // The SNI stands in only when host is absent; a host that is present but empty is kept.
        ws["headers"]["Host"] = host ? host : server.sni;
        stream["wsSettings"] = std::move(ws);
    }

    Json out = Json::object();
    out["protocol"] = "vless";
    // Must be the same conversion that fills the tag lists, or the balancer and observatory would
    // not find this outbound.
    out["tag"] = XrayTags::toConfig(server.tag);
    out["settings"] = Json::object();
    out["settings"]["vnext"] = Json::array({std::move(vnext)});
    out["streamSettings"] = std::move(stream);
    if (server.muxConcurrency) {
        Json mux = Json::object();
        mux["enabled"] = true;
        mux["concurrency"] = *server.muxConcurrency;
        out["mux"] = std::move(mux);
    }
    if (server.fragmentParams) {
        Json fragment = Json::object();
        fragment["packets"] = server.fragmentParams->packets;
        fragment["length"] = server.fragmentParams->length;
        fragment["interval"] = server.fragmentParams->interval;
        out["fragment"] = std::move(fragment);
    }
    return out;
}

} // namespace reference
