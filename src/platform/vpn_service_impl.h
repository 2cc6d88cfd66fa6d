#pragma once

#include "core/utils/local_access.h"
#include "core/utils/one_shot_wait.h"
#include "core/utils/turn_queue.h"
#include "platform/stale_adapters.h"
#include "platform/vpn_service.h"

#include <QByteArray>
#include <QPointer>
#include <QProcess>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct ProgramSettings;

// What the service needs from the system, so tests can swap single pieces.
struct VpnServiceOptions {
    QString xrayProgram;
    QString singBoxProgram;
    std::shared_ptr<StaleAdapters> staleAdapters;
    std::function<QCoro::Task<QString>()> dataDir;
    std::function<bool()> permission;
    std::function<void(qint64 pid)> assignToJobObject; // throws on refusal
    std::function<void()> stopSingBox;                 // throws on failure
    // How long connect lets the programs settle before it reports "CONNECTED".
    std::chrono::milliseconds settleTime{1000};
    // The observatory's connectivity probe written into the xray configuration.
    QString probeUrl;

    // The programs and helpers of this system: program paths and the probe URL from `settings`, else
    // "lib_win/…" beside the executable, else found on PATH; the native helper library; the data folder.
    static VpnServiceOptions forThisSystem(const ProgramSettings &settings);

    // Where a program is looked for: the setting when given, else the file beside the executable when
    // it exists, else the program on PATH, else the file beside the executable (reported missing).
    static QString resolveProgram(const QString &setting, const QString &besideExecutable, const QString &name);
};

// The one implementation of VpnService, shared by Windows and Linux: writes the two configurations,
// runs sing-box and xray tied to the client's job, watches them, and cleans up after them.
class VpnServiceImpl final : public VpnService
{
    Q_OBJECT
public:
    explicit VpnServiceImpl(VpnServiceOptions options, QObject *parent = nullptr);
    ~VpnServiceImpl() override;

    QCoro::Task<bool> checkVpnPermission() override;
    QCoro::Task<> connect(ConnectMode mode, VpnKey key, SplitTunnelingConfig splitTunneling) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> changeLocation() override;
    void setKillSwitch(bool on) override { m_killSwitch = on; }
    QCoro::Task<> restartXray() override;
    bool adapterHeld() const override;

    // A program's kept output as it may be logged: without the lines that name a destination (xray's
    // access lines) and without a line cut at the front of the kept window.
    static QString loggable(const QByteArray &output, bool cutAtFront);

    // The ports of the running session (tests and diagnostics).
    std::optional<int> apiPort() const { return m_apiPort; }
    std::optional<int> socksPort() const { return m_socksPort; }
    std::optional<int> clashApiPort() const { return m_clashApiPort; }
    // The credentials of the running session's local ports.
    const LocalAccess &localAccess() const { return m_access; }
    // Process ids of the running programs, 0 when none.
    qint64 xrayPid() const;
    qint64 singBoxPid() const;

    // sing-box's own close budget after SIGTERM (it takes down its routes and adapter).
    static constexpr std::chrono::seconds kSingBoxCloseBudget{5};
    // How long a program that printed FATAL has to end before its text is taken as it stands.
    static constexpr std::chrono::milliseconds kFatalGrace{500};

private:
    struct Program {
        QString name;
        QProcess *process = nullptr;
        QByteArray lastOutput;     // the latest output, colour codes removed, bounded
        bool outputCut = false;    // lastOutput lost its front
        QByteArray pendingColours; // an escape sequence cut at the end of the last chunk
        qsizetype fatalAt = -1;    // where the line with "FATAL" starts in lastOutput; -1 when none
    };

    // xrayDown: xray ended while the kill switch keeps sing-box (and its adapter) up.
    enum class Phase { idle, starting, running, xrayDown };

    QCoro::Task<> cleanup();
    QCoro::Task<> stopProgram(Program &program);
    QCoro::Task<> startAndTie(Program &program, const QString &path, const QString &configPath);
    void startCleanupLater();
    void stopXrayLater();
    QCoro::Task<> startProgram(Program &program, const QString &path, const QString &configPath);
    void watch(Program &program);
    void detach(Program &program);
    void onOutput(Program &program, const QByteArray &chunk);
    void onFinished(Program &program, int exitCode, QProcess::ExitStatus status);
    void fail(Program &program, const QString &output);
    // The text of a FATAL line and the lines after it, as it is reported.
    QString fatalText(const Program &program) const;
    QCoro::Task<> settle(quint64 attempt);
    void throwIfAttemptFailed(quint64 attempt);
    QCoro::Task<> deleteConnections(std::optional<int> port);
    // xray's API socket and its lock, left by an xray that ended without closing them.
    void removeStaleApiSocket() const;
    void publish(const QVariantMap &event) { Q_EMIT stateEvent(event); }

    VpnServiceOptions m_options;
    // The service's operations run one after another.
    TurnQueue m_queue;
    Program m_xray;
    Program m_singBox;
    std::optional<int> m_apiPort;
    std::optional<int> m_socksPort;
    std::optional<int> m_clashApiPort;
    LocalAccess m_access;
    Phase m_phase = Phase::idle;
    bool m_killSwitch = false;
    QString m_xrayConfigPath;
    quint64 m_attempt = 0;
    std::optional<QString> m_startFailure; // "<name>: <output>" of the attempt being started
    // connect's and restartXray's settle, ended early by the attempt's first failure.
    OneShotWait m_settleWait;
};
