#include "qml_providers.h"

#include "data/datasources/remote/api_client.h"

#include "app_dialogs.h"
#include "key_actions.h"
#include "presentation/providers/di/providers.h"

QmlProviders::QmlProviders(ProviderContainer &container, AppDialogs &dialogs, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_dialogs(&dialogs)
{
}

KeyActions *QmlProviders::keyActions() const
{
    return handOut(
        m_container.provide<KeyActions>([this] { return std::make_unique<AppKeyActions>(m_container, *m_dialogs); }));
}

KeyTransfer *QmlProviders::keyTransfer() const
{
    return handOut(m_container.provide<KeyTransfer>(
        [this] { return std::make_unique<KeyTransfer>(m_container.apiClientProvider()); }));
}
