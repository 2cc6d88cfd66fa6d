#pragma once

#include "data/datasources/remote/http_client.h"
#include "platform/installer_signature.h"
#include "platform/sftp_download.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

struct ProgramSettings;

// Where and how the updater fetches an installer, and whom it must come from.
struct UpdaterOptions {
    // The updater's own folder inside the data folder (owner-only); the installer is "update.exe" there.
    QString folder;
    // HTTPS mirror base address ending in "/".
    QString mirrorBaseUrl;
    QString extraCaFile;
    SftpServer sftp;
    // The folder of the installers on the update server, ending in "/".
    QString sftpFolder = QStringLiteral("/files/");
    InstallerTrust trust;
    // Each HTTPS source: until the answer starts, and the longest silence after that.
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds idleTimeout{30'000};

    // The values supplied with the program; `dataDirectory` empty: the per-user data folder.
    static UpdaterOptions fromSettings(const ProgramSettings &settings, const QString &dataDirectory = {});
};

// Downloads the installer of a new version and runs it silently. Sources in turn: the address itself
// over HTTPS, the same file name on the mirror, the update server over SFTP. The installer runs only
// after its signature was checked; when it ended well, installed() asks the program to leave.
// One per dialog or overlay; never two downloads at once in the process (a newer one cancels the
// older one first).
class WindowsUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 total READ total NOTIFY progressChanged)
    Q_PROPERTY(qint64 received READ received NOTIFY progressChanged)
    Q_PROPERTY(int percent READ percent NOTIFY progressChanged)
    // The installer is running: cancelling is no longer possible.
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)

public:
    static constexpr const char *installerName = "update.exe";

    explicit WindowsUpdater(UpdaterOptions options, QObject *parent = nullptr);
    ~WindowsUpdater() override;

    // Nothing when the installer ran well (installed() was emitted) or the update was cancelled;
    // otherwise the error text for the user.
    QCoro::Task<std::optional<QString>> downloadAndRun(QString link);
    // Stops whatever runs (not the installer itself), and removes the partial file.
    QCoro::Task<> cancel();

    qint64 total() const { return m_total; }
    qint64 received() const { return m_received; }
    // 0 to 100; 0 while the size is unknown.
    int percent() const;
    bool installing() const { return m_installing; }
    bool isCancelled() const { return m_cancelled; }
    const UpdaterOptions &options() const { return m_options; }

    // The installer's path in the updater's folder.
    QString installerPath() const;

    // The file name a link asks for: from "WINDOWS_KelvoVPN" on when the link holds it, else the last
    // path segment, else "update.exe"; any query or fragment is dropped. Nothing when the name would
    // leave the folder it is looked up in ("/", "\\" or "..").
    static std::optional<QString> fileNameFromLink(const QString &link);

    // Removes an installer left over from an earlier run; never fails.
    static void deleteStaleUpdate(const QString &folder);

Q_SIGNALS:
    void progressChanged();
    void installingChanged();
    // The installer ended well: the program should leave now (through its usual way out).
    void installed();
    // downloadAndRun() has ended, whatever its outcome.
    void runEnded();

private:
    QCoro::Task<bool> downloadHttps(QUrl url);
    QCoro::Task<std::optional<QString>> downloadSftpAndRun(QString name);
    QCoro::Task<std::optional<QString>> runUpdate();
    bool prepareFolder(QString *error) const;
    void setProgress(qint64 received, qint64 total);
    void removeFiles() const;
    QString signaturePath() const;

    UpdaterOptions m_options;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<SftpDownload> m_sftp;
    bool m_cancelled = false;
    bool m_running = false;
    bool m_installing = false;
    qint64 m_total = 0;
    qint64 m_received = 0;
};
