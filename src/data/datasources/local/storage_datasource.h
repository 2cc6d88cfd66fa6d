#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// Raised when the store file cannot be written; callers decide what a lost write means.
class StorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The only door to the per-user key-value store. Each key always holds values of one kind;
// reading a key as another kind gives none.
class StorageDataSource
{
public:
    virtual ~StorageDataSource() = default;

    virtual QCoro::Task<std::optional<QString>> getString(QString key) = 0;
    virtual QCoro::Task<> setString(QString key, QString value) = 0;
    // A text value as its UTF-8 bytes, for readers that parse it: no UTF-16 copy on the way.
    virtual QCoro::Task<std::optional<QByteArray>> getUtf8(QString key);
    virtual QCoro::Task<std::optional<bool>> getBool(QString key) = 0;
    virtual QCoro::Task<> setBool(QString key, bool value) = 0;
    virtual QCoro::Task<std::optional<QStringList>> getStringList(QString key) = 0;
    virtual QCoro::Task<> setStringList(QString key, QStringList value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;

    // JSON stored as compact text. Anything but an object reads as none.
    QCoro::Task<std::optional<Json>> getJson(QString key);
    QCoro::Task<> setJson(QString key, Json object);
    // Only an array whose every element is an object reads; anything else is none, never a partial list.
    QCoro::Task<std::optional<std::vector<Json>>> getJsonList(QString key);
    QCoro::Task<> setJsonList(QString key, std::vector<Json> list);
};

// One JSON file ("preferences.json") in the application-support folder. Every write goes to a temporary
// file that is flushed and renamed over the store, so a crash mid-write leaves the previous store intact.
// A store that cannot be read is moved aside ("preferences.json.corrupt-<time>") and the run goes on empty.
// A long text, or one read as bytes (getUtf8), is kept once as UTF-8, shared with readers, not copied.
// Temporary files that killed writes left behind are removed when the store is first read.
class StorageDataSourceImpl : public StorageDataSource
{
public:
    // `directory` defaults to the application-support folder.
    explicit StorageDataSourceImpl(QString directory = {});
    ~StorageDataSourceImpl() override;

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<std::optional<QByteArray>> getUtf8(QString key) override;
    QCoro::Task<std::optional<bool>> getBool(QString key) override;
    QCoro::Task<> setBool(QString key, bool value) override;
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override;
    QCoro::Task<> setStringList(QString key, QStringList value) override;
    QCoro::Task<> remove(QString key) override;

    QString filePath() const;

    static constexpr const char *fileName = "preferences.json";

private:
    // The store's document; the file is read on the first call, on a worker thread.
    QCoro::Task<Json *> preferences();
    QCoro::Task<> setValue(QString key, Json value);
    void persist();
    QByteArray storeText() const;
    std::optional<QByteArray> takeText(const std::string &key);
    void moveCorruptStoreAside();
    void removeStaleTemporaryFiles();

    QString m_directory;
    std::optional<Json> m_store;
    struct StoreRead;
    static StoreRead readStoreFile(const QString &path);
    std::unique_ptr<QFutureWatcher<std::shared_ptr<StoreRead>>> m_reading; // the read of the file, once started
    // Long text values (as the file gave them) and texts handed out as bytes (getUtf8), held here
    // once as UTF-8 and shared with their readers; the store document keeps each one's place with a
    // null.
    std::unordered_map<std::string, QByteArray> m_texts;
};
