#include "data/datasources/local/storage_datasource.h"

#include "core/utils/win_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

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

QCoro::Task<> StorageDataSource::setJson(QString key, Json object)
{
    co_await setString(key, json::dump(object));
}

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

Json &StorageDataSourceImpl::preferences()
{
    if (m_store)
        return *m_store;
    removeStaleTemporaryFiles();
    QFile file(filePath());
    if (!file.exists()) {
        m_store = Json::object();
        return *m_store;
    }
    std::optional<Json> parsed;
    if (file.open(QIODevice::ReadOnly)) {
        // Parsed straight from the mapped file: the store holds its values once, not the file's bytes too.
        const qint64 size = file.size();
        const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
        if (mapped) {
            const char *begin = reinterpret_cast<const char *>(mapped);
            const char *end = begin + size;
            if (!json::nestsDeeperThan(begin, end, json::maxDepth)) {
                Json j = Json::parse(begin, end, nullptr, /*allow_exceptions=*/false);
                if (!j.is_discarded())
                    parsed = std::move(j);
            }
            file.unmap(const_cast<uchar *>(mapped));
        } else {
            parsed = json::parse(file.readAll());
        }
    }
    file.close();
    if (parsed && parsed->is_object()) {
        m_store = std::move(*parsed);
    } else {
        moveCorruptStoreAside();
        m_store = Json::object();
    }
    return *m_store;
}

// A write killed between creating its temporary file and renaming it leaves that file behind where
// the system has no anonymous temporary files. Ours are named like QSaveFile's: "<store>.XXXXXX". The
// store is read once per run, before any write of this run, so every such file is stale.
void StorageDataSourceImpl::removeStaleTemporaryFiles()
{
    const QFileInfo store(filePath());
    static const QRegularExpression temporary(QStringLiteral("^") + QRegularExpression::escape(QLatin1String(fileName))
                                              + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    QDir dir = store.absoluteDir();
    const QStringList candidates =
        dir.entryList(QStringList{QString(QLatin1String(fileName) + QStringLiteral(".??????"))}, QDir::Files | QDir::Hidden);
    for (const QString &name : candidates)
        if (temporary.match(name).hasMatch())
            dir.remove(name);
}

void StorageDataSourceImpl::moveCorruptStoreAside()
{
    // Kept for inspection rather than destroyed; errors here only mean the old file stays.
    const QString path = filePath();
    const QString aside =
        path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QFile::rename(path, aside))
        QFile::remove(path);
}

void StorageDataSourceImpl::persist()
{
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        throw StorageError("cannot open the store for writing: " + file.errorString().toStdString());
    file.write(json::dumpBytes(*m_store));
    if (!file.commit())
        throw StorageError("cannot write the store: " + file.errorString().toStdString());
}

void StorageDataSourceImpl::setValue(const QString &key, Json value)
{
    Json &store = preferences();
    const std::string k = key.toStdString();
    const auto it = store.find(k);
    const bool existed = it != store.end();
    Json previous = existed ? *it : Json();
    store[k] = std::move(value);
    try {
        persist();
    } catch (...) {
        // Memory and file stay in agreement when the write fails.
        if (existed)
            store[k] = std::move(previous);
        else
            store.erase(k);
        throw;
    }
}

QCoro::Task<std::optional<QString>> StorageDataSourceImpl::getString(QString key)
{
    const Json &store = preferences();
    const auto it = store.find(key.toStdString());
    if (it == store.end() || !it->is_string())
        co_return std::nullopt;
    co_return it->get<QString>();
}

QCoro::Task<> StorageDataSourceImpl::setString(QString key, QString value)
{
    setValue(key, Json(value));
    co_return;
}

QCoro::Task<std::optional<bool>> StorageDataSourceImpl::getBool(QString key)
{
    const Json &store = preferences();
    const auto it = store.find(key.toStdString());
    if (it == store.end() || !it->is_boolean())
        co_return std::nullopt;
    co_return it->get<bool>();
}

QCoro::Task<> StorageDataSourceImpl::setBool(QString key, bool value)
{
    setValue(key, Json(value));
    co_return;
}

QCoro::Task<std::optional<QStringList>> StorageDataSourceImpl::getStringList(QString key)
{
    const Json &store = preferences();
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
    setValue(key, Json(value));
    co_return;
}

QCoro::Task<> StorageDataSourceImpl::remove(QString key)
{
    Json &store = preferences();
    const std::string k = key.toStdString();
    const auto it = store.find(k);
    if (it == store.end())
        co_return;
    Json previous = std::move(*it);
    store.erase(k);
    try {
        persist();
    } catch (...) {
        store[k] = std::move(previous);
        throw;
    }
}
