/*
 * Downloads an installer, has it checked and runs it. downloadAndRun tries the link over HTTPS,
 * then the mirror, then SFTP; the first source that delivers leads to runUpdate, which starts what
 * sealInstaller returned. One updater is active per process, tracked by activeUpdater, and cancel
 * waits for its run to end. The object may be destroyed while a coroutine is suspended, so after a
 * wait the QPointer self is tested before members are touched. An error comes back as text; an
 * empty result means installed or cancelled, and the installed signal tells these apart.
 */
#include "platform/windows_updater.h"

#include "core/config/program_settings.h"
#include "core/utils/logger.h"
#include "core/utils/win_paths.h"
#include "platform/exact_start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("WinUpdate");

// The download under way in this process: a new one stops it first, so two never write one file.
QPointer<WindowsUpdater> &activeUpdater()
{
    // A QPointer turns null when its updater is destroyed, so the slot cannot dangle.
    static QPointer<WindowsUpdater> active;
    return active;
}

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

UpdaterOptions UpdaterOptions::fromSettings(const ProgramSettings &settings, const QString &dataDirectory)
{
    UpdaterOptions o;
    // An empty data directory stands for the default one.
    const QString data = dataDirectory.isEmpty() ? WinPaths::applicationSupportDir() : dataDirectory;
    o.folder = QDir(data).filePath(QStringLiteral("updates"));
    o.mirrorBaseUrl = settings.updateMirrorUrl;
    o.extraCaFile = settings.extraCaFile;
    o.sftp.host = settings.sftpHost;
    o.sftp.port = settings.sftpPort;
    o.sftp.user = settings.sftpUser;
    o.sftp.keyPath = settings.sftpKeyPath;
    o.sftp.hostKeySha256 = settings.sftpHostKeySha256;
    o.sftpFolder = settings.sftpRemoteFolder;
    o.trust.publisher = settings.installerPublisher;
    o.trust.signerSha256 = settings.installerSignerSha256;
    o.trust.signingKey = settings.updateSigningKey;
    return o;
}

WindowsUpdater::WindowsUpdater(UpdaterOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    HttpOptions http;
    http.connectTimeout = m_options.connectTimeout;
    http.receiveTimeout = m_options.idleTimeout;
    http.extraCaFile = m_options.extraCaFile;
    m_http = std::make_unique<HttpClient>(std::move(http));
}

WindowsUpdater::~WindowsUpdater()
{
    // Set before the transfers are stopped, so whatever runs during the stopping already sees it.
    m_cancelled = true;
    if (m_sftp)
        m_sftp->cancel();
    m_http->close();
}

int WindowsUpdater::percent() const
{
    // An unknown size shows as 0 and avoids a division by zero.
    if (m_total <= 0)
        return 0;
    // Multiplied first, as integer division would lose the fraction: 50 of 200 gives 25. The clamp
    // covers a transfer that exceeds its announced size.
    return int(std::clamp<qint64>(m_received * 100 / m_total, 0, 100));
}

QString WindowsUpdater::installerPath() const { return QDir(m_options.folder).filePath(QLatin1String(installerName)); }

QString WindowsUpdater::signaturePath() const { return installerPath() + QStringLiteral(".sig"); }

void WindowsUpdater::setProgress(qint64 received, qint64 total)
{
    // A total of 0 means unknown and keeps the earlier one, so a new download must clear m_total
    // itself.
    if (total > 0)
        m_total = total;
    m_received = received;
    Q_EMIT progressChanged();
}

std::optional<QString> WindowsUpdater::fileNameFromLink(const QString &link)
{
    const QString marker = QStringLiteral("WINDOWS_KelvoVPN");
    QString name;
    // From the marker on the text is taken undecoded, so an escape in it is still there for the
    // check below to refuse.
    if (const qsizetype at = link.indexOf(marker); at >= 0) {
        name = link.mid(at);
    } else {
        // The last segment as the link wrote it, decoded only then: an encoded "/" stays in the name
        // (and refuses it) instead of making a segment of its own.
        const QUrl url(link, QUrl::StrictMode);
        // For a last segment "a%2Fb" the split sees one segment, and decoding gives "a/b", which
        // is refused below. A path ending in "/" has an empty last segment and falls back to the
        // default name.
        const QString segment =
            url.isValid()
                ? QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1).toUtf8())
                : QString();
        name = segment.isEmpty() ? QLatin1String(installerName) : segment;
    }
    // A query or fragment is not part of the file's name.
    for (const QChar end : {QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype at = name.indexOf(end); at >= 0)
            name.truncate(at);
    // The name goes into the mirror's address, where the server decodes it: a name with an escape in it
    // ("%2e%2e%2f") is refused, as is one that is a path or holds a control character.
    const auto unsafe = [](QChar c) {
        return c == u'/' || c == u'\\' || c == u'%' || c.category() == QChar::Other_Control
               || c.category() == QChar::Other_Format;
    };
    // Runs after the cut at "?" or "#", so a name that was nothing but a query is empty here and
    // refused.
    if (name.isEmpty() || name.contains(QLatin1String("..")) || std::any_of(name.begin(), name.end(), unsafe))
        return std::nullopt;
    return name;
}

void WindowsUpdater::deleteStaleUpdate(const QString &folder)
{
    for (const QString &file : {QString::fromLatin1(installerName), QStringLiteral("update.exe.sig")}) {
        const QString path = QDir(folder).filePath(file);
        // exists() follows links and is false for one whose target is gone; the second test finds
        // those too.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        QFile f(path);
        if (!f.remove())
            AppLogger::warning(QStringLiteral("Delete stale update.exe failed: ") + f.errorString(), kTag);
    }
}

// Results are ignored, since a missing file is the usual case.
void WindowsUpdater::removeFiles() const
{
    QFile::remove(installerPath());
    QFile::remove(signaturePath());
}

bool WindowsUpdater::prepareFolder(QString *error) const
{
    const QFileInfo info(m_options.folder);
    // The link test is needed on its own because isDir() is true for a link to a folder.
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        *error = QStringLiteral("the download folder is not a folder: ") + m_options.folder;
        return false;
    }
    if (!QDir().mkpath(m_options.folder)
        || !QFile::setPermissions(m_options.folder, ownerOnly | QFileDevice::ExeOwner)) {
        *error = QStringLiteral("cannot prepare the download folder ") + m_options.folder;
        return false;
    }
    // Whatever lies there goes: a link in its place would send the download elsewhere.
    removeFiles();
    return true;
}

QCoro::Task<std::optional<QString>> WindowsUpdater::downloadAndRun(QString link)
{
    // Nothing here sets m_cancelled back, so a cancelled updater starts no further run.
    if (m_cancelled)
        co_return std::nullopt;
    QPointer<WindowsUpdater> self(this);
    if (QPointer<WindowsUpdater> other = activeUpdater(); other && other != this) {
        // Returns once the other run has ended and its files are removed, unless that one is
        // already installing: then it returns at once.
        co_await other->cancel();
        if (!self || m_cancelled)
            co_return std::nullopt;
    }
    activeUpdater() = this;
    m_running = true;
    // Covers every way out, including exceptions. The slot is freed and m_running cleared before
    // runEnded is emitted, because cancel resumes on that signal.
    auto release = qScopeGuard([self] {
        if (!self)
            return;
        // Another updater may have taken the slot meanwhile; its entry must stay.
        if (activeUpdater() == self)
            activeUpdater() = nullptr;
        self->m_running = false;
        Q_EMIT self->runEnded();
    });

    QString folderError;
    if (!prepareFolder(&folderError)) {
        AppLogger::error(QStringLiteral("SFTP update download failed: ") + folderError, kTag);
        co_return QStringLiteral("Download update file error: ") + folderError;
    }
    if (co_await downloadHttps(QUrl(link))) {
        // self must be tested first: with the object gone, reading m_cancelled would touch freed
        // memory.
        if (!self || m_cancelled)
            co_return std::nullopt;
        co_return co_await runUpdate();
    }
    if (!self || m_cancelled)
        co_return std::nullopt;
    // The name is needed just for the mirror and SFTP, so a link without a usable one has still
    // been tried directly.
    const std::optional<QString> name = fileNameFromLink(link);
    if (!name) {
        const QString error = QStringLiteral("the link names no usable file: ") + link;
        AppLogger::error(QStringLiteral("SFTP update download failed: ") + error, kTag);
        co_return QStringLiteral("Download update file error: ") + error;
    }
    if (co_await downloadHttps(QUrl(m_options.mirrorBaseUrl + *name))) {
        if (!self || m_cancelled)
            co_return std::nullopt;
        co_return co_await runUpdate();
    }
    if (!self || m_cancelled)
        co_return std::nullopt;
    co_return co_await downloadSftpAndRun(*name);
}

QCoro::Task<bool> WindowsUpdater::downloadHttps(QUrl url)
{
    QPointer<WindowsUpdater> self(this);
    // Cleared by hand because setProgress ignores a total of 0; otherwise the previous source's
    // size would remain.
    m_total = 0;
    setProgress(0, 0);
    // Removes what a failed source left, so an installer is not paired with another source's
    // signature.
    removeFiles();
    try {
        {
            // The inner scope closes the file before the signature is fetched and the installer
            // read. The file lives in the coroutine's frame, so the sink pointer holds during the
            // transfer.
            QFile file(installerPath());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error(file.errorString().toStdString());
            file.setPermissions(ownerOnly);
            HttpRequest request;
            request.url = url;
            request.responseType = QStringLiteral("bytes");
            request.sink = &file;
            // Captures the QPointer, so a late progress call after destruction does nothing.
            request.onProgress = [self](qint64 received, qint64 total) {
                if (self)
                    self->setProgress(received, total);
            };
            co_await m_http->send(request);
            if (!self)
                co_return false;
            // Buffered bytes are written here at the latest, so a full disk fails this source
            // instead of passing as a finished download.
            if (!file.flush())
                throw std::runtime_error(file.errorString().toStdString());
        }
        if (installerNeedsDetachedSignature()) {
            // The signature comes from the same source; without it the installer will not run.
            QUrl signatureUrl = url;
            // Changes the path and keeps the query: "a.exe?k=1" becomes "a.exe.sig?k=1".
            signatureUrl.setPath(url.path() + QStringLiteral(".sig"));
            HttpRequest request;
            request.url = signatureUrl;
            request.responseType = QStringLiteral("bytes");
            try {
                const HttpResponse signature = co_await m_http->send(request);
                QFile out(signaturePath());
                if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    out.write(signature.body);
            } catch (const HttpException &e) {
                // A cancelled request must reach the outer catch and give false; swallowed here,
                // it would count as a finished download.
                if (e.kind() == HttpErrorKind::cancel)
                    throw;
                AppLogger::warning(QStringLiteral("HTTPS update signature download failed: ") + e.toString(), kTag);
            }
        }
        co_return true;
    } catch (const std::exception &e) {
        if (self)
            AppLogger::warning(QStringLiteral("HTTPS update download failed: ") + QString::fromUtf8(e.what()), kTag);
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> WindowsUpdater::downloadSftpAndRun(QString name)
{
    QPointer<WindowsUpdater> self(this);
    m_total = 0;
    setProgress(0, 0);
    removeFiles();
    const QString remote = m_options.sftpFolder + name;
    m_sftp = std::make_unique<SftpDownload>(m_options.sftp);
    // Connected for the installer alone; the signature's transfer below leaves the progress as it
    // is.
    connect(m_sftp.get(), &SftpDownload::progress, this, &WindowsUpdater::setProgress);
    std::optional<QString> error = co_await m_sftp->fetch(remote, installerPath());
    if (!self || m_cancelled)
        co_return std::nullopt;
    if (!error && installerNeedsDetachedSignature()) {
        // A fresh object per file, stored in the member so that cancel reaches the transfer under
        // way. The earlier fetch has ended by now, so replacing its object is possible.
        m_sftp = std::make_unique<SftpDownload>(m_options.sftp);
        if (const auto missing = co_await m_sftp->fetch(remote + QStringLiteral(".sig"), signaturePath())) {
            if (!self)
                co_return std::nullopt;
            AppLogger::warning(QStringLiteral("SFTP update signature download failed: ") + *missing, kTag);
            // A failed fetch may leave part of a file, which must not be taken for the signature.
            QFile::remove(signaturePath());
        }
        if (!self || m_cancelled)
            co_return std::nullopt;
    }
    if (error) {
        AppLogger::error(QStringLiteral("SFTP update download failed: ") + *error, kTag);
        co_return QStringLiteral("Download update file error: ") + *error;
    }
    co_return co_await runUpdate();
}

QCoro::Task<std::optional<QString>> WindowsUpdater::runUpdate()
{
    QPointer<WindowsUpdater> self(this);
    const QString path = QFileInfo(installerPath()).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        co_return QStringLiteral("Update file not found");
    // What starts is what was checked: the check reads the file once and seals what it read.
    std::expected<SealedInstaller, QString> sealed = sealInstaller(path, signaturePath(), m_options.trust);
    if (!sealed) {
        AppLogger::error(QStringLiteral("Update installer refused: ") + sealed.error(), kTag);
        // A refused installer is deleted with its signature, so it does not stay in the folder.
        removeFiles();
        co_return QStringLiteral("Run update failed");
    }
    // From here on cancel returns at once, so the installer and its files are left alone.
    m_installing = true;
    Q_EMIT installingChanged();
    auto done = qScopeGuard([self] {
        if (self && self->m_installing) {
            self->m_installing = false;
            Q_EMIT self->installingChanged();
        }
    });
    QProcess process;
    // The program comes from the sealed result, not from the download path. sealed is declared
    // before process and therefore outlives it.
    process.setProgram(sealed->program());
    process.setArguments({QStringLiteral("/s")});
    startExactly(process);
    auto coProcess = qCoro(process);
    if (!co_await coProcess.start())
        co_return QStringLiteral("Run update unknown error: ") + process.errorString();
    // However long the installer takes: the user has nothing else to do meanwhile.
    const bool finished = co_await coProcess.waitForFinished(std::chrono::hours(24));
    // Tested before the outcome: if the updater is gone, nobody is left to report to.
    if (!self)
        co_return std::nullopt;
    // A wait that runs out after 24 hours and a crash are reported alike.
    if (!finished || process.exitStatus() != QProcess::NormalExit)
        co_return QStringLiteral("Run update unknown error: ") + process.errorString();
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitCode() != 0)
        co_return QStringLiteral("Run update failed. Exit code: ") + QString::number(process.exitCode());
    // Text on standard error counts as failure even with exit code 0.
    if (!errors.isEmpty())
        co_return QStringLiteral("Run update failed");
    Q_EMIT installed();
    co_return std::nullopt;
}

QCoro::Task<> WindowsUpdater::cancel()
{
    // The installer, once started, is left to finish.
    if (m_installing)
        co_return;
    QPointer<WindowsUpdater> self(this);
    // Set before the connections close, so a download that resumes with an error stops instead of
    // trying the next source.
    m_cancelled = true;
    m_http->close();
    if (m_sftp)
        m_sftp->cancel();
    // Tested after the closing, which may itself have ended the run: waiting for a runEnded
    // already emitted would not return.
    if (m_running)
        co_await qCoro(this, &WindowsUpdater::runEnded);
    if (!self)
        co_return;
    // Comes last because the run holds the installer file open while it downloads, and could write
    // it again.
    removeFiles();
}
