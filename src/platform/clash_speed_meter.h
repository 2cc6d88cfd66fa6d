#pragma once

// ClashSpeedMeter: the user's traffic speed from sing-box's clash API. sing-box tracks every connection
// it routes, and its /traffic totals count the application's connection to xray (routed to
// "socks-out") and xray's own connection carrying the same bytes to the server (routed "direct") alike,
// about twice the user's traffic. The meter reads the list of tracked connections (GET /connections)
// once a period and adds up only those routed to "socks-out".
//
// sing-box opens its API only once the TUN device and its routes are up, which can take seconds after
// the program started: a read that fails is tried again after a wait that doubles up to a limit, and
// until the first answer the speed is unknown.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QTcpSocket;

class ClashSpeedMeter : public QObject
{
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds period{1000};
        // The first wait after a failed read; it doubles up to maxRetryWait.
        std::chrono::milliseconds firstRetryWait{500};
        std::chrono::milliseconds maxRetryWait{8000};
    };

    // Reads the API on 127.0.0.1:`port` from now on, with the API's `secret` (none when empty).
    ClashSpeedMeter(int port, const QString &secret, Timing timing, QObject *parent = nullptr);
    ~ClashSpeedMeter() override;

Q_SIGNALS:
    // Bytes a second of the user's traffic since the last answer; the first answer gives 0, 0 (nothing
    // to compare with yet).
    void measured(qint64 downPerSecond, qint64 upPerSecond);

private:
    void read();
    void finish(bool answered);
    bool take(const QByteArray &body); // false: not a list of connections

    int m_port;
    QByteArray m_authorization; // the header line that carries the secret, or nothing
    Timing m_timing;
    QTimer m_timer;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_answer;
    std::chrono::milliseconds m_retryWait;
    bool m_answeredOnce = false;
    // Per connection id: the upload and download totals at the last read.
    QHash<QString, std::pair<qint64, qint64>> m_last;
    QElapsedTimer m_sinceLast;
};
