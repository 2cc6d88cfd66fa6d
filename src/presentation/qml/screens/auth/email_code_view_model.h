#pragma once

#include "app_dialogs.h"
#include "key_actions.h"
#include "presentation/providers/account/account_provider.h"
#include "presentation/providers/settings/settings_provider.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The page where the mailed code is typed:
//
//     EmailCodeViewModel {
//         account: Providers.account; settings: Providers.settings; keyActions: Providers.keyActions
//         dialogs: AppDialogs; router: Router; email: screen.email
//     }
//
// The code takes digits only (a pasted code loses its spaces) up to six; the sixth digit starts the one
// check, and nothing typed while it runs starts another. A good code signs in, adds the account's keys
// and goes home; a wrong or expired one empties the field.
class EmailCodeViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountNotifier *account READ account WRITE setAccount NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(SettingsNotifier *settings READ settings WRITE setSettings NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(KeyActions *keyActions READ keyActions WRITE setKeyActions NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool resending READ resending NOTIFY resendingChanged)
public:
    static constexpr int codeLength = 6;

    explicit EmailCodeViewModel(QObject *parent = nullptr);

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

    const QString &email() const { return m_email; }
    void setEmail(const QString &email);
    const QString &code() const { return m_code; }
    // Keeps the digits of `text`, at most six; the sixth starts the check.
    void setCode(const QString &text);
    bool loading() const { return m_loading; }
    bool resending() const { return m_resending; }

    Q_INVOKABLE void resend();
    // "Change email": back to the address page.
    Q_INVOKABLE void changeEmail();
    // The close cross: the ways of adding keys, alone on the stack.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void loadingChanged();
    void resendingChanged();
    // A check or a resend ended, whatever its outcome (tests).
    void finished();

private:
    QCoro::Task<> verify(QString code);
    QCoro::Task<> doResend();
    void setLoading(bool loading);
    void setResending(bool resending);

    QPointer<AccountNotifier> m_account;
    QPointer<SettingsNotifier> m_settings;
    QPointer<KeyActions> m_keyActions;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    QString m_email;
    QString m_code;
    bool m_loading = false;
    bool m_resending = false;
};
