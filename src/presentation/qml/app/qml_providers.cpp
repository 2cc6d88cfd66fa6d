#include "qml_providers.h"

#include "presentation/providers/di/providers.h"

QmlProviders::QmlProviders(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
}

VpnKeysNotifier *QmlProviders::vpnKeys() const { return handOut(m_container.vpnKeysProvider()); }

ConnectionNotifier *QmlProviders::connection() const { return handOut(m_container.connectionProvider()); }

SettingsNotifier *QmlProviders::settings() const { return handOut(m_container.settingsProvider()); }
