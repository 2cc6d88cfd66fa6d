#include "app/single_instance.h"

#include "core/utils/logger.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

const QString kTag = QStringLiteral("Bootstrap");
constexpr char kAck = '\1';

#ifdef Q_OS_WIN
// The user of a process, as its SID's bytes; empty when it cannot be read.
QByteArray processUser(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    HANDLE token = nullptr;
    const BOOL opened = OpenProcessToken(process, TOKEN_QUERY, &token);
    CloseHandle(process);
    if (!opened)
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), '\0');
    const BOOL read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read)
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    return QByteArray(reinterpret_cast<const char *>(sid), qsizetype(GetLengthSid(sid)));
}
#endif

// Whether the process at the other end of a connected socket runs as this process's user. A named
// pipe's name is global on Windows and anyone may create it first; on Linux the socket sits in a
// private folder, and the check is the second lock on the same door.
bool peerIsSameUser(const QLocalSocket &socket, bool peerIsServer)
{
#ifdef Q_OS_WIN
    HANDLE pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    ULONG pid = 0;
    const BOOL known = peerIsServer ? GetNamedPipeServerProcessId(pipe, &pid) : GetNamedPipeClientProcessId(pipe, &pid);
    if (!known)
        return false;
    const QByteArray peer = processUser(pid);
    return !peer.isEmpty() && peer == processUser(GetCurrentProcessId());
#else
    Q_UNUSED(peerIsServer);
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
#endif
}

#ifndef Q_OS_WIN
// A folder fit to hold the socket: a real folder (not a link) of this user that nobody else may write
// to, so nobody else can put a socket of theirs under the name. A folder of ours that others may write
// to loses that right here; one of another user is refused.
bool makePrivateEnough(const QString &folder, bool noAccessForOthers)
{
    struct stat info {};
    const QByteArray path = QFile::encodeName(folder);
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    const mode_t forbidden = noAccessForOthers ? mode_t(S_IRWXG | S_IRWXO) : mode_t(S_IWGRP | S_IWOTH);
    if ((info.st_mode & forbidden) == 0)
        return true;
    return ::chmod(path.constData(), info.st_mode & 07777 & ~forbidden) == 0;
}

bool fitsSocketAddress(const QString &path)
{
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}
#endif

} // namespace

// The lock on "<data folder>/kelvo-vpn.lock": held by the open file itself, so the system drops it
// when the process ends however it ends, and no stale lock can outlive its client.
class FolderLock
{
public:
    explicit FolderLock(const QString &path)
    {
#ifdef Q_OS_WIN
        // No sharing: a second open fails while this handle lives.
        m_handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_handle != INVALID_HANDLE_VALUE)
            m_state = State::held;
        else
            m_state = GetLastError() == ERROR_SHARING_VIOLATION ? State::busy : State::unavailable;
#else
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_state = State::unavailable;
        } else if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_state = State::held;
        } else {
            m_state = errno == EWOULDBLOCK ? State::busy : State::unavailable;
            ::close(m_fd);
            m_fd = -1;
        }
#endif
    }
    ~FolderLock()
    {
#ifdef Q_OS_WIN
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
#else
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    enum class State { held, busy, unavailable };
    State state() const { return m_state; }

private:
    State m_state = State::unavailable;
#ifdef Q_OS_WIN
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

SingleInstance::SingleInstance(QString dataFolder, QObject *parent)
    : QObject(parent)
    , m_dataFolder(std::move(dataFolder))
{
}

SingleInstance::~SingleInstance()
{
    // Its sockets count themselves out as they go: while the count is still there.
    m_server.reset();
}

QString SingleInstance::serverName(const QString &dataFolder)
{
    const QString folder = QFileInfo(dataFolder).absoluteFilePath();
#ifdef Q_OS_WIN
    // A pipe name, free of path characters; the peer check keeps another user's pipe out.
    return QStringLiteral("kelvo-vpn-")
           + QString::fromLatin1(
               QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
#else
    const QString inFolder = folder + QStringLiteral("/kelvo-vpn.sock");
    if (fitsSocketAddress(inFolder))
        return inFolder;
    // A deep data folder: the user's runtime folder (mode 0700) with a name drawn from the folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString inRuntime =
        runtime + QStringLiteral("/kelvo-vpn-")
        + QString::fromLatin1(QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
    return fitsSocketAddress(inRuntime) ? inRuntime : QString();
#endif
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments, std::chrono::milliseconds patience)
{
    const QString folder = QDir::toNativeSeparators(m_dataFolder);
    if (!QDir().mkpath(m_dataFolder) || !QFileInfo(m_dataFolder).isDir()) {
        AppLogger::error(QStringLiteral("Не удалось создать папку данных ") + m_dataFolder, kTag);
        m_problem = tr("Kelvo VPN cannot create its data folder:\n%1\n\nCheck that the place exists and that "
                       "you may write there.")
                        .arg(folder);
        return Role::refused;
    }
    m_lock = std::make_unique<FolderLock>(QDir(m_dataFolder).filePath(QStringLiteral("kelvo-vpn.lock")));
    switch (m_lock->state()) {
    case FolderLock::State::held:
        if (!listen()) {
            const QString reason = m_server ? m_server->errorString() : QStringLiteral("no private place");
            AppLogger::error(QStringLiteral("Не удалось открыть сокет для повторных запусков: ") + reason, kTag);
            m_problem = tr("Kelvo VPN cannot open its private channel in the data folder:\n%1\n\nThe folder must "
                           "belong to you.")
                            .arg(folder);
            m_server.reset();
            m_lock.reset();
            return Role::refused;
        }
        return Role::first;
    case FolderLock::State::unavailable:
        // Without the lock nothing keeps a second client off the store, and two writers lose keys.
        AppLogger::error(QStringLiteral("Не удалось создать файл блокировки в ") + m_dataFolder, kTag);
        m_problem = tr("Kelvo VPN cannot lock its data folder:\n%1\n\nIt does not start, so that a second copy "
                       "cannot overwrite your keys. Check that the folder and the file kelvo-vpn.lock in it "
                       "belong to you.")
                        .arg(folder);
        m_lock.reset();
        return Role::refused;
    case FolderLock::State::busy:
        break;
    }
    m_lock.reset();
    switch (handOver(arguments, patience)) {
    case HandOver::taken:
        return Role::handedOn;
    case HandOver::tooLong:
        m_problem = tr("The link is too long to pass on to the running Kelvo VPN.");
        return Role::unreached;
    case HandOver::foreign:
        AppLogger::error(QStringLiteral("Сокет повторных запусков открыт другим пользователем"), kTag);
        m_problem = tr("The channel of the running Kelvo VPN belongs to another user; nothing was passed on.");
        return Role::unreached;
    case HandOver::unanswered:
        break;
    }
    m_problem = tr("Kelvo VPN is already running for this user but did not answer.");
    return Role::unreached;
}

bool SingleInstance::listen()
{
    const QString name = serverName(m_dataFolder);
    if (name.isEmpty())
        return false;
#ifndef Q_OS_WIN
    const QString socketFolder = QFileInfo(name).absolutePath();
    const bool inDataFolder = QFileInfo(socketFolder) == QFileInfo(m_dataFolder);
    if (!makePrivateEnough(socketFolder, !inDataFolder))
        return false;
#endif
    if (!m_server) {
        m_server = std::make_unique<QLocalServer>();
        // The socket file is made the user's alone before it gets its name.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    // Whoever holds the lock owns the name: a socket file still there was left by a killed client.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name))
        return false;
    if (!m_watchdog) {
        // The server closes itself when accepting fails (no descriptor left): listen again once it can.
        m_watchdog = new QTimer(this);
        m_watchdog->setInterval(std::chrono::seconds(1));
        connect(m_watchdog, &QTimer::timeout, this, [this] {
            if (m_server->isListening())
                return;
            if (listen())
                AppLogger::info(QStringLiteral("Сокет повторных запусков открыт заново"), kTag);
        });
        m_watchdog->start();
    }
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections >= maxConnections || !peerIsSameUser(*socket, false)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A later start writes its message at once; whoever sends nothing (or not all) is let go.
        QTimer::singleShot(messageDeadline, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        readFrom(socket);
    }
}

// A message is a 32-bit length followed by that many bytes: a QDataStream of the argument list.
void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    quint32 length = 0;
    socket->peek(reinterpret_cast<char *>(&length), sizeof length);
    if (length > maxMessageSize) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof length) + length)
        return;
    socket->read(sizeof length);
    const QByteArray message = socket->read(length);
    QStringList arguments;
    QDataStream stream(message);
    stream.setVersion(QDataStream::Qt_6_4);
    stream >> arguments;
    if (stream.status() != QDataStream::Ok) {
        socket->abort();
        return;
    }
    socket->write(&kAck, 1);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT argumentsReceived(arguments);
}

// Runs before the event loop does (the process ends right after), so it may wait in place.
SingleInstance::HandOver SingleInstance::handOver(const QStringList &arguments,
                                                  std::chrono::milliseconds patience) const
{
    QByteArray message;
    {
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_4);
        stream << arguments;
    }
    if (message.size() > maxMessageSize)
        return HandOver::tooLong;
    const quint32 length = quint32(message.size());
    message.prepend(reinterpret_cast<const char *>(&length), sizeof length);

    const QString name = serverName(m_dataFolder);
    if (name.isEmpty())
        return HandOver::unanswered;
    const QDeadlineTimer deadline(patience);
    do {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            // The link may carry a key: it goes to no one but this user's own client.
            if (!peerIsSameUser(socket, true))
                return HandOver::foreign;
            socket.write(message);
            while (socket.bytesToWrite() > 0
                   && socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
                ;
            while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState
                   && socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                ;
            char ack = 0;
            if (socket.read(&ack, 1) == 1 && ack == kAck)
                return HandOver::taken;
        }
        // The first client may hold the lock but not listen yet: it is starting.
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return HandOver::unanswered;
}
