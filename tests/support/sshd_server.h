#pragma once

// A real OpenSSH server on a free loopback port, serving SFTP with throw-away keys made by ssh-keygen
// in a temporary folder: a host key (its fingerprint is what the client pins) and a user key that is
// the one authorised key. It logs in the user the tests run as; the files it serves lie in files().

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class SshdServer
{
public:
    SshdServer()
    {
        if (!m_dir.isValid() || !keygen(QStringLiteral("host_key")) || !keygen(QStringLiteral("user_key"))
            || !keygen(QStringLiteral("other_key")))
            return;
        QFile::copy(path(QStringLiteral("user_key.pub")), path(QStringLiteral("authorized_keys")));
        m_fingerprint = fingerprintOf(path(QStringLiteral("host_key.pub")));
        m_otherFingerprint = fingerprintOf(path(QStringLiteral("other_key.pub")));
        QDir(m_dir.path()).mkpath(QStringLiteral("files"));
        // sshd started by root insists on its privilege separation folder, which the system's own
        // service start would have made.
        if (::geteuid() == 0)
            ::mkdir("/run/sshd", 0755);
        for (int attempt = 0; attempt < 5 && !m_ready; ++attempt)
            m_ready = start(freePort());
    }
    ~SshdServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool isRunning() const { return m_ready; }
    int port() const { return m_port; }
    // "SHA256:..." of the host key, as ssh-keygen -l prints it.
    const QString &hostKeyFingerprint() const { return m_fingerprint; }
    // The fingerprint of a key the server does not have.
    const QString &otherFingerprint() const { return m_otherFingerprint; }
    QString userKeyPath() const { return path(QStringLiteral("user_key")); }
    // The folder served; remote paths are absolute ("<files()>/name").
    QString files() const { return path(QStringLiteral("files")); }
    static QString userName()
    {
        const passwd *pw = ::getpwuid(::geteuid());
        return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
    }
    QString log() const { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    bool keygen(const QString &name)
    {
        return QProcess::execute(QStringLiteral("ssh-keygen"),
                                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                  QStringLiteral("-N"), QString(), QStringLiteral("-f"), path(name)})
               == 0;
    }

    static QString fingerprintOf(const QString &publicKey)
    {
        QProcess p;
        p.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                               QStringLiteral("-f"), publicKey});
        p.waitForFinished(10000);
        const QStringList fields = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char(' '));
        return fields.size() > 1 ? fields.at(1) : QString();
    }

    static int freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    bool start(int port)
    {
        if (port <= 0)
            return false;
        const QString config = path(QStringLiteral("sshd_config"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QString text = QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\n"
                                            "AuthorizedKeysFile %4\nStrictModes no\nPasswordAuthentication no\n"
                                            "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nUsePAM no\n"
                                            "PermitRootLogin prohibit-password\nSubsystem sftp internal-sftp\n")
                                 .arg(port)
                                 .arg(path(QStringLiteral("host_key")), path(QStringLiteral("sshd.pid")),
                                      path(QStringLiteral("authorized_keys")));
        file.write(text.toUtf8());
        file.close();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/sbin/sshd"),
                        {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray seen;
        const bool listening = QTest::qWaitFor(
            [&] {
                seen += m_process.readAllStandardError();
                return seen.contains("Server listening on") || m_process.state() == QProcess::NotRunning;
            },
            10000);
        if (!listening || m_process.state() == QProcess::NotRunning) {
            qWarning("sshd did not start: %s", seen.constData());
            return false;
        }
        m_port = port;
        return true;
    }

    // sshd's configuration takes paths without spaces.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/kelvo-sshd-XXXXXX")};
    mutable QProcess m_process;
    QString m_fingerprint;
    QString m_otherFingerprint;
    int m_port = 0;
    bool m_ready = false;
};
