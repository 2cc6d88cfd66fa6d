/*
 * Builds what the key tests run on: a server link that differs by number and title, and a fixture
 * that stacks an API client and a repository on one store folder. SetUp runs the base class first,
 * because resetClients needs its settings and folder; tests call resetClients again to act out a
 * restart.
 */
#pragma once

#include "data/datasources/local/storage_datasource.h"
#include "data/datasources/remote/api_client.h"
#include "data/repositories/vpn_keys_repository_impl.h"

#include "keys_test_support.h"

#include <memory>

using namespace std::chrono_literals;

// A server link "vless://<uuid>@s<n>.example:443?...#<title>".
inline QString vlessLink(int n, const QString &title)
{
    // The number fills the last UUID group, padded to twelve digits, and names the host: 7 gives
    // 000000000007 and s7.example. The encoded title is joined on after arg(), which could
    // otherwise take an escape such as %20 for a place marker.
    return QStringLiteral("vless://"
                          "0b6f8c1e-4d2a-4a57-9a31-%1@s%2.example:443?security=reality&pbk="
                          "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=01&sni=www.example."
                          "com&type=tcp#")
               .arg(n, 12, 10, QLatin1Char('0'))
               .arg(n)
           + QString::fromUtf8(QUrl::toPercentEncoding(title));
}

// The service, a store in a temporary folder, an API client and a repository with short limits.
class KeysFixture : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        resetClients();
    }

    // A fresh repository (and client) over the same store, as after a restart.
    void resetClients()
    {
        // The repository was built on the other two objects, so it goes first.
        repository.reset();
        api.reset();
        storage = std::make_unique<StorageDataSourceImpl>(dir.filePath(QStringLiteral("data")));
        api = std::make_unique<ApiClient>(settings, ApiClient::Timing{1000ms, 5000ms, 2000ms, 20ms});
        repository =
            std::make_unique<VpnKeysRepositoryImpl>(*storage, *api, settings, VpnKeysRepositoryImpl::Timing{1000ms});
    }

    void setSubscription(const std::string &name, const QStringList &links, bool base64 = false, bool expired = false)
    {
        service.patchState(
            {{"subscriptions",
              {{name,
                {{"body", links.join(QLatin1Char('\n')).toStdString()}, {"base64", base64}, {"expired", expired}}}}}});
    }

    QString storedText() { return QString::fromUtf8(readFile(storage->filePath())); }

    std::unique_ptr<StorageDataSourceImpl> storage;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<VpnKeysRepositoryImpl> repository;
};
