#pragma once

#include "app_dialogs.h"
#include "key_actions.h"
#include "presentation/providers/account/account_provider.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/reconnect_clock.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

// The page that signs in through the service's Telegram bot:
//
//     TelegramAuthViewModel {
//         account: Providers.account; settings: Providers.settings; keyActions: Providers.keyActions
//         dialogs: AppDialogs; router: Router
//     }
//
// "open Telegram" asks the service for a one-time link, opens it, and then asks every few seconds
// whether the user confirmed: 2 s after the link opened, 2 s after "pending" (or what a 429 asks for,
// kept between 1 and 300 s), 3 s after an error. A confirmation signs in and adds the account's keys;
// a lapsed or refused sign-in is reported and the button works again.
class TelegramAuthViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountNotifier *account READ account WRITE setAccount NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(SettingsNotifier *settings READ settings WRITE setSettings NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(KeyActions *keyActions READ keyActions WRITE setKeyActions NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    static constexpr std::chrono::seconds firstPoll{2};
    static constexpr std::chrono::seconds pendingPoll{2};
    static constexpr std::chrono::seconds errorPoll{3};

    explicit TelegramAuthViewModel(QObject *parent = nullptr);
    ~TelegramAuthViewModel() override;

    AccountNotifier *account() const { return m_account; }
    void setAccount(AccountNotifier *account) { setHolder(m_account, account); }
    SettingsNotifier *settings() const { return m_settings; }
    void setSettings(SettingsNotifier *settings) { setHolder(m_settings, settings); }
    KeyActions *keyActions() const { return m_keyActions; }
    void setKeyActions(KeyActions *actions) { setHolder(m_keyActions, actions); }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    // Tests drive the waits between polls by hand (the event loop's clock by default).
    void setClock(std::unique_ptr<ReconnectClock> clock);

    // A link is requested, or the confirmation is awaited: the button is busy and ignores taps.
    bool busy() const { return m_loading || m_polling; }
    bool polling() const { return m_polling; }
    const std::optional<QString> &signInId() const { return m_signInId; }

    // Only a web address or a Telegram link is handed to the system: a link from the network must not
    // start whatever program its scheme names.
    static bool isOpenableLink(const QUrl &url);

    Q_INVOKABLE void openTelegram();
    // The close cross: stops waiting and goes back.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void busyChanged();
    // A poll's answer was dealt with (tests).
    void polled();
    // The sign-in ended: keys added, or an error shown (tests).
    void finished();

private:
    QCoro::Task<> doOpenTelegram();
    void startPolling();
    void scheduleNextPoll(std::chrono::milliseconds delay);
    QCoro::Task<> pollOnce();
    QCoro::Task<> fetchAndAddKeys(QString token);
    QCoro::Task<> fail(AuthError error);
    void setLoading(bool loading);
    void setPolling(bool polling);
    QString lang() const;

    QPointer<AccountNotifier> m_account;
    QPointer<SettingsNotifier> m_settings;
    QPointer<KeyActions> m_keyActions;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    std::unique_ptr<ReconnectClock> m_clock;
    bool m_loading = false;
    bool m_polling = false;
    std::optional<QString> m_signInId;
};
