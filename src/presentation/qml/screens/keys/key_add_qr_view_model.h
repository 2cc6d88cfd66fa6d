#pragma once

#include "app_dialogs.h"
#include "key_actions.h"
#include "key_transfer.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

// The receiving end of a QR key transfer:
//
//     KeyAddQrViewModel { transfer: Providers.keyTransfer; keyActions: Providers.keyActions
//                         dialogs: AppDialogs; router: Router }
//
// start() opens a transfer under a new identifier (`qrSec`, what the code shows), counts its ten minutes
// down and polls it every 2 s until a key arrives, then adds the key. A transfer that runs out is
// replaced silently. Each transfer is one session: its poll loop ends as soon as another session begins,
// so a renewal never leaves a second loop behind, and nothing ticks while a result dialog is open.
class KeyAddQrViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KeyTransfer *transfer READ transfer WRITE setTransfer NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(KeyActions *keyActions READ keyActions WRITE setKeyActions NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(QString qrSec READ qrSec NOTIFY qrSecChanged)
    Q_PROPERTY(QString countdown READ countdown NOTIFY remainingChanged)
public:
    static constexpr std::chrono::seconds lifetime{600};

    explicit KeyAddQrViewModel(QObject *parent = nullptr);
    ~KeyAddQrViewModel() override;

    KeyTransfer *transfer() const { return m_transfer; }
    void setTransfer(KeyTransfer *transfer) { setHolder(m_transfer, transfer); }
    KeyActions *keyActions() const { return m_keyActions; }
    void setKeyActions(KeyActions *actions) { setHolder(m_keyActions, actions); }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    const QString &qrSec() const { return m_qrSec; }
    // "MM:SS" of what is left of the transfer.
    QString countdown() const;
    int remainingSeconds() const { return m_remaining; }
    // Poll loops running now (tests: never more than one).
    int pollLoops() const { return m_pollLoops; }

    // Tests: the clock the countdown reads, and the wait between polls.
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    void setPollDelay(std::chrono::milliseconds delay) { m_pollDelay = delay; }

    // Opens the first transfer (the screen calls it once it shows).
    Q_INVOKABLE void start();
    // One second passed (the ticker; tests call it after moving their clock).
    Q_INVOKABLE void tick();
    // Copies the identifier, so a computer without a camera can send a key by pasting it.
    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void qrSecChanged();
    void remainingChanged();
    // A poll's answer was dealt with (tests).
    void polled();
    // A key arrived and was dealt with, or the transfer failed (tests).
    void finished();

private:
    void startFresh();
    QCoro::Task<> startSession(int session, QString qrSec);
    QCoro::Task<> pollForKey(int session, QString qrSec);
    QCoro::Task<> handleReceivedKey(Json body);
    QCoro::Task<> showError();
    QCoro::Task<> showSuccess();
    bool current(int session) const { return session == m_session && !m_finished; }

    QPointer<KeyTransfer> m_transfer;
    QPointer<KeyActions> m_keyActions;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    std::chrono::milliseconds m_pollDelay{2000};
    QString m_qrSec;
    QDateTime m_expiresAt;
    int m_remaining = int(lifetime.count());
    QTimer m_ticker;
    int m_session = 0;
    bool m_finished = false;
    bool m_dialogOpen = false;
    int m_pollLoops = 0;
};
