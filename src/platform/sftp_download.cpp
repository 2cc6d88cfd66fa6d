#include "platform/sftp_download.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <QCoro/QCoroSignal>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#ifdef Q_OS_WIN
#include <winsock2.h>
#define SHUT_RDWR SD_BOTH
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <mutex>

struct SftpDownload::Shared {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    socket_t fd = SSH_INVALID_SOCKET; // under mutex; shut down by cancel() to end a blocking wait
};

namespace {

QString sshError(ssh_session session) { return QString::fromUtf8(ssh_get_error(session)); }

// libssh sets up its crypto back end once per process; a statically linked libssh (as on Windows)
// does not do it by itself. Later calls only count up.
void initSsh()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

// An OpenSSH private key is a few kilobytes; a bigger file is not one.
constexpr qint64 kMaxPrivateKeySize = 64 * 1024;

// The private key file's text. Read through Qt, which opens the path as the system spells it (on Windows
// in UTF-16: libssh's own reading takes the path in the ANSI code page and fails on other letters),
// without blocking and only when it is a regular file, so a FIFO in its place is never waited on.
std::optional<QByteArray> readPrivateKey(const QString &path)
{
    QFile file;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
#else
    file.setFileName(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
#endif
    QByteArray text = file.read(kMaxPrivateKeySize + 1);
    if (text.isEmpty() || text.size() > kMaxPrivateKeySize)
        return std::nullopt;
    return text;
}

QString normalisedFingerprint(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("SHA256:")))
        text = text.mid(7);
    while (text.endsWith(QLatin1Char('=')))
        text.chop(1);
    return text;
}

// Everything libssh needs for one transfer, freed in reverse order of creation.
struct Connection {
    ssh_session session = nullptr;
    ssh_key key = nullptr;
    sftp_session sftp = nullptr;
    sftp_file file = nullptr;
    ~Connection()
    {
        if (file)
            sftp_close(file);
        if (sftp)
            sftp_free(sftp);
        if (key)
            ssh_key_free(key);
        if (session) {
            if (ssh_is_connected(session))
                ssh_disconnect(session);
            ssh_free(session);
        }
    }
};

} // namespace

SftpDownload::SftpDownload(SftpServer server, QObject *parent)
    : QObject(parent)
    , m_server(std::move(server))
    , m_shared(std::make_shared<Shared>())
{
}

SftpDownload::~SftpDownload()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

bool SftpDownload::isCancelled() const { return m_shared->cancelled; }

void SftpDownload::cancel()
{
    m_shared->cancelled = true;
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->fd != SSH_INVALID_SOCKET)
        ::shutdown(m_shared->fd, SHUT_RDWR);
}

QCoro::Task<std::optional<QString>> SftpDownload::fetch(QString remotePath, QString localPath)
{
    if (m_thread.joinable())
        co_return QStringLiteral("a transfer was already started");
    QPointer<SftpDownload> self(this);
    const std::shared_ptr<Shared> shared = m_shared;
    const SftpServer server = m_server;
    // Results come back through the application object, never through `this` from the worker: the
    // downloader may be gone by the time they arrive.
    auto post = [self](std::function<void(SftpDownload &)> what) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, what = std::move(what)] {
                if (self)
                    what(*self);
            },
            Qt::QueuedConnection);
    };
    m_thread = std::thread([shared, server, remotePath, localPath, post] {
        auto finish = [&](std::optional<QString> error) {
            post([error](SftpDownload &d) {
                d.m_done = true;
                d.m_error = d.isCancelled() ? std::nullopt : error;
                Q_EMIT d.ended();
            });
        };
        initSsh();
        Connection c;
        c.session = ssh_new();
        if (!c.session)
            return finish(QStringLiteral("cannot create an SSH session"));
        const QByteArray host = server.host.toUtf8();
        const QByteArray user = server.user.toUtf8();
        const unsigned int port = unsigned(server.port);
        const long seconds = long(server.timeout.count() / 1000);
        const long micros = long(server.timeout.count() % 1000) * 1000;
        const int no = 0;
        ssh_options_set(c.session, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(c.session, SSH_OPTIONS_PORT, &port);
        ssh_options_set(c.session, SSH_OPTIONS_USER, user.constData());
        ssh_options_set(c.session, SSH_OPTIONS_TIMEOUT, &seconds);
        ssh_options_set(c.session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
        // Nothing of the user's own SSH set-up takes part: no config files, no known_hosts, no agent.
        ssh_options_set(c.session, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(c.session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(c.session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        if (shared->cancelled)
            return finish(std::nullopt);
        if (ssh_connect(c.session) != SSH_OK)
            return finish(QStringLiteral("connect: ") + sshError(c.session));
        {
            const std::lock_guard lock(shared->mutex);
            shared->fd = ssh_get_fd(c.session);
            if (shared->cancelled)
                ::shutdown(shared->fd, SHUT_RDWR);
        }
        auto forgetSocket = qScopeGuard([&] {
            const std::lock_guard lock(shared->mutex);
            shared->fd = SSH_INVALID_SOCKET;
        });

        // The host key must be the pinned one.
        ssh_key serverKey = nullptr;
        if (ssh_get_server_publickey(c.session, &serverKey) != SSH_OK)
            return finish(QStringLiteral("no host key: ") + sshError(c.session));
        unsigned char *hash = nullptr;
        size_t hashLength = 0;
        const int hashed = ssh_get_publickey_hash(serverKey, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength);
        ssh_key_free(serverKey);
        if (hashed != 0)
            return finish(QStringLiteral("cannot hash the host key"));
        const QString seen = normalisedFingerprint(
            QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(hash), qsizetype(hashLength)).toBase64()));
        ssh_clean_pubkey_hash(&hash);
        const QString pinned = normalisedFingerprint(server.hostKeySha256);
        if (pinned.isEmpty() || seen != pinned)
            return finish(QStringLiteral("the host key SHA256:") + seen
                          + QStringLiteral(" is not the update server's"));

        std::optional<QByteArray> keyText = readPrivateKey(server.keyPath);
        const bool keyRead =
            keyText && ssh_pki_import_privkey_base64(keyText->constData(), nullptr, nullptr, nullptr, &c.key) == SSH_OK;
        if (keyText)
            keyText->fill('\0'); // the key stays in libssh's own structure only
        if (!keyRead)
            return finish(QStringLiteral("cannot read the private key ") + server.keyPath);
        if (ssh_userauth_publickey(c.session, nullptr, c.key) != SSH_AUTH_SUCCESS)
            return finish(QStringLiteral("authentication failed: ") + sshError(c.session));

        c.sftp = sftp_new(c.session);
        if (!c.sftp || sftp_init(c.sftp) != SSH_OK)
            return finish(QStringLiteral("cannot open SFTP: ") + sshError(c.session));
        const QByteArray remote = remotePath.toUtf8();
        c.file = sftp_open(c.sftp, remote.constData(), O_RDONLY, 0);
        if (!c.file)
            return finish(QStringLiteral("cannot open ") + remotePath + QStringLiteral(": ") + sshError(c.session));
        qint64 total = 0;
        if (sftp_attributes attributes = sftp_fstat(c.file)) {
            if (attributes->flags & SSH_FILEXFER_ATTR_SIZE)
                total = qint64(attributes->size);
            sftp_attributes_free(attributes);
        }
        post([total](SftpDownload &d) { Q_EMIT d.progress(0, total); });

        QFile out(localPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return finish(QStringLiteral("cannot write ") + localPath + QStringLiteral(": ") + out.errorString());
        QByteArray block(64 * 1024, Qt::Uninitialized);
        qint64 received = 0;
        auto lastReport = std::chrono::steady_clock::now();
        while (!shared->cancelled) {
            const ssize_t n = sftp_read(c.file, block.data(), size_t(block.size()));
            if (n < 0)
                return finish(QStringLiteral("read: ") + sshError(c.session));
            if (n == 0)
                break;
            if (out.write(block.constData(), n) != n)
                return finish(QStringLiteral("cannot write ") + localPath + QStringLiteral(": ") + out.errorString());
            received += n;
            // At most a few reports a second reach the window.
            const auto now = std::chrono::steady_clock::now();
            if (now - lastReport > std::chrono::milliseconds(50)) {
                lastReport = now;
                post([received, total](SftpDownload &d) { Q_EMIT d.progress(received, total); });
            }
        }
        if (!out.flush())
            return finish(QStringLiteral("cannot write ") + localPath + QStringLiteral(": ") + out.errorString());
        out.close();
        post([received, total](SftpDownload &d) { Q_EMIT d.progress(received, total); });
        finish(std::nullopt);
    });
    if (!m_done)
        co_await qCoro(this, &SftpDownload::ended);
    if (!self)
        co_return std::nullopt;
    if (m_thread.joinable())
        m_thread.join();
    co_return m_error;
}
