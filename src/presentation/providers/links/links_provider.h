#pragma once

#include "core/utils/json.h"
#include "core/utils/state_notifier.h"

#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>

class ApiClient;
struct ProgramSettings;

// The service's links (website, bot, support, account, documents, shop). Each field is named after the
// JSON key that updates it.
struct AppLinks {
    Q_GADGET
    Q_PROPERTY(QString botLink MEMBER botLink)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString supportLink MEMBER supportLink)
    Q_PROPERTY(QString siteLink MEMBER siteLink)
    Q_PROPERTY(QString loginLk MEMBER loginLk)
    Q_PROPERTY(QString tgkLink MEMBER tgkLink)
    Q_PROPERTY(QString privacyPolicy MEMBER privacyPolicy)
    Q_PROPERTY(QString conditions MEMBER conditions)
    Q_PROPERTY(QString faqLink MEMBER faqLink)
    Q_PROPERTY(QString buyLink MEMBER buyLink)

public:
    QString botLink;       // bot_link
    QString email;         // email
    QString supportLink;   // support_link
    QString siteLink;      // site_link
    QString loginLk;       // login_lk
    QString tgkLink;       // tgk_link
    QString privacyPolicy; // privacy_policy
    QString conditions;    // conditions
    QString faqLink;       // faq_link
    QString buyLink;       // buy_link

    // The links supplied with the program.
    static AppLinks defaults(const ProgramSettings &settings);

    // A copy with every text found in `map`; absent or null keys keep their value. Anything but an
    // object, or a link that is not a text, fails the whole call (the message says which key).
    std::expected<AppLinks, QString> copyWithMap(const Json &map) const;

    friend bool operator==(const AppLinks &, const AppLinks &) = default;
};

// Holds the links: starts with the defaults of the API client's settings, refreshes them from the admin API (through
// the API client) at creation and then periodically. Refreshes are not serialised; each successful one replaces the
// state.
class LinksNotifier : public StateNotifier<AppLinks>
{
    Q_OBJECT
    Q_PROPERTY(AppLinks state READ state NOTIFY stateChanged)
public:
    struct Timing {
        std::chrono::milliseconds period{0}; // 0: 900 s, or 30 s in development
        std::chrono::milliseconds attemptLimit{10'000};
    };

    explicit LinksNotifier(ApiClient &api, QObject *parent = nullptr);
    LinksNotifier(ApiClient &api, Timing timing, QObject *parent = nullptr);

    // One refresh (up to three attempts); never throws.
    QCoro::Task<> refresh();

    std::chrono::milliseconds period() const { return std::chrono::milliseconds(m_timer.interval()); }
    // Stops the periodic refresh.
    void dispose();

Q_SIGNALS:
    // After every refresh, whatever its outcome.
    void refreshFinished();

private:
    ApiClient &m_api;
    Timing m_timing;
    QTimer m_timer;
};
