#pragma once

#include "app_dialogs.h"
#include "domain/entities/vpn_key.h"
#include "key_actions.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

// The page that adds a key (no keyId) or edits a stored one (keyId given):
//
//     AddKeyViewModel {
//         keys: Providers.vpnKeys; connection: Providers.connection; keyActions: Providers.keyActions
//         dialogs: AppDialogs; router: Router; keyId: screen.keyId
//     }
//
// It holds the two fields, fills them once from the edited key, and carries out "paste", "save" and
// "delete" with their questions, notices and the page they lead to. While one of them runs, `busy` is
// set and further taps are ignored, so a key is never added twice by an impatient double tap.
class AddKeyViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VpnKeysNotifier *keys READ keys WRITE setKeys NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(ConnectionNotifier *connection READ connection WRITE setConnection NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(KeyActions *keyActions READ keyActions WRITE setKeyActions NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(QString keyId READ keyId WRITE setKeyId NOTIFY keyIdChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY keyIdChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit AddKeyViewModel(QObject *parent = nullptr);

    VpnKeysNotifier *keys() const { return m_keys; }
    void setKeys(VpnKeysNotifier *keys) { setHolder(m_keys, keys, &AddKeyViewModel::fillFromKey); }
    ConnectionNotifier *connection() const { return m_connection; }
    void setConnection(ConnectionNotifier *connection) { setHolder(m_connection, connection); }
    KeyActions *keyActions() const { return m_keyActions; }
    void setKeyActions(KeyActions *actions) { setHolder(m_keyActions, actions); }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    const QString &keyId() const { return m_keyId; }
    void setKeyId(const QString &keyId);
    bool editing() const { return !m_keyId.isEmpty(); }

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    const QString &link() const { return m_link; }
    void setLink(const QString &link);
    bool busy() const { return m_busy; }

    // Adding only: the clipboard's text, when there is any, replaces the link.
    Q_INVOKABLE void paste();
    // Adds the key (adding) or stores the new title (editing).
    Q_INVOKABLE void save();
    // Editing only: deletes the key after the questions it needs.
    Q_INVOKABLE void remove();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void keyIdChanged();
    void titleChanged();
    void linkChanged();
    void busyChanged();
    // An operation ended, whatever its outcome (tests).
    void finished();

private:
    QCoro::Task<> add(QString link, QString title);
    QCoro::Task<> rename(QString title);
    QCoro::Task<> doRemove();
    void fillFromKey();
    void setBusy(bool busy);
    void done();

    QPointer<VpnKeysNotifier> m_keys;
    QPointer<ConnectionNotifier> m_connection;
    QPointer<KeyActions> m_keyActions;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    QString m_keyId;
    QString m_title;
    QString m_link;
    bool m_titleEdited = false;
    // The edited key as it was found; the fields are filled from it once.
    std::optional<VpnKey> m_key;
    bool m_busy = false;
};
