/*
 * Shows either the bypassed or the routed apps and edits that list by storing a whole new one
 * through the split tunneling holder. present() rebuilds the rows from the holder's state and the
 * selection, so it follows each change this class makes to the selection or to which list is
 * shown. An added file, picked or given as a URL, ends up in doAdd(), which resolves it, rejects
 * duplicates, stores the list and then the icon. `m_adding` keeps additions from overlapping.
 */
#include "split_tunneling_app_list_view_model.h"

#include "core/utils/logger.h"
#include "platform/app_icon.h"
#include "platform/app_resolver.h"

#include <QFileInfo>

SplitTunnelingAppListViewModel::SplitTunnelingAppListViewModel(QObject *parent)
    : SplitTunnelingViewModel(parent)
{
}

void SplitTunnelingAppListViewModel::setBypassed(bool bypassed)
{
    if (m_bypassed == bypassed)
        return;
    m_bypassed = bypassed;
    Q_EMIT bypassedChanged();
    Q_EMIT textsChanged();
    present();
}

QStringList SplitTunnelingAppListViewModel::apps() const
{
    const SplitTunnelingState state = splitState();
    return m_bypassed ? state.bypassedApps : state.routedApps;
}

void SplitTunnelingAppListViewModel::present()
{
    const SplitTunnelingState state = splitState();
    m_model.setApps(m_bypassed ? state.bypassedApps : state.routedApps, state.appLabels, state.appIcons, m_selected);
    Q_EMIT stateChanged();
}

bool SplitTunnelingAppListViewModel::allSelected() const
{
    const QStringList list = apps();
    // Without this an empty list would pass the loop and count as fully selected.
    if (list.isEmpty())
        return false;
    for (const QString &name : list)
        if (!m_selected.contains(name))
            return false;
    return true;
}

QString SplitTunnelingAppListViewModel::title() const { return m_bypassed ? tr("Bypassed apps") : tr("Routed Apps"); }

QString SplitTunnelingAppListViewModel::description() const
{
    return m_bypassed ? tr("These apps connect directly to the network") : tr("These apps use the secure tunnel");
}

QString SplitTunnelingAppListViewModel::removeLabel() const
{
    // With three apps selected the label reads "remove (3)"; with none, just "remove".
    return m_selected.isEmpty() ? tr("remove") : tr("remove") + QStringLiteral(" (%1)").arg(m_selected.size());
}

void SplitTunnelingAppListViewModel::toggle(const QString &name)
{
    // remove() returns false when the name was not in the set, so one call both tests and
    // deselects.
    if (!m_selected.remove(name))
        m_selected.insert(name);
    present();
}

void SplitTunnelingAppListViewModel::toggleSelectAll()
{
    const QStringList list = apps();
    // Taken before the selection is cleared. With three apps, two selected leads to all three
    // selected, and three selected leads to none.
    const bool clear = m_selected.size() == list.size();
    m_selected.clear();
    if (!clear)
        for (const QString &name : list)
            m_selected.insert(name);
    present();
}

void SplitTunnelingAppListViewModel::removeSelected()
{
    // save() uses the holder unchecked, so it must be present here.
    if (m_selected.isEmpty() || !splitTunneling())
        return;
    // Collected before the selection is cleared, and in the list's order.
    QStringList remaining;
    for (const QString &name : apps())
        if (!m_selected.contains(name))
            remaining.append(name);
    m_selected.clear();
    // Still shows the old list, now without marks, because the holder gets the new one only in
    // save().
    present();
    save(std::move(remaining));
}

QCoro::Task<> SplitTunnelingAppListViewModel::save(QStringList apps)
{
    QPointer<SplitTunnelingNotifier> split = splitTunneling();
    try {
        // Read before the wait, so the list written is the one on screen when the user tapped.
        if (m_bypassed)
            co_await split->setBypassedApps(std::move(apps));
        else
            co_await split->setRoutedApps(std::move(apps));
    } catch (const std::exception &e) {
        // The holder keeps the list it had, which the screen goes on showing.
        AppLogger::error(QStringLiteral("Не удалось сохранить список приложений"), QStringLiteral("SplitTun"),
                         QString::fromUtf8(e.what()));
    }
}

void SplitTunnelingAppListViewModel::addApp()
{
    if (m_adding || !splitTunneling())
        return;
    // Created on first use, so a picker that was set beforehand stays in place.
    if (!m_picker)
        m_picker = std::make_unique<FileDialogAppPicker>();
    pickAndAdd();
}

QCoro::Task<> SplitTunnelingAppListViewModel::pickAndAdd()
{
    QPointer<SplitTunnelingAppListViewModel> self(this);
    // Set while the dialog is still open, so neither addApp() nor addFile() can start a second
    // addition meanwhile.
    setAdding(true);
    const std::optional<QString> path = co_await m_picker->pick(appPickerNameFilters(), appPickerFolder());
    if (!self)
        co_return;
    // Cancelling also ends with addFinished(), so a listener hears of it just as it does of a
    // completed addition.
    if (!path) {
        setAdding(false);
        Q_EMIT addFinished();
        co_return;
    }
    co_await doAdd(*path);
}

void SplitTunnelingAppListViewModel::addFile(const QUrl &file)
{
    // toLocalFile() gives an empty string for a URL that is not a local file, so such URLs stop
    // here.
    if (m_adding || !splitTunneling() || !file.isLocalFile())
        return;
    doAdd(file.toLocalFile());
}

void SplitTunnelingAppListViewModel::setAdding(bool adding)
{
    if (m_adding == adding)
        return;
    m_adding = adding;
    Q_EMIT addingChanged();
}

QCoro::Task<> SplitTunnelingAppListViewModel::doAdd(QString path)
{
    QPointer<SplitTunnelingAppListViewModel> self(this);
    QPointer<SplitTunnelingNotifier> split = splitTunneling();
    setAdding(true);
    // Capturing by reference is fine across the waits: the locals live in the coroutine frame, as
    // does this lambda. It does nothing once the view model is gone.
    const auto finish = [&] {
        if (!self)
            return;
        setAdding(false);
        Q_EMIT addFinished();
    };

    const std::expected<ResolvedApp, AppResolveError> resolved = resolvePickedApp(path);
    if (!resolved) {
        AppLogger::warning(QStringLiteral("Приложение не добавлено: ") + path, QStringLiteral("SplitTun"));
        // The log gets the full path, the user only the file name. Without dialogs the refusal is
        // just logged.
        if (m_dialogs) {
            QString message = refusalText(resolved.error(), QFileInfo(path).fileName());
            co_await m_dialogs->showAppErrorDialog(std::move(message));
        }
        finish();
        co_return;
    }
    const QString name = resolved->name;
    const QStringList list = apps();
    for (const QString &existing : list) {
        // Letter case is ignored: with "App.exe" in the list, "app.exe" is a duplicate. It ends
        // quietly, with no message and nothing stored.
        if (existing.toLower() == name.toLower()) {
            finish();
            co_return;
        }
    }

    // Built before the wait: g++ 12 cannot keep a braced list alive across co_await.
    QStringList updated = list;
    updated.append(name);
    bool saved = true;
    try {
        if (m_bypassed)
            co_await split->setBypassedApps(std::move(updated));
        else
            co_await split->setRoutedApps(std::move(updated));
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось сохранить список приложений"), QStringLiteral("SplitTun"),
                         QString::fromUtf8(e.what()));
        saved = false;
    }
    // Either object may have been destroyed during the wait. A list that was not stored gets no
    // icon.
    if (!self || !split || !saved) {
        finish();
        co_return;
    }

    // A file without a picture is still added: its row shows the letter.
    const std::optional<QByteArray> png = co_await extractAppIconPng(*resolved);
    // Checked again, since extracting the icon was another wait.
    if (self && split && png) {
        try {
            // The holder takes the icon as text. Base64 is plain ASCII, so fromLatin1() loses
            // nothing. A failure here is only logged and the app stays in the list.
            co_await split->setAppIcon(name, QString::fromLatin1(png->toBase64()));
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("Не удалось сохранить значок приложения"), QStringLiteral("SplitTun"),
                             QString::fromUtf8(e.what()));
        }
    }
    finish();
}

QString SplitTunnelingAppListViewModel::refusalText(const AppResolveError &error, const QString &fileName)
{
    switch (error.kind) {
    case AppResolveError::Kind::script:
        return tr("\"%1\" is a script: its process is named after its interpreter (%2), so it cannot be told "
                  "apart. Choose the program the script starts.")
            .arg(fileName, error.detail);
    case AppResolveError::Kind::notExecutable:
        return tr("\"%1\" is not a program.").arg(fileName);
    case AppResolveError::Kind::noProgram:
        return tr("\"%1\" does not start a program.").arg(fileName);
    // Leaves the switch for the general text below, which also serves any kind without a case of
    // its own.
    case AppResolveError::Kind::notFound:
        break;
    }
    // Names the file in `detail`, not the one picked, and drops its folder: "/opt/tools/app" is
    // shown as "app".
    return tr("The program \"%1\" was not found.").arg(QFileInfo(error.detail).fileName());
}
