#include "data/datasources/local/storage_datasource.h"

#include "test_support.h"

#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <csignal>

namespace {

class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString storePath() const { return dir.filePath(QLatin1String(StorageDataSourceImpl::fileName)); }

    QTemporaryDir dir;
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
