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
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

const QString kTag = QStringLiteral("Bootstrap");
constexpr char kAck = '\1';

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

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &dataFolder)
{
    // Short and free of path characters: the name becomes a socket file in the temporary folder.
    const QByteArray folder = QFileInfo(dataFolder).absoluteFilePath().toUtf8();
    return QStringLiteral("kelvo-vpn-")
           + QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(24));
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments, std::chrono::milliseconds patience)
{
    QDir().mkpath(m_dataFolder);
    m_lock = std::make_unique<FolderLock>(QDir(m_dataFolder).filePath(QStringLiteral("kelvo-vpn.lock")));
    switch (m_lock->state()) {
    case FolderLock::State::held:
        if (!listen())
            AppLogger::warning(
                QStringLiteral("Не удалось открыть сокет для повторных запусков: ") + m_server->errorString(), kTag);
        return Role::first;
    case FolderLock::State::unavailable:
        // A folder that cannot hold the lock (read-only, full) must not keep the client from starting.
        AppLogger::warning(QStringLiteral("Не удалось создать файл блокировки в ") + m_dataFolder, kTag);
        m_lock.reset();
        return Role::first;
    case FolderLock::State::busy:
        break;
    }
    m_lock.reset();
    return handOver(arguments, patience) ? Role::handedOn : Role::unreached;
}

bool SingleInstance::listen()
{
    const QString name = serverName(m_dataFolder);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever holds the lock owns the name: a socket file still there was left by a killed client.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name))
        return false;
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            readFrom(socket);
        }
    });
    return true;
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
bool SingleInstance::handOver(const QStringList &arguments, std::chrono::milliseconds patience) const
{
    QByteArray message;
    {
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_4);
        stream << arguments;
    }
    if (message.size() > maxMessageSize)
        return false;
    const quint32 length = quint32(message.size());
    message.prepend(reinterpret_cast<const char *>(&length), sizeof length);

    const QString name = serverName(m_dataFolder);
    const QDeadlineTimer deadline(patience);
    do {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(message);
            while (socket.bytesToWrite() > 0
                   && socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
                ;
            while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState
                   && socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                ;
            char ack = 0;
            if (socket.read(&ack, 1) == 1 && ack == kAck)
                return true;
        }
        // The first client may hold the lock but not listen yet: it is starting.
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}
