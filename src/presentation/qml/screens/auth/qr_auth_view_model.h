#pragma once

#include "app_dialogs.h"
#include "code_scanner.h"
#include "key_actions.h"
#include "key_transfer.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The camera end of a QR key transfer:
//
//     QrAuthViewModel { scanner: cameraScanner; keys: Providers.vpnKeys; transfer: Providers.keyTransfer
//                       keyActions: Providers.keyActions; dialogs: AppDialogs; router: Router
//                       keyId: screen.key }
//
// With a key to share (`keyId`), the first code read is taken as a transfer identifier and the key is
// sent under it; without one, the code read is added as a key. One code is dealt with at a time; the
// camera stops meanwhile. A code can also be pasted as text (pasteCode), for a computer without a camera.
class QrAuthViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CodeScanner *scanner READ scanner WRITE setScanner NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(VpnKeysNotifier *keys READ keys WRITE setKeys NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(KeyTransfer *transfer READ transfer WRITE setTransfer NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(KeyActions *keyActions READ keyActions WRITE setKeyActions NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(QString keyId READ keyId WRITE setKeyId NOTIFY keyIdChanged)
    Q_PROPERTY(bool handling READ handling NOTIFY busyChanged)
    Q_PROPERTY(bool sharing READ sharing NOTIFY busyChanged)
public:
    explicit QrAuthViewModel(QObject *parent = nullptr);
    ~QrAuthViewModel() override;

    CodeScanner *scanner() const { return m_scanner; }
    void setScanner(CodeScanner *scanner);
    VpnKeysNotifier *keys() const { return m_keys; }
    void setKeys(VpnKeysNotifier *keys) { setHolder(m_keys, keys); }
    KeyTransfer *transfer() const { return m_transfer; }
    void setTransfer(KeyTransfer *transfer) { setHolder(m_transfer, transfer); }
    KeyActions *keyActions() const { return m_keyActions; }
    void setKeyActions(KeyActions *actions) { setHolder(m_keyActions, actions); }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    const QString &keyId() const { return m_keyId; }
    void setKeyId(const QString &keyId);
    bool handling() const { return m_handling; }
    bool sharing() const { return m_sharing; }

    // What is sent for `key`: its subscription address, else its server links, one a line, in Base64.
    static QString transferValue(const VpnKey &key);

    // The camera read codes (the scanner's signal); the first non-empty one is dealt with.
    Q_INVOKABLE void onDetected(const QStringList &codes);
    // The clipboard's text, taken as a code read.
    Q_INVOKABLE void pasteCode();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void keyIdChanged();
    void busyChanged();
    // A code was dealt with (tests).
    void finished();

private:
    QCoro::Task<> handle(QString text);
    QCoro::Task<> shareKey(VpnKey key, QString qrSec);
    QCoro::Task<> failShare();
    std::optional<VpnKey> keyToShare() const;
    void setHandling(bool handling);
    void setSharing(bool sharing);

    QPointer<CodeScanner> m_scanner;
    QPointer<VpnKeysNotifier> m_keys;
    QPointer<KeyTransfer> m_transfer;
    QPointer<KeyActions> m_keyActions;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    QString m_keyId;
    bool m_handling = false;
    bool m_sharing = false;
};
