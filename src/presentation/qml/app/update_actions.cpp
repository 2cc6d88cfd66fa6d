/*
 * Downloads and runs a Windows installer in two flows, each with its own updater: a dialog that
 * can be cancelled and an overlay for a forbidden version. Each flow is a coroutine started
 * without being awaited; after downloadAndRun() it checks that this object and the same updater
 * are still current before it reports a result. The overlay cancels and closes an open dialog
 * before its own download. When either updater signals installed(), the exit path is called if one
 * is set.
 */
#include "update_actions.h"

#include "app_dialogs.h"
#include "core/config/program_settings.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/version/app_version_provider.h"

#include <QCoro/QCoroSignal>

UpdateActions::UpdateActions(ProviderContainer &container, AppDialogs &dialogs, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_dialogs(&dialogs)
    , m_storePageUrl(container.programSettingsProvider().storePageUrl)
{
}

UpdateActions::~UpdateActions() = default;

UpdaterOptions UpdateActions::updaterOptions() const
{
    // Options set on this object win; otherwise they are built afresh from the program's settings
    // on each call.
    return m_options ? *m_options
                     : UpdaterOptions::fromSettings(m_container.programSettingsProvider(), m_container.dataDirectory());
}

AppVersionNotifier &UpdateActions::version() const { return m_container.appVersionProvider(); }

std::unique_ptr<WindowsUpdater> UpdateActions::makeUpdater()
{
    auto updater = std::make_unique<WindowsUpdater>(updaterOptions());
    connect(updater.get(), &WindowsUpdater::installed, this, [this] {
        if (m_exitPath)
            m_exitPath();
    });
    return updater;
}

void UpdateActions::showWindowsUpdateDialog(const QString &link)
{
    // A request is dropped while a dialog is open, so one updater at a time serves it.
    if (m_dialogUpdater || link.isEmpty())
        return;
    m_dialogUpdater = makeUpdater();
    Q_EMIT changed();
    runDialog(link);
}

void UpdateActions::revertToStable() { showWindowsUpdateDialog(version().stableDownloadUrl()); }

QCoro::Task<> UpdateActions::runDialog(QString link)
{
    QPointer<UpdateActions> self(this);
    QPointer<WindowsUpdater> updater = m_dialogUpdater.get();
    m_dialogRunning = true;
    const std::optional<QString> error = co_await updater->downloadAndRun(link);
    if (!self)
        co_return;
    m_dialogRunning = false;
    // Only a dialog still shown reports; a cancelled one was closed by its button.
    if (error && updater && m_dialogUpdater.get() == updater) {
        co_await closeDialog();
        if (self && m_dialogs)
            m_dialogs->showAppErrorDialog(*error);
    }
    if (self)
        Q_EMIT dialogRunEnded();
}

QCoro::Task<> UpdateActions::dialogRun()
{
    // Returns at once when nothing is running; waiting for the signal then would last until some
    // later run ended.
    if (m_dialogRunning)
        co_await qCoro(this, &UpdateActions::dialogRunEnded);
}

void UpdateActions::cancelDialog()
{
    // The object is passed as a parameter because parameters are copied into the coroutine frame.
    // A capture would live in the temporary lambda, which is gone at the end of this statement
    // while the coroutine may still be suspended. Once installing has begun, the cancel is
    // ignored.
    [](QPointer<UpdateActions> self) -> QCoro::Task<> {
        if (!self || !self->m_dialogUpdater || self->m_dialogUpdater->installing())
            co_return;
        co_await self->m_dialogUpdater->cancel();
        if (self)
            co_await self->closeDialog();
    }(this);
}

QCoro::Task<> UpdateActions::closeDialog()
{
    // The updater goes once its own tasks are done with it.
    if (WindowsUpdater *updater = m_dialogUpdater.release()) {
        updater->deleteLater();
        // m_dialogUpdater is already null here, so handlers of changed() find no dialog, and a
        // runDialog() still waiting sees that its updater is no longer the current one and reports
        // nothing.
        Q_EMIT changed();
    }
    co_return;
}

void UpdateActions::startForbiddenUpdate()
{
    const QString link = version().downloadUrlText();
    if (link.isEmpty() || m_overlayDownloading)
        return;
    // Set before the coroutine starts, which may first wait for the dialog's download to stop; a
    // second request in that time is turned away.
    m_overlayDownloading = true;
    runOverlay(link);
}

QCoro::Task<> UpdateActions::runOverlay(QString link)
{
    QPointer<UpdateActions> self(this);
    // The overlay covers the dialog: a download of the dialog's stops and the dialog goes.
    if (m_dialogUpdater) {
        co_await m_dialogUpdater->cancel();
        if (!self)
            co_return;
        co_await closeDialog();
    }
    // A fresh updater for each try: a failed one keeps nothing worth keeping.
    m_overlayUpdater = makeUpdater();
    m_overlayDownloading = true;
    m_overlayError.clear();
    Q_EMIT changed();
    QPointer<WindowsUpdater> updater = m_overlayUpdater.get();
    const std::optional<QString> error = co_await updater->downloadAndRun(link);
    if (!self || !updater || updater != m_overlayUpdater.get())
        co_return;
    // An installer that ended well leaves the program; anything else brings the alert back.
    if (error || updater->isCancelled()) {
        // Clearing the flag lets startForbiddenUpdate() try again. A cancel without an error
        // leaves the error text empty, while a run that ended well skips this block and keeps the
        // flag set.
        m_overlayDownloading = false;
        m_overlayError = error.value_or(QString());
        Q_EMIT changed();
    }
}
