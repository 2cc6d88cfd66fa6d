#include "add_key_view_model.h"

#include "app_dialogs.h"
#include "core/config/program_settings.h"
#include "core/router/routes.h"
#include "core/utils/kelvo_key.h"
#include "core/utils/logger.h"
#include "domain/repositories/vpn_keys_repository.h"
#include "email_auth_errors.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/links/links_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "qml_providers.h"
#include "router_bridge.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
const QString kTag = QStringLiteral("Keys");
// The title a new key gets unless the user types another; stored as it stands in either language.
const QString kDefaultTitle = QStringLiteral("My VPN key");
} // namespace

AddKeyViewModel::AddKeyViewModel(QObject *parent)
    : QObject(parent)
    , m_title(kDefaultTitle)
{
}

void AddKeyViewModel::setProviders(QmlProviders *providers)
{
    if (m_providers == providers)
        return;
    if (m_providers)
        disconnect(m_providers->vpnKeys(), nullptr, this, nullptr);
    m_providers = providers;
    if (m_providers)
        connect(m_providers->vpnKeys(), &StateNotifierBase::stateChanged, this, &AddKeyViewModel::fillFromKey);
    fillFromKey();
    Q_EMIT providersChanged();
}

void AddKeyViewModel::setDialogs(AppDialogs *dialogs)
{
    if (m_dialogs == dialogs)
        return;
    m_dialogs = dialogs;
    Q_EMIT dialogsChanged();
}

void AddKeyViewModel::setRouter(RouterBridge *router)
{
    if (m_router == router)
        return;
    m_router = router;
    Q_EMIT routerChanged();
}

void AddKeyViewModel::setKeyId(const QString &keyId)
{
    if (m_keyId == keyId)
        return;
    m_keyId = keyId;
    // Editing starts with an empty title until the key is found; adding offers a default one.
    if (!m_titleEdited && !m_key)
        setTitle(editing() ? QString() : kDefaultTitle);
    m_titleEdited = false;
    Q_EMIT keyIdChanged();
    fillFromKey();
}

void AddKeyViewModel::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    m_titleEdited = true;
    Q_EMIT titleChanged();
}

void AddKeyViewModel::setLink(const QString &link)
{
    if (m_link == link)
        return;
    m_link = link;
    Q_EMIT linkChanged();
}

void AddKeyViewModel::fillFromKey()
{
    if (!editing() || m_key || !m_providers)
        return;
    for (const VpnKey &key : m_providers->vpnKeys()->state().keys) {
        if (key.id != m_keyId)
            continue;
        m_key = key;
        setTitle(key.title);
        if (key.subscriptionLink)
            setLink(*key.subscriptionLink);
        else if (!key.vlessStatics.isEmpty())
            setLink(key.vlessStatics.first().staticLink);
        else
            setLink(QString());
        return;
    }
}

void AddKeyViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void AddKeyViewModel::done()
{
    setBusy(false);
    Q_EMIT finished();
}

void AddKeyViewModel::goBack()
{
    if (m_router && m_router->canPop())
        m_router->pop();
}

void AddKeyViewModel::paste()
{
    if (editing() || m_busy)
        return;
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        setLink(text);
}

void AddKeyViewModel::save()
{
    if (m_busy || !m_providers || !m_dialogs || !m_router)
        return;
    if (editing()) {
        setBusy(true);
        rename(m_title.trimmed());
        return;
    }
    const QString link = m_link.trimmed();
    if (link.isEmpty())
        return;
    setBusy(true);
    add(link, m_title.trimmed());
}

void AddKeyViewModel::remove()
{
    if (m_busy || !editing() || !m_providers || !m_dialogs || !m_router)
        return;
    setBusy(true);
    doRemove();
}

QCoro::Task<> AddKeyViewModel::add(QString link, QString title)
{
    QPointer<AddKeyViewModel> self(this);
    ProviderContainer &ref = m_providers->container();
    AppDialogs &dialogs = *m_dialogs;
    VpnKeysNotifier &keys = ref.vpnKeysProvider();

    const bool duplicate = co_await ref.vpnKeysRepositoryProvider().isDuplicate(link);
    if (!self)
        co_return;
    if (duplicate) {
        co_await showEmailAuthError(dialogs, EmailAuthError::keyAlreadyAdded);
        if (self)
            done();
        co_return;
    }

    if (isSubscriptionUrl(link)) {
        // The provider answers an empty list when the service could not be asked.
        const QStringList allowed = co_await ref.allowedDomainsProvider();
        if (!self)
            co_return;
        if (isAlienSubscriptionUrl(link, ref.programSettingsProvider().trustedSubscriptionHosts, allowed)) {
            QString buyLink = ref.linksProvider().state().buyLink;
            const bool confirmed = co_await dialogs.showAlienKeyDialog(std::move(buyLink));
            if (!self)
                co_return;
            if (!confirmed) {
                done();
                co_return;
            }
        }
    }

    const bool hadKeys = !keys.state().isEmpty();
    std::optional<QString> storedTitle;
    if (!title.isEmpty())
        storedTitle = title;
    const bool added = co_await keys.addKey(link, std::move(storedTitle));
    if (!self)
        co_return;
    if (!added) {
        co_await showEmailAuthError(dialogs, EmailAuthError::invalidKey);
        if (self)
            done();
        co_return;
    }
    if (hadKeys) {
        co_await showKeysAddedResult(dialogs);
        if (!self)
            co_return;
    }
    done();
    if (m_router)
        m_router->go(AppRoutes::home());
}

QCoro::Task<> AddKeyViewModel::rename(QString title)
{
    QPointer<AddKeyViewModel> self(this);
    if (m_key && !title.isEmpty() && title != m_key->title) {
        VpnKey renamed = *m_key;
        renamed.title = title;
        bool stored = true;
        try {
            co_await m_providers->container().vpnKeysProvider().updateKey(std::move(renamed));
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("Не удалось сохранить ключ"), kTag, QString::fromUtf8(e.what()));
            stored = false;
        }
        if (!self)
            co_return;
        if (!stored) {
            // Nothing was stored: the page stays so the user can try again.
            QString message = tr("Couldn't save the key.");
            co_await m_dialogs->showAppErrorDialog(std::move(message));
            if (self)
                done();
            co_return;
        }
    }
    done();
    goBack();
}

QCoro::Task<> AddKeyViewModel::doRemove()
{
    QPointer<AddKeyViewModel> self(this);
    ProviderContainer &ref = m_providers->container();
    AppDialogs &dialogs = *m_dialogs;
    const QString id = m_keyId;

    ConnectionNotifier &connection = ref.connectionProvider();
    const VpnConnectionState &state = connection.state();
    if (state.status != VpnConnectionStatus::disconnected && state.currentKey && state.currentKey->id == id) {
        const bool confirmed = co_await dialogs.showChangeConnectedKeyDialog();
        if (!self)
            co_return;
        if (!confirmed) {
            done();
            co_return;
        }
        co_await connection.disconnect();
        if (!self)
            co_return;
    }

    const bool confirmed = co_await dialogs.showDeleteKeyDialog();
    if (!self)
        co_return;
    if (!confirmed) {
        done();
        co_return;
    }

    VpnKeysNotifier &keys = ref.vpnKeysProvider();
    bool deleted = true;
    try {
        co_await keys.deleteKey(id);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось удалить ключ"), kTag, QString::fromUtf8(e.what()));
        deleted = false;
    }
    if (self && !deleted) {
        QString message = tr("Couldn't delete the key.");
        co_await dialogs.showAppErrorDialog(std::move(message));
        if (self)
            done();
        co_return;
    }
    if (!self)
        co_return;
    done();
    if (keys.state().isEmpty()) {
        if (m_router)
            m_router->go(AppRoutes::auth());
    } else {
        goBack();
    }
}
