#include "data/datasources/local/storage_datasource.h"

#include "core/utils/logger.h"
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
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void StorageDataSource::setProblemHandler(ProblemHandler handler)
{
    m_problemHandler = std::move(handler);
    if (!m_problemHandler)
        return;
    const std::vector<StoreProblem> pending = std::exchange(m_pendingProblems, {});
    for (const StoreProblem &problem : pending)
        m_problemHandler(problem);
}

void StorageDataSource::reportProblem(StoreProblem problem)
{
    if (m_problemHandler)
        m_problemHandler(problem);
    else
        m_pendingProblems.push_back(std::move(problem));
}

void StorageDataSource::keepUnreadable(QString, QString) {}

void StorageDataSource::keepUnreadableQuietly(const QString &key, const QString &why)
{
    try {
        keepUnreadable(key, why);
    } catch (const StorageError &) {
        // Logged by the store; the value stays in place and no write will replace it without a copy.
    }
}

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
    if (!value || !value->is_object()) {
        keepUnreadableQuietly(key, value ? QStringLiteral("a JSON ") + QString::fromLatin1(value->type_name())
                                               + QStringLiteral(" where an object is expected")
                                         : QStringLiteral("not JSON"));
        co_return std::nullopt;
    }
    co_return value;
}

QCoro::Task<> StorageDataSource::setJson(QString key, Json object) { co_await setString(key, json::dump(object)); }

QCoro::Task<std::optional<std::vector<Json>>> StorageDataSource::getJsonList(QString key)
{
    const std::optional<QString> text = co_await getString(key);
    if (!text || text->isEmpty())
        co_return std::nullopt;
    auto value = json::parse(*text);
    if (!value || !value->is_array()) {
        keepUnreadableQuietly(key, value ? QStringLiteral("a JSON ") + QString::fromLatin1(value->type_name())
                                               + QStringLiteral(" where a list is expected")
                                         : QStringLiteral("not JSON"));
        co_return std::nullopt;
    }
    std::vector<Json> list;
    list.reserve(value->size());
    for (auto &element : *value) {
        if (!element.is_object()) {
            keepUnreadableQuietly(key, QStringLiteral("a list element is a ") + QString::fromLatin1(element.type_name())
                                           + QStringLiteral(", not an object"));
            co_return std::nullopt;
        }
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

namespace {

const QString kTag = QStringLiteral("Storage");

QString wrongKind(const Json &value, const char *expected)
{
    return QStringLiteral("a JSON ") + QString::fromLatin1(value.type_name()) + QStringLiteral(" where ")
           + QLatin1String(expected) + QStringLiteral(" is expected");
}

} // namespace

StorageDataSourceImpl::StorageDataSourceImpl(QString directory)
    : m_directory(std::move(directory))
{
}

QString StorageDataSourceImpl::filePath() const
{
    const QString dir = m_directory.isEmpty() ? WinPaths::applicationSupportDir() : m_directory;
    return dir + QLatin1Char('/') + QLatin1String(fileName);
}

// What reading the store file gave.
struct StorageDataSourceImpl::StoreRead {
    enum class Outcome { absent, read, cannotOpen, damaged };
    Outcome outcome = Outcome::absent;
    QString why;
    std::optional<StoreText> text;
};

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

StorageDataSourceImpl::StoreRead StorageDataSourceImpl::readStoreFile(const QString &path)
{
    using Outcome = StoreRead::Outcome;
    StoreRead read;
    QFile file;
#ifdef Q_OS_UNIX
    // Without blocking: opening a FIFO for reading would wait for a writer for ever, and this thread
    // with it (the application waits for its pool threads when it ends).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        read.outcome = error == ENOENT ? Outcome::absent : Outcome::cannotOpen;
        read.why = systemError(error);
        return read;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        read.outcome = Outcome::cannotOpen;
        read.why = QStringLiteral("not a regular file");
        return read;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        read.outcome = Outcome::cannotOpen;
        read.why = file.errorString();
        return read;
    }
#else
    file.setFileName(path);
    if (!QFileInfo(path).isFile()) {
        read.outcome = QFileInfo::exists(path) ? Outcome::cannotOpen : Outcome::absent;
        read.why = QStringLiteral("not a regular file");
        return read;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        read.outcome = file.exists() ? Outcome::cannotOpen : Outcome::absent;
        read.why = file.errorString();
        return read;
    }
#endif
    const qint64 size = file.size();
    if (size > maxFileSize) {
        read.outcome = Outcome::damaged;
        read.why = QStringLiteral("larger than ") + QString::number(maxFileSize) + QStringLiteral(" bytes");
        return read;
    }
    // Parsed straight from the mapped file: the store holds its values once, not the file's bytes too.
    if (const uchar *mapped = size > 0 ? file.map(0, size) : nullptr) {
        const char *begin = reinterpret_cast<const char *>(mapped);
        read.text = StoreText::parse(begin, begin + size);
        file.unmap(const_cast<uchar *>(mapped));
    } else {
        const QByteArray bytes = file.read(maxFileSize + 1);
        if (bytes.size() > maxFileSize) {
            read.outcome = Outcome::damaged;
            read.why = QStringLiteral("larger than ") + QString::number(maxFileSize) + QStringLiteral(" bytes");
            return read;
        }
        read.text = StoreText::parse(bytes.constBegin(), bytes.constEnd());
    }
    read.outcome = read.text ? Outcome::read : Outcome::damaged;
    if (!read.text)
        read.why = QStringLiteral("not a JSON object");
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
        using Outcome = StoreRead::Outcome;
        QString why = read->why;
        Outcome outcome = read->outcome;
        if (outcome == Outcome::read) {
            m_store = std::move(read->text->document);
            m_texts = std::move(read->text->texts);
        } else {
            m_store = Json::object();
        }
        if (outcome == Outcome::damaged) {
            if (const std::optional<QString> aside = moveCorruptStoreAside()) {
                AppLogger::error(
                    QStringLiteral("Хранилище повреждено, начато пустое; прежний файл сохранён: ") + *aside, kTag, why);
                reportProblem({StoreProblem::Kind::damaged, *aside, why});
            } else {
                outcome = Outcome::cannotOpen;
                why += QStringLiteral("; it could be neither moved aside nor copied");
            }
        }
        if (outcome == Outcome::cannotOpen) {
            m_unopened = why;
            AppLogger::error(QStringLiteral("Не удалось открыть хранилище, оно оставлено как есть и не будет "
                                            "перезаписано до перезапуска: ")
                                 + filePath(),
                             kTag, why);
            reportProblem({StoreProblem::Kind::cannotOpen, filePath(), why});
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

QString StorageDataSourceImpl::timeSuffix() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

std::optional<QString> StorageDataSourceImpl::moveCorruptStoreAside()
{
    // Kept for inspection rather than destroyed. A file that can be neither moved nor copied stays
    // where it is, and the run does not write over it.
    const QString path = filePath();
    const QString aside = path + QStringLiteral(".corrupt-") + timeSuffix();
    if (QFile::rename(path, aside))
        return aside;
    if (QFile::copy(path, aside) && QFile::remove(path))
        return aside;
    QFile::remove(aside);
    return std::nullopt;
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
    if (m_unopened)
        throw StorageError("the store could not be read (" + m_unopened->toStdString()
                           + "); it is not written over in this run");
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        throw StorageError("cannot open the store for writing: " + file.errorString().toStdString());
    file.write(storeText());
    // The store holds the user's keys and the protected account token: for its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.commit())
        throw StorageError("cannot write the store: " + file.errorString().toStdString());
}

QCoro::Task<> StorageDataSourceImpl::setValue(QString key, Json value)
{
    Json &store = *co_await preferences();
    const std::string k = key.toStdString();
    ensureKept(k);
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
    if (it == store.end())
        co_return std::nullopt;
    if (!it->is_string()) {
        keepUnreadableQuietly(key, wrongKind(*it, "a text"));
        co_return std::nullopt;
    }
    co_return it->get<QString>();
}

QCoro::Task<std::optional<QByteArray>> StorageDataSourceImpl::getUtf8(QString key)
{
    Json &store = *co_await preferences();
    const std::string k = key.toStdString();
    if (const auto text = m_texts.find(k); text != m_texts.end())
        co_return QByteArray(text->second); // a copy that shares; the store keeps its own
    const auto it = store.find(k);
    if (it == store.end())
        co_return std::nullopt;
    if (!it->is_string()) {
        keepUnreadableQuietly(key, wrongKind(*it, "a text"));
        co_return std::nullopt;
    }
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
    if (it == store.end())
        co_return std::nullopt;
    if (!it->is_boolean()) {
        keepUnreadableQuietly(key, wrongKind(*it, "a boolean"));
        co_return std::nullopt;
    }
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
    if (it == store.end())
        co_return std::nullopt;
    const bool texts =
        it->is_array() && std::all_of(it->begin(), it->end(), [](const Json &item) { return item.is_string(); });
    if (!texts) {
        keepUnreadableQuietly(key, wrongKind(*it, "a list of texts"));
        co_return std::nullopt;
    }
    QStringList list;
    list.reserve(qsizetype(it->size()));
    for (const auto &item : *it)
        list.push_back(item.get<QString>());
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
    ensureKept(k);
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

// ---- values that could not be read --------------------------------------------------------------

void StorageDataSourceImpl::keepUnreadable(QString key, QString why)
{
    if (!m_store)
        return; // nothing has been read yet
    const std::string k = key.toStdString();
    if (std::any_of(m_kept.begin(), m_kept.end(), [&k](const auto &kept) { return kept.first == k; }))
        return; // kept once this run; later reads find the same value
    m_unkept[k] = std::move(why);
    ensureKept(k);
}

void StorageDataSourceImpl::ensureKept(const std::string &key)
{
    const auto pending = m_unkept.find(key);
    if (pending == m_unkept.end())
        return;
    // The value as the store holds it.
    QByteArray value;
    if (const auto text = m_texts.find(key); text != m_texts.end()) {
        appendJsonString(value, text->second);
    } else if (const auto it = m_store->find(key); it != m_store->end()) {
        value = json::dumpBytes(*it);
    } else {
        m_unkept.erase(pending);
        return;
    }
    const bool first = m_keptPath.isEmpty();
    const QString path = first ? filePath() + QStringLiteral(".kept-") + timeSuffix() : m_keptPath;
    auto kept = m_kept;
    kept.emplace_back(key, std::move(value));
    QByteArray out;
    out += '{';
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i)
            out += ',';
        out += json::dumpBytes(Json(kept[i].first));
        out += ':';
        out += kept[i].second;
    }
    out += '}';
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        AppLogger::error(QStringLiteral("Не удалось сохранить копию непрочитанного значения хранилища: ") + path, kTag,
                         QString::fromStdString(key) + QStringLiteral(": ") + file.errorString());
        throw StorageError("cannot keep a copy of the unreadable value of \"" + key
                           + "\": " + file.errorString().toStdString());
    }
    const QString why = pending->second;
    m_unkept.erase(pending);
    m_kept = std::move(kept);
    m_keptPath = path;
    AppLogger::error(QStringLiteral("Значение из хранилища не удалось прочитать, оно сохранено в копию: ") + path, kTag,
                     QString::fromStdString(key) + QStringLiteral(": ") + why);
    if (first)
        reportProblem({StoreProblem::Kind::unreadableValue, path, why});
}
