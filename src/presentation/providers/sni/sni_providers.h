#pragma once

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class ApiClient;

// The host names that serve the service's own subscriptions, fetched once per run on first use.
// A failed fetch gives an empty list to the readers that waited for it and is tried again by the next.
class AllowedDomainsHolder : public QObject
{
    Q_OBJECT
public:
    explicit AllowedDomainsHolder(ApiClient &api, QObject *parent = nullptr);

    // Readers that come while the first fetch runs wait for it; none starts another.
    QCoro::Task<QStringList> domains();

Q_SIGNALS:
    void fetched();

private:
    ApiClient &m_api;
    bool m_fetching = false;
    std::optional<QStringList> m_domains;
};
