#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class FolderLock;
class QLocalServer;
class QLocalSocket;

// One client per data folder: two on one store would each write back the key list they read, and
// would fight over one virtual adapter. The first start holds a lock file in the folder and listens on
// a local socket named after the folder; a later start hands its command-line arguments over that
// socket and ends. A client that was killed leaves a lock whose process is gone and perhaps a socket
// file: neither blocks the next start. Folders of their own (the demo, tests) give clients of their own.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        first,    // this process runs the client and listens for later starts
        handedOn, // another client runs on the folder and has taken the arguments: end with 0
        unreached // another client holds the folder but took nothing: end without starting
    };

    explicit SingleInstance(QString dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this process's role; for a later start, hands `arguments` to the first one, waiting up
    // to `patience` for it to listen (it may itself be starting).
    Role start(const QStringList &arguments, std::chrono::milliseconds patience = std::chrono::seconds(5));

    // The socket's name for a data folder.
    static QString serverName(const QString &dataFolder);

    // Arguments longer than this in all are refused by the first client (links are bounded far below).
    static constexpr qint64 maxMessageSize = 64 * 1024;

Q_SIGNALS:
    // A later start handed over its command-line arguments (the program's path first).
    void argumentsReceived(const QStringList &arguments);

private:
    bool listen();
    bool handOver(const QStringList &arguments, std::chrono::milliseconds patience) const;
    void readFrom(QLocalSocket *socket);

    QString m_dataFolder;
    std::unique_ptr<FolderLock> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
