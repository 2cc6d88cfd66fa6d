#include "platform/stale_adapters.h"

#include "core/utils/logger.h"

#include <QProcess>

#include <QCoro/QCoroProcess>

#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("VpnWindows");

const QString kCountCommand = QStringLiteral(
    "(Get-PnpDevice | Where-Object { $_.Name -match \"sing-tun Tunnel\" -and $_.Status -eq \"Unknown\"}).Count");
const QString kDeleteCommand = QStringLiteral(
    "foreach ($dev in (Get-PnpDevice | Where-Object { $_.Name -match \"sing-tun Tunnel\" -and $_.Status -eq "
    "\"Unknown\" })) { Start-Process pnputil -ArgumentList \"/remove-device\", \"$($dev.InstanceId)\" "
    "-NoNewWindow -Wait}");

// Runs PowerShell with the whole command as its one argument. A run that outlives the wait is ended,
// so no PowerShell is left behind; its output then counts as empty.
QCoro::Task<QString> powerShell(const QString &command, std::chrono::milliseconds wait, bool *timedOut)
{
    QProcess shell;
    shell.start(QStringLiteral("PowerShell.exe"), {command});
    if (!co_await qCoro(shell).waitForStarted())
        throw std::runtime_error(shell.errorString().toStdString());
    *timedOut = !co_await qCoro(shell).waitForFinished(wait);
    if (*timedOut) {
        shell.kill();
        shell.waitForFinished(1000);
        co_return QString();
    }
    co_return QString::fromUtf8(shell.readAllStandardOutput());
}

class WindowsStaleAdapters final : public StaleAdapters
{
public:
    QCoro::Task<int> count() override
    {
        try {
            bool timedOut = false;
            const QString out = co_await powerShell(kCountCommand, std::chrono::seconds(5), &timedOut);
            bool ok = false;
            const int n = out.trimmed().toInt(&ok);
            co_return ok ? n : 0;
        } catch (const std::exception &e) {
            AppLogger::warning(QStringLiteral("getQuantityUnknownAdapters error: ") + QString::fromUtf8(e.what()),
                               kTag);
            co_return 0;
        }
    }

    QCoro::Task<> remove() override
    {
        try {
            bool timedOut = false;
            co_await powerShell(kDeleteCommand, std::chrono::seconds(10), &timedOut);
            if (timedOut)
                AppLogger::warning(QStringLiteral("deleteUnknownAdapters error: timed out"), kTag);
        } catch (const std::exception &e) {
            AppLogger::warning(QStringLiteral("deleteUnknownAdapters error: ") + QString::fromUtf8(e.what()), kTag);
        }
    }
};

} // namespace

std::unique_ptr<StaleAdapters> StaleAdapters::create() { return std::make_unique<WindowsStaleAdapters>(); }
