#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

// A loopback HTTP server of the test's own, for answers the devkit service cannot give: a slow drip,
// a cut gzip stream, a body without a length, bytes that are not UTF-8. It runs on the test's event
// loop and answers every request with the same script of raw writes, each after its delay, then
// closes the connection.
class RawHttpServer : public QObject
{
public:
    struct Step {
        int delayMs = 0;
        QByteArray bytes;
    };

    explicit RawHttpServer(QList<Step> script)
        : m_script(std::move(script))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                auto head = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    const bool started = head->contains("\r\n\r\n");
                    *head += socket->readAll();
                    if (!started && head->contains("\r\n\r\n")) {
                        m_requests.append(head->left(head->indexOf("\r\n\r\n")));
                        play(socket, 0);
                    }
                });
            }
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()) + path);
    }
    // The head (request line and headers) of every request received, in order.
    const QList<QByteArray> &requests() const { return m_requests; }

    // A complete head for a 200 answer with these extra header lines (each ending in "\r\n").
    static QByteArray head(const QByteArray &headers)
    {
        return QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n") + headers + QByteArray("\r\n");
    }

private:
    void play(QTcpSocket *socket, qsizetype index)
    {
        QPointer<QTcpSocket> guard(socket);
        if (index >= m_script.size()) {
            socket->disconnectFromHost();
            return;
        }
        const Step &step = m_script[index];
        QTimer::singleShot(step.delayMs, this, [this, guard, index] {
            if (!guard)
                return;
            guard->write(m_script[index].bytes);
            guard->flush();
            play(guard, index + 1);
        });
    }

    QList<Step> m_script;
    QTcpServer m_server;
    QList<QByteArray> m_requests;
};
