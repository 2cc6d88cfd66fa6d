#include "home_view_model.h"

#include "app_dialogs.h"
#include "core/config/app_config.h"
#include "core/utils/logger.h"
#include "key_refresh.h"
#include "presentation/providers/version/app_version_status.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QRegularExpression>

namespace {

std::optional<VpnKey> keyById(const VpnKeysState &keys, const QString &id)
{
    for (const VpnKey &k : keys.keys)
        if (k.id == id)
            return k;
    return std::nullopt;
}

bool isBusy(VpnConnectionStatus status)
{
    return status == VpnConnectionStatus::connecting || status == VpnConnectionStatus::disconnecting;
}

} // namespace

// ---- what is shown -------------------------------------------------------------------------------

HomeDisplay HomeDisplay::derive(const VpnKeysState &keys, const VpnConnectionState &connection)
{
    HomeDisplay d;
    d.status = connection.status;
    if (connection.currentKey) {
        d.key = keyById(keys, connection.currentKey->id);
        if (!d.key)
            d.key = connection.currentKey;
    }
    if (!d.key)
        d.key = keys.defaultKey();
    if (!d.key)
        return d;

    const std::optional<VlessStatic> &manual = d.key->currentVlessStatic;
    // A fallback in force carries the traffic in automatic choice; a manual choice replaces it.
    const std::optional<VlessStatic> fallback =
        connection.status != VpnConnectionStatus::disconnected ? connection.fallbackLocation : std::nullopt;
    d.trafficServer = manual ? manual : fallback ? fallback : d.key->bestLocation();
    if (manual)
        d.barServer = manual;
    else if (connection.status != VpnConnectionStatus::disconnected)
        d.barServer = d.trafficServer;
    d.showAuto = connection.status != VpnConnectionStatus::disconnected && !manual;
    return d;
}

QString HomeDisplay::serverAddress() const
{
    if (status != VpnConnectionStatus::connected || !trafficServer)
        return {};
    return trafficServer->address + QLatin1Char(':') + QString::number(trafficServer->port);
}

QString HomeDisplay::maskText() const
{
    const QString none = QStringLiteral("—");
    if (status != VpnConnectionStatus::connected || !key)
        return none;
    if (!key->overrideSni.isEmpty())
        return key->overrideSni;
    if (trafficServer && trafficServer->sni && !trafficServer->sni->isEmpty())
        return *trafficServer->sni;
    return none;
}

QString HomeDisplay::barFlag() const
{
    if (!barServer)
        return QStringLiteral("assets/world_disabled.png");
    const QString fallback = QStringLiteral("assets/country_map.png");
    const std::optional<VlessLocation> location = barServer->location();
    if (!location)
        return fallback;
    // A flag missing from the pictures falls back to the map as well.
    const QString flag = location->circleFlagPath();
    return QFile::exists(QStringLiteral(":/") + flag) ? flag : fallback;
}

QStringList tagsFromTitle(const QString &title)
{
    static const QRegularExpression bracketed(QStringLiteral(R"(\[([^\]]+)\])"));
    QStringList tags;
    for (auto it = bracketed.globalMatch(title); it.hasNext();) {
        const QString tag = it.next().captured(1).trimmed();
        if (!tag.isEmpty())
            tags << tag;
    }
    return tags;
}

// ---- the view model ------------------------------------------------------------------------------

HomeViewModel::HomeViewModel(QObject *parent)
    : QObject(parent)
{
    // Texts chosen here follow a change of language as the screen's own texts do.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

HomeViewModel::~HomeViewModel() = default;

bool HomeViewModel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && watched == QCoreApplication::instance())
        Q_EMIT changed();
    return QObject::eventFilter(watched, event);
}

void HomeViewModel::setKeys(VpnKeysNotifier *keys)
{
    if (!followHolder(this, m_keys, keys, &HomeViewModel::follow))
        return;
    follow();
    Q_EMIT holdersChanged();
}

void HomeViewModel::setConnection(ConnectionNotifier *connection)
{
    if (!followHolder(this, m_connection, connection, &HomeViewModel::onConnectionChanged))
        return;
    // An error already in the state when the screen appears has not been shown yet.
    m_lastError.reset();
    onConnectionChanged();
    Q_EMIT holdersChanged();
}

void HomeViewModel::setDialogs(AppDialogs *dialogs)
{
    if (m_dialogs == dialogs)
        return;
    m_dialogs = dialogs;
    Q_EMIT holdersChanged();
}

void HomeViewModel::setProviders(QmlProviders *providers)
{
    if (m_providers == providers)
        return;
    m_providers = providers;
    Q_EMIT holdersChanged();
}

void HomeViewModel::setVersion(QObject *version)
{
    if (m_version == version)
        return;
    if (m_version)
        disconnect(m_version, nullptr, this, nullptr);
    m_version = version;
    if (auto *changes = qobject_cast<StateNotifierBase *>(m_version.data()))
        connect(changes, &StateNotifierBase::stateChanged, this, &HomeViewModel::changed);
    Q_EMIT holdersChanged();
    Q_EMIT changed();
}

void HomeViewModel::setStorePageUrl(const QString &url)
{
    if (m_storePageUrl == url)
        return;
    m_storePageUrl = url;
    Q_EMIT holdersChanged();
}

void HomeViewModel::follow()
{
    HomeDisplay next = HomeDisplay::derive(m_keys ? m_keys->state() : VpnKeysState{},
                                           m_connection ? m_connection->state() : VpnConnectionState{});
    m_display = std::move(next);
    Q_EMIT changed();
}

void HomeViewModel::onConnectionChanged()
{
    follow();
    if (!m_connection)
        return;
    const std::optional<QString> error = m_connection->state().errorMessage;
    const bool isNew = error && !error->isEmpty() && error != m_lastError;
    m_lastError = error;
    if (!isNew)
        return;
    // Forgetting it first lets the same failure, when it happens again, be shown again.
    m_connection->clearError();
    showError(*error);
}

QCoro::Task<> HomeViewModel::showError(QString message)
{
    if (m_dialogs)
        co_await m_dialogs->showAppErrorDialog(std::move(message));
}

// ---- connect button and status line --------------------------------------------------------------

bool HomeViewModel::busy() const { return isBusy(m_display.status); }

QColor HomeViewModel::buttonColor() const { return QColor(QLatin1String(connected() ? connectedColor : idleColor)); }

QString HomeViewModel::statusText() const
{
    switch (m_display.status) {
    case VpnConnectionStatus::connected:
        return tr("connected");
    case VpnConnectionStatus::connecting:
        return tr("connecting...");
    case VpnConnectionStatus::disconnecting:
    case VpnConnectionStatus::disconnected:
        break;
    }
    return tr("disconnected");
}

QColor HomeViewModel::lampColor() const
{
    switch (m_display.status) {
    case VpnConnectionStatus::connected:
        return QColor(0x2F, 0xFF, 0x82);
    case VpnConnectionStatus::connecting:
        return QColor(0xFF, 0xBB, 0x00);
    case VpnConnectionStatus::disconnecting:
    case VpnConnectionStatus::disconnected:
        break;
    }
    return QColor(0xFF, 0x00, 0x00);
}

QColor HomeViewModel::statusTextColor() const
{
    const VpnConnectionStatus s = m_display.status;
    return s == VpnConnectionStatus::connected || s == VpnConnectionStatus::connecting ? lampColor()
                                                                                       : QColor(0xFF, 0x89, 0x89);
}

QString HomeViewModel::maskLabel() const { return tr("Masked") + QStringLiteral(": "); }

// ---- location bar --------------------------------------------------------------------------------

QString HomeViewModel::barTags() const
{
    return m_display.barServer ? tagsFromTitle(m_display.barServer->title).join(QLatin1Char(' ')) : QString();
}

QString HomeViewModel::barTitle() const
{
    return m_display.barServer ? m_display.barServer->displayTitle() : QString();
}

QString HomeViewModel::autoText() const { return tr("(auto)"); }

bool HomeViewModel::showUpdate() const
{
    auto *status = dynamic_cast<AppVersionStatus *>(m_version.data());
    return status && status->hasOptionalUpdate();
}

// ---- taps ----------------------------------------------------------------------------------------

void HomeViewModel::tapConnect()
{
    if (!m_connection || !m_keys)
        return;
    // The holder's state, not the last one shown: a tap may come before the screen caught up.
    const VpnConnectionStatus status = m_connection->state().status;
    if (isBusy(status))
        return;
    if (status == VpnConnectionStatus::connected) {
        m_connection->disconnect();
        return;
    }
    if (const std::optional<VpnKey> key = m_keys->state().defaultKey())
        m_connection->connect(*key);
}

void HomeViewModel::tapLocationBar()
{
    if (m_connection && m_connection->state().status == VpnConnectionStatus::connected) {
        Q_EMIT locationsRequested();
        return;
    }
    if (!m_dialogs)
        return;
    PixelAlertRequest request;
    request.title = tr("Locations");
    request.message = tr("To view the locations, click \"Connect\"");
    request.actions = {PixelAlertAction{QStringLiteral("OK"), [](const DialogCloser &close) { close.close(); }}};
    request.barrierDismissible = true;
    request.showIcon = false;
    m_dialogs->service().showPixelAlert(std::move(request));
}

void HomeViewModel::tapMask()
{
    if (m_dialogs && connected())
        m_dialogs->service().showObfuscationDialog(maskText());
}

void HomeViewModel::tapUpdate()
{
    auto *status = dynamic_cast<AppVersionStatus *>(m_version.data());
    if (!m_dialogs || !status)
        return;
    const bool store = AppConfig::isPlayMarket();
    m_dialogs->showNewVersionDialog(status->downloadUrl().value_or(QString()), store,
                                    store ? m_storePageUrl : QString());
}

void HomeViewModel::setRefreshing(bool refreshing)
{
    if (m_refreshing == refreshing)
        return;
    m_refreshing = refreshing;
    Q_EMIT refreshingChanged();
}

void HomeViewModel::tapRefresh()
{
    if (m_refreshing || !m_display.key)
        return;
    doRefresh(*m_display.key);
}

QCoro::Task<> HomeViewModel::doRefresh(VpnKey key)
{
    QPointer<HomeViewModel> self(this);
    setRefreshing(true);
    try {
        if (m_refresher)
            co_await m_refresher(std::move(key));
        else if (m_providers && m_dialogs)
            co_await refreshKeyWithFeedback(this, m_providers->container(), *m_dialogs, std::move(key));
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось обновить ключ"), QStringLiteral("Keys"),
                         QString::fromUtf8(e.what()));
    }
    if (self)
        self->setRefreshing(false);
}
