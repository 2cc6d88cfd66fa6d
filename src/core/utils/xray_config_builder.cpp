#include "core/utils/xray_config_builder.h"

#include "core/utils/json_writer.h"
#include "core/utils/vless_parser.h"
#include "core/utils/xray_server_check.h"
#include "core/utils/xray_tags.h"

#include <QList>

namespace {

void tagList(JsonWriter &out, const QList<QString> &tags, const QList<qsizetype> *only = nullptr)
{
    out.raw(u"[");
    if (only) {
        for (qsizetype i = 0; i < only->size(); ++i) {
            if (i)
                out.raw(u",");
            out.str(tags[(*only)[i]]);
        }
    } else {
        for (qsizetype i = 0; i < tags.size(); ++i) {
            if (i)
                out.raw(u",");
            out.str(tags[i]);
        }
    }
    out.raw(u"]");
}

} // namespace

QString XrayConfigBuilder::build(int apiPort, int socksPort, const VpnKey &key, const QString &probeUrl,
                                 const LocalAccess &access)
{
    const QList<VlessStatic> &servers = key.vlessStatics;

    // The servers xray accepts (one it refuses would stop it from starting at all), their written
    // tags, and which of them the automatic choice may take.
    QList<qsizetype> usable;
    usable.reserve(servers.size());
    QList<QString> tags;
    tags.reserve(servers.size());
    QList<qsizetype> autoServers;
    autoServers.reserve(servers.size());
    for (qsizetype i = 0; i < servers.size(); ++i) {
        if (!XrayServerCheck::isUsable(servers[i]))
            continue;
        if (!servers[i].isExcludedFromAutoLocation() && !servers[i].isWhitelistBypass())
            autoServers.push_back(tags.size());
        usable.push_back(i);
        tags.push_back(XrayTags::toConfig(servers[i].tag));
    }
    // xray sends traffic through its first outbound when the balancer has no live server to pick (before
    // the first probe, or with every server down): that must be one the automatic choice may take, never
    // an excluded or whitelist server.
    const qsizetype first = autoServers.isEmpty() ? 0 : autoServers.front();

    // About 700 characters per outbound and 30 per selector entry; the rest is a fixed kilobyte.
    JsonWriter out(1300 + servers.size() * 800 + probeUrl.size());
    out.raw(uR"({"keyID":)").str(key.id);
    // No access log: xray would write every destination the user visits to its output, which the client
    // keeps for the error log. xray's own look-ups leave through the tunnel: its DNS client dispatches
    // them from the inbound tag "dns-internal", which the first routing rule sends to the balancer.
    out.raw(uR"(,"log":{"loglevel":"warning","access":"none"})"
            uR"(,"dns":{"servers":[{"address":"1.1.1.1","port":53,"domains":[]},)"
            uR"({"address":"8.8.8.8","port":53,"domains":[]}],"queryStrategy":"UseIP","tag":"dns-internal"})"
            uR"(,"inbounds":[{"listen":"127.0.0.1","port":)")
        .num(socksPort)
        .raw(uR"(,"protocol":"socks","settings":{)");
    // The inbound carries traffic to the user's servers: it takes only the client's own account.
    if (access.socksUser.isEmpty())
        out.raw(uR"("auth":"noauth")");
    else
        out.raw(uR"("auth":"password","accounts":[{"user":)")
            .str(access.socksUser)
            .raw(uR"(,"pass":)")
            .str(access.socksPassword)
            .raw(u"}]");
    out.raw(uR"(,"udp":true},"sniffing":{"enabled":true,"destOverride":["http","tls"]},"tag":"socks-in"})");
    // The API answers whoever reaches it: on a socket in a private folder where there is one (the API's
    // own "listen"), else through a loopback inbound.
    const bool apiOnSocket = !access.apiSocket.isEmpty();
    if (!apiOnSocket)
        out.raw(uR"(,{"tag":"api-in","listen":"127.0.0.1","port":)")
            .num(apiPort)
            .raw(uR"(,"protocol":"dokodemo-door","settings":{"address":"127.0.0.1"}})");
    out.raw(u"]");

    out.raw(uR"(,"outbounds":[)");
    for (qsizetype k = 0; k < usable.size(); ++k) {
        const qsizetype written = k == 0 ? first : k <= first ? k - 1 : k;
        buildVlessOutbound(out, servers[usable[written]], tags[written], key.overrideSni);
        out.raw(u",");
    }
    out.raw(uR"({"protocol":"dns","tag":"dns-out"}])");

    out.raw(uR"(,"api":{"tag":"api",)");
    if (apiOnSocket) // ",0600": xray makes the socket its owner's alone
        out.raw(uR"("listen":)").str(QString(access.apiSocket + QStringLiteral(",0600"))).raw(u",");
    out.raw(uR"("services":["RoutingService","ObservatoryService"]})");

    // The observatory measures every server; the balancer picks among the automatic ones, or among
    // all when none is left.
    out.raw(uR"(,"observatory":{"subjectSelector":)");
    tagList(out, tags);
    out.raw(uR"(,"probeURL":)")
        .str(probeUrl)
        .raw(uR"(,"probeInterval":"300s","enableConcurrency":true})"
             uR"(,"routingSettings":{"enableStats":true})"
             uR"(,"routing":{"domainStrategy":"IPIfNonMatch",)"
             uR"("balancers":[{"tag":"auto-leastping","selector":)");
    tagList(out, tags, autoServers.isEmpty() ? nullptr : &autoServers);
    out.raw(uR"(,"strategy":{"type":"leastPing"}}],)"
            uR"("rules":[{"inboundTag":["dns-internal"],"balancerTag":"auto-leastping"},)"
            uR"({"type":"field","port":53,"network":"udp,tcp","outboundTag":"dns-out"},)"
            uR"({"type":"field","protocol":["dns"],"outboundTag":"dns-out"},)");
    if (!apiOnSocket)
        out.raw(uR"({"inboundTag":["api-in"],"outboundTag":"api"},)");
    out.raw(uR"({"ruleTag":"mainrule","inboundTag":["socks-in"],"balancerTag":"auto-leastping"}]}})");
    return out.take();
}

void XrayConfigBuilder::buildVlessOutbound(JsonWriter &out, const VlessStatic &server, QStringView tag,
                                           const QString &overrideSni)
{
    const bool hasSni = server.sni && !server.sni->isEmpty();

    out.raw(uR"({"protocol":"vless","tag":)")
        .str(tag)
        .raw(uR"(,"settings":{"vnext":[{"address":)")
        .str(server.address)
        .raw(uR"(,"port":)")
        .num(server.port)
        .raw(uR"(,"users":[{"id":)")
        .str(server.uuid)
        .raw(uR"(,"flow":)")
        .str(server.flow ? QStringView(*server.flow) : QStringView())
        .raw(uR"(,"encryption":"none"}]}]})");

    out.raw(uR"(,"streamSettings":{"network":)").str(server.type).raw(uR"(,"security":)").str(server.security);
    if (server.security == u"reality") {
        const QString &serverName = !overrideSni.isEmpty() ? overrideSni : hasSni ? *server.sni : server.address;
        out.raw(uR"(,"realitySettings":{"fingerprint":)")
            .str(server.fingerprint)
            .raw(uR"(,"serverName":)")
            .str(serverName)
            .raw(uR"(,"publicKey":)")
            .str(server.publicKey)
            .raw(uR"(,"shortId":)")
            .str(server.shortId)
            .raw(u"}");
    } else if (server.security == u"tls") {
        // The key's SNI override is for REALITY only.
        out.raw(uR"(,"tlsSettings":{"allowInsecure":false,"serverName":)")
            .str(hasSni ? *server.sni : server.address)
            .raw(uR"(,"fingerprint":)")
            .str(server.fingerprint);
        if (server.alpn)
            out.raw(uR"(,"alpn":)").strList(*server.alpn);
        out.raw(u"}");
    }
    if (server.type == u"xhttp") {
        // The stored xhttp host is not used: xray takes the host from the TLS or REALITY name.
        out.raw(uR"(,"xhttpSettings":{"host":"","mode":)")
            .str(server.xhttpParams ? server.xhttpParams->mode : std::nullopt)
            .raw(uR"(,"path":)")
            .str(server.xhttpParams ? server.xhttpParams->path : std::nullopt)
            .raw(uR"(,"scMaxConcurrentPosts":10,"scMaxEachPostBytes":1000000,"scMinPostsIntervalMs":30})");
    } else if (server.type == u"grpc") {
        const VlessParser::LinkTransport link = VlessParser::transportParams(server.staticLink);
        out.raw(uR"(,"grpcSettings":{"serviceName":)")
            .str(link.serviceName ? QStringView(*link.serviceName) : QStringView(u""));
        if (link.authority && !link.authority->isEmpty())
            out.raw(uR"(,"authority":)").str(*link.authority);
        out.raw(u"}");
    } else if (server.type == u"httpupgrade") {
        // An empty host lets xray take the TLS server name, then the address.
        const VlessParser::LinkTransport link = VlessParser::transportParams(server.staticLink);
        out.raw(uR"(,"httpupgradeSettings":{"path":)")
            .str(link.path && !link.path->isEmpty() ? QStringView(*link.path) : QStringView(u"/"))
            .raw(uR"(,"host":)")
            .str(link.host ? QStringView(*link.host) : QStringView(u""))
            .raw(u"}");
    } else if (server.type == u"ws") {
        const std::optional<QString> path = server.wsParams ? server.wsParams->path : std::nullopt;
        const std::optional<QString> host = server.wsParams ? server.wsParams->host : std::nullopt;
        out.raw(uR"(,"wsSettings":{"path":)")
            .str(path ? QStringView(*path) : QStringView(u"/"))
            .raw(uR"(,"headers":{"Host":)")
            .str(host ? host : server.sni)
            .raw(u"}}");
    }
    out.raw(u"}");

    if (server.muxConcurrency)
        out.raw(uR"(,"mux":{"enabled":true,"concurrency":)").num(*server.muxConcurrency).raw(u"}");
    if (server.fragmentParams) {
        out.raw(uR"(,"fragment":{"packets":)")
            .str(server.fragmentParams->packets)
            .raw(uR"(,"length":)")
            .str(server.fragmentParams->length)
            .raw(uR"(,"interval":)")
            .str(server.fragmentParams->interval)
            .raw(u"}");
    }
    out.raw(u"}");
}
