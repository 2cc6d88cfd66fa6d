#pragma once

#include "app_dialogs.h"
#include "presentation/providers/account/account_provider.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The page that asks for the e-mail address and has the service mail a code to it:
//
//     EmailAuthViewModel { account: Providers.account; dialogs: AppDialogs; router: Router }
//
// "continue" is enabled for a valid address while no request runs; on success the code page opens for
// the address (a "+" in it survives the trip through the page's location).
class EmailAuthViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountNotifier *account READ account WRITE setAccount NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY canContinueChanged)
public:
    explicit EmailAuthViewModel(QObject *parent = nullptr);

    AccountNotifier *account() const { return m_account; }
    void setAccount(AccountNotifier *account) { setHolder(m_account, account); }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    const QString &email() const { return m_email; }
    void setEmail(const QString &email);
    bool loading() const { return m_loading; }
    bool canContinue() const { return !m_loading && isValidEmail(m_email); }

    // A name, one "@" and a domain with a dot, without blanks, once the text is trimmed.
    static bool isValidEmail(const QString &text);

    // "continue" (and Enter in the field).
    Q_INVOKABLE void submit();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void emailChanged();
    void loadingChanged();
    void canContinueChanged();
    // A request ended, whatever its outcome (tests).
    void finished();

private:
    QCoro::Task<> request(QString address);
    void setLoading(bool loading);

    QPointer<AccountNotifier> m_account;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    QString m_email;
    bool m_loading = false;
};
