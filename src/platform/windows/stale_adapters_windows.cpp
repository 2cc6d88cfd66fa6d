#include "platform/stale_adapters.h"

#include "core/utils/logger.h"
#include "platform/windows/native/process_launch.h"
#include "platform/windows/native/win_text.h"

#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("VpnWindows");

const std::wstring kCountCommand =
    L"(Get-PnpDevice | Where-Object { $_.Name -match \"sing-tun Tunnel\" -and $_.Status -eq \"Unknown\"}).Count";
const std::wstring kDeleteCommand =
    L"foreach ($dev in (Get-PnpDevice | Where-Object { $_.Name -match \"sing-tun Tunnel\" -and $_.Status -eq "
    L"\"Unknown\" })) { Start-Process pnputil -ArgumentList \"/remove-device\", \"$($dev.InstanceId)\" "
    L"-NoNewWindow -Wait}";

// Runs the system's PowerShell with the whole command as its one argument, on a worker thread, in a
// job of its own: a run that outlives the wait is ended together with the pnputil it started, so
// nothing is left behind. Its output then counts as empty.
QCoro::Task<QString> powerShell(std::wstring command, std::chrono::milliseconds wait, bool *timedOut)
{
    const auto run = co_await QtConcurrent::run([command, wait] {
        return win_native::runToCompletion(win_native::systemProgram(L"WindowsPowerShell\\v1.0\\powershell.exe"),
                                           {command}, wait);
    });
    if (!run)
        throw std::runtime_error(win_native::narrow(run.error()));
    *timedOut = run->timedOut;
    if (run->timedOut)
        co_return QString();
    co_return QString::fromUtf8(run->output);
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
