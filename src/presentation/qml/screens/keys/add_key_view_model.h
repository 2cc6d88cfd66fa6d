#pragma once

#include "app_dialogs.h"
#include "domain/entities/vpn_key.h"
#include "qml_providers.h"
#include "router_bridge.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

// The page that adds a key (no keyId) or edits a stored one (keyId given):
//
//     AddKeyViewModel { providers: Providers; dialogs: AppDialogs; router: Router; keyId: screen.keyId }
//
// It holds the two fields, fills them once from the edited key, and carries out "paste", "save" and
// "delete" with their questions, notices and the page they lead to. While one of them runs, `busy` is
// set and further taps are ignored, so a key is never added twice by an impatient double tap.
class AddKeyViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QmlProviders *providers READ providers WRITE setProviders NOTIFY providersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY dialogsChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY routerChanged REQUIRED)
    Q_PROPERTY(QString keyId READ keyId WRITE setKeyId NOTIFY keyIdChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY keyIdChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit AddKeyViewModel(QObject *parent = nullptr);

    QmlProviders *providers() const { return m_providers; }
    void setProviders(QmlProviders *providers);
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs);
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router);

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

Q_SIGNALS:
    void providersChanged();
    void dialogsChanged();
    void routerChanged();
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
    void goBack();

    QPointer<QmlProviders> m_providers;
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
