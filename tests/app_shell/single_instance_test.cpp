// Clients started as processes on one data folder: one runs, the others hand it their command line.

#include "app/single_instance.h"

#include "stranger.h"
#include "test_support.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QString kPeer = QStringLiteral(KELVO_BINARY_DIR "/tests/app_shell/single_instance_peer");

class Peer
{
public:
    Peer(const QString &folder, const QStringList &arguments = {}, std::function<void()> childSetUp = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (childSetUp)
            m_process.setChildProcessModifier(childSetUp);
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

TEST(SingleInstanceTest, SocketNamesDifferByFolderAndFitASocketAddress)
{
    const QString a = SingleInstance::serverName(QStringLiteral("/home/u/.local/share/Kelvo/Kelvo VPN"));
    const QString b = SingleInstance::serverName(QStringLiteral("/home/u/.local/share/Kelvo/Kelvo VPN Demo"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, SingleInstance::serverName(QStringLiteral("/home/u/.local/share/Kelvo/Kelvo VPN")));
    EXPECT_TRUE(a.startsWith(QStringLiteral("/home/u/.local/share/Kelvo/Kelvo VPN/"))) << a.toStdString();
    // A folder too deep for a socket address gets a name in the private runtime folder instead.
    const QString deep = QStringLiteral("/home/u/") + QString(120, QLatin1Char('d'));
    const QString elsewhere = SingleInstance::serverName(deep);
    EXPECT_FALSE(elsewhere.startsWith(deep));
    EXPECT_LT(elsewhere.toUtf8().size(), 108);
}

// The socket's path as the system sees it (a bare name would be one in the temporary folder).
QByteArray socketPath(const QString &folder)
{
    const QString name = SingleInstance::serverName(folder);
    return QFile::encodeName(QDir::isAbsolutePath(name) ? name : QDir::tempPath() + QLatin1Char('/') + name);
}

QByteArray framed(const QStringList &arguments)
{
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << arguments;
    const quint32 length = quint32(message.size());
    message.prepend(reinterpret_cast<const char *>(&length), sizeof length);
    return message;
}

// Another user on the machine, with a data folder that everybody may look into (a home folder of mode
// 0755): they can neither take the socket's name before the client nor hand the client anything.
TEST(SingleInstanceTest, AnotherUserCanNeitherTakeTheNameNorReachTheClient)
{
    KELVO_SKIP_UNLESS_STRANGER_CAN_RUN();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QFile::setPermissions(
        folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                           | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QByteArray path = socketPath(folder.path());

    const int squat = stranger::run([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path);
        return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ? 0 : 1;
    });
    EXPECT_EQ(squat, 1) << "another user could create " << path.constData();

    Peer first(folder.path());
    ASSERT_TRUE(first.printed("first\n"));
    const QByteArray message = framed({QStringLiteral("stranger"), QStringLiteral("kelvovpn://app/settings")});
    const auto handOverAsStranger = [&] {
        const int fd = stranger::connectUnix(path);
        if (fd < 0)
            return -fd;
        stranger::sendAll(fd, message);
        return stranger::receive(fd, 2000, 1).isEmpty() ? int(stranger::refused) : int(stranger::connected);
    };
    EXPECT_EQ(stranger::run(handOverAsStranger), stranger::noAccess);
    // Even where the socket file itself were open to all, the client asks who is calling.
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);
    EXPECT_EQ(stranger::run(handOverAsStranger), stranger::refused);
    EXPECT_FALSE(first.printed("received", 500)) << first.output().toStdString();

    Peer later(folder.path(), {QStringLiteral("kelvovpn://app/settings")});
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_TRUE(first.printed("received: "));
}

// Without its folder or its lock a start does not become a second client on the same store: it ends
// and says why.
TEST(SingleInstanceTest, AStartWithoutTheFolderOrItsLockIsRefusedWithAReason)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A folder that cannot be created: its parent is a file.
    QFile file(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A lock that cannot be opened.
    const QString unlockable = root.filePath(QStringLiteral("unlockable"));
    ASSERT_TRUE(QDir().mkpath(unlockable + QStringLiteral("/kelvo-vpn.lock")));

    for (const QString &folder : {root.filePath(QStringLiteral("file/data")), unlockable}) {
        Peer start(folder, {QStringLiteral("kelvovpn://app/settings")});
        EXPECT_EQ(start.exitCode(), 4) << folder.toStdString();
        EXPECT_TRUE(start.printed("problem: ")) << folder.toStdString();
        EXPECT_TRUE(start.printed(QDir::toNativeSeparators(folder).toUtf8())) << start.output().toStdString();
        EXPECT_FALSE(start.printed("first", 0));
    }
}

// The case as it meets users: the lock file belongs to root (left by a start with sudo).
TEST(SingleInstanceTest, ALockOfAnotherUserRefusesTheStart)
{
    KELVO_SKIP_UNLESS_STRANGER_CAN_RUN();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_EQ(::chown(QFile::encodeName(folder.path()).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    QFile lock(folder.filePath(QStringLiteral("kelvo-vpn.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    ASSERT_TRUE(lock.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    Peer start(folder.path(), {}, [uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });
    EXPECT_EQ(start.exitCode(), 4);
    EXPECT_TRUE(start.printed("kelvo-vpn.lock")) << start.output().toStdString();
    EXPECT_FALSE(start.printed("first", 0));
}

TEST(SingleInstanceTest, ALinkTooLongToPassOnIsNamedAsSuch)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Peer first(folder.path());
    ASSERT_TRUE(first.printed("first\n"));
    Peer later(folder.path(), {QStringLiteral("kelvovpn://app/add-key?key=") + QString(70 * 1024, QLatin1Char('a'))});
    EXPECT_EQ(later.exitCode(), 3);
    EXPECT_TRUE(later.printed("too long")) << later.output().toStdString();
}

// Connections that say nothing are dropped and capped: a crowd of them, beyond the client's
// descriptors, neither ends its server nor keeps a later start out.
TEST(SingleInstanceTest, IdleConnectionsNeitherExhaustNorEndTheServer)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Peer first(folder.path(), {}, [] {
        const rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
    });
    ASSERT_TRUE(first.printed("first\n"));

    const QByteArray path = socketPath(folder.path());
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i)
        if (const int fd = stranger::connectUnix(path); fd >= 0)
            idle.push_back(fd);
    EXPECT_FALSE(idle.empty());

    Peer later(folder.path(), {QStringLiteral("kelvovpn://app/settings")});
    EXPECT_EQ(later.exitCode(), 0) << later.output().toStdString();
    EXPECT_TRUE(first.printed("received: "));
    for (const int fd : idle)
        ::close(fd);

    Peer again(folder.path(), {QStringLiteral("kelvovpn://app/about")});
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_TRUE(first.printed("kelvovpn://app/about"));
}

} // namespace
