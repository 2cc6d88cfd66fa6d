/*
 * Finds network interfaces by name in /sys/class/net and deletes them one after another with the
 * ip command. count() and remove() each list the directory afresh, so no result is carried between
 * them. A deletion that fails is logged and the loop goes on to the next name.
 */
#include "platform/stale_adapters.h"

#include "core/utils/logger.h"

#include <QDir>
#include <QProcess>

#include <QCoro/QCoroProcess>

namespace {

const QString kTag = QStringLiteral("VpnWindows");

// Interfaces named like the one the capture program creates ("KelvoVPN", or a numbered copy of it).
QStringList leftovers()
{
    return QDir(QStringLiteral("/sys/class/net"))
        .entryList({QStringLiteral("KelvoVPN*")}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
}

class LinuxStaleAdapters final : public StaleAdapters
{
public:
    QCoro::Task<int> count() override { co_return int(leftovers().size()); }

    QCoro::Task<> remove() override
    {
        for (const QString &name : leftovers()) {
            QProcess ip;
            ip.start(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("delete"), name});
            const bool done = co_await qCoro(ip).waitForFinished(std::chrono::seconds(10));
            if (!done || ip.exitCode() != 0) {
                AppLogger::warning(
                    QStringLiteral("deleteUnknownAdapters error: ")
                        + (done ? QString::fromUtf8(ip.readAllStandardError()).trimmed() : QStringLiteral("timed out")),
                    kTag);
                // After a timeout ip may still be running; it is killed and waited for, at most
                // one second, before the QProcess goes out of scope.
                if (ip.state() != QProcess::NotRunning) {
                    ip.kill();
                    ip.waitForFinished(1000);
                }
            }
        }
    }
};

} // namespace

std::unique_ptr<StaleAdapters> StaleAdapters::create() { return std::make_unique<LinuxStaleAdapters>(); }
