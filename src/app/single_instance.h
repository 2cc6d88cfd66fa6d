#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class FolderLock;
class QLocalServer;
class QLocalSocket;
class QTimer;

// One client per data folder: two on one store would each write back the key list they read, and
// would fight over one virtual adapter. The first start holds a lock file in the folder and listens on
// a local socket inside the folder; a later start hands its command-line arguments over that socket and
// ends. A client that was killed leaves a lock whose process is gone and perhaps a socket file: neither
// blocks the next start. Folders of their own (the demo, tests) give clients of their own.
//
// The socket carries links with keys in them, so it lives where only the user can reach it (a folder
// of the user's that nobody else may write to, never the shared temporary folder), and both ends check
// that the other runs as the same user. A start that cannot hold the lock or the socket does not go on
// as a second writer on the store: it is refused with a reason for the user.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        first,     // this process runs the client and listens for later starts
        handedOn,  // another client runs on the folder and has taken the arguments: end with 0
        unreached, // another client holds the folder but took nothing: end without starting
        refused    // the folder, its lock or its socket cannot be had: end without starting
    };

    explicit SingleInstance(QString dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this process's role; for a later start, hands `arguments` to the first one, waiting up
    // to `patience` for it to listen (it may itself be starting).
    Role start(const QStringList &arguments, std::chrono::milliseconds patience = std::chrono::seconds(5));

    // For `unreached` and `refused`: what the user is told, translated.
    QString problem() const { return m_problem; }

    // The socket's name for a data folder: a path inside the folder where it fits a socket address,
    // else a name in the user's private runtime folder; empty when neither can be had.
    static QString serverName(const QString &dataFolder);

    // Arguments longer than this in all are refused by the first client (links are bounded far below).
    static constexpr qint64 maxMessageSize = 64 * 1024;
    // A connection must deliver its whole message within this time, and no more than this many are
    // served at once: idle or slow peers cannot pile up descriptors.
    static constexpr std::chrono::milliseconds messageDeadline{2000};
    static constexpr int maxConnections = 8;

Q_SIGNALS:
    // A later start handed over its command-line arguments (the program's path first).
    void argumentsReceived(const QStringList &arguments);

private:
    enum class HandOver { taken, tooLong, unanswered, foreign };

    bool listen();
    void accept();
    HandOver handOver(const QStringList &arguments, std::chrono::milliseconds patience) const;
    void readFrom(QLocalSocket *socket);

    QString m_dataFolder;
    QString m_problem;
    int m_connections = 0;
    QTimer *m_watchdog = nullptr;
    std::unique_ptr<FolderLock> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
