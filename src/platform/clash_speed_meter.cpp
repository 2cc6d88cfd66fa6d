#include "platform/clash_speed_meter.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>

namespace {

// The list of a few thousand connections is well below this; anything longer is not sing-box's answer.
constexpr qsizetype kAnswerLimit = 8 * 1024 * 1024;

} // namespace

ClashSpeedMeter::ClashSpeedMeter(int port, const QString &secret, Timing timing, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_timing(timing)
    , m_retryWait(timing.firstRetryWait)
{
    // The API answers only with its secret (a text of hex digits, safe in a header).
    if (!secret.isEmpty())
        m_authorization = QByteArrayLiteral("Authorization: Bearer ") + secret.toLatin1() + QByteArrayLiteral("\r\n");
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, &ClashSpeedMeter::read);
    read();
}

ClashSpeedMeter::~ClashSpeedMeter()
{
    if (QTcpSocket *socket = m_socket.data()) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

void ClashSpeedMeter::read()
{
    // A plain socket and HTTP/1.0: the answer is the whole body up to the close, never chunked, and no
    // network stack is started for a loopback read.
    auto *socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    m_socket = socket;
    m_answer.clear();
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, port = m_port, auth = m_authorization] {
        socket->write(QByteArrayLiteral("GET /connections HTTP/1.0\r\nHost: 127.0.0.1:") + QByteArray::number(port)
                      + QByteArrayLiteral("\r\n") + auth + QByteArrayLiteral("Accept: application/json\r\n\r\n"));
    });
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        m_answer += socket->readAll();
        if (m_answer.size() > kAnswerLimit)
            finish(false);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_answer += socket->readAll();
        finish(true);
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            finish(false);
    });
    // A read that hangs counts as failed by the time the next one is due.
    QTimer::singleShot(std::max(m_timing.period, std::chrono::milliseconds(1000)), socket, [this, socket] {
        if (socket == m_socket)
            finish(false);
    });
    socket->connectToHost(QHostAddress::LocalHost, quint16(m_port));
}

void ClashSpeedMeter::finish(bool answered)
{
    QTcpSocket *socket = m_socket.data();
    if (!socket)
        return;
    m_socket = nullptr;
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();

    const qsizetype bodyAt = m_answer.indexOf("\r\n\r\n");
    answered = answered && m_answer.startsWith("HTTP/1.") && m_answer.mid(9, 3) == "200" && bodyAt > 0;
    // A body that is not sing-box's list of connections is no answer: the read is tried again.
    answered = answered && take(m_answer.mid(bodyAt + 4));
    m_answer.clear();
    if (answered) {
        m_retryWait = m_timing.firstRetryWait;
        m_timer.start(m_timing.period);
    } else {
        m_timer.start(m_retryWait);
        m_retryWait = std::min(m_retryWait * 2, m_timing.maxRetryWait);
    }
}

bool ClashSpeedMeter::take(const QByteArray &body)
{
    // experimental/clashapi/trafficontrol/manager.go: an object whose "connections" is a list (null
    // would be an empty one).
    const QJsonValue list = QJsonDocument::fromJson(body).object().value(QLatin1String("connections"));
    if (!list.isArray() && !list.isNull())
        return false;
    const QJsonArray connections = list.toArray();
    QHash<QString, std::pair<qint64, qint64>> now;
    now.reserve(connections.size());
    qint64 up = 0, down = 0;
    for (const QJsonValue &value : connections) {
        const QJsonObject connection = value.toObject();
        // Only the connections the route sends into the tunnel are the user's traffic.
        if (!connection.value(QLatin1String("chains")).toArray().contains(QLatin1String("socks-out")))
            continue;
        const QString id = connection.value(QLatin1String("id")).toString();
        const std::pair<qint64, qint64> totals{connection.value(QLatin1String("upload")).toInteger(),
                                               connection.value(QLatin1String("download")).toInteger()};
        now.insert(id, totals);
        const std::pair<qint64, qint64> before = m_last.value(id, {0, 0});
        up += std::max<qint64>(0, totals.first - before.first);
        down += std::max<qint64>(0, totals.second - before.second);
    }
    const qint64 elapsed = m_sinceLast.isValid() ? std::max<qint64>(m_sinceLast.restart(), 1) : 0;
    if (!m_sinceLast.isValid())
        m_sinceLast.start();
    m_last = std::move(now);
    if (!m_answeredOnce) {
        // Connections older than this read carry their whole history: nothing to compare with yet.
        m_answeredOnce = true;
        Q_EMIT measured(0, 0);
        return true;
    }
    Q_EMIT measured(down * 1000 / elapsed, up * 1000 / elapsed);
    return true;
}
