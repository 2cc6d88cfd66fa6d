#include "core/utils/logger.h"

#include "core/config/app_config.h"
#include "core/utils/win_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcKelvo, "kelvo")

namespace {

std::unique_ptr<QFile> &logFile()
{
    static std::unique_ptr<QFile> file;
    return file;
}

struct Secret {
    QString owner;
    QString value;
};

std::vector<Secret> &secrets()
{
    static std::vector<Secret> list;
    return list;
}

} // namespace

void AppLogger::setSecrets(const QString &owner, const QStringList &values)
{
    auto &list = secrets();
    std::erase_if(list, [&](const Secret &s) { return s.owner == owner; });
    for (const QString &value : values)
        if (value.size() >= 8)
            list.push_back({owner, value});
    // Longest first, so a secret that contains another is masked whole.
    std::stable_sort(list.begin(), list.end(),
                     [](const Secret &a, const Secret &b) { return a.value.size() > b.value.size(); });
}

QString AppLogger::masked(QString text)
{
    for (const Secret &s : secrets())
        text.replace(s.value, QStringLiteral("***"));
    return maskedLinks(std::move(text));
}

QString AppLogger::maskedLinks(QString text)
{
    static const QString scheme = QStringLiteral("vless://");
    static const QString mask = QStringLiteral("***");
    for (qsizetype from = text.indexOf(scheme, 0, Qt::CaseInsensitive); from >= 0;
         from = text.indexOf(scheme, from, Qt::CaseInsensitive)) {
        const qsizetype begin = from + scheme.size();
        // The id runs to the authority's last "@"; a link without one carries no id.
        qsizetype end = begin;
        qsizetype at = -1;
        for (; end < text.size(); ++end) {
            const QChar c = text.at(end);
            if (c == u'/' || c == u'?' || c == u'#' || c.isSpace())
                break;
            if (c == u'@')
                at = end;
        }
        if (at > begin) {
            text.replace(begin, at - begin, mask);
            from = begin + mask.size() + 1;
        } else {
            from = begin;
        }
    }
    return text;
}

QCoro::Task<> AppLogger::initialize()
{
    initializeAt(WinPaths::applicationSupportDir() + QStringLiteral("/app.log"));
    co_return;
}

void AppLogger::initializeAt(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    const QFileInfo info(path);
    const bool tooLarge = info.exists() && info.size() > maxLogSize;
    // Append mode creates the file on first use; a large log starts over once per run. The log quotes
    // requests, answers and key titles: it is the user's alone, as the store is, also when an older
    // run left it readable by others.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (file->open(tooLarge ? (QIODevice::WriteOnly | QIODevice::Truncate) : (QIODevice::WriteOnly | QIODevice::Append),
                   ownerOnly))
        file->setPermissions(ownerOnly);
    logFile() = std::move(file);
}

QString AppLogger::logFilePath() { return logFile() ? logFile()->fileName() : QString(); }

void AppLogger::resetForTests() { logFile().reset(); }

QString AppLogger::formatTimestamp(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(t.time_since_epoch());
    const qint64 ms = duration_cast<milliseconds>(sinceEpoch).count();
    const int micros = int(sinceEpoch.count() % 1000 + 1000) % 1000;
    QString text = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

void AppLogger::debug(const QString &message, const QString &tag)
{
    if (AppConfig::environment() == AppEnvironment::development)
        log("DEBUG", message, tag, std::nullopt, std::nullopt);
}

void AppLogger::info(const QString &message, const QString &tag)
{
    log("INFO", message, tag, std::nullopt, std::nullopt);
}

void AppLogger::warning(const QString &message, const QString &tag)
{
    log("WARN", message, tag, std::nullopt, std::nullopt);
}

void AppLogger::error(const QString &message, const QString &tag, const std::optional<QString> &error,
                      const std::optional<QString> &stackTrace)
{
    log("ERROR", message, tag, error, stackTrace);
}

void AppLogger::log(const char *level, const QString &rawMessage, const QString &tag,
                    const std::optional<QString> &rawError, const std::optional<QString> &rawStackTrace)
{
    // Answers and errors from the network are logged as they came, and may echo our own headers.
    const QString message = masked(rawMessage);
    const std::optional<QString> error = rawError ? std::optional<QString>(masked(*rawError)) : std::nullopt;
    const std::optional<QString> stackTrace =
        rawStackTrace ? std::optional<QString>(masked(*rawStackTrace)) : std::nullopt;

    // A message of several lines (a program's output) is written as one line each, every one with the time,
    // level and tag, so no line of the file stands without them.
    const QString head = formatTimestamp(std::chrono::system_clock::now()) + QStringLiteral(" [") + QLatin1String(level)
                         + QStringLiteral("] [") + tag + QStringLiteral("] ");
    QString line;
    const QStringList messageLines = message.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < messageLines.size(); ++i) {
        QStringView text(messageLines[i]);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (i > 0 && text.trimmed().isEmpty() && i == messageLines.size() - 1)
            break; // a message that ends with a line break
        if (i > 0)
            line += QLatin1Char('\n');
        line += head + text;
    }

    if (error)
        qCDebug(lcKelvo).noquote() << QStringLiteral("[%1] %2").arg(tag, message) << "\nError:" << *error;
    else
        qCDebug(lcKelvo).noquote() << QStringLiteral("[%1] %2").arg(tag, message);

    QFile *file = logFile().get();
    if (!file || !file->isOpen())
        return;
    if (error)
        line += QStringLiteral("\nError: ") + *error + QStringLiteral("\n") + stackTrace.value_or(QString());
    line += QLatin1Char('\n');
    file->write(line.toUtf8());
    file->flush();
}
