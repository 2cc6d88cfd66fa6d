#include "data/repositories/stored_key_list.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Event = Json::parse_event_t;

// Depths as the parser reports them: the list is 0, a key 1, its members 2, a server 3.
constexpr int keyDepth = 1;
constexpr int memberDepth = 2;
constexpr int serverDepth = 3;

// What one pass over the bytes tells before the parse: whether they nest too deep, and how many
// objects each array held directly by a key object has, in the order the arrays open. A server list
// is then allocated once at its size instead of growing by copies: at 10,000 servers the copies and
// the spare room of a grown list came to twice the list itself.
struct Shape {
    bool tooDeep = false;
    std::vector<qsizetype> memberArraySizes;
};

Shape scanShape(const char *begin, const char *end)
{
    // Containers open around a key's array's elements: the list, the key and the array.
    constexpr int inKeyArray = 3;
    Shape shape;
    std::array<char, json::maxDepth> open{}; // the bracket of each container still open
    shape.tooDeep = !json::walkNesting(begin, end, json::maxDepth, [&](char bracket, int depth) {
        if (depth == inKeyArray && bracket == '{' && open[2] == '[' && open[1] == '{' && open[0] == '[')
            ++shape.memberArraySizes.back();
        open[std::size_t(depth)] = bracket;
        if (depth == inKeyArray - 1 && bracket == '[' && open[1] == '{' && open[0] == '[')
            shape.memberArraySizes.push_back(0);
    });
    return shape;
}

// The servers of one subscription repeat most of their settings: key, short id, SNI, fingerprint,
// flow, transport, often the title. Equal texts are kept once and shared between the records (at
// 10,000 servers the repeats took some 5 MB). Texts each server has of its own are left alone.
class SharedTexts
{
public:
    void share(VlessStatic &server)
    {
        share(server.title);
        share(server.publicKey);
        share(server.shortId);
        share(server.sni);
        share(server.security);
        share(server.fingerprint);
        share(server.flow);
        share(server.type);
        if (server.alpn) {
            if (m_alpn && *m_alpn == *server.alpn)
                server.alpn = m_alpn;
            else
                m_alpn = server.alpn;
        }
        if (server.xhttpParams) {
            share(server.xhttpParams->mode);
            share(server.xhttpParams->path);
            share(server.xhttpParams->host);
        }
        if (server.wsParams) {
            share(server.wsParams->path);
            share(server.wsParams->host);
        }
        if (server.fragmentParams) {
            share(server.fragmentParams->packets);
            share(server.fragmentParams->length);
            share(server.fragmentParams->interval);
        }
    }

private:
    void share(QString &text)
    {
        if (text.isEmpty())
            return;
        if (const auto seen = m_texts.constFind(text); seen != m_texts.cend())
            text = *seen;
        else
            m_texts.insert(text);
    }
    void share(std::optional<QString> &text)
    {
        if (text)
            share(*text);
    }

    QSet<QString> m_texts;
    std::optional<QStringList> m_alpn; // the last list seen: servers with one usually share it
};

class Reader
{
public:
    // A stored server takes well over `minimumServerText` bytes; a damaged text of empty objects
    // therefore reserves no more than a few times its own size.
    static constexpr qsizetype minimumServerText = 64;

    Reader(std::vector<qsizetype> memberArraySizes, qsizetype textSize)
        : m_memberArraySizes(std::move(memberArraySizes))
        , m_roomForServers(textSize / minimumServerText)
    {
    }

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
            if (depth == keyDepth) {
                startKey();
                m_keyIsObject = event == Event::object_start;
            } else if (depth == memberDepth && event == Event::array_start && m_keyIsObject) {
                const qsizetype size =
                    m_nextMemberArray < m_memberArraySizes.size() ? m_memberArraySizes[m_nextMemberArray] : 0;
                ++m_nextMemberArray;
                if (m_member == "vlessStatics")
                    startServers(std::min(size, m_roomForServers));
            }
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
    void startServers(qsizetype size)
    {
        m_inServers = true;
        m_servers = QList<VlessStatic>();
        m_servers->reserve(size);
        m_serverCount = 0;
    }

    bool takeServer(const Json &parsed)
    {
        // After the first failure the key is lost anyway; the rest are only read past.
        if (m_servers) {
            Result<VlessStatic> server = VpnKey::serverFromJson(parsed, m_serverCount);
            if (server) {
                m_shared.share(*server);
                m_servers->append(std::move(*server));
            } else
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

    std::vector<qsizetype> m_memberArraySizes;
    qsizetype m_roomForServers;
    SharedTexts m_shared;
    std::size_t m_nextMemberArray = 0;
    bool m_keyIsObject = false;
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
    Shape shape = scanShape(begin, end);
    if (shape.tooDeep)
        return notAList();
    Reader reader(std::move(shape.memberArraySizes), utf8.size());
    const Json rest = Json::parse(
        begin, end, [&reader](int depth, Event event, Json &parsed) { return reader.event(depth, event, parsed); },
        /*allow_exceptions=*/false);
    if (rest.is_discarded() || !reader.isList)
        return notAList();
    return std::move(reader.out);
}
