#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <thread>

// The update server as the SFTP download needs it.
struct SftpServer {
    QString host;
    int port = 22;
    QString user;
    QString keyPath;       // OpenSSH private key without pass phrase
    QString hostKeySha256; // "SHA256:" + unpadded Base64 (the prefix may be left off)
    // Connecting, and any single wait for the server afterwards.
    std::chrono::milliseconds timeout{15'000};
};

// One SFTP download of a file to a local file. libssh blocks, so the transfer runs on a worker thread
// of its own and posts its progress and its end back to the event loop. The server is accepted only
// when its host key has the configured fingerprint, and the user logs in with the key alone.
class SftpDownload : public QObject
{
    Q_OBJECT
public:
    explicit SftpDownload(SftpServer server, QObject *parent = nullptr);
    // Cancels a transfer still under way and waits for its thread.
    ~SftpDownload() override;

    // Fetches `remotePath` into `localPath` (replacing it). Completes when the transfer has ended: with
    // nothing on success or after cancel(), otherwise with the error text. One transfer per object.
    QCoro::Task<std::optional<QString>> fetch(QString remotePath, QString localPath);

    // Stops the transfer after the current block and closes the connection; fetch() then completes.
    void cancel();
    bool isCancelled() const;

Q_SIGNALS:
    // The file's size once known (0 until then) and the bytes written so far.
    void progress(qint64 received, qint64 total);
    void ended();

private:
    struct Shared;
    SftpServer m_server;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_done = false;
    std::optional<QString> m_error;
};
