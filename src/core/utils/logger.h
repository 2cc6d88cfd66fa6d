#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

// The application log: "app.log" in the application-support folder and the debug output.
// Line shape: 2024-05-01T10:15:30.123456 [INFO] [Bootstrap] message
class AppLogger
{
public:
    static constexpr qint64 maxLogSize = 5'242'880;

    // Opens "app.log" in the application-support folder; empties it when larger than maxLogSize.
    static QCoro::Task<> initialize();
    // The same with an explicit file (tests).
    static void initializeAt(const QString &path);

    static void debug(const QString &message, const QString &tag);
    static void info(const QString &message, const QString &tag);
    static void warning(const QString &message, const QString &tag);
    static void error(const QString &message, const QString &tag, const std::optional<QString> &error = std::nullopt,
                      const std::optional<QString> &stackTrace = std::nullopt);

    // Local ISO-8601 without zone: milliseconds always, microseconds only when not zero.
    static QString formatTimestamp(std::chrono::system_clock::time_point t);

    // Secret values the client holds (the application secret, the account token): written as "***"
    // wherever they appear in a line, in every environment. Each owner replaces its own list; values
    // shorter than eight characters are ignored, so an empty or trivial one cannot blank out the log.
    static void setSecrets(const QString &owner, const QStringList &values);
    // `text` with every registered secret masked, and the user id of every "vless://" link in it (the
    // id is the link's credential).
    static QString masked(QString text);
    // `text` with the user id of every "vless://" link in it written as "***".
    static QString maskedLinks(QString text);

    static QString logFilePath();
    static void resetForTests();

private:
    static void log(const char *level, const QString &message, const QString &tag, const std::optional<QString> &error,
                    const std::optional<QString> &stackTrace);
};
