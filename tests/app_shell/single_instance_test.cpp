// Clients started as processes on one data folder: one runs, the others hand it their command line.

#include "app/single_instance.h"

#include "test_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kPeer = QStringLiteral(KELVO_BINARY_DIR "/tests/app_shell/single_instance_peer");

class Peer
{
public:
    Peer(const QString &folder, const QStringList &arguments = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(kPeer, QStringList{folder} + arguments);
    }
    ~Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits until the peer printed a line containing `text`.
    bool printed(const QByteArray &text, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains(text);
            },
            timeoutMs);
    }
    // The exit code once it ended by itself, or -1.
    int exitCode(int timeoutMs = 10000)
    {
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheFirstAndEndsWithZero)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Peer first(folder.path());
    ASSERT_TRUE(first.printed("first\n"));

    const QString link = QStringLiteral("kelvovpn://app/add-key?key=vless%3A%2F%2Fid%40h%3A1");
    Peer second(folder.path(), {link, QStringLiteral("two words")});
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(first.printed("received: " + kPeer.toUtf8() + "|" + link.toUtf8() + "|two words\n"))
        << first.output().toStdString();
    EXPECT_FALSE(second.printed("first", 0));

    // A folder of its own (the demo, a test) has a client of its own beside this one.
    QTemporaryDir otherFolder;
    Peer other(otherFolder.path(), {link});
    EXPECT_TRUE(other.printed("first\n"));
}

// A client killed outright leaves its socket file behind; the next start takes the folder at once.
TEST(SingleInstanceTest, AKilledClientNeverBlocksTheNextStart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        Peer killed(folder.path());
        ASSERT_TRUE(killed.printed("first\n"));
        killed.kill();
    }
    Peer next(folder.path());
    ASSERT_TRUE(next.printed("first\n", 2000)) << "the next start waited or handed over to a dead client";
    Peer later(folder.path(), {QStringLiteral("kelvovpn://app/settings")});
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_TRUE(next.printed("kelvovpn://app/settings"));
}

TEST(SingleInstanceTest, SocketNamesDifferByFolderAndStayShort)
{
    const QString a = SingleInstance::serverName(QStringLiteral("/home/u/.local/share/Kelvo/Kelvo VPN"));
    const QString b = SingleInstance::serverName(QStringLiteral("/home/u/.local/share/Kelvo/Kelvo VPN Demo"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, SingleInstance::serverName(QStringLiteral("/home/u/.local/share/Kelvo/Kelvo VPN")));
    EXPECT_LT(a.size(), 50);
    EXPECT_FALSE(a.contains(QLatin1Char('/')) || a.contains(QLatin1Char(' ')));
}

} // namespace
