/*
 * Runs QR key transfers as numbered sessions: startFresh() raises the number and starts a
 * coroutine that opens the transfer and polls it, while a one-second ticker drives the countdown
 * and begins the next session near expiry. A coroutine goes on only while its number is the latest
 * and m_finished is false, which is how renewals, results and back() stop it without cancelling
 * anything. The view model may be destroyed during a co_await, so a QPointer to it is checked
 * before its members are used again.
 */
#include "key_add_qr_view_model.h"

#include "core/errors/failures.h"
#include "core/router/routes.h"
#include "core/utils/logger.h"
#include "email_auth_errors.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QCoro/QCoroTimer>

namespace {
const QString kTag = QStringLiteral("QR_ADD");
}

KeyAddQrViewModel::KeyAddQrViewModel(QObject *parent)
    : ViewModel(parent)
    , m_qrSec(KeyTransfer::newTransferId())
{
    m_expiresAt = m_now().addSecs(lifetime.count());
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &KeyAddQrViewModel::tick);
}

KeyAddQrViewModel::~KeyAddQrViewModel()
{
    m_finished = true;
    m_ticker.stop();
}

QString KeyAddQrViewModel::countdown() const
{
    // Both parts are padded to two digits: 65 seconds left gives "01:05", the full 600 give
    // "10:00".
    const int minutes = m_remaining / 60;
    const int seconds = m_remaining % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

void KeyAddQrViewModel::start()
{
    // m_session stays 0 until a first session begins, so a repeated call does not replace a
    // running transfer.
    if (m_session == 0)
        startFresh();
}

void KeyAddQrViewModel::startFresh()
{
    // With a holder missing nothing changes, m_session included, so start() can be called again
    // once all are set.
    if (!m_transfer || !m_keyActions || !m_dialogs || !m_router)
        return;
    // Raised before m_finished is cleared: the new number is what keeps coroutines of earlier
    // sessions stopped once the flag is false again.
    ++m_session;
    m_finished = false;
    m_qrSec = KeyTransfer::newTransferId();
    m_expiresAt = m_now().addSecs(lifetime.count());
    m_remaining = int(lifetime.count());
    Q_EMIT qrSecChanged();
    Q_EMIT remainingChanged();
    m_ticker.start();
    startSession(m_session, m_qrSec);
}

void KeyAddQrViewModel::tick()
{
    if (m_dialogOpen || m_finished || m_session == 0)
        return;
    const qint64 left = m_now().msecsTo(m_expiresAt);
    // Less than a whole second counts as run out, so "00:00" is not shown: 1999 ms left gives 1,
    // 999 ms left renews the transfer.
    if (left < 1000) {
        startFresh();
        return;
    }
    const int remaining = int(left / 1000);
    if (remaining != m_remaining) {
        m_remaining = remaining;
        Q_EMIT remainingChanged();
    }
}

QCoro::Task<> KeyAddQrViewModel::startSession(int session, QString qrSec)
{
    QPointer<KeyAddQrViewModel> self(this);
    std::optional<HttpResponse> response;
    try {
        response = co_await m_transfer->open(qrSec);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("newQrConnect failed"), kTag, errorText(e));
    }
    // An answer for a replaced session is dropped without a dialog: if session 2 began while
    // session 1 was waiting here, current(1) is false.
    if (!self || !current(session))
        co_return;
    if (!response || response->statusCode != 200) {
        co_await showError();
        co_return;
    }
    co_await pollForKey(session, qrSec);
}

QCoro::Task<> KeyAddQrViewModel::pollForKey(int session, QString qrSec)
{
    QPointer<KeyAddQrViewModel> self(this);
    ++m_pollLoops;
    // The decrement sits in a destructor so that it happens on each way out of the loop, and goes
    // through a QPointer because the view model may be gone by then.
    struct Count {
        QPointer<KeyAddQrViewModel> self;
        ~Count()
        {
            if (self)
                --self->m_pollLoops;
        }
    } count{self};
    while (self && current(session) && m_transfer) {
        if (m_now() > m_expiresAt)
            co_return; // the ticker opens the next transfer
        std::optional<HttpResponse> response;
        try {
            response = co_await m_transfer->poll(qrSec);
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("getQrConnect failed"), kTag, errorText(e));
        }
        if (!self || !current(session))
            co_return;
        if (response && response->statusCode == 200) {
            Q_EMIT polled();
            co_await handleReceivedKey(response->json().value_or(Json()));
            co_return;
        }
        // Status 425 means no key yet and leads to another poll; any other status but 200, or an
        // exception, ends the session with the error dialog.
        if (!response || response->statusCode != 425) {
            Q_EMIT polled();
            co_await showError();
            co_return;
        }
        Q_EMIT polled();
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(m_pollDelay);
        co_await wait;
    }
}

QCoro::Task<> KeyAddQrViewModel::handleReceivedKey(Json body)
{
    QPointer<KeyAddQrViewModel> self(this);
    // The session ends before the key is added, so the ticker cannot renew the transfer while
    // addReceivedKey() is waiting.
    m_finished = true;
    m_ticker.stop();
    // Gives an empty string when the body is no object or the field is missing or not a string; an
    // empty key_value then leads to the error dialog instead of an exception.
    auto text = [&](const char *key) {
        const auto it = body.is_object() ? body.find(key) : body.end();
        return it != body.end() && it->is_string() ? it->get<QString>() : QString();
    };
    const QString keyValue = text("key_value");
    const QString keyName = text("key_name");
    if (keyValue.isEmpty() || !m_keyActions) {
        co_await showError();
        co_return;
    }
    const KeyActions::Received outcome = co_await m_keyActions->addReceivedKey(this, keyValue, keyName);
    if (!self || !m_dialogs)
        co_return;
    switch (outcome) {
    case KeyActions::Received::added:
        co_await showSuccess();
        break;
    case KeyActions::Received::duplicate:
        m_dialogOpen = true;
        co_await showEmailAuthError(*m_dialogs, EmailAuthError::keyAlreadyAdded);
        if (!self)
            co_return;
        m_dialogOpen = false;
        back();
        break;
    case KeyActions::Received::declined:
        back();
        break;
    case KeyActions::Received::invalid:
        // showError() emits finished() itself, so this case returns before the emission below.
        co_await showError();
        co_return;
    }
    if (self)
        Q_EMIT finished();
}

QCoro::Task<> KeyAddQrViewModel::showSuccess()
{
    QPointer<KeyAddQrViewModel> self(this);
    QPointer<RouterBridge> router = m_router;
    m_dialogOpen = true;
    QString label = tr("continue");
    QString message = tr("Your keys have been successfully added! You can now enjoy seamless access.");
    // Captures the router and not the view model, so closing the dialog can still lead home after
    // this object is destroyed.
    std::function<void()> onClose = [router] {
        if (router)
            router->go(AppRoutes::home());
    };
    co_await m_dialogs->service().showPixelResultDialog(std::move(label), std::move(message), std::move(onClose), true);
    if (self)
        m_dialogOpen = false;
}

QCoro::Task<> KeyAddQrViewModel::showError()
{
    QPointer<KeyAddQrViewModel> self(this);
    m_finished = true;
    m_ticker.stop();
    if (!m_dialogs)
        co_return;
    m_dialogOpen = true;
    Q_EMIT finished();
    QString label = tr("try again");
    QString message = tr("An error occurred while adding the keys. Please try again or rescan the QR code.");
    std::function<void()> onClose = [self] {
        if (self) {
            // Cleared before the new session starts, because tick() does nothing while the flag is
            // set.
            self->m_dialogOpen = false;
            self->startFresh();
        }
    };
    co_await m_dialogs->service().showPixelResultDialog(std::move(label), std::move(message), std::move(onClose),
                                                        false);
    if (self)
        m_dialogOpen = false;
}

void KeyAddQrViewModel::copyCode() { QGuiApplication::clipboard()->setText(m_qrSec); }

void KeyAddQrViewModel::back()
{
    m_finished = true;
    m_ticker.stop();
    if (m_router)
        m_router->back();
}
