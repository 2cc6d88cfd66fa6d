/*
 * Counts and removes left-over adapters without blocking the calling thread. Both methods go
 * through powerShell, which runs the command on a worker and resumes the coroutine with its
 * output. Failures end here: they are logged, count answers 0 and remove simply finishes.
 */
#include "platform/stale_adapters.h"

#include "core/utils/logger.h"
#include "platform/windows/native/stale_adapters.h"
#include "platform/windows/native/win_text.h"

#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("VpnWindows");

// Runs PowerShell on a worker thread, in a job of its own: a run that outlives the wait is ended
// together with the pnputil it started, so nothing is left behind. Its output then counts as empty.
QCoro::Task<QString> powerShell(std::wstring command, std::chrono::milliseconds wait, bool *timedOut)
{
    // The lambda owns copies of the command and the limit, so the worker does not depend on this
    // coroutine's frame.
    const auto run = co_await QtConcurrent::run([command, wait] { return win_native::runPowerShell(command, wait); });
    // A failed run becomes an exception, its system text turned into UTF-8 for what(); the catch
    // blocks of both methods log it.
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
            // Lives in the coroutine's frame, so the pointer stays valid while powerShell is
            // suspended.
            bool timedOut = false;
            const QString out =
                co_await powerShell(win_native::kStaleAdapterCountCommand, std::chrono::seconds(5), &timedOut);
            // Output that is no number, including the empty text of a timed-out run, counts as 0
            // without a log line.
            co_return win_native::parseCount(out.toStdString()).value_or(0);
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
            co_await powerShell(win_native::kStaleAdapterRemoveCommand, std::chrono::seconds(10), &timedOut);
            // A timeout is no exception, so it is logged separately; some devices may already be
            // gone by then.
            if (timedOut)
                AppLogger::warning(QStringLiteral("deleteUnknownAdapters error: timed out"), kTag);
        } catch (const std::exception &e) {
            AppLogger::warning(QStringLiteral("deleteUnknownAdapters error: ") + QString::fromUtf8(e.what()), kTag);
        }
    }
};

} // namespace

std::unique_ptr<StaleAdapters> StaleAdapters::create() { return std::make_unique<WindowsStaleAdapters>(); }
