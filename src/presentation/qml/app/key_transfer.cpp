/*
 * Creates the identifier of a QR key transfer and passes the three transfer requests to the API
 * client, handing its responses back unread.
 */
#include "key_transfer.h"

#include "data/datasources/remote/api_client.h"

#include <QRandomGenerator>

KeyTransfer::KeyTransfer(ApiClient &api, QObject *parent)
    : QObject(parent)
    , m_api(api)
{
}

QString KeyTransfer::newTransferId()
{
    QByteArray bytes(64, Qt::Uninitialized);
    // generate() fills whole quint32 values, so the buffer size must stay a multiple of 4: 64
    // bytes are 16 values, which toHex() turns into 128 digits.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

QCoro::Task<HttpResponse> KeyTransfer::open(QString qrSec) { return m_api.newQrConnect(std::move(qrSec)); }

QCoro::Task<HttpResponse> KeyTransfer::poll(QString qrSec) { return m_api.getQrConnect(std::move(qrSec)); }

QCoro::Task<HttpResponse> KeyTransfer::send(QString qrSec, QString keyName, QString keyValue)
{
    return m_api.setQrConnect(std::move(qrSec), std::move(keyName), std::move(keyValue));
}
