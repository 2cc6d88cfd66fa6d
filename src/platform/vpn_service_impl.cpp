#include "platform/vpn_service_impl.h"

#include "core/config/program_settings.h"
#include "core/utils/logger.h"
#include "core/utils/network_utils.h"
#include "core/utils/sing_box_config_builder.h"
#include "core/utils/win_paths.h"
#include "core/utils/xray_config_builder.h"
#include "platform/kelvo_dll.h"
#include "platform/vpn_permission.h"
#include "platform/xray_grpc/xray_api_address.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QString kTag = QStringLiteral("VpnWindows");
constexpr qsizetype kKeptOutput = 4096;

QVariantMap statusEvent(const QString &status) { return {{VpnService::kStatus, status}}; }

// Configurations hold the user's UUIDs and keys: owner-only, and replaced whole or not at all.
void writeConfig(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
#ifdef Q_OS_UNIX
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
        throw std::runtime_error("cannot restrict " + path.toStdString() + " to its owner");
#endif
    if (file.write(text.toUtf8()) < 0 || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

QString what(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Whether `process` has ended within `timeout`; true at once when it does not run. Waits through a
// OneShotWait, so an end that comes with the time-out resumes nothing twice.
QCoro::Task<bool> waitForEnd(QPointer<QProcess> process, std::chrono::milliseconds timeout)
{
    if (!process || process->state() == QProcess::NotRunning)
        co_return true;
    OneShotWait wait;
    const QMetaObject::Connection ended = QObject::connect(process, &QProcess::finished, [&wait] { wait.wake(); });
    const auto release = qScopeGuard([ended] { QObject::disconnect(ended); });
    auto waiting = wait.until(timeout);
    co_await waiting;
    co_return !process || process->state() == QProcess::NotRunning;
}

// Where a CSI or two-byte escape sequence starting at `at` ends (one past its last byte); -1 when the
// data ends inside it.
qsizetype escapeEnd(const QByteArray &data, qsizetype at)
{
    if (at + 1 >= data.size())
        return -1;
    if (data[at + 1] != '[')
        return at + 2;
    for (qsizetype i = at + 2; i < data.size(); ++i) {
        const auto c = uchar(data[i]);
        if (c >= 0x40 && c <= 0x7e)
            return i + 1;
        if (c < 0x20 || c > 0x3f)
            return i; // not a sequence we know: drop what came before this byte
    }
    return -1;
}

// `data` without escape sequences; an unfinished one at its end goes to `rest`.
QByteArray stripEscapes(const QByteArray &data, QByteArray *rest)
{
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size();) {
        if (data[i] != '\x1b') {
            out += data[i++];
            continue;
        }
        const qsizetype end = escapeEnd(data, i);
        if (end < 0) {
            *rest = data.mid(i);
            break;
        }
        i = end;
    }
    return out;
}

} // namespace

// ---- options ---------------------------------------------------------------------------------------------

QString VpnServiceOptions::resolveProgram(const QString &setting, const QString &besideExecutable, const QString &name)
{
    if (!setting.isEmpty())
        return setting;
    if (QFileInfo::exists(besideExecutable))
        return besideExecutable;
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? besideExecutable : onPath;
}

VpnServiceOptions VpnServiceOptions::forThisSystem(const ProgramSettings &settings)
{
#ifdef Q_OS_WIN
    const QString suffix = QStringLiteral(".exe");
#else
    const QString suffix;
#endif
    VpnServiceOptions o;
    o.xrayProgram = resolveProgram(settings.xrayPath, WinPaths::resolve(QStringLiteral("lib_win/xray") + suffix),
                                   QStringLiteral("xray"));
    o.singBoxProgram =
        resolveProgram(settings.singBoxPath, WinPaths::resolve(QStringLiteral("lib_win/sing-box") + suffix),
                       QStringLiteral("sing-box"));
    o.probeUrl = settings.probeUrl;
    o.staleAdapters = StaleAdapters::create();
    o.dataDir = [] { return WinPaths::dataDir(); };
    o.permission = [program = o.singBoxProgram] { return VpnPermission::check(program); };
    o.assignToJobObject = [](qint64 pid) { KelvoDll::assignToJobObject(pid); };
    o.stopSingBox = [] { KelvoDll::stopSingBox(); };
    return o;
}

// ---- service ------------------------------------------------------------------------------------------

VpnServiceImpl::VpnServiceImpl(VpnServiceOptions options, QObject *parent)
    : VpnService(parent)
    , m_options(std::move(options))
{
    m_xray.name = QStringLiteral("xray");
    m_singBox.name = QStringLiteral("sing-box");
}

VpnServiceImpl::~VpnServiceImpl()
{
    // The service lives as long as the process; this is for tests and an orderly exit.
    for (Program *p : {&m_singBox, &m_xray}) {
        if (!p->process)
            continue;
        detach(*p);
        p->process->kill();
        p->process->waitForFinished(2000);
    }
}

qint64 VpnServiceImpl::xrayPid() const { return m_xray.process ? m_xray.process->processId() : 0; }
qint64 VpnServiceImpl::singBoxPid() const { return m_singBox.process ? m_singBox.process->processId() : 0; }

QCoro::Task<bool> VpnServiceImpl::checkVpnPermission()
{
    co_return m_options.permission ? m_options.permission() : true;
}

QCoro::Task<> VpnServiceImpl::connect(ConnectMode, VpnKey key, SplitTunnelingConfig splitTunneling)
{
    auto turn = co_await m_queue.enter();
    const quint64 attempt = ++m_attempt;

    if (m_xray.process || m_singBox.process) {
        co_await cleanup();
        co_await QCoro::sleepFor(m_options.settleTime);
    }
    m_startFailure.reset();

    const QList<int> ports = NetworkUtils::findFreePorts();
    if (ports.size() < 3)
        throw VpnServiceError("Не удалось найти свободные порты");
    m_apiPort = ports[0];
    m_socksPort = ports[1];
    m_clashApiPort = ports[2];
    m_access = LocalAccess::generate();
#ifndef Q_OS_WIN
    // xray's API on a socket only this user can reach; a socket left by a killed xray would keep the
    // new one from listening. (Windows keeps the loopback port: its gRPC client is not known to reach
    // a socket there.)
    m_access.apiSocket = xrayApiSocketPath(*m_apiPort);
    if (!m_access.apiSocket.isEmpty()) {
        removeStaleApiSocket();
    } else {
        AppLogger::warning(
            QStringLiteral("Нет личной папки для сокета API xray: API на порту ") + QString::number(*m_apiPort), kTag);
    }
#endif

    std::optional<QString> failure;
    QString xrayConfig;
    QString singBoxConfig;
    try {
        const QString dir = co_await m_options.dataDir();
        xrayConfig = dir + WinPaths::separator() + QStringLiteral("xrayconfig.json");
        singBoxConfig = dir + WinPaths::separator() + QStringLiteral("singconfig.json");
        const QString singBoxLog = dir + WinPaths::separator() + QStringLiteral("sing-box.log");
        writeConfig(xrayConfig, XrayConfigBuilder::build(*m_apiPort, *m_socksPort, key, m_options.probeUrl, m_access));
        writeConfig(singBoxConfig,
                    SingBoxConfigBuilder::build(singBoxLog, *m_clashApiPort, splitTunneling, *m_socksPort, m_access));
    } catch (const std::exception &e) {
        failure = QStringLiteral("Не удалось записать конфигурацию: ") + what(e);
    }
    if (failure) {
        m_apiPort.reset();
        m_socksPort.reset();
        m_clashApiPort.reset();
        throw VpnServiceError(failure->toStdString());
    }

    if (co_await m_options.staleAdapters->count() < 3)
        co_await m_options.staleAdapters->remove();

    publish(statusEvent(kConnecting));
    m_phase = Phase::starting;

    m_xrayConfigPath = xrayConfig;
    // Each program: start, tie to the job. The first failure cleans up and ends the attempt.
    for (Program *program : {&m_singBox, &m_xray}) {
        const QString path = program == &m_xray ? m_options.xrayProgram : m_options.singBoxProgram;
        const QString config = program == &m_xray ? xrayConfig : singBoxConfig;
        try {
            co_await startAndTie(*program, path, config);
        } catch (const VpnServiceError &e) {
            failure = what(e);
        }
        if (failure) {
            co_await cleanup();
            throw VpnServiceError(failure->toStdString());
        }
    }

    co_await settle(attempt);
    const bool bothRun = m_xray.process && m_xray.process->state() == QProcess::Running && m_singBox.process
                         && m_singBox.process->state() == QProcess::Running;
    if (m_startFailure || !bothRun || attempt != m_attempt) {
        const QString reason = m_startFailure ? *m_startFailure : QStringLiteral("the program ended");
        co_await cleanup();
        throw VpnServiceError(QString(QStringLiteral("Не удалось запустить ") + reason).toStdString());
    }

    m_phase = Phase::running;
    publish({{kStatus, kConnected},
             {kApiPort, *m_apiPort},
             {kClashApiPort, *m_clashApiPort},
             {kClashSecret, m_access.clashSecret}});
    co_await deleteConnections(m_clashApiPort);
}

QCoro::Task<> VpnServiceImpl::startAndTie(Program &program, const QString &path, const QString &configPath)
{
    std::optional<QString> failure;
    try {
        co_await startProgram(program, path, configPath);
    } catch (const std::exception &e) {
        failure = QStringLiteral("Не удалось запустить ") + program.name + QStringLiteral(": ") + what(e);
    }
    if (!failure) {
        try {
            m_options.assignToJobObject(program.process->processId());
        } catch (const std::exception &e) {
            failure =
                QStringLiteral("Не удалось присоединить ") + program.name + QStringLiteral(" к job-object: ") + what(e);
        }
        // A program that ended at once cannot be tied; its own failure is the one to report.
        if (failure && !m_startFailure) {
            auto ending = waitForEnd(program.process, std::chrono::milliseconds(200));
            co_await std::move(ending);
        }
        if (m_startFailure)
            failure = QStringLiteral("Не удалось запустить ") + *m_startFailure;
    }
    if (failure)
        throw VpnServiceError(failure->toStdString());
}

void VpnServiceImpl::removeStaleApiSocket() const
{
    if (m_access.apiSocket.isEmpty())
        return;
    QFile::remove(m_access.apiSocket);
    QFile::remove(m_access.apiSocket + QStringLiteral(".lock"));
}

QCoro::Task<> VpnServiceImpl::restartXray()
{
    auto turn = co_await m_queue.enter();
    const bool adapterUp =
        m_phase == Phase::xrayDown && m_singBox.process && m_singBox.process->state() == QProcess::Running;
    if (!adapterUp || !m_apiPort || m_xrayConfigPath.isEmpty())
        throw VpnServiceError("Нет сеанса для перезапуска xray");
    const quint64 attempt = ++m_attempt;
    m_startFailure.reset();
    // sing-box is watched again under this attempt, so its death while xray starts ends the attempt.
    detach(m_singBox);
    watch(m_singBox);
    publish(statusEvent(kConnecting));
    m_phase = Phase::starting;
    std::optional<QString> failure;
    removeStaleApiSocket(); // the xray that died left its socket
    try {
        co_await startAndTie(m_xray, m_options.xrayProgram, m_xrayConfigPath);
    } catch (const VpnServiceError &e) {
        failure = what(e);
    }
    if (!failure) {
        co_await settle(attempt);
        const bool bothRun = m_xray.process && m_xray.process->state() == QProcess::Running && m_singBox.process
                             && m_singBox.process->state() == QProcess::Running;
        if (m_startFailure || !bothRun || attempt != m_attempt)
            failure = QStringLiteral("Не удалось запустить ")
                      + (m_startFailure ? *m_startFailure : QStringLiteral("the program ended"));
    }
    if (failure) {
        const bool singBoxRuns = m_singBox.process && m_singBox.process->state() == QProcess::Running;
        if (singBoxRuns && attempt == m_attempt) {
            // Only xray goes: the adapter stays and blocks until the next restart, disconnect() or
            // sing-box's own end (still watched under this attempt).
            co_await stopProgram(m_xray);
            m_phase = Phase::xrayDown;
        } else {
            co_await cleanup();
        }
        throw VpnServiceError(failure->toStdString());
    }
    m_phase = Phase::running;
    publish({{kStatus, kConnected},
             {kApiPort, *m_apiPort},
             {kClashApiPort, *m_clashApiPort},
             {kClashSecret, m_access.clashSecret}});
    co_await deleteConnections(m_clashApiPort);
}

bool VpnServiceImpl::adapterHeld() const
{
    return m_phase == Phase::xrayDown && m_singBox.process && m_singBox.process->state() == QProcess::Running;
}

QCoro::Task<> VpnServiceImpl::disconnect()
{
    auto turn = co_await m_queue.enter();
    ++m_attempt;
    publish(statusEvent(kDisconnecting));
    co_await cleanup();
    publish(statusEvent(kDisconnected));
}

QCoro::Task<> VpnServiceImpl::changeLocation()
{
    if (m_singBox.process && m_clashApiPort)
        co_await deleteConnections(m_clashApiPort);
}

QCoro::Task<> VpnServiceImpl::startProgram(Program &program, const QString &path, const QString &configPath)
{
    if (!QFileInfo(path).isFile())
        throw std::runtime_error("no such file: " + path.toStdString());
    program.lastOutput.clear();
    program.outputCut = false;
    program.pendingColours.clear();
    program.fatalAt = -1;
    program.process = new QProcess(this);
    watch(program);
    QStringList arguments;
    arguments << QStringLiteral("run") << QStringLiteral("-c") << configPath;
    const bool started = co_await qCoro(program.process).start(path, arguments);
    if (!started)
        throw std::runtime_error(program.process->errorString().toStdString());
}

void VpnServiceImpl::watch(Program &program)
{
    const quint64 attempt = m_attempt;
    QProcess *process = program.process;
    QObject::connect(process, &QProcess::readyReadStandardOutput, this, [this, &program, process, attempt] {
        if (attempt == m_attempt)
            onOutput(program, process->readAllStandardOutput());
    });
    QObject::connect(process, &QProcess::readyReadStandardError, this, [this, &program, process, attempt] {
        if (attempt == m_attempt)
            onOutput(program, process->readAllStandardError());
    });
    QObject::connect(process, &QProcess::finished, this,
                     [this, &program, process, attempt](int exitCode, QProcess::ExitStatus status) {
                         if (attempt != m_attempt)
                             return;
                         const QByteArray rest = process->readAllStandardOutput() + process->readAllStandardError();
                         if (!rest.isEmpty())
                             onOutput(program, rest);
                         if (attempt == m_attempt)
                             onFinished(program, exitCode, status);
                     });
}

void VpnServiceImpl::detach(Program &program)
{
    if (program.process)
        QObject::disconnect(program.process, nullptr, this, nullptr);
}

QString VpnServiceImpl::loggable(const QByteArray &output, bool cutAtFront)
{
    QStringList kept;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = cutAtFront ? 1 : 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // xray's access lines: "<time> from <source> accepted tcp:<destination> [<in> >> <out>]".
        const bool namesDestination = line.contains(" accepted ") || line.contains(" rejected ")
                                      || (line.contains(" from ") && line.contains(" >> "));
        if (!namesDestination)
            kept.push_back(QString::fromUtf8(line));
    }
    return kept.join(QLatin1Char('\n'));
}

void VpnServiceImpl::onOutput(Program &program, const QByteArray &chunk)
{
    // sing-box colours its level names ("\x1b[31mFATAL\x1b[0m[0000] …"); the text the user reads has none.
    QByteArray rest;
    const QByteArray plain = stripEscapes(program.pendingColours + chunk, &rest);
    program.pendingColours = rest.left(64);
    const qsizetype from = program.lastOutput.size();
    program.lastOutput += plain;
    if (program.lastOutput.size() > kKeptOutput) {
        const qsizetype drop = program.lastOutput.size() - kKeptOutput;
        program.lastOutput.remove(0, drop);
        program.outputCut = true;
        if (program.fatalAt >= 0)
            program.fatalAt = std::max<qsizetype>(0, program.fatalAt - drop);
    }
    if (program.fatalAt >= 0)
        return;
    // "FATAL" may have been cut between two chunks: look from a little before this one.
    const qsizetype look = std::max<qsizetype>(0, std::min(from, program.lastOutput.size()) - 4);
    const qsizetype fatal = program.lastOutput.indexOf("FATAL", look);
    if (fatal < 0)
        return;
    // The real programs print FATAL and end: the whole line and whatever follows up to the exit is the
    // reason. A program that goes on running is reported once the grace is over.
    program.fatalAt = program.lastOutput.lastIndexOf('\n', fatal) + 1;
    const quint64 attempt = m_attempt;
    QTimer::singleShot(kFatalGrace, this, [this, &program, process = program.process, attempt] {
        if (attempt == m_attempt && program.process == process && program.fatalAt >= 0)
            fail(program, fatalText(program));
    });
}

QString VpnServiceImpl::fatalText(const Program &program) const
{
    return loggable(program.lastOutput.mid(program.fatalAt), false).trimmed();
}

void VpnServiceImpl::onFinished(Program &program, int exitCode, QProcess::ExitStatus status)
{
    if (program.fatalAt >= 0) {
        fail(program, fatalText(program));
        return;
    }
    // Only cleanup may end a program: any other exit, clean or not, ends the connection.
    QString text = status == QProcess::CrashExit ? QStringLiteral("terminated by a signal")
                                                 : QStringLiteral("exit status %1").arg(exitCode);
    const QString output = loggable(program.lastOutput, program.outputCut).trimmed();
    if (!output.isEmpty())
        text += QStringLiteral(": ") + output;
    fail(program, text);
}

void VpnServiceImpl::fail(Program &program, const QString &output)
{
    if (m_phase == Phase::starting) {
        // Once per attempt: a program that prints FATAL and then ends reports the first of the two.
        if (!m_startFailure) {
            m_startFailure = program.name + QStringLiteral(": ") + output;
            m_settleWait.wake();
        }
        return;
    }
    if (m_phase != Phase::running && m_phase != Phase::xrayDown)
        return;
    AppLogger::error(program.name + QStringLiteral(" FATAL: ") + output, kTag);
    const QVariantMap event{{kStatus, kDisconnected},
                            {kError, QString(program.name + QStringLiteral(" error: ") + output)}};
    const bool adapterUp = m_singBox.process && m_singBox.process->state() == QProcess::Running;
    if (&program == &m_xray && m_killSwitch && m_phase == Phase::running && adapterUp) {
        // The adapter stays, so nothing leaves outside the tunnel while xray is brought back.
        m_phase = Phase::xrayDown;
        detach(m_xray);
        stopXrayLater();
        QVariantMap kept = event;
        kept.insert(kAdapterKept, true);
        publish(kept);
        return;
    }
    m_phase = Phase::idle;
    ++m_attempt; // later chunks and exits of this session are no longer news
    detach(m_xray);
    detach(m_singBox);
    startCleanupLater();
    publish(event);
}

void VpnServiceImpl::stopXrayLater()
{
    auto run = [](QPointer<VpnServiceImpl> self, quint64 attempt) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto turn = co_await self->m_queue.enter();
        if (self && self->m_attempt == attempt)
            co_await self->stopProgram(self->m_xray);
    };
    run(QPointer<VpnServiceImpl>(this), m_attempt);
}

void VpnServiceImpl::startCleanupLater()
{
    // Queued behind whatever runs now; skipped when a newer operation has taken over the session.
    auto run = [](QPointer<VpnServiceImpl> self, quint64 attempt) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto turn = co_await self->m_queue.enter();
        if (self && self->m_attempt == attempt)
            co_await self->cleanup();
    };
    run(QPointer<VpnServiceImpl>(this), m_attempt);
}

QCoro::Task<> VpnServiceImpl::settle(quint64 attempt)
{
    if (m_startFailure || attempt != m_attempt)
        co_return;
    // Wakes early when a program fails while settling.
    auto settling = m_settleWait.until(m_options.settleTime);
    co_await settling;
}

QCoro::Task<> VpnServiceImpl::cleanup()
{
    detach(m_xray);
    detach(m_singBox);
    // The helper waits up to a second for sing-box to end: never on the window's thread.
    QFuture<QString> stopped = QtConcurrent::run([stop = m_options.stopSingBox]() -> QString {
        try {
            if (stop)
                stop();
        } catch (const std::exception &e) {
            return what(e);
        }
        return {};
    });
    const QString stopFailure = co_await stopped;
    if (!stopFailure.isEmpty())
        AppLogger::warning(QStringLiteral("stopSingBox failed: ") + stopFailure, kTag);
    co_await stopProgram(m_singBox);
    co_await stopProgram(m_xray);
    co_await m_options.staleAdapters->remove();
    removeStaleApiSocket();
    m_access = {};
    m_apiPort.reset();
    m_socksPort.reset();
    m_clashApiPort.reset();
    m_phase = Phase::idle;
}

QCoro::Task<> VpnServiceImpl::stopProgram(Program &program)
{
    detach(program);
    QProcess *process = std::exchange(program.process, nullptr);
    program.lastOutput.clear();
    program.outputCut = false;
    program.pendingColours.clear();
    program.fatalAt = -1;
    if (!process)
        co_return;
    QPointer<QProcess> guarded(process);
#ifdef Q_OS_UNIX
    // sing-box takes down its routes and adapter on SIGTERM, within a budget of its own; what it leaves
    // behind otherwise blocks the network. The helper library has asked it already; this covers a
    // helper that did not.
    if (&program == &m_singBox && process->state() == QProcess::Running) {
        process->terminate();
        auto closing = waitForEnd(guarded, kSingBoxCloseBudget);
        if (!co_await std::move(closing))
            AppLogger::warning(program.name + QStringLiteral(" did not close within its budget"), kTag);
    }
#endif
    if (guarded && guarded->state() != QProcess::NotRunning) {
        // SIGKILL also ends a stopped (hung) program.
        guarded->kill();
        // Reaped before we go on, so no program outlives its session.
        auto ending = waitForEnd(guarded, std::chrono::seconds(5));
        if (!co_await std::move(ending))
            AppLogger::warning(program.name + QStringLiteral(" did not end after kill"), kTag);
    }
    if (guarded)
        guarded->deleteLater();
}

QCoro::Task<> VpnServiceImpl::deleteConnections(std::optional<int> port)
{
    if (!port)
        co_return;
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy); // loopback only
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(*port);
    url.setPath(QStringLiteral("/connections/"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + m_access.clashSecret.toLatin1());
    request.setTransferTimeout(5000);
    std::unique_ptr<QNetworkReply> reply(manager.deleteResource(request));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError)
        AppLogger::warning(QStringLiteral("deleteConnections error: ") + reply->errorString(), kTag);
}
