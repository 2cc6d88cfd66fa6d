#pragma once

#include "data/datasources/remote/http_client.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class ApiClient;

// The service's QR key transfer, for the two screens that make its ends (Providers.keyTransfer): the
// receiver opens a transfer under a new identifier and polls it, the sender posts a key under the
// identifier it scanned. Every status is an answer; only an unreachable service throws HttpException.
class KeyTransfer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read Providers.keyTransfer")
public:
    explicit KeyTransfer(ApiClient &api, QObject *parent = nullptr);

    // A new transfer identifier: 64 bytes of the system's secure random generator as 128 lowercase
    // hexadecimal digits. Whoever holds it can take the key, so it must not be guessable.
    static QString newTransferId();

    QCoro::Task<HttpResponse> open(QString qrSec);
    QCoro::Task<HttpResponse> poll(QString qrSec);
    QCoro::Task<HttpResponse> send(QString qrSec, QString keyName, QString keyValue);

private:
    ApiClient &m_api;
};
