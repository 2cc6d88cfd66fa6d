#pragma once

#include "app_dialogs.h"
#include "presentation/providers/account/account_provider.h"
#include "presentation/providers/links/links_provider.h"
#include "presentation/providers/settings/settings_provider.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// One card: how much was used, of what limit and kind, and the card's label.
struct UsageStat {
    Q_GADGET
    QML_VALUE_TYPE(usageStat)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString label MEMBER label)

public:
    QString value;
    QString subtitle;
    QString label;
    friend bool operator==(const UsageStat &, const UsageStat &) = default;
};

// The account's traffic against its limits, and its plan:
//
//     UsageStatsViewModel {
//         account: Providers.account; settings: Providers.settings; links: Providers.links
//         dialogs: AppDialogs; router: Router
//     }
//
// Fetches when the page opens and again when the language changes (an answer in the old language that
// arrives after the change is dropped). A token the service no longer takes signs out, says so, and
// offers to sign in again.
class UsageStatsViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountNotifier *account READ account WRITE setAccount NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(SettingsNotifier *settings READ settings WRITE setSettings NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(LinksNotifier *links READ links WRITE setLinks NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QVariantList stats READ stats NOTIFY changed)
    Q_PROPERTY(QString planName READ planName NOTIFY changed)
public:
    enum class Status { Loading, NeedsAuth, Failed, Loaded };
    Q_ENUM(Status)

    explicit UsageStatsViewModel(QObject *parent = nullptr);

    AccountNotifier *account() const { return m_account; }
    void setAccount(AccountNotifier *account) { setHolder(m_account, account, &UsageStatsViewModel::fetchWhenReady); }
    SettingsNotifier *settings() const { return m_settings; }
    void setSettings(SettingsNotifier *settings)
    {
        setHolder(m_settings, settings, &UsageStatsViewModel::fetchWhenReady);
    }
    LinksNotifier *links() const { return m_links; }
    void setLinks(LinksNotifier *links) { setHolder(m_links, links); }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    Status status() const { return m_status; }
    QVariantList stats() const;
    const QList<UsageStat> &statList() const { return m_stats; }
    // The plan's name, or "—" when there is none (also while loading and after an error).
    QString planName() const;

    // 10 or more: the nearest whole number; below: one decimal without a final ".0".
    static QString formatUsed(double gigabytes);
    // Below 1024: the nearest whole number of GB; from 1024: TB with one decimal without a final ".0".
    static QString formatLimit(double gigabytes);

    Q_INVOKABLE void retry();
    // The footer's button: "sign in" while signed out, else "manage limits" (the account page).
    Q_INVOKABLE void footerAction();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();
    // A fetch ended and its result is shown (tests).
    void fetched();

protected:
    void retranslate() override;

private:
    void fetchWhenReady();
    void fetch();
    QCoro::Task<> doFetch(int generation, QString lang);
    QCoro::Task<> tellSignedOut();
    void rebuildStats();

    QPointer<AccountNotifier> m_account;
    QPointer<SettingsNotifier> m_settings;
    QPointer<LinksNotifier> m_links;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    Status m_status = Status::Loading;
    std::optional<TvTrafficData> m_data;
    QList<UsageStat> m_stats;
    QString m_lang;       // the language of the fetch in force
    int m_generation = 0; // a fetch's answer counts only while no newer fetch started
};
