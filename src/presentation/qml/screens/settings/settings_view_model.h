#pragma once

#include "app_dialogs.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/version/app_version_provider.h"
#include "router_bridge.h"
#include "update_actions.h"
#include "view_model.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

// The settings screen's logic:
//
//     SettingsViewModel {
//         settings: Providers.settings; version: Providers.appVersion; updates: Providers.updates
//         dialogs: AppDialogs; router: Router
//     }
//
// Every row shows the stored value (`state`) and a tap stores the new one through the settings holder.
// A save that fails leaves the value as it was and tells the user; one change is saved at a time. With
// a beta installed and a stable version to go back to, the beta section offers the return.
class SettingsViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsNotifier *settings READ settings WRITE setSettings NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    // Optional: without them the return to the stable version is never offered.
    Q_PROPERTY(AppVersionNotifier *version READ version WRITE setVersion NOTIFY holdersChanged)
    Q_PROPERTY(UpdateActions *updates READ updates WRITE setUpdates NOTIFY holdersChanged)
    Q_PROPERTY(AppSettings state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool canReturnToStable READ canReturnToStable NOTIFY stateChanged)
    // "System proxy" is stored, but connections go through the VPN adapter whichever mode is chosen.
    Q_PROPERTY(bool proxyModeApplied READ proxyModeApplied CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit SettingsViewModel(QObject *parent = nullptr);

    SettingsNotifier *settings() const { return m_settings; }
    void setSettings(SettingsNotifier *settings) { setHolder(m_settings, settings, &SettingsViewModel::follow); }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }
    AppVersionNotifier *version() const { return m_version; }
    void setVersion(AppVersionNotifier *version) { setHolder(m_version, version, &SettingsViewModel::follow); }
    UpdateActions *updates() const { return m_updates; }
    void setUpdates(UpdateActions *updates)
    {
        setHolder(m_updates, updates);
        follow();
    }

    AppSettings state() const { return m_state; }
    bool canReturnToStable() const { return m_canReturnToStable; }
    static constexpr bool proxyModeApplied() { return false; }
    bool busy() const { return m_busy; }

    // "vpn" or "proxy"; any other name is ignored.
    Q_INVOKABLE void setConnectMode(const QString &mode);
    Q_INVOKABLE void setReceiveBetaUpdates(bool receive);
    // "en" or "ru"; the window switches language as soon as it is stored.
    Q_INVOKABLE void setLocale(const QString &locale);
    Q_INVOKABLE void setAutoReconnect(bool on);
    Q_INVOKABLE void setKillSwitch(bool on);

    // "Return": the update dialog with the stable version's first download address.
    Q_INVOKABLE void returnToStable();
    Q_INVOKABLE void openSplitTunneling();
    Q_INVOKABLE void openBetaVersion();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void stateChanged();
    void busyChanged();
    // A change started from this screen has been stored or has failed (tests).
    void saveFinished(bool stored);

private:
    using Save = std::function<QCoro::Task<>(SettingsNotifier &)>;

    void follow();
    void setBusy(bool busy);
    void save(Save save);
    QCoro::Task<> doSave(Save save);

    QPointer<SettingsNotifier> m_settings;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    QPointer<AppVersionNotifier> m_version;
    QPointer<UpdateActions> m_updates;
    AppSettings m_state;
    bool m_canReturnToStable = false;
    bool m_busy = false;
};
