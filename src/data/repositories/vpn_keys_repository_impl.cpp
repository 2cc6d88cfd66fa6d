/*
 * Turns pasted links and subscription addresses into VpnKey records and keeps them as one list
 * under one storage entry. Input is first reduced to a link, then the link itself or the body
 * downloaded from it is parsed into servers. Changes read the whole list, edit a copy and write it
 * back whole. Reads through getKeys() first wait for the migration of legacy entries, which runs
 * once and therefore has to reach the store by a separate path.
 */
#include "data/repositories/vpn_keys_repository_impl.h"

#include "core/config/program_settings.h"
#include "core/utils/kelvo_key.h"
#include "core/utils/logger.h"
#include "core/utils/vless_parser.h"
#include "data/datasources/local/storage_datasource.h"
#include "data/datasources/remote/api_client.h"
#include "data/repositories/stored_key_list.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace {

const QString kRepoTag = QStringLiteral("KeysRepo");
const QString kKeysTag = QStringLiteral("Keys");

// Separates the two kinds of input: an address whose body must be downloaded, and text that holds
// the servers itself. The comparison is case-sensitive.
bool isHttpLink(const QString &link)
{
    return link.startsWith(QLatin1String("http://")) || link.startsWith(QLatin1String("https://"));
}

Failure badAnswer() { return Failure::keyValidation(QStringLiteral("Некорректный формат ответа")); }

// A member of a legacy entry: absent or null gives nothing, a text gives the text, anything else throws.
std::optional<QString> legacyText(const Json &entry, const char *name)
{
    const auto it = entry.find(name);
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    // migrateLegacyKeys() catches this for each entry, so a member of the wrong type costs that
    // entry and not the whole migration.
    if (!it->is_string())
        throw std::invalid_argument(std::string(name) + " is a " + it->type_name() + ", not a text");
    return it->get<QString>();
}

} // namespace

VpnKeysRepositoryImpl::VpnKeysRepositoryImpl(StorageDataSource &storage, ApiClient &api,
                                             const ProgramSettings &settings, QObject *parent)
    : VpnKeysRepositoryImpl(storage, api, settings, Timing{}, parent)
{
}

// The limit is raised to at least 1, so a zero or negative setting still lets a key keep one
// server.
VpnKeysRepositoryImpl::VpnKeysRepositoryImpl(StorageDataSource &storage, ApiClient &api,
                                             const ProgramSettings &settings, Timing timing, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_api(api)
    , m_timing(timing)
    , m_maxServersPerKey(std::max(1, settings.maxServersPerKey))
    , m_trustedHosts(settings.trustedSubscriptionHosts)
{
}

QString VpnKeysRepositoryImpl::extractKeyFromInput(const QString &input)
{
    const QString trimmed = input.trimmed();
    // Text that begins with a link is returned whole, so several vless links on separate lines all
    // reach the parser.
    if (trimmed.startsWith(QLatin1String("vless://")) || isHttpLink(trimmed))
        return trimmed;
    static const QRegularExpression link(QStringLiteral("(https?|vless)://[^\\s]+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = link.match(trimmed);
    // Text without any link is passed on trimmed, not rejected here; this is how the legacy
    // "base64" text gets to parseServers().
    return m.hasMatch() ? m.captured(0) : trimmed;
}

QString VpnKeysRepositoryImpl::titleFromUrl(const QString &link)
{
    const QUrl url(link);
    return url.isValid() && !url.host().isEmpty() ? url.host() : QStringLiteral("Subscription");
}

// ---- reading and writing the list ----

QCoro::Task<> VpnKeysRepositoryImpl::ensureMigrated()
{
    if (m_migration == Migration::done)
        co_return;
    // Callers that arrive while the migration runs wait for its signal. They go on even if it
    // failed: the exception reaches only the caller that started it.
    if (m_migration == Migration::running) {
        co_await qCoro(this, &VpnKeysRepositoryImpl::migrationFinished);
        co_return;
    }
    // Set before the first suspension, so that a second caller on the loop waits instead of
    // starting another migration.
    m_migration = Migration::running;
    // The exception is held back until the state is changed and the signal sent; if it left at
    // once, waiting callers would never be resumed.
    std::exception_ptr error;
    try {
        co_await migrateLegacyKeys();
    } catch (...) {
        error = std::current_exception();
    }
    // The state changes before the signal, so code resumed by it finds the migration done. A
    // failed migration counts as done too and is not tried again by this object.
    m_migration = Migration::done;
    Q_EMIT migrationFinished();
    if (error)
        std::rethrow_exception(error);
}

namespace {

// The stored list; with `offLoop`, a long one is decoded on a worker thread.
QCoro::Task<QList<VpnKey>> readKeys(StorageDataSource &storage, bool logFailures, bool offLoop)
{
    std::optional<QByteArray> raw =
        co_await storage.getUtf8(QString::fromLatin1(VpnKeysRepositoryImpl::keysStorageKey));
    // Nothing stored is an ordinary empty list, not a damaged one: no reason is logged and no copy
    // is made.
    if (!raw || raw->isEmpty())
        co_return QList<VpnKey>();
    StoredKeyList decoded;
    // Both conditions are needed: a short list is decoded in place even when the caller allows a
    // worker, since only a long one would hold up the loop noticeably.
    if (offLoop && raw->size() >= VpnKeysRepositoryImpl::offLoopParseSize) {
        // The bytes go with the work, so they are freed as soon as it ends.
        QFuture<StoredKeyList> future = QtConcurrent::run([bytes = std::move(*raw)]() mutable {
            StoredKeyList list = StoredKeyList::decode(bytes);
            bytes = QByteArray();
            return list;
        });
        // Only the emptied array is left here, as the bytes were moved into the worker's function.
        raw.reset();
        decoded = co_await future;
    } else {
        decoded = StoredKeyList::decode(*raw);
        raw.reset();
    }
    // The flag silences the log only; the copy of a damaged list below is made either way.
    if (logFailures) {
        for (const QString &why : std::as_const(decoded.skipped))
            AppLogger::error(QStringLiteral("Не удалось прочитать ключ из хранилища, пропускаю"), kRepoTag, why);
    }
    if (!decoded.skipped.isEmpty()) {
        // The next save writes only the keys that were read: the list as it stands is copied first.
        try {
            storage.keepUnreadable(QString::fromLatin1(VpnKeysRepositoryImpl::keysStorageKey),
                                   decoded.skipped.join(QStringLiteral("; ")));
        } catch (const StorageError &) {
            // The store refuses to write the list until its copy exists; reading goes on.
        }
    }
    co_return QList<VpnKey>(std::move(decoded.keys));
}

} // namespace

QCoro::Task<QList<VpnKey>> VpnKeysRepositoryImpl::getKeys()
{
    // The first read of the run (the one that starts the migration) is the keys holder's initial load,
    // made while the window shows its first frame: a long list is decoded on a worker meanwhile. Every
    // later read stays on the loop, so a read-modify-write never yields between its read and its write.
    const bool first = m_migration == Migration::notStarted;
    // `first` has to be taken before this call, because the call moves m_migration on from
    // notStarted.
    co_await ensureMigrated();
    co_return co_await readKeys(m_storage, true, first);
}

// Does not wait for the migration and always decodes on the calling thread.
QCoro::Task<QList<VpnKey>> VpnKeysRepositoryImpl::readStoredKeys(bool logFailures)
{
    co_return co_await readKeys(m_storage, logFailures, false);
}

// Replaces the stored list as a whole: a key missing from `keys` is gone from the store, so
// callers pass the full list they have read and changed.
QCoro::Task<> VpnKeysRepositoryImpl::saveKeys(QList<VpnKey> keys)
{
    std::vector<Json> objects;
    objects.reserve(size_t(keys.size()));
    for (const VpnKey &k : keys)
        objects.push_back(k.toJson());
    co_await m_storage.setJsonList(QString::fromLatin1(keysStorageKey), std::move(objects));
}

// Tries each legacy entry by its "access" text, then by "base64" if that fails. An entry ends up
// migrated, deferred for a later start, or dropped. The new keys are saved before the legacy value
// is removed or shortened, so if saving throws, the legacy value is still there in full.
QCoro::Task<> VpnKeysRepositoryImpl::migrateLegacyKeys()
{
    const QString legacyKey = QString::fromLatin1(legacyKeysStorageKey);
    const std::optional<QString> raw = co_await m_storage.getString(legacyKey);
    if (!raw || raw->isEmpty())
        co_return;

    QList<VpnKey> migrated;
    // Entries whose subscription could not be fetched for lack of network: dropping them would lose the
    // user's keys for good when the first start after the upgrade is offline, so they wait for a later one.
    Json deferred = Json::array();
    const std::optional<Json> decoded = json::parse(*raw);
    if (!decoded || !decoded->is_array()) {
        AppLogger::error(QStringLiteral("Не удалось разобрать легаси-ключи"), kRepoTag,
                         decoded ? QStringLiteral("the stored value is a ") + QString::fromLatin1(decoded->type_name())
                                       + QStringLiteral(", not a list")
                                 : QStringLiteral("FormatException: not JSON"));
    } else {
        for (const Json &entry : *decoded) {
            try {
                if (!entry.is_object())
                    throw std::invalid_argument(std::string("a legacy key is a ") + entry.type_name()
                                                + ", not an object");
                const QString access = legacyText(entry, "access").value_or(QString());
                const std::optional<QString> base64 = legacyText(entry, "base64");
                const QString title = legacyText(entry, "title").value_or(QString());
                Result<VpnKey> key = co_await parseKey(access, title);
                // Remembered before the second attempt overwrites `key`: if "access" fails for
                // lack of network and "base64" then turns out invalid, the entry is still
                // deferred. fetchSubscriptionBody() also reports HTTP errors other than 402 as
                // network failures, so those entries wait as well.
                bool offline = !key && key.error().kind() == Failure::Kind::network;
                if (!key && base64 && !base64->isEmpty()) {
                    key = co_await parseKey(*base64, title);
                    offline = offline || (!key && key.error().kind() == Failure::Kind::network);
                }
                // An entry that failed for another reason, such as a link without servers, goes
                // into neither list and so disappears with the legacy value.
                if (key)
                    migrated.append(*key);
                else if (offline)
                    deferred.push_back(entry);
            } catch (const std::exception &e) {
                AppLogger::error(QStringLiteral("Пропускаю легаси-ключ при миграции"), kRepoTag,
                                 QString::fromUtf8(e.what()));
            }
        }
    }

    if (!migrated.isEmpty()) {
        // Straight from the store: getKeys() would wait for this very migration.
        QList<VpnKey> combined = co_await readStoredKeys(false);
        QSet<QString> links;
        for (const VpnKey &key : combined)
            if (key.subscriptionLink)
                links.insert(*key.subscriptionLink);
        // Subscriptions already in the store are not added twice: with A stored and A and B
        // migrated, only B is appended. Keys made from plain links have no address to compare and
        // are always appended.
        for (const VpnKey &key : migrated)
            if (!key.subscriptionLink || !links.contains(*key.subscriptionLink))
                combined.append(key);
        co_await saveKeys(combined);
    }
    // With nothing deferred the legacy value goes, and the next start returns right after finding
    // none.
    if (deferred.empty()) {
        co_await m_storage.remove(legacyKey);
    } else {
        AppLogger::warning(QStringLiteral("Легаси-ключи без сети оставлены до следующего запуска: ")
                               + QString::number(deferred.size()),
                           kRepoTag);
        // Only the deferred entries are written back, in their original form, so a later start can
        // parse them in the same way.
        const QString remaining = json::dump(deferred);
        co_await m_storage.setString(legacyKey, remaining);
    }
}

// ---- adding ----

// The servers of a link or subscription body, at most maxServersPerKey of them. A long body is parsed
// on a worker (the parser keeps no shared mutable state), so the window stays responsive.
QCoro::Task<QList<VlessStatic>> VpnKeysRepositoryImpl::parseServers(QString body, QString source)
{
    QList<VlessStatic> servers;
    if (body.size() < offLoopParseSize) {
        servers = VlessParser::parseSubscription(body);
    } else {
        // The text is captured by value, so the worker has its own handle on it, independent of
        // this coroutine.
        QFuture<QList<VlessStatic>> parsed = QtConcurrent::run([body] { return VlessParser::parseSubscription(body); });
        servers = co_await parsed;
    }
    const qsizetype limit = m_maxServersPerKey;
    // The first servers in the parser's order are kept. With a limit of 100, a body of 130 servers
    // is cut to 100 and the log reports 30 dropped.
    if (servers.size() > limit) {
        const qsizetype total = servers.size();
        servers.resize(limit);
        AppLogger::warning(QStringLiteral("Слишком много серверов в ключе ") + source + QStringLiteral(": оставлено ")
                               + QString::number(limit) + QStringLiteral(" из ") + QString::number(total)
                               + QStringLiteral(", отброшено ") + QString::number(total - limit),
                           kRepoTag);
    }
    co_return servers;
}

// Compares what a key is made from, not its id or title: a subscription by its address, other
// input by the links of its servers.
QCoro::Task<bool> VpnKeysRepositoryImpl::isDuplicate(QString input)
{
    const QString link = extractKeyFromInput(input);
    const QList<VpnKey> keys = co_await getKeys();
    if (isHttpLink(link)) {
        // The address must be equal character by character, so the same host with another path or
        // query is a different subscription.
        co_return std::any_of(keys.begin(), keys.end(), [&](const VpnKey &k) { return k.subscriptionLink == link; });
    }
    const QList<VlessStatic> parsed = VlessParser::parseSubscription(link);
    // std::all_of is true for an empty range, so without this check input that holds no servers
    // would count as a duplicate of any stored key. Answering false leaves it to parseKey() to
    // reject.
    if (parsed.isEmpty())
        co_return false;
    for (const VpnKey &key : keys) {
        QSet<QString> stored;
        for (const VlessStatic &s : key.vlessStatics)
            stored.insert(s.staticLink);
        // All the servers must belong to one and the same key. With keys {1, 2} and {3} stored,
        // input {1, 2} is a duplicate, but {2, 3} is not, although both of its servers are known.
        if (std::all_of(parsed.begin(), parsed.end(),
                        [&](const VlessStatic &s) { return stored.contains(s.staticLink); }))
            co_return true;
    }
    co_return false;
}

namespace {

// The duplicate rule of isDuplicate() over a list that grows: a subscription address already in the
// list, or links whose servers all belong to one key of the list. Built once, looked up per key.
class DuplicateIndex
{
public:
    explicit DuplicateIndex(const QList<VpnKey> &keys)
    {
        for (const VpnKey &key : keys)
            add(key);
    }
    void add(const VpnKey &key)
    {
        // The number only tells the keys apart inside this index; it is not an id of the key.
        const int index = m_count++;
        if (key.subscriptionLink)
            m_subscriptions.insert(*key.subscriptionLink);
        // Several keys may hold the same server, so each link leads to a set of key numbers.
        for (const VlessStatic &s : key.vlessStatics)
            m_keysOf[s.staticLink].insert(index);
    }
    bool contains(const QString &link, const QList<VlessStatic> &parsed) const
    {
        if (isHttpLink(link))
            return m_subscriptions.contains(link);
        // Also guards first() below, which needs at least one element.
        if (parsed.isEmpty())
            return false;
        // Intersects the sets of keys that hold each server; whatever remains holds them all. If
        // the first server is in keys {0, 2} and the second in {2}, key 2 remains and the input is
        // a duplicate. If the second is only in {1}, nothing remains and the loop stops early.
        QSet<int> common = m_keysOf.value(parsed.first().staticLink);
        for (qsizetype i = 1; i < parsed.size() && !common.isEmpty(); ++i)
            common.intersect(m_keysOf.value(parsed.at(i).staticLink));
        return !common.isEmpty();
    }

private:
    int m_count = 0;
    QSet<QString> m_subscriptions;
    QHash<QString, QSet<int>> m_keysOf;
};

} // namespace

// Reads the list once and writes it at most once for the whole batch. Each input is counted in
// exactly one place: added, duplicates, invalid or overLimit. One bad input does not stop the
// rest.
QCoro::Task<AddedKeys> VpnKeysRepositoryImpl::addKeys(QList<std::pair<QString, std::optional<QString>>> inputs)
{
    AddedKeys result;
    try {
        QList<VpnKey> keys = co_await getKeys();
        DuplicateIndex index(keys);
        for (const auto &[input, title] : inputs) {
            // Checked before the input is looked at, so once the list is full even a duplicate or
            // an invalid link counts as over the limit. `keys` grows with the batch, so keys just
            // added count too.
            if (keys.size() >= maxKeys) {
                ++result.overLimit;
                continue;
            }
            const QString link = extractKeyFromInput(input);
            // An address is compared as text and needs no parsing, hence the empty list. Checking
            // before parseKey() means a subscription already in the list is not downloaded again.
            if (index.contains(link, isHttpLink(link) ? QList<VlessStatic>() : VlessParser::parseSubscription(link))) {
                ++result.duplicates;
                continue;
            }
            const Result<VpnKey> key = co_await parseKey(input, title);
            if (!key) {
                ++result.invalid;
                continue;
            }
            keys.append(*key);
            // Without this, the same link given twice in one batch would be added twice.
            index.add(*key);
            result.added.append(*key);
        }
        // A batch that added nothing leaves the store unwritten.
        if (!result.added.isEmpty())
            co_await saveKeys(keys);
        AppLogger::info(QStringLiteral("Добавлено ключей: %1, повторов: %2, недействительных: %3, сверх предела: %4")
                            .arg(result.added.size())
                            .arg(result.duplicates)
                            .arg(result.invalid)
                            .arg(result.overLimit),
                        kRepoTag);
        co_return result;
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Неожиданная ошибка при добавлении ключей"), kRepoTag,
                         QString::fromUtf8(e.what()), QString());
    }
    // Reached only after an exception. The counts gathered so far are dropped, and the caller gets
    // the failure alone.
    AddedKeys failed;
    failed.failure = Failure::unknown(QStringLiteral("Неизвестная ошибка"));
    co_return failed;
}

// Builds a new record from the input without storing it; the callers decide whether to save. A
// subscription is downloaded first, any other text is parsed directly.
QCoro::Task<Result<VpnKey>> VpnKeysRepositoryImpl::parseKey(QString input, std::optional<QString> title)
{
    // An empty title counts as none, so the name then comes from the link.
    const bool titleSupplied = title && !title->isEmpty();
    const QString link = extractKeyFromInput(input);
    const QDateTime now = QDateTime::currentDateTime();
    VpnKey key;
    // Each call gives a new id, so parsing one link twice makes two distinct keys; duplicates have
    // to be found by link.
    key.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    key.overrideSni = QString();
    key.addedAt = now;
    key.updatedAt = now;

    if (!isHttpLink(link)) {
        // Named arguments: GCC 12 mishandles non-trivial temporaries inside a co_await expression.
        const QString source = QStringLiteral("VPN");
        const QList<VlessStatic> servers = co_await parseServers(link, source);
        if (servers.isEmpty())
            co_return std::unexpected(Failure::keyValidation(QStringLiteral("Недействительный ключ")));
        // The title is the supplied one, else that of the first server, else "VPN".
        key.title =
            titleSupplied ? *title : (servers.first().title.isEmpty() ? QStringLiteral("VPN") : servers.first().title);
        key.vlessStatics = servers;
        co_return key;
    }

    const Result<QString> body = co_await fetchSubscriptionBody(link);
    // The failure is passed on unchanged, because migrateLegacyKeys() defers an entry only when
    // its kind is network.
    if (!body)
        co_return std::unexpected(body.error());
    QList<VlessStatic> servers;
    if (!body->isEmpty()) {
        const QString source = titleFromUrl(link);
        servers = co_await parseServers(*body, source);
    }
    // A download that succeeds but holds no servers, such as an ordinary web page, is refused here
    // instead of becoming an empty key.
    if (servers.isEmpty())
        co_return std::unexpected(badAnswer());
    key.title = titleSupplied ? *title : titleFromUrl(link);
    // The extracted link is stored, not the raw input, since isDuplicate() and DuplicateIndex
    // compare against extracted links.
    key.subscriptionLink = link;
    key.vlessStatics = servers;
    co_return key;
}

// Adds one key and reports problems as a Failure, exceptions included. The duplicate check comes
// first, so a subscription that is already stored causes no download.
QCoro::Task<Result<VpnKey>> VpnKeysRepositoryImpl::addKey(QString input, std::optional<QString> title)
{
    try {
        if (co_await isDuplicate(input))
            co_return std::unexpected(Failure::duplicateKey(QStringLiteral("Ключ уже добавлен")));
        Result<VpnKey> key = co_await parseKey(input, title);
        if (!key)
            co_return key;
        // The list is read only now, after parseKey(), which may have been suspended for a
        // download; changes saved in the meantime are therefore kept.
        QList<VpnKey> keys = co_await getKeys();
        keys.append(*key);
        co_await saveKeys(keys);
        co_return key;
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Неожиданная ошибка при добавлении ключа"), kRepoTag,
                         QString::fromUtf8(e.what()), QString());
    }
    co_return std::unexpected(Failure::unknown(QStringLiteral("Неизвестная ошибка")));
}

// ---- subscriptions ----

QCoro::Task<Result<QString>> VpnKeysRepositoryImpl::fetchSubscriptionBody(QString url)
{
    const QUrl address(url);
    const QString host = address.host().toLower();
    // Only an address on one of the service's hosts gets mirrors; any other address is requested
    // from its own host alone.
    const bool trusted = !host.isEmpty() && isTrustedSubscriptionHost(host, m_trustedHosts);
    QList<QUrl> candidates{address};
    if (trusted) {
        for (const QString &name : m_trustedHosts) {
            // The address itself is already the first candidate, so its host is left out here.
            if (name.toLower() == host)
                continue;
            QUrl mirror(address);
            mirror.setHost(name);
            candidates.append(mirror);
        }
    }
    AppLogger::debug(QStringLiteral("Subscription fetch: ") + QString::number(candidates.size())
                         + QStringLiteral(" candidate URL(s) (host=") + host + QStringLiteral(", trusted=")
                         + (trusted ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"),
                     kKeysTag);

    std::optional<Failure> last;
    // Candidates are tried in order, and the first body that is not empty wins. Other failures are
    // remembered in `last` and the next candidate is tried, so the caller sees the failure of the
    // last one.
    for (const QUrl &candidate : candidates) {
        // The application secret goes only to the service's own hosts, and only encrypted.
        const bool withSecret =
            candidate.scheme() == QLatin1String("https") && isTrustedSubscriptionHost(candidate.host(), m_trustedHosts);
        bool expired = false;
        std::optional<QString> body;
        try {
            const HttpResponse response = co_await m_api.getUrl(candidate, withSecret, m_timing.candidateLimit);
            body = response.text();
        } catch (const HttpException &e) {
            // An exception without a status does not equal 402 and is treated as a network
            // failure.
            if (e.statusCode() == 402) {
                expired = true;
            } else {
                AppLogger::debug(QStringLiteral("Subscription fetch failed: ") + candidate.toString()
                                     + QStringLiteral(" — ") + toString(e.kind()) + QStringLiteral(" status=")
                                     + (e.statusCode() ? QString::number(*e.statusCode()) : QStringLiteral("null")),
                                 kKeysTag);
                last = Failure::network(QStringLiteral("Не удалось получить ключ"));
            }
        } catch (const std::exception &e) {
            AppLogger::debug(QStringLiteral("Subscription fetch failed: ") + candidate.toString()
                                 + QStringLiteral(" — ") + QString::fromUtf8(e.what()),
                             kKeysTag);
            last = Failure::network(QStringLiteral("Не удалось получить ключ"));
        }
        // An expired subscription is a definite answer, so the remaining mirrors are not asked.
        if (expired)
            co_return std::unexpected(Failure::subscriptionExpired(QStringLiteral("Подписка не активна")));
        if (body && !body->isEmpty())
            co_return *body;
        // An answer without content is recorded as a wrong format, not as a network failure, and
        // the next candidate still gets its turn.
        if (body) {
            AppLogger::debug(QStringLiteral("Subscription fetch: empty body from ") + candidate.toString(), kKeysTag);
            last = badAnswer();
        }
    }
    co_return std::unexpected(last.value_or(Failure::network(QStringLiteral("Не удалось получить ключ"))));
}

// Returns a changed copy of the key and leaves the store alone; saving is up to refreshKey().
QCoro::Task<Result<VpnKey>> VpnKeysRepositoryImpl::refreshSubscription(VpnKey key)
{
    const Result<QString> body = co_await fetchSubscriptionBody(key.subscriptionLink.value_or(QString()));
    if (!body)
        co_return std::unexpected(body.error());
    QList<VlessStatic> servers;
    if (!body->isEmpty()) {
        const QString source = titleFromUrl(key.subscriptionLink.value_or(QString()));
        servers = co_await parseServers(*body, source);
    }
    // Refusing an answer without servers keeps a bad download from replacing the servers the key
    // already has.
    if (servers.isEmpty())
        co_return std::unexpected(badAnswer());
    std::optional<VlessStatic> current;
    if (key.currentVlessStatic) {
        for (const VlessStatic &s : servers) {
            // The selected server is found again by its link and taken from the new list, so its
            // other details are up to date. If the subscription no longer has it, `current` stays
            // empty.
            if (s.staticLink == key.currentVlessStatic->staticLink) {
                current = s;
                break;
            }
        }
    }
    VpnKey::Changes changes;
    changes.vlessStatics = servers;
    changes.currentVlessStatic = current;
    changes.updatedAt = std::optional<QDateTime>(QDateTime::currentDateTime());
    co_return key.copyWith(changes);
}

QCoro::Task<Result<VpnKey>> VpnKeysRepositoryImpl::refreshKey(VpnKey key)
{
    // A key made from plain links has nothing to download, so it comes back unchanged as a success
    // and nothing is written.
    if (!key.isSubscription())
        co_return key;
    Result<VpnKey> refreshed = co_await refreshSubscription(key);
    if (!refreshed)
        co_return refreshed;
    // updateKey() looks the key up by id in a freshly read list. A key deleted during the download
    // is thus not brought back, though the caller still receives the refreshed record.
    co_await updateKey(*refreshed);
    co_return refreshed;
}

// ---- changing the list ----

QCoro::Task<> VpnKeysRepositoryImpl::updateKey(VpnKey key)
{
    // Replaces the first key with the same id and keeps its place in the list. If there is none,
    // nothing is added or written.
    QList<VpnKey> keys = co_await getKeys();
    for (VpnKey &k : keys) {
        if (k.id == key.id) {
            k = key;
            co_await saveKeys(keys);
            co_return;
        }
    }
}

QCoro::Task<> VpnKeysRepositoryImpl::deleteKey(QString id)
{
    QList<VpnKey> keys = co_await getKeys();
    // An unknown id removes nothing, and the list is then written back as it was read.
    keys.removeIf([&](const VpnKey &k) { return k.id == id; });
    co_await saveKeys(keys);
}
