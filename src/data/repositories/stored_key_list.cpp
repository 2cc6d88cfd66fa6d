#include "data/repositories/stored_key_list.h"

#include <optional>
#include <utility>

namespace {

using Event = Json::parse_event_t;

// Depths as the parser reports them: the list is 0, a key 1, its members 2, a server 3.
constexpr int keyDepth = 1;
constexpr int memberDepth = 2;
constexpr int serverDepth = 3;

class Reader
{
public:
    StoredKeyList out;
    bool isList = false;

    // Decides what the parser keeps: keys and servers are taken out of the tree as soon as they end.
    bool event(int depth, Event event, Json &parsed)
    {
        if (depth == 0) {
            if (event == Event::array_start)
                isList = true;
            return true;
        }
        if (!isList)
            return true;
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            if (depth == keyDepth)
                startKey();
            else if (depth == memberDepth && event == Event::array_start && m_member == "vlessStatics")
                startServers();
            return true;
        case Event::key:
            if (depth == memberDepth)
                m_member = parsed.get_ref<const std::string &>();
            return true;
        case Event::object_end:
        case Event::array_end:
            if (depth == keyDepth)
                return endKey(parsed);
            if (depth == memberDepth && event == Event::array_end)
                m_inServers = false;
            else if (depth == serverDepth && m_inServers)
                return takeServer(parsed);
            return true;
        case Event::value:
            if (depth == keyDepth)
                return endKey(parsed);
            if (depth == serverDepth && m_inServers)
                return takeServer(parsed);
            return true;
        }
        return true;
    }

private:
    void startKey()
    {
        m_member.clear();
        m_inServers = false;
        m_servers = QList<VlessStatic>();
    }

    // A later "vlessStatics" replaces an earlier one, as it does in a document.
    void startServers()
    {
        m_inServers = true;
        m_servers = QList<VlessStatic>();
        m_serverCount = 0;
    }

    bool takeServer(const Json &parsed)
    {
        // After the first failure the key is lost anyway; the rest are only read past.
        if (m_servers) {
            Result<VlessStatic> server = VpnKey::serverFromJson(parsed, m_serverCount);
            if (server)
                m_servers->append(std::move(*server));
            else
                m_servers = std::unexpected(server.error());
        }
        ++m_serverCount;
        return false;
    }

    bool endKey(const Json &parsed)
    {
        if (!parsed.is_object()) {
            out.skipped << QStringLiteral("a stored key is a ") + QString::fromLatin1(parsed.type_name())
                    + QStringLiteral(", not an object");
        } else {
            Result<VpnKey> key = VpnKey::fromJson(parsed, std::move(m_servers));
            if (key)
                out.keys.append(std::move(*key));
            else
                out.skipped << key.error().message();
        }
        startKey();
        return false;
    }

    std::string m_member;
    bool m_inServers = false;
    Result<QList<VlessStatic>> m_servers;
    std::size_t m_serverCount = 0;
};

} // namespace

StoredKeyList StoredKeyList::decode(QByteArrayView utf8)
{
    const char *begin = utf8.data();
    const char *end = begin + utf8.size();
    const auto notAList = [] {
        StoredKeyList none;
        none.skipped << QStringLiteral("the stored key list is not a JSON list");
        return none;
    };
    if (json::nestsDeeperThan(begin, end, json::maxDepth))
        return notAList();
    Reader reader;
    const Json rest = Json::parse(
        begin, end, [&reader](int depth, Event event, Json &parsed) { return reader.event(depth, event, parsed); },
        /*allow_exceptions=*/false);
    if (rest.is_discarded() || !reader.isList)
        return notAList();
    return std::move(reader.out);
}
