/*
 * Serves the allowed host names from m_domains once an answer is there. Otherwise the first caller
 * fetches, and callers that come meanwhile wait for fetched() and read the shared result.
 */
#include "presentation/providers/sni/sni_providers.h"

#include "data/datasources/remote/api_client.h"

#include <QPointer>

#include <QCoro/QCoroSignal>

AllowedDomainsHolder::AllowedDomainsHolder(ApiClient &api, QObject *parent)
    : QObject(parent)
    , m_api(api)
{
}

QCoro::Task<QStringList> AllowedDomainsHolder::domains()
{
    if (m_domains)
        co_return *m_domains;
    QPointer<AllowedDomainsHolder> self(this);
    if (m_fetching) {
        co_await qCoro(this, &AllowedDomainsHolder::fetched);
        co_return self &&m_domains ? *m_domains : QStringList();
    }
    m_fetching = true;
    const std::optional<QStringList> domains = co_await m_api.fetchAllowedDomains();
    if (!self)
        co_return domains.value_or(QStringList());
    // Only an answer is kept: after a failure the next reader asks again.
    if (domains)
        m_domains = domains;
    // Cleared before the signal: a reader resumed by it that asks again after a failure must start
    // a fetch, not wait.
    m_fetching = false;
    Q_EMIT fetched();
    co_return domains.value_or(QStringList());
}
