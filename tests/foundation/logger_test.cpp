#include "core/config/app_config.h"
#include "core/config/program_settings.h"
#include "core/utils/logger.h"

#include "test_support.h"

#include <QRegularExpression>

#include <chrono>

#include <sys/stat.h>

namespace {

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppConfig::resetForTests();
        path = dir.filePath(QStringLiteral("app.log"));
    }
    void TearDown() override
    {
        AppLogger::resetForTests();
        AppConfig::resetForTests();
        qInstallMessageHandler(nullptr);
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(LoggerTest, WritesTimeLevelTagAndMessage)
{
    AppLogger::initializeAt(path);
    AppLogger::info(QStringLiteral("Запуск приложения"), QStringLiteral("Bootstrap"));
    AppLogger::warning(QStringLiteral("w"), QStringLiteral("API"));
    const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? \[INFO\] \[Bootstrap\] Запуск приложения$)"));
    EXPECT_TRUE(shape.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" [WARN] [API] w")));
    EXPECT_EQ(lines[2], QString());
}

// A program's output of several lines: every line of the file carries time, level and tag.
TEST_F(LoggerTest, EachLineOfAMessageCarriesTimeLevelAndTag)
{
    AppLogger::initializeAt(path);
    AppLogger::error(QStringLiteral("sing-box FATAL: FATAL[0000] start service: boom\r\n  caused by: tun\n"),
                     QStringLiteral("VpnWindows"));
    const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    const QRegularExpression shape(QStringLiteral(R"(^\d{4}-\d\d-\d\dT[\d:.]+ \[ERROR\] \[VpnWindows\] (.*)$)"));
    EXPECT_EQ(shape.match(lines[0]).captured(1), QStringLiteral("sing-box FATAL: FATAL[0000] start service: boom"));
    EXPECT_EQ(shape.match(lines[1]).captured(1), QStringLiteral("  caused by: tun"));
    EXPECT_EQ(lines[2], QString());
}

TEST_F(LoggerTest, SecretValuesAreMaskedInEveryPartOfEveryLine)
{
    const QString secret = QStringLiteral("AppSecret0123456789abcdefghijklmnopqrstu");
    const QString token = QStringLiteral("tv-token-value-42");
    ProgramSettings s = ProgramSettings::load(dir.filePath(QStringLiteral("none.json")));
    s.appSecret = secret;
    ProgramSettings::setInstance(s);
    AppLogger::setSecrets(QStringLiteral("account"), {token, QStringLiteral("short")});
    QStringList debugOutput;
    static QStringList *sink = nullptr;
    sink = &debugOutput;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { *sink << m; });

    AppLogger::initializeAt(path); // production: no debug records in the file, the masks hold anyway
    AppLogger::info(QStringLiteral("answer: {\"echo\":\"X-App-Secret: ") + secret + QStringLiteral("\"}"),
                    QStringLiteral("Version"));
    AppLogger::error(QStringLiteral("failed"), QStringLiteral("API"), QStringLiteral("token ") + token,
                     QStringLiteral("#0 ") + secret + token);
    AppLogger::warning(QStringLiteral("a short value stays: short"), QStringLiteral("T"));

    const QString file = QString::fromUtf8(readFile(path));
    const QString shown = file + debugOutput.join(QLatin1Char('\n'));
    EXPECT_FALSE(shown.contains(secret));
    EXPECT_FALSE(shown.contains(token));
    EXPECT_TRUE(file.contains(QStringLiteral("[INFO] [Version] answer: {\"echo\":\"X-App-Secret: ***\"}")));
    EXPECT_TRUE(file.contains(QStringLiteral("\nError: token ***\n#0 ******\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("a short value stays: short")));
    ASSERT_EQ(debugOutput.size(), 3);

    // A new token replaces the old one under its owner; settings replaced carry their own secret.
    AppLogger::setSecrets(QStringLiteral("account"), {QStringLiteral("next-token-value")});
    AppLogger::info(token + QStringLiteral(" next-token-value"), QStringLiteral("T"));
    EXPECT_TRUE(
        QString::fromUtf8(readFile(path)).contains(QStringLiteral("[INFO] [T] ") + token + QStringLiteral(" ***")));
    AppLogger::setSecrets(QStringLiteral("account"), {});
    ProgramSettings::setInstance(ProgramSettings::load(dir.filePath(QStringLiteral("none.json"))));
}

// The id of a link is its credential: every link in a line loses it, whatever surrounds the link.
TEST(LoggerLinkMaskTest, TheIdOfEveryLinkIsMasked)
{
    struct Case {
        const char *text;
        const char *masked;
    };
    const Case cases[] = {
        {"vless://0b9a-id@h.com:443?x=1#T", "vless://***@h.com:443?x=1#T"},
        {"a vless://x@h:1 and\nvless://y@g:2#t@z", "a vless://***@h:1 and\nvless://***@g:2#t@z"},
        {"VLESS://id@h:1", "VLESS://***@h:1"},
        {"vless://a@b@h:1", "vless://***@h:1"}, // up to the last "@" of the authority
        {"vless://h.com:443#no-id@here", "vless://h.com:443#no-id@here"},
        {"vless://@h:1 vless://", "vless://@h:1 vless://"},
        {"no link", "no link"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppLogger::maskedLinks(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
}

TEST_F(LoggerTest, TimestampShowsMicrosecondsOnlyWhenPresent)
{
    using namespace std::chrono;
    const QDateTime local(QDate(2024, 5, 1), QTime(10, 15, 30, 123));
    const auto base = system_clock::time_point(milliseconds(local.toMSecsSinceEpoch()));
    EXPECT_EQ(AppLogger::formatTimestamp(base), QStringLiteral("2024-05-01T10:15:30.123"));
    EXPECT_EQ(AppLogger::formatTimestamp(base + microseconds(456)), QStringLiteral("2024-05-01T10:15:30.123456"));
    EXPECT_EQ(AppLogger::formatTimestamp(base + microseconds(7)), QStringLiteral("2024-05-01T10:15:30.123007"));
    const auto whole =
        system_clock::time_point(milliseconds(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch()));
    EXPECT_EQ(AppLogger::formatTimestamp(whole), QStringLiteral("2024-01-02T03:04:05.000"));
}

TEST_F(LoggerTest, ErrorRecordsCarryErrorAndStackLines)
{
    AppLogger::initializeAt(path);
    AppLogger::error(QStringLiteral("plain"), QStringLiteral("T"));
    AppLogger::error(QStringLiteral("with error"), QStringLiteral("T"), QStringLiteral("boom"));
    AppLogger::error(QStringLiteral("with stack"), QStringLiteral("T"), QStringLiteral("boom"), QStringLiteral("#0 f"));
    const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[ERROR] [T] plain")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[ERROR] [T] with error")));
    EXPECT_EQ(lines[2], QStringLiteral("Error: boom"));
    EXPECT_EQ(lines[3], QString()); // no stack trace: an empty last line
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("[ERROR] [T] with stack")));
    EXPECT_EQ(lines[5], QStringLiteral("Error: boom"));
    EXPECT_EQ(lines[6], QStringLiteral("#0 f"));
}

TEST_F(LoggerTest, TrimsOnlyFilesLargerThanFiveMebibytes)
{
    struct Case {
        qint64 size;
        bool kept;
    };
    for (const Case c : {Case{AppLogger::maxLogSize, true}, Case{AppLogger::maxLogSize + 1, false}}) {
        writeFile(path, QByteArray(c.size, 'x'));
        AppLogger::initializeAt(path);
        AppLogger::info(QStringLiteral("next run"), QStringLiteral("Bootstrap"));
        AppLogger::resetForTests();
        const QByteArray content = readFile(path);
        EXPECT_EQ(content.startsWith(QByteArray(16, 'x')), c.kept) << c.size;
        EXPECT_TRUE(content.endsWith("[INFO] [Bootstrap] next run\n"));
        EXPECT_EQ(content.size() > c.size, c.kept) << c.size;
    }
}

// The log quotes requests and answers: nobody but the user reads it, whether it is new or an older run
// left it open to all.
TEST_F(LoggerTest, TheLogIsTheUsersAlone)
{
    for (const bool existing : {false, true}) {
        QFile::remove(path);
        if (existing) {
            writeFile(path, QByteArray("older run\n"));
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        AppLogger::initializeAt(path);
        AppLogger::info(QStringLiteral("line"), QStringLiteral("Bootstrap"));
        AppLogger::resetForTests();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << (existing ? "an existing log" : "a new log");
        EXPECT_TRUE(readFile(path).endsWith("line\n"));
    }
}

QStringList *g_messages = nullptr;
void collect(QtMsgType, const QMessageLogContext &, const QString &msg) { g_messages->push_back(msg); }

TEST_F(LoggerTest, DebugIsSilentInProductionOnly)
{
    QStringList messages;
    g_messages = &messages;
    qInstallMessageHandler(collect);
    AppLogger::initializeAt(path);

    AppLogger::debug(QStringLiteral("hidden"), QStringLiteral("API"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(readFile(path).isEmpty());

    AppConfig::setEnvironment(AppEnvironment::development);
    AppLogger::debug(QStringLiteral("shown"), QStringLiteral("API"));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(readFile(path).endsWith("[DEBUG] [API] shown\n"));
}

TEST_F(LoggerTest, RecordsBeforeInitialisationReachOnlyDebugOutput)
{
    QStringList messages;
    g_messages = &messages;
    qInstallMessageHandler(collect);
    AppLogger::info(QStringLiteral("early"), QStringLiteral("Bootstrap"));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
