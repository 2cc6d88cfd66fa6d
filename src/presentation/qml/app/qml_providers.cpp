#include "qml_providers.h"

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

UpdateActions *QmlProviders::updates() const
{
    return handOut(m_container.provide<UpdateActions>(
        [this] { return std::make_unique<UpdateActions>(m_container, *m_dialogs); }));
}
