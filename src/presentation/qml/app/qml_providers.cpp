/*
 * Gives QML the container's shared action objects and two strings, the program version and the
 * dashboard address. The action objects come from provide() with a factory, and handOut() marks
 * each as owned by C++ before QML gets the pointer.
 */
#include "qml_providers.h"

#include "app_dialogs.h"
#include "core/config/program_settings.h"
#include "data/datasources/remote/api_client.h"
#include "key_actions.h"
#include "presentation/providers/di/providers.h"

#include <QUrl>

QmlProviders::QmlProviders(ProviderContainer &container, AppDialogs &dialogs, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_dialogs(&dialogs)
{
}

KeyActions *QmlProviders::keyActions() const
{
    // The factory dereferences m_dialogs, so the dialogs must still exist when it runs.
    return handOut(
        m_container.provide<KeyActions>([this] { return std::make_unique<AppKeyActions>(m_container, *m_dialogs); }));
}

QString QmlProviders::programVersion() { return QString::fromLatin1(ApiClient::appVersion); }

QString QmlProviders::dashboardAddress() const
{
    const QUrl site(m_container.programSettingsProvider().siteLink);
    // The leading slash replaces the whole path of the site link: one ending in "/a/b" gives
    // "/ru", not "/a/ru".
    return site.resolved(QUrl(QStringLiteral("/ru"))).toString();
}

KeyTransfer *QmlProviders::keyTransfer() const
{
    return handOut(m_container.provide<KeyTransfer>(
        [this] { return std::make_unique<KeyTransfer>(m_container.apiClientProvider()); }));
}

UpdateActions *QmlProviders::updates() const
{
    return handOut(m_container.provide<UpdateActions>(
        [this] { return std::make_unique<UpdateActions>(m_container, *m_dialogs); }));
}
