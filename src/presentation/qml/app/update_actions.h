#pragma once

#include "platform/windows_updater.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppDialogs;
class AppVersionNotifier;
class ProviderContainer;

// The updater's faces, kept by the container as Providers.updates: the update dialog (opened with an
// address from the start-up notice or the settings' way back to stable) and the forbidden-version
// overlay, each with its own updater. An installer that ended well leaves the program by the exit
// path the shell installs (the tray's "Quit": disconnect first).
//
// The settings screen's way back to stable:   onTapped: Providers.updates.revertToStable()
// or with an address of its own:              Providers.updates.showWindowsUpdateDialog(address)
class UpdateActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read Providers.updates")
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY changed)
    Q_PROPERTY(WindowsUpdater *dialogUpdater READ dialogUpdater NOTIFY changed)
    Q_PROPERTY(WindowsUpdater *overlayUpdater READ overlayUpdater NOTIFY changed)
    Q_PROPERTY(bool overlayDownloading READ overlayDownloading NOTIFY changed)
    // The last failure of the overlay's update, shown in place of its standard message.
    Q_PROPERTY(QString overlayError READ overlayError NOTIFY changed)
    // The application's store page, for the new-version notice of store installs.
    Q_PROPERTY(QString storePageUrl READ storePageUrl CONSTANT)

public:
    UpdateActions(ProviderContainer &container, AppDialogs &dialogs, QObject *parent = nullptr);
    ~UpdateActions() override;

    // What ends the program after an installer ended well.
    void setExitPath(std::function<void()> exitPath) { m_exitPath = std::move(exitPath); }
    // Tests: where and how the updaters fetch.
    void setUpdaterOptions(UpdaterOptions options) { m_options = std::move(options); }
    UpdaterOptions updaterOptions() const;

    bool dialogOpen() const { return m_dialogUpdater != nullptr; }
    WindowsUpdater *dialogUpdater() const { return m_dialogUpdater.get(); }
    WindowsUpdater *overlayUpdater() const { return m_overlayUpdater.get(); }
    bool overlayDownloading() const { return m_overlayDownloading; }
    QString overlayError() const { return m_overlayError; }
    QString storePageUrl() const { return m_storePageUrl; }

    // Opens the update dialog, which downloads and runs the installer at `link` at once; an error
    // closes it and shows the error dialog. Ignored while the dialog is open or `link` is empty.
    Q_INVOKABLE void showWindowsUpdateDialog(const QString &link);
    // The dialog's "Cancel": stops the download, removes the file, closes the dialog, shows nothing.
    Q_INVOKABLE void cancelDialog();
    // The way back from a beta: the dialog with the first address of the older stable version.
    Q_INVOKABLE void revertToStable();
    // The overlay's "update": the offered version's installer; nothing without an address.
    Q_INVOKABLE void startForbiddenUpdate();

    // Completes when the dialog's current run (if any) has ended (tests).
    QCoro::Task<> dialogRun();

Q_SIGNALS:
    void changed();
    void dialogRunEnded();

private:
    QCoro::Task<> runDialog(QString link);
    QCoro::Task<> runOverlay(QString link);
    QCoro::Task<> closeDialog();
    std::unique_ptr<WindowsUpdater> makeUpdater();
    AppVersionNotifier &version() const;

    ProviderContainer &m_container;
    QPointer<AppDialogs> m_dialogs;
    std::optional<UpdaterOptions> m_options;
    std::function<void()> m_exitPath;
    QString m_storePageUrl;
    std::unique_ptr<WindowsUpdater> m_dialogUpdater;
    std::unique_ptr<WindowsUpdater> m_overlayUpdater;
    bool m_dialogRunning = false;
    bool m_overlayDownloading = false;
    QString m_overlayError;
};

// The updater as QML knows it: read from Providers.updates, never created there.
struct WindowsUpdaterForeign {
    Q_GADGET
    QML_FOREIGN(WindowsUpdater)
    QML_NAMED_ELEMENT(WindowsUpdater)
    QML_UNCREATABLE("Read Providers.updates")
};
