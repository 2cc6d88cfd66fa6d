#include "data/datasources/local/storage_datasource.h"

#include "core/utils/logger.h"

#include "test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppLogger::initializeAt(logPath());
    }
    void TearDown() override { AppLogger::resetForTests(); }
    QString storePath() const { return dir.filePath(QLatin1String(StorageDataSourceImpl::fileName)); }
    QString logPath() const { return logDir.filePath(QStringLiteral("app.log")); }
    // What the store has reported so far (each problem reaches a handler once).
    static std::vector<StoreProblem> problems(StorageDataSource &store)
    {
        std::vector<StoreProblem> told;
        store.setProblemHandler([&told](const StoreProblem &p) { told.push_back(p); });
        store.setProblemHandler({});
        return told;
    }

    QTemporaryDir dir;
    QTemporaryDir logDir;
};

TEST_F(StorageTest, ValuesSurviveANewInstance)
{
    {
        StorageDataSourceImpl store(dir.path());
        await(store.setString(QStringLiteral("default-key-id"), QStringLiteral("Ключ-1")));
        await(store.setBool(QStringLiteral("split-tunneling-enabled"), true));
        await(store.setStringList(QStringLiteral("split-tunneling-routed-apps"), {QStringLiteral("a.exe"), QString()}));
        await(store.setString(QStringLiteral("gone"), QStringLiteral("x")));
        await(store.remove(QStringLiteral("gone")));
        await(store.remove(QStringLiteral("never-there")));
    }
    StorageDataSourceImpl store(dir.path());
    EXPECT_EQ(await(store.getString(QStringLiteral("default-key-id"))), QStringLiteral("Ключ-1"));
    EXPECT_EQ(await(store.getBool(QStringLiteral("split-tunneling-enabled"))), true);
    EXPECT_EQ(await(store.getStringList(QStringLiteral("split-tunneling-routed-apps"))),
              (QStringList{QStringLiteral("a.exe"), QString()}));
    EXPECT_EQ(await(store.getString(QStringLiteral("gone"))), std::nullopt);
    // A key read as another kind is none.
    EXPECT_EQ(await(store.getBool(QStringLiteral("default-key-id"))), std::nullopt);
}

TEST_F(StorageTest, JsonReadsFollowTheNoneRules)
{
    StorageDataSourceImpl store(dir.path());
    struct Case {
        const char *stored;
        bool objectReads;
        std::optional<size_t> listSize;
    };
    const Case cases[] = {
        {"", false, std::nullopt},
        {"[]", false, 0},
        {"{}", true, std::nullopt},
        {R"({"a":1})", true, std::nullopt},
        {"not json", false, std::nullopt},
        {R"([{"a":1},{"b":2}])", false, 2},
        {R"([{"a":1},7])", false, std::nullopt},
        {"[1]", false, std::nullopt},
        {"null", false, std::nullopt},
    };
    for (const Case &c : cases) {
        await(store.setString(QStringLiteral("k"), QString::fromUtf8(c.stored)));
        EXPECT_EQ(await(store.getJson(QStringLiteral("k"))).has_value(), c.objectReads) << c.stored;
        const auto list = await(store.getJsonList(QStringLiteral("k")));
        EXPECT_EQ(list ? std::optional<size_t>(list->size()) : std::nullopt, c.listSize) << c.stored;
    }
    EXPECT_EQ(await(store.getJson(QStringLiteral("absent"))), std::nullopt);
    EXPECT_EQ(await(store.getJsonList(QStringLiteral("absent"))), std::nullopt);
}

TEST_F(StorageTest, JsonWritesAreCompactAndKeepKeyOrder)
{
    StorageDataSourceImpl store(dir.path());
    Json object = {{"z", 1}, {"a", "текст"}};
    await(store.setJson(QStringLiteral("obj"), object));
    EXPECT_EQ(await(store.getString(QStringLiteral("obj"))), QStringLiteral(R"({"z":1,"a":"текст"})"));
    await(store.setJsonList(QStringLiteral("list"), {object, Json::object()}));
    EXPECT_EQ(await(store.getString(QStringLiteral("list"))), QStringLiteral(R"([{"z":1,"a":"текст"},{}])"));
    EXPECT_EQ(await(store.getJson(QStringLiteral("obj"))), object);
}

TEST_F(StorageTest, DamagedStoreIsMovedAsideAndTheRunGoesOnEmpty)
{
    writeFile(storePath(), "{\"default-key-id\": \"abc\", trunc");
    StorageDataSourceImpl store(dir.path());
    EXPECT_EQ(await(store.getString(QStringLiteral("default-key-id"))), std::nullopt);
    await(store.setString(QStringLiteral("kelvo-locale"), QStringLiteral("en")));

    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("preferences.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir.filePath(aside.first())), QByteArray("{\"default-key-id\": \"abc\", trunc"));
    EXPECT_EQ(await(StorageDataSourceImpl(dir.path()).getString(QStringLiteral("kelvo-locale"))), QStringLiteral("en"));

    // Told, not silent: an ERROR naming the copy, and one problem for the window.
    const QString log = QString::fromUtf8(readFile(logPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] [Storage]")) && log.contains(dir.filePath(aside.first())))
        << log.toStdString();
    const std::vector<StoreProblem> told = problems(store);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, StoreProblem::Kind::damaged);
    EXPECT_EQ(told[0].path, dir.filePath(aside.first()));
}

// A store path that is not a regular file, or cannot be opened, is read without blocking and without
// reading without end; the file stays as it is and this run writes nothing over it.
TEST_F(StorageTest, StoreThatCannotBeOpenedIsKeptAndNeverWrittenOver)
{
    struct Case {
        const char *name;
        std::function<void(const QString &path)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a link to a character device",
         [](const QString &path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }},
        {"a folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside"))); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir here;
        const QString path = here.filePath(QLatin1String(StorageDataSourceImpl::fileName));
        c.make(path);
        const QFileInfo before(path);
        {
            StorageDataSourceImpl store(here.path());
            std::optional<QString> value;
            try {
                value = await(store.getString(QStringLiteral("default-key-id")), std::chrono::seconds(5));
            } catch (const std::runtime_error &) {
                // A read blocked in open() on the FIFO: let it go so the process can end.
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            EXPECT_EQ(value, std::nullopt);
            EXPECT_THROW(await(store.setString(QStringLiteral("kelvo-locale"), QStringLiteral("en"))), StorageError);
            EXPECT_THROW(await(store.setBool(QStringLiteral("split-tunneling-enabled"), true)), StorageError);
            const std::vector<StoreProblem> told = problems(store);
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].kind, StoreProblem::Kind::cannotOpen);
            EXPECT_EQ(told[0].path, path);
        }
        const QFileInfo after(path);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_FALSE(after.isFile() && !before.isFile()) << "replaced by a store";
        EXPECT_TRUE(QDir(here.path()).entryList({QStringLiteral("preferences.json.*")}).isEmpty());
    }
    const QString log = QString::fromUtf8(readFile(logPath()));
    EXPECT_EQ(log.count(QStringLiteral("[ERROR] [Storage] Не удалось открыть хранилище")), 3) << log.toStdString();
}

// A file far larger than any store is not read into memory: it is put aside as damaged.
TEST_F(StorageTest, OversizedStoreIsMovedAsideUnread)
{
    QFile big(storePath());
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(StorageDataSourceImpl::maxFileSize + 1)); // sparse: no disk used
    big.close();
    StorageDataSourceImpl store(dir.path());
    EXPECT_EQ(await(store.getString(QStringLiteral("k"))), std::nullopt);
    const std::vector<StoreProblem> told = problems(store);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, StoreProblem::Kind::damaged);
    EXPECT_EQ(QFileInfo(told[0].path).size(), StorageDataSourceImpl::maxFileSize + 1);
    await(store.setString(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(await(StorageDataSourceImpl(dir.path()).getString(QStringLiteral("k"))), QStringLiteral("v"));
}

// A value of another kind than its reader expects is none to that reader, and is kept as written, in
// one copy beside the store, before anything replaces it. The copy is itself a store.
TEST_F(StorageTest, ValuesOfAnotherKindAreKeptInACopyBeforeTheyAreReplaced)
{
    const Json keysAsList = Json::array({Json{{"id", "k1"}, {"title", "Германия"}}});
    Json stored = Json::object();
    stored["vpn-keys-new"] = keysAsList;
    stored["split-tunneling-enabled"] = "yes";
    stored["split-tunneling-routed-apps"] = Json::array({"a.exe", 5});
    stored["split-tunneling-app-icons"] = "not json";
    stored["kelvo-locale"] = "ru";
    writeFile(storePath(), json::dumpBytes(stored));

    StorageDataSourceImpl store(dir.path());
    EXPECT_EQ(await(store.getUtf8(QStringLiteral("vpn-keys-new"))), std::nullopt);
    EXPECT_EQ(await(store.getBool(QStringLiteral("split-tunneling-enabled"))), std::nullopt);
    EXPECT_EQ(await(store.getStringList(QStringLiteral("split-tunneling-routed-apps"))), std::nullopt);
    EXPECT_EQ(await(store.getJson(QStringLiteral("split-tunneling-app-icons"))), std::nullopt);
    EXPECT_EQ(await(store.getString(QStringLiteral("kelvo-locale"))), QStringLiteral("ru"));
    // Read again: no second copy of the same value.
    EXPECT_EQ(await(store.getUtf8(QStringLiteral("vpn-keys-new"))), std::nullopt);

    await(store.setString(QStringLiteral("vpn-keys-new"), QStringLiteral("[]")));
    await(store.setBool(QStringLiteral("split-tunneling-enabled"), true));
    await(store.remove(QStringLiteral("split-tunneling-routed-apps")));
    await(store.setString(QStringLiteral("split-tunneling-app-icons"), QStringLiteral("{}")));

    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("preferences.json.kept-*")});
    ASSERT_EQ(copies.size(), 1);
    Json expected = stored;
    expected.erase("kelvo-locale");
    EXPECT_EQ(json::parse(readFile(dir.filePath(copies.first()))), expected);
    StorageDataSourceImpl copy(dir.path() + QStringLiteral("/copy"));
    QDir().mkpath(dir.path() + QStringLiteral("/copy"));
    ASSERT_TRUE(QFile::copy(dir.filePath(copies.first()), copy.filePath()));
    EXPECT_EQ(await(copy.getString(QStringLiteral("split-tunneling-enabled"))), QStringLiteral("yes"));

    const std::vector<StoreProblem> told = problems(store);
    ASSERT_EQ(told.size(), 1u) << "one notice for the run";
    EXPECT_EQ(told[0].kind, StoreProblem::Kind::unreadableValue);
    EXPECT_EQ(told[0].path, dir.filePath(copies.first()));
    const QString log = QString::fromUtf8(readFile(logPath()));
    EXPECT_EQ(log.count(QStringLiteral("[ERROR] [Storage] Значение из хранилища не удалось прочитать")), 4)
        << log.toStdString();
}

// The file is read off the event loop: calls made while it is read wait for it, each in its turn, and
// a write made meanwhile is neither lost nor undone by what the file held.
TEST_F(StorageTest, CallsMadeWhileTheFileIsReadWaitForItInTheirOrder)
{
    writeFile(storePath(), R"({"a":"stored","b":true})");
    // The pool's only thread is held until the calls are made, so the read cannot finish before them
    // however fast it is.
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    QSemaphore held;
    pool.start([&held] { held.acquire(); });

    StorageDataSourceImpl store(dir.path());
    auto before = store.getString(QStringLiteral("a"));
    auto write = store.setString(QStringLiteral("a"), QStringLiteral("new"));
    auto after = store.getString(QStringLiteral("a"));
    auto flag = store.getBool(QStringLiteral("b"));
    const bool readOnTheEventLoop = before.isReady();
    held.release();
    pool.setMaxThreadCount(threads);
    EXPECT_FALSE(readOnTheEventLoop);
    EXPECT_EQ(await(std::move(before)), QStringLiteral("stored"));
    await(std::move(write));
    EXPECT_EQ(await(std::move(after)), QStringLiteral("new"));
    EXPECT_EQ(await(std::move(flag)), true);
    EXPECT_EQ(await(StorageDataSourceImpl(dir.path()).getString(QStringLiteral("a"))), QStringLiteral("new"));
}

TEST_F(StorageTest, StaleTemporaryFilesOfOurOwnGoAtStart)
{
    {
        StorageDataSourceImpl store(dir.path());
        await(store.setString(QStringLiteral("k"), QStringLiteral("v")));
    }
    const QStringList stale{QStringLiteral("preferences.json.aB3dE9"), QStringLiteral("preferences.json.XXXXXX")};
    const QStringList others{QStringLiteral("preferences.json.corrupt-20261215-101010-123"),
                             QStringLiteral("preferences.json.ab"), QStringLiteral("other.json.aB3dE9"),
                             QStringLiteral("preferences.json.aB3dE9x")};
    for (const QString &name : stale + others)
        writeFile(dir.filePath(name), "{\"half\": ");

    StorageDataSourceImpl store(dir.path());
    EXPECT_EQ(await(store.getString(QStringLiteral("k"))), QStringLiteral("v"));
    for (const QString &name : stale)
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name.toStdString();
    for (const QString &name : others)
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString();
}

TEST_F(StorageTest, DeeplyNestedStoreIsMovedAsideAndNestedValuesReadAsNone)
{
    // 50,000 levels would overflow the stack wherever the value is copied or written back.
    writeFile(storePath(), "{\"k\": " + QByteArray(50'000, '[') + QByteArray(50'000, ']') + "}");
    StorageDataSourceImpl store(dir.path());
    EXPECT_EQ(await(store.getString(QStringLiteral("k"))), std::nullopt);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("preferences.json.corrupt-*")}).size(), 1);

    await(store.setString(QStringLiteral("nested"), QString::fromLatin1(QByteArray(100, '[') + QByteArray(100, ']'))));
    EXPECT_EQ(await(store.getJsonList(QStringLiteral("nested"))), std::nullopt);
}

TEST_F(StorageTest, FailedWriteReachesTheCallerAndChangesNothing)
{
    StorageDataSourceImpl store(dir.path());
    await(store.setString(QStringLiteral("k"), QStringLiteral("old")));
    // The store's own name taken by a folder: the rename into place cannot succeed.
    ASSERT_TRUE(QFile::remove(storePath()));
    ASSERT_TRUE(QDir().mkpath(storePath() + QStringLiteral("/blocked")));
    EXPECT_THROW(await(store.setString(QStringLiteral("k"), QStringLiteral("new"))), StorageError);
    EXPECT_EQ(await(store.getString(QStringLiteral("k"))), QStringLiteral("old"));
}

// A text read as bytes leaves the document but not the store: every other read and every later write
// sees it where it was, and the file stays what dump() writes, escapes included.
TEST_F(StorageTest, TextReadAsBytesStaysInPlaceForReadsAndWrites)
{
    const QString shortText = QStringLiteral("[{\"a\":\"b\\\\c\"}]\t\n\r\b\f") + QChar(1) + QChar(0x1f) + QChar(0x7f)
                              + QStringLiteral(" Ключ 🇩🇪 /");
    // A short text is read from the file into the document; a long one (the key list) straight into
    // bytes of its own.
    for (const QString &tricky : {shortText, shortText.repeated(300)}) {
        SCOPED_TRACE(tricky.size());
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::remove(dir.filePath(name)));
        {
            StorageDataSourceImpl store(dir.path());
            await(store.setString(QStringLiteral("first"), QStringLiteral("1")));
            await(store.setString(QStringLiteral("keys"), tricky));
            await(store.setBool(QStringLiteral("last"), true));
        }
        const QByteArray written = readFile(storePath());
        Json expected = Json::object();
        expected["first"] = "1";
        expected["keys"] = tricky.toStdString();
        expected["last"] = true;
        ASSERT_EQ(written, json::dumpBytes(expected));

        StorageDataSourceImpl store(dir.path());
        const std::optional<QByteArray> bytes = await(store.getUtf8(QStringLiteral("keys")));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, tricky.toUtf8());
        EXPECT_EQ(await(store.getUtf8(QStringLiteral("keys")))->constData(), bytes->constData())
            << "shared, not copied";
        EXPECT_EQ(await(store.getString(QStringLiteral("keys"))), tricky);
        EXPECT_EQ(await(store.getBool(QStringLiteral("keys"))), std::nullopt);
        EXPECT_EQ(await(store.getUtf8(QStringLiteral("last"))), std::nullopt);
        EXPECT_EQ(await(store.getUtf8(QStringLiteral("absent"))), std::nullopt);

        // Another key's write keeps the text, in its place, byte for byte.
        await(store.setBool(QStringLiteral("last"), false));
        expected["last"] = false;
        EXPECT_EQ(readFile(storePath()), json::dumpBytes(expected));

        // A failed write of the text itself changes nothing.
        ASSERT_TRUE(QFile::remove(storePath()));
        ASSERT_TRUE(QDir().mkpath(storePath() + QStringLiteral("/blocked")));
        EXPECT_THROW(await(store.setString(QStringLiteral("keys"), QStringLiteral("new"))), StorageError);
        EXPECT_EQ(await(store.getUtf8(QStringLiteral("keys"))), bytes);
        ASSERT_TRUE(QDir(storePath()).removeRecursively());

        // A new value replaces it; the bytes a reader already holds stay as they were.
        await(store.setString(QStringLiteral("keys"), QStringLiteral("new")));
        EXPECT_EQ(await(store.getUtf8(QStringLiteral("keys"))), QByteArray("new"));
        EXPECT_EQ(*bytes, tricky.toUtf8());
        expected["keys"] = "new";
        EXPECT_EQ(readFile(storePath()), json::dumpBytes(expected));
        await(store.getUtf8(QStringLiteral("keys")));
        await(store.remove(QStringLiteral("keys")));
        EXPECT_EQ(await(store.getString(QStringLiteral("keys"))), std::nullopt);
        expected.erase("keys");
        EXPECT_EQ(readFile(storePath()), json::dumpBytes(expected));
        EXPECT_EQ(await(StorageDataSourceImpl(dir.path()).getBool(QStringLiteral("last"))), false);
    }
}

// A writer process is killed with SIGKILL while it rewrites a large store again and again;
// whatever moment the kill hits, the store on disk must still read back whole.
TEST_F(StorageTest, StoreSurvivesAWriterKilledMidWrite)
{
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(KELVO_BINARY_DIR "/tests/foundation/storage_writer"), {dir.path()});
        ASSERT_TRUE(writer.waitForStarted());
        ASSERT_TRUE(writer.waitForReadyRead(10000)); // it prints once the first store is written
        QThread::msleep(30 + 40 * round);
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished();

        StorageDataSourceImpl store(dir.path());
        const auto counter = await(store.getString(QStringLiteral("counter")));
        ASSERT_TRUE(counter.has_value()) << "round " << round;
        const auto list = await(store.getStringList(QStringLiteral("payload")));
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->size(), 2000);
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.corrupt-*")}).isEmpty());
    }
}

} // namespace
