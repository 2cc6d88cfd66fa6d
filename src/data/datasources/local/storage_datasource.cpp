#include "data/datasources/local/storage_datasource.h"

#include "core/utils/win_paths.h"
#include "data/datasources/local/store_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <memory>

QCoro::Task<std::optional<QByteArray>> StorageDataSource::getUtf8(QString key)
{
    const std::optional<QString> text = co_await getString(std::move(key));
    if (!text)
        co_return std::nullopt;
    co_return text->toUtf8();
}

// ---- JSON helpers -------------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> StorageDataSource::getJson(QString key)
{
    const std::optional<QString> text = co_await getString(key);
    if (!text || text->isEmpty())
        co_return std::nullopt;
    auto value = json::parse(*text);
    if (!value || !value->is_object())
        co_return std::nullopt;
    co_return value;
}

QCoro::Task<> StorageDataSource::setJson(QString key, Json object) { co_await setString(key, json::dump(object)); }

QCoro::Task<std::optional<std::vector<Json>>> StorageDataSource::getJsonList(QString key)
{
    const std::optional<QString> text = co_await getString(key);
    if (!text || text->isEmpty())
        co_return std::nullopt;
    auto value = json::parse(*text);
    if (!value || !value->is_array())
        co_return std::nullopt;
    std::vector<Json> list;
    list.reserve(value->size());
    for (auto &element : *value) {
        if (!element.is_object())
            co_return std::nullopt;
        list.push_back(std::move(element));
    }
    co_return list;
}

QCoro::Task<> StorageDataSource::setJsonList(QString key, std::vector<Json> list)
{
    Json array = Json::array();
    for (auto &element : list)
        array.push_back(std::move(element));
    co_await setString(key, json::dump(array));
}

// ---- file-backed store --------------------------------------------------------------------------

StorageDataSourceImpl::StorageDataSourceImpl(QString directory)
    : m_directory(std::move(directory))
{
}

QString StorageDataSourceImpl::filePath() const
{
    const QString dir = m_directory.isEmpty() ? WinPaths::applicationSupportDir() : m_directory;
    return dir + QLatin1Char('/') + QLatin1String(fileName);
}

// What reading the store file gave: nothing there, its members, or something that is not a store.
struct StorageDataSourceImpl::StoreRead {
    bool exists = false;
    std::optional<StoreText> text;
};

StorageDataSourceImpl::StoreRead StorageDataSourceImpl::readStoreFile(const QString &path)
{
    StoreRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.exists = file.exists();
        return read;
    }
    read.exists = true;
    // Parsed straight from the mapped file: the store holds its values once, not the file's bytes too.
    const qint64 size = file.size();
    if (const uchar *mapped = size > 0 ? file.map(0, size) : nullptr) {
        const char *begin = reinterpret_cast<const char *>(mapped);
        read.text = StoreText::parse(begin, begin + size);
        file.unmap(const_cast<uchar *>(mapped));
    } else {
        const QByteArray bytes = file.readAll();
        read.text = StoreText::parse(bytes.constBegin(), bytes.constEnd());
    }
    return read;
}

StorageDataSourceImpl::~StorageDataSourceImpl() = default;

QCoro::Task<Json *> StorageDataSourceImpl::preferences()
{
    if (m_store)
        co_return &*m_store;
    if (!m_reading) {
        removeStaleTemporaryFiles();
        if (!QFileInfo::exists(filePath())) {
            m_store = Json::object();
            co_return &*m_store;
        }
        // A large store takes a while to parse: not on the event loop, which may be showing the window.
        m_reading = std::make_unique<QFutureWatcher<std::shared_ptr<StoreRead>>>();
        m_reading->setFuture(
            QtConcurrent::run([path = filePath()] { return std::make_shared<StoreRead>(readStoreFile(path)); }));
    }
    // Every caller that comes while the file is read waits for the same read. The watcher is the
    // store's own, so a store destroyed mid-read never resumes its callers into freed objects. (The
    // future, not the watcher: a watcher counts as finished until it has seen its future start.)
    if (!m_reading->future().isFinished())
        co_await qCoro(m_reading.get(), &QFutureWatcherBase::finished);
    if (!m_store) {
        const std::shared_ptr<StoreRead> read = m_reading->result();
        if (read->text) {
            m_store = std::move(read->text->document);
            m_texts = std::move(read->text->texts);
        } else {
            if (read->exists)
                moveCorruptStoreAside();
            m_store = Json::object();
        }
        // The watcher stays (the other waiting callers resume later in this same signal); it holds
        // nothing once the document has moved out.
    }
    co_return &*m_store;
}

// A write killed between creating its temporary file and renaming it leaves that file behind where
// the system has no anonymous temporary files. Ours are named like QSaveFile's: "<store>.XXXXXX". The
// store is read once per run, before any write of this run, so every such file is stale.
void StorageDataSourceImpl::removeStaleTemporaryFiles()
{
    // Matched by hand rather than by a name filter or a regular expression: this runs before the
    // first frame, and either would start the regular-expression engine for one folder listing.
    const QString prefix = QLatin1String(fileName) + QLatin1Char('.');
    const auto isStale = [&prefix](const QString &name) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            return false;
        return std::all_of(name.cbegin() + prefix.size(), name.cend(),
                           [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
    };
    QDir dir = QFileInfo(filePath()).absoluteDir();
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        if (isStale(name))
            dir.remove(name);
}

void StorageDataSourceImpl::moveCorruptStoreAside()
{
    // Kept for inspection rather than destroyed; errors here only mean the old file stays.
    const QString path = filePath();
    const QString aside = path + QStringLiteral(".corrupt-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QFile::rename(path, aside))
        QFile::remove(path);
}

namespace {

// `text` (UTF-8 that came out of a JSON string) as dump() writes a string: only '"', '\\' and the
// control characters escaped (\b \t \n \f \r, the rest as \u00xx in lower-case hex).
void appendJsonString(QByteArray &out, const QByteArray &text)
{
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char *run = text.constBegin();
    const auto flush = [&](const char *upTo) { out.append(run, upTo - run); };
    for (const char *p = text.constBegin(); p != text.constEnd(); ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        flush(p);
        run = p + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    flush(text.constEnd());
    out += '"';
}

} // namespace

// The store as dump() writes it, with each handed-out text in its place.
QByteArray StorageDataSourceImpl::storeText() const
{
    if (m_texts.empty())
        return json::dumpBytes(*m_store);
    QByteArray out;
    out += '{';
    bool first = true;
    for (const auto &[key, value] : m_store->items()) {
        if (!first)
            out += ',';
        first = false;
        out += json::dumpBytes(Json(key));
        out += ':';
        const auto text = m_texts.find(key);
        if (text != m_texts.end())
            appendJsonString(out, text->second);
        else
            out += json::dumpBytes(value);
    }
    out += '}';
    return out;
}

void StorageDataSourceImpl::persist()
{
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        throw StorageError("cannot open the store for writing: " + file.errorString().toStdString());
    file.write(storeText());
    if (!file.commit())
        throw StorageError("cannot write the store: " + file.errorString().toStdString());
}

QCoro::Task<> StorageDataSourceImpl::setValue(QString key, Json value)
{
    Json &store = *co_await preferences();
    const std::string k = key.toStdString();
    const auto it = store.find(k);
    const bool existed = it != store.end();
    Json previous = existed ? *it : Json();
    std::optional<QByteArray> previousText = takeText(k);
    store[k] = std::move(value);
    try {
        persist();
    } catch (...) {
        // Memory and file stay in agreement when the write fails.
        if (existed)
            store[k] = std::move(previous);
        else
            store.erase(k);
        if (previousText)
            m_texts.emplace(k, std::move(*previousText));
        throw;
    }
}

std::optional<QByteArray> StorageDataSourceImpl::takeText(const std::string &key)
{
    const auto text = m_texts.find(key);
    if (text == m_texts.end())
        return std::nullopt;
    QByteArray bytes = std::move(text->second);
    m_texts.erase(text);
    return bytes;
}

QCoro::Task<std::optional<QString>> StorageDataSourceImpl::getString(QString key)
{
    const Json &store = *co_await preferences();
    const std::string k = key.toStdString();
    if (const auto text = m_texts.find(k); text != m_texts.end())
        co_return QString::fromUtf8(text->second);
    const auto it = store.find(k);
    if (it == store.end() || !it->is_string())
        co_return std::nullopt;
    co_return it->get<QString>();
}

QCoro::Task<std::optional<QByteArray>> StorageDataSourceImpl::getUtf8(QString key)
{
    Json &store = *co_await preferences();
    const std::string k = key.toStdString();
    if (const auto text = m_texts.find(k); text != m_texts.end())
        co_return QByteArray(text->second); // a copy that shares; the store keeps its own
    const auto it = store.find(k);
    if (it == store.end() || !it->is_string())
        co_return std::nullopt;
    // The text moves out of the document: from now on the store and its readers share one copy.
    const std::string &text = it->get_ref<const std::string &>();
    QByteArray bytes(text.data(), qsizetype(text.size()));
    *it = nullptr;
    m_texts.emplace(k, bytes);
    co_return bytes;
}

QCoro::Task<> StorageDataSourceImpl::setString(QString key, QString value)
{
    auto write = setValue(std::move(key), Json(std::move(value)));
    co_await std::move(write);
}

QCoro::Task<std::optional<bool>> StorageDataSourceImpl::getBool(QString key)
{
    const Json &store = *co_await preferences();
    const auto it = store.find(key.toStdString());
    if (it == store.end() || !it->is_boolean())
        co_return std::nullopt;
    co_return it->get<bool>();
}

QCoro::Task<> StorageDataSourceImpl::setBool(QString key, bool value)
{
    auto write = setValue(std::move(key), Json(std::move(value)));
    co_await std::move(write);
}

QCoro::Task<std::optional<QStringList>> StorageDataSourceImpl::getStringList(QString key)
{
    const Json &store = *co_await preferences();
    const auto it = store.find(key.toStdString());
    if (it == store.end() || !it->is_array())
        co_return std::nullopt;
    QStringList list;
    for (const auto &item : *it) {
        if (!item.is_string())
            co_return std::nullopt;
        list.push_back(item.get<QString>());
    }
    co_return list;
}

QCoro::Task<> StorageDataSourceImpl::setStringList(QString key, QStringList value)
{
    auto write = setValue(std::move(key), Json(std::move(value)));
    co_await std::move(write);
}

QCoro::Task<> StorageDataSourceImpl::remove(QString key)
{
    Json &store = *co_await preferences();
    const std::string k = key.toStdString();
    const auto it = store.find(k);
    if (it == store.end())
        co_return;
    Json previous = std::move(*it);
    store.erase(k);
    std::optional<QByteArray> previousText = takeText(k);
    try {
        persist();
    } catch (...) {
        store[k] = std::move(previous);
        if (previousText)
            m_texts.emplace(k, std::move(*previousText));
        throw;
    }
}
