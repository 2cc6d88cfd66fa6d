/*
 * Deals with one scanned or pasted code at a time, either sending a chosen key under it or adding
 * it as a key. onDetected() is the single entry: it raises the handling flag, stops the camera and
 * starts handle(), which picks the direction by whether keyToShare() finds a key. Sharing ends by
 * leaving the page whatever the outcome, while a code that could not be added brings the camera
 * back for another try.
 */
#include "qr_auth_view_model.h"

#include "core/errors/failures.h"
#include "core/router/routes.h"
#include "core/utils/logger.h"
#include "email_auth_errors.h"

#include <QClipboard>
#include <QGuiApplication>

QrAuthViewModel::QrAuthViewModel(QObject *parent)
    : ViewModel(parent)
{
}

QrAuthViewModel::~QrAuthViewModel()
{
    if (m_scanner)
        m_scanner->stop();
}

void QrAuthViewModel::setScanner(CodeScanner *scanner)
{
    if (m_scanner == scanner)
        return;
    if (m_scanner) {
        // The old scanner is cut off and stopped while m_scanner still points to it; otherwise it
        // would go on reporting codes here.
        disconnect(m_scanner, nullptr, this, nullptr);
        m_scanner->stop();
    }
    setHolder(m_scanner, scanner);
    if (m_scanner) {
        connect(m_scanner, &CodeScanner::detected, this, &QrAuthViewModel::onDetected);
        m_scanner->start();
    }
}

void QrAuthViewModel::setKeyId(const QString &keyId)
{
    if (m_keyId == keyId)
        return;
    m_keyId = keyId;
    Q_EMIT keyIdChanged();
}

void QrAuthViewModel::setHandling(bool handling)
{
    if (m_handling == handling)
        return;
    m_handling = handling;
    Q_EMIT busyChanged();
}

void QrAuthViewModel::setSharing(bool sharing)
{
    if (m_sharing == sharing)
        return;
    m_sharing = sharing;
    Q_EMIT busyChanged();
}

QString QrAuthViewModel::transferValue(const VpnKey &key)
{
    if (key.subscriptionLink && !key.subscriptionLink->isEmpty())
        return *key.subscriptionLink;
    // Two links "a" and "b" are joined as "a", a line feed and "b", which gives "YQpi".
    QStringList links;
    for (const VlessStatic &server : key.vlessStatics)
        links << server.staticLink;
    return QString::fromLatin1(links.join(QLatin1Char('\n')).toUtf8().toBase64());
}

// An empty id, a missing key list or an id not in the list all give nullopt, and handle() then
// treats the code as a key to add. The key is returned as a copy, so a change of the list during
// the transfer does not affect it.
std::optional<VpnKey> QrAuthViewModel::keyToShare() const
{
    if (m_keyId.isEmpty() || !m_keys)
        return std::nullopt;
    for (const VpnKey &key : m_keys->state().keys)
        if (key.id == m_keyId)
            return key;
    return std::nullopt;
}

void QrAuthViewModel::pasteCode()
{
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (!text.isEmpty())
        onDetected({text});
}

void QrAuthViewModel::onDetected(const QStringList &codes)
{
    if (m_handling || !m_transfer || !m_keyActions || !m_dialogs || !m_router)
        return;
    // Of {"", "x", "y"} only "x" is handled. When all are empty nothing is raised or stopped, and
    // scanning goes on.
    for (const QString &code : codes) {
        if (code.isEmpty())
            continue;
        setHandling(true);
        if (m_scanner)
            m_scanner->stop();
        handle(code);
        return;
    }
}

QCoro::Task<> QrAuthViewModel::handle(QString text)
{
    QPointer<QrAuthViewModel> self(this);
    if (const std::optional<VpnKey> key = keyToShare()) {
        co_await shareKey(*key, text);
        if (self)
            Q_EMIT finished();
        // Handling stays set and the camera stays off, because shareKey() goes back from this page
        // on success and on failure.
        co_return;
    }
    const KeyActions::Received outcome = co_await m_keyActions->addReceivedKey(this, text, QString());
    if (!self || !m_dialogs)
        co_return;
    if (outcome == KeyActions::Received::added) {
        if (m_router)
            m_router->go(AppRoutes::home());
        Q_EMIT finished();
        co_return;
    }
    if (outcome == KeyActions::Received::duplicate)
        co_await showEmailAuthError(*m_dialogs, EmailAuthError::keyAlreadyAdded);
    else if (outcome == KeyActions::Received::invalid)
        co_await showEmailAuthError(*m_dialogs, EmailAuthError::invalidKey);
    // Outcomes other than added, duplicate and invalid come here without a dialog. The flag is
    // lowered before the camera restarts, since onDetected() ignores codes while it is set.
    if (!self)
        co_return;
    setHandling(false);
    if (m_scanner)
        m_scanner->start();
    Q_EMIT finished();
}

QCoro::Task<> QrAuthViewModel::shareKey(VpnKey key, QString qrSec)
{
    QPointer<QrAuthViewModel> self(this);
    setSharing(true);
    std::optional<HttpResponse> response;
    try {
        response = co_await m_transfer->send(qrSec.trimmed(), key.title, transferValue(key));
    } catch (const std::exception &e) {
        // An exception leaves `response` empty, which the check below treats like a status other
        // than 200. The dialog has to wait until then, as co_await is not allowed inside a catch
        // block.
        AppLogger::error(QStringLiteral("setQrConnect failed"), QStringLiteral("QR_SHARE"), errorText(e));
    }
    if (!self)
        co_return;
    setSharing(false);
    if (!response || response->statusCode != 200) {
        co_await failShare();
        co_return;
    }
    back();
}

QCoro::Task<> QrAuthViewModel::failShare()
{
    QPointer<QrAuthViewModel> self(this);
    if (m_dialogs)
        co_await showEmailAuthError(*m_dialogs, EmailAuthError::generic);
    // Goes back even when there was no dialog holder to show the error with.
    if (self)
        back();
}

void QrAuthViewModel::back()
{
    if (m_router)
        m_router->back();
}
