#pragma once

#include "core/config/program_settings.h"
#include "core/utils/state_notifier.h"
#include "data/datasources/remote/tv_auth_api.h"
#include "data/datasources/remote/tv_traffic_datasource.h"
#include "platform/secret_box.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class StorageDataSource;

// Who is signed in. `name` is what the user signed in with: the e-mail address, or "Telegram".
struct AccountState {
    Q_GADGET
    Q_PROPERTY(bool loaded MEMBER loaded)
    Q_PROPERTY(bool signedIn MEMBER signedIn)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool expired MEMBER expired)
    Q_PROPERTY(bool unreadable MEMBER unreadable)

public:
    bool loaded = false;   // the stored account has been read
    bool signedIn = false; // an account token is stored
    QString name;
    bool expired = false; // signed out because the service no longer took the token
    // Signed out because the stored token could not be opened: its key file is gone or was replaced.
    bool unreadable = false;

    friend bool operator==(const AccountState &, const AccountState &) = default;
};

// The account the sign-ins store: its token, protected at rest (SecretBox) under "tv-token", and the
// name it was signed in with under "tv-account". The token is masked in every log line once known. The
// account calls (TvAuthApi, the traffic) go through here, so a screen needs this one holder.
//
// The setup menu shows `state.name` while `state.signedIn` and offers signOut().
class AccountNotifier : public StateNotifier<AccountState>
{
    Q_OBJECT
    Q_PROPERTY(AccountState state READ state NOTIFY stateChanged)
public:
    static constexpr const char *tokenKey = "tv-token";
    static constexpr const char *nameKey = "tv-account";

    AccountNotifier(StorageDataSource &storage, TvAuthApi &api, SecretBox secretBox, QObject *parent = nullptr);

    TvAuthApi &api() const { return m_api; }

    // Resolves once the stored account has been read.
    QCoro::Task<> loaded();

    // The stored token, unprotected; nothing when none is stored or it cannot be opened (logged). A
    // token stored in the clear by an older version is stored again protected.
    QCoro::Task<std::optional<QString>> token();

    // Stores a new token and the name it was signed in with; replaces any earlier account. A token that
    // cannot be protected is kept for this run only, never stored in the clear. Never throws.
    QCoro::Task<> signIn(QString token, QString name);

    // Forgets the token and the name; the keys stay. Never throws.
    Q_INVOKABLE void signOut();
    QCoro::Task<> doSignOut(bool expired = false);

    // The service answered that the token is no longer valid: signed out, and `state.expired` set so the
    // screen that saw it can say so.
    QCoro::Task<> tokenRejected() { return doSignOut(true); }

    // The account's traffic with the stored token; throws TvTrafficException (needsAuth without a token:
    // nothing is asked then). A 401 signs out (tokenRejected) before it is thrown.
    QCoro::Task<TvTrafficData> fetchTraffic(QString lang);

Q_SIGNALS:
    void loadFinished();

private:
    QCoro::Task<> load();
    void remember(const std::optional<QString> &token);

    StorageDataSource &m_storage;
    TvAuthApi &m_api;
    SecretBox m_secretBox;
    std::optional<QString> m_unstoredToken; // a token that could not be protected: this run only
    bool m_tokenUnreadable = false;         // a stored token was there but could not be opened
};
