#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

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

// Something in the store that could not be read, for the user to be told about.
struct StoreProblem {
    enum class Kind {
        cannotOpen,     // the file is there but could not be read: kept, and not written in this run
        damaged,        // the file is not a store: moved aside to `path`, the run goes on empty
        unreadableValue // values or records that could not be read: kept in the copy at `path`
    };
    Kind kind = Kind::damaged;
    QString path;   // the store file (cannotOpen) or the copy that keeps what could not be read
    QString detail; // why, for the log
};

// The only door to the per-user key-value store. Each key always holds values of one kind;
// reading a key as another kind gives none, and the value is kept as it was written (see
// keepUnreadable()).
class StorageDataSource
{
public:
    virtual ~StorageDataSource() = default;

    using ProblemHandler = std::function<void(const StoreProblem &)>;
    // Each problem reaches `handler` once, as it is found; those found before it was set, at once.
    void setProblemHandler(ProblemHandler handler);

    // A reader found the value under `key` unreadable (of another kind, or records inside it that do
    // not read): it is kept as it was written, in a copy beside the store, before anything is written
    // over it. Throws StorageError when no copy could be made; the value then stays in the store too.
    virtual void keepUnreadable(QString key, QString why);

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

protected:
    void reportProblem(StoreProblem problem);
    // keepUnreadable() without a StorageError: a read goes on when the copy fails (the write refuses).
    void keepUnreadableQuietly(const QString &key, const QString &why);

private:
    ProblemHandler m_problemHandler;
    std::vector<StoreProblem> m_pendingProblems;
};

// One JSON file ("preferences.json") in the application-support folder. Every write goes to a temporary
// file that is flushed and renamed over the store, so a crash mid-write leaves the previous store intact.
// The file is read only when it is a regular file, and at most maxFileSize bytes of it. A file that is
// there but cannot be read (permission, a lock, not a regular file) is kept, and this run neither reads
// nor writes it: every write throws StorageError. A file that is not a store (bad JSON, too large) is
// moved aside ("preferences.json.corrupt-<time>") and the run goes on empty. Values that readers cannot
// read are copied to "preferences.json.kept-<time>" (one file per run, a store of its own) before
// anything can replace them. Each of these is logged as an ERROR and reported once (StoreProblem).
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

    void keepUnreadable(QString key, QString why) override;

    QString filePath() const;

    static constexpr const char *fileName = "preferences.json";
    // Far above any real store (the largest key lists run to a few megabytes).
    static constexpr qint64 maxFileSize = 64 * 1024 * 1024;

private:
    // The store's document; the file is read on the first call, on a worker thread.
    QCoro::Task<Json *> preferences();
    QCoro::Task<> setValue(QString key, Json value);
    void persist();
    QByteArray storeText() const;
    std::optional<QByteArray> takeText(const std::string &key);
    // The path the damaged store now has, or nothing when it could be neither moved nor copied.
    std::optional<QString> moveCorruptStoreAside();
    void removeStaleTemporaryFiles();
    // Throws StorageError while a key that could not be read has no copy yet.
    void ensureKept(const std::string &key);
    QString timeSuffix() const;

    QString m_directory;
    std::optional<Json> m_store;
    struct StoreRead;
    static StoreRead readStoreFile(const QString &path);
    std::unique_ptr<QFutureWatcher<std::shared_ptr<StoreRead>>> m_reading; // the read of the file, once started
    // Long text values (as the file gave them) and texts handed out as bytes (getUtf8), held here
    // once as UTF-8 and shared with their readers; the store document keeps each one's place with a
    // null.
    std::unordered_map<std::string, QByteArray> m_texts;
    // Set when the file is there but could not be read: why. Nothing is written over it then.
    std::optional<QString> m_unopened;
    // Values kept because they could not be read: the copy file and what it holds (key -> the value's
    // JSON text as the store had it). Keys whose copy could not be written yet wait in m_unkept.
    QString m_keptPath;
    std::vector<std::pair<std::string, QByteArray>> m_kept;
    std::unordered_map<std::string, QString> m_unkept;
};
