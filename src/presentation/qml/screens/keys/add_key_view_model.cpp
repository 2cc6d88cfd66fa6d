/*
 * Runs the page that adds a VPN key from a link or, when editing, renames or deletes a stored one.
 * fillFromKey() copies the stored key's title and link into the fields and does so once, so later
 * changes of the keys do not overwrite what the user typed. save() and remove() check the holders,
 * raise the busy flag and start a coroutine; the flag bars a second operation until done() lowers
 * it. The coroutines check after their waits whether the page still exists.
 */
#include "add_key_view_model.h"

#include "app_dialogs.h"
#include "core/router/routes.h"
#include "core/utils/display_text.h"
#include "core/utils/logger.h"
#include "key_actions.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
const QString kTag = QStringLiteral("Keys");
// The title a new key gets unless the user types another; stored as it stands in either language.
const QString kDefaultTitle = QStringLiteral("My VPN key");
} // namespace

AddKeyViewModel::AddKeyViewModel(QObject *parent)
    : ViewModel(parent)
    , m_title(kDefaultTitle)
{
}

void AddKeyViewModel::setKeyId(const QString &keyId)
{
    if (m_keyId == keyId)
        return;
    m_keyId = keyId;
    // Editing starts with an empty title until the key is found; adding offers a default one.
    if (!m_titleEdited && !m_key)
        setTitle(editing() ? QString() : kDefaultTitle);
    // setTitle() cannot tell the call above from typing and has raised the flag. Left up, it would
    // keep the next change of the id from resetting the title.
    m_titleEdited = false;
    Q_EMIT keyIdChanged();
    fillFromKey();
}

void AddKeyViewModel::setTitle(const QString &title)
{
    // Setting the same text again does not count as an edit.
    if (m_title == title)
        return;
    m_title = title;
    m_titleEdited = true;
    Q_EMIT titleChanged();
}

void AddKeyViewModel::setLink(const QString &link)
{
    if (m_link == link)
        return;
    m_link = link;
    Q_EMIT linkChanged();
}

// An id not found leaves m_key empty, so a later call can try again; once it is found, further
// calls do nothing.
void AddKeyViewModel::fillFromKey()
{
    if (!editing() || m_key || !m_keys)
        return;
    for (const VpnKey &key : m_keys->state().keys) {
        if (key.id != m_keyId)
            continue;
        m_key = key;
        // The field shows the title as the list does: without bidirectional controls.
        setTitle(DisplayText::plain(key.title));
        // The subscription link comes first, then the link of the key's first server, and a key
        // with neither clears the field.
        if (key.subscriptionLink)
            setLink(*key.subscriptionLink);
        else if (!key.vlessStatics.isEmpty())
            setLink(key.vlessStatics.first().staticLink);
        else
            setLink(QString());
        return;
    }
}

void AddKeyViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void AddKeyViewModel::done()
{
    // Lowered before the signal, so that whoever handles finished() finds the page ready for
    // another operation.
    setBusy(false);
    Q_EMIT finished();
}

void AddKeyViewModel::back()
{
    if (m_router)
        m_router->back();
}

void AddKeyViewModel::paste()
{
    if (editing() || m_busy)
        return;
    const QString text = QGuiApplication::clipboard()->text();
    // A clipboard without text gives an empty string, which must not wipe the link already in the
    // field.
    if (!text.isEmpty())
        setLink(text);
}

void AddKeyViewModel::save()
{
    if (m_busy || !m_keys || !m_keyActions || !m_dialogs || !m_router)
        return;
    if (editing()) {
        // Raised before the call, since rename() may run to its end without waiting; in the other
        // order its done() would come first and the page would stay busy.
        setBusy(true);
        rename(m_title.trimmed());
        return;
    }
    const QString link = m_link.trimmed();
    if (link.isEmpty())
        return;
    setBusy(true);
    add(link, m_title.trimmed());
}

void AddKeyViewModel::remove()
{
    if (m_busy || !editing() || !m_keys || !m_connection || !m_dialogs || !m_router)
        return;
    setBusy(true);
    doRemove();
}

QCoro::Task<> AddKeyViewModel::add(QString link, QString title)
{
    QPointer<AddKeyViewModel> self(this);
    QCoro::Task<bool> adding = m_keyActions->addKey(this, std::move(link), std::move(title));
    const bool added = co_await adding;
    if (!self)
        co_return;
    done();
    // When nothing was added the page stays open with its fields as they were.
    if (added && m_router)
        m_router->go(AppRoutes::home());
}

QCoro::Task<> AddKeyViewModel::rename(QString title)
{
    QPointer<AddKeyViewModel> self(this);
    // An unknown key, an empty title or an unchanged one leaves nothing to store, and the page
    // simply closes. "  Home " arrives trimmed, so it equals a stored "Home".
    if (m_key && !title.isEmpty() && title != m_key->title) {
        // Changing a copy keeps the old title in m_key, so after a failure the same new title
        // still differs and can be saved again.
        VpnKey renamed = *m_key;
        renamed.title = title;
        bool stored = true;
        try {
            co_await m_keys->updateKey(std::move(renamed));
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("Не удалось сохранить ключ"), kTag, QString::fromUtf8(e.what()));
            // C++ forbids co_await inside a catch block, so the failure is carried out in a flag
            // and the dialog is shown below.
            stored = false;
        }
        if (!self)
            co_return;
        if (!stored) {
            // Nothing was stored: the page stays so the user can try again.
            QString message = tr("Couldn't save the key.");
            co_await m_dialogs->showAppErrorDialog(std::move(message));
            if (self)
                done();
            co_return;
        }
    }
    done();
    back();
}

QCoro::Task<> AddKeyViewModel::doRemove()
{
    QPointer<AddKeyViewModel> self(this);
    AppDialogs &dialogs = *m_dialogs;
    // Copied, so a change of the page's id during the dialogs cannot redirect the deletion to
    // another key.
    const QString id = m_keyId;

    ConnectionNotifier &connection = *m_connection;
    const VpnConnectionState &state = connection.state();
    // A connection that is still starting counts too. The user is then asked twice, about the
    // connection first and the deletion second.
    if (state.status != VpnConnectionStatus::disconnected && state.currentKey && state.currentKey->id == id) {
        const bool confirmed = co_await dialogs.showChangeConnectedKeyDialog();
        if (!self)
            co_return;
        if (!confirmed) {
            done();
            co_return;
        }
        auto stopping = connection.disconnectFor(QStringLiteral("удаление подключённого ключа"));
        // Waited for, so that the key is deleted only after the stop has been dealt with.
        co_await std::move(stopping);
        if (!self)
            co_return;
    }

    const bool confirmed = co_await dialogs.showDeleteKeyDialog();
    if (!self)
        co_return;
    if (!confirmed) {
        done();
        co_return;
    }

    VpnKeysNotifier &keys = *m_keys;
    bool deleted = true;
    try {
        co_await keys.deleteKey(id);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось удалить ключ"), kTag, QString::fromUtf8(e.what()));
        deleted = false;
    }
    if (self && !deleted) {
        QString message = tr("Couldn't delete the key.");
        co_await dialogs.showAppErrorDialog(std::move(message));
        if (self)
            done();
        co_return;
    }
    if (!self)
        co_return;
    done();
    // Read after the deletion: with the last key gone there is no list to return to, so the
    // sign-in page opens.
    if (keys.state().isEmpty()) {
        if (m_router)
            m_router->go(AppRoutes::auth());
    } else {
        back();
    }
}
