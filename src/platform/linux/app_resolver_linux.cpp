#include "platform/app_resolver.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Result = std::expected<ResolvedApp, AppResolveError>;
using Kind = AppResolveError::Kind;

// Desktop entries are small; a bigger file is not one.
constexpr qint64 kMaxEntrySize = 256 * 1024;
constexpr qint64 kMaxHeaderSize = 256;

// Up to `limit` bytes from the start of a regular file. The file is opened without blocking and checked
// before it is read, so a FIFO or a device in its place is neither waited on nor read.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        QByteArray data(qMin<qint64>(limit, st.st_size), Qt::Uninitialized);
        qint64 filled = 0;
        while (filled < data.size()) {
            const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
            if (n <= 0)
                break;
            filled += n;
        }
        data.truncate(filled);
        out = std::move(data);
    }
    ::close(fd);
    return out;
}

// An executable followed through its links to the real file, whose name its processes carry.
Result resolveExecutable(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return std::unexpected(AppResolveError{Kind::notFound, path});
    const QFileInfo info(real);
    if (!info.isFile() || !info.isExecutable())
        return std::unexpected(AppResolveError{Kind::notExecutable, real});
    const std::optional<QByteArray> head = readRegularFile(real, kMaxHeaderSize);
    if (!head)
        return std::unexpected(AppResolveError{Kind::notExecutable, real});
    if (head->startsWith("#!")) {
        const QByteArray line = head->mid(2, head->indexOf('\n') < 0 ? -1 : head->indexOf('\n') - 2).trimmed();
        return std::unexpected(AppResolveError{Kind::script, QString::fromUtf8(line)});
    }
    return ResolvedApp{info.fileName(), real, {}};
}

// A value as the desktop entry format stores it: \s, \n, \t, \r and \\ stand for their characters.
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default: // left for the quoting of Exec to read
            out += QLatin1Char('\\');
            out += next;
        }
    }
    return out;
}

// The arguments of an Exec line: split at spaces outside double quotes, a backslash inside quotes
// keeping the next character, field codes (%f, %U, %i, ...) dropped and %% kept as %.
QStringList execArguments(const QString &exec)
{
    QStringList args;
    QString current;
    bool inToken = false, quoted = false, onlyFieldCodes = true;
    const auto finish = [&] {
        // An argument made of field codes alone is dropped with them.
        if (inToken && !(current.isEmpty() && onlyFieldCodes && !quoted))
            args.append(current);
        current.clear();
        inToken = false;
        onlyFieldCodes = true;
    };
    const QString line = exec;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else if (c == QLatin1Char('\\') && i + 1 < line.size())
                current += line.at(++i);
            else
                current += c;
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            finish();
            continue;
        }
        inToken = true;
        if (c == QLatin1Char('"')) {
            quoted = true;
            onlyFieldCodes = false;
        } else if (c == QLatin1Char('%') && i + 1 < line.size()) {
            if (line.at(++i) == QLatin1Char('%')) {
                current += QLatin1Char('%');
                onlyFieldCodes = false;
            }
        } else {
            current += c;
            onlyFieldCodes = false;
        }
    }
    finish();
    return args;
}

// The program an Exec line starts: its first argument, past `env` and the variables env sets.
QString execProgram(const QString &exec)
{
    const QStringList args = execArguments(exec);
    qsizetype i = 0;
    if (i < args.size() && QFileInfo(args.at(i)).fileName() == u"env") {
        ++i;
        while (i < args.size() && (args.at(i).startsWith(QLatin1Char('-')) || args.at(i).contains(QLatin1Char('='))))
            ++i;
    }
    return i < args.size() ? args.at(i) : QString();
}

Result resolveDesktopEntry(const QString &path)
{
    const std::optional<QByteArray> data = readRegularFile(path, kMaxEntrySize);
    if (!data)
        return std::unexpected(AppResolveError{QFileInfo::exists(path) ? Kind::noProgram : Kind::notFound, path});
    QString exec, icon;
    bool inEntry = false;
    for (const QByteArray &raw : data->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inEntry || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"Exec")
            exec = unescapeValue(value);
        else if (key == u"Icon")
            icon = unescapeValue(value);
    }
    QString program = execProgram(exec);
    if (program.isEmpty())
        return std::unexpected(AppResolveError{Kind::noProgram, path});
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return std::unexpected(AppResolveError{Kind::notFound, program});
        program = found;
    }
    Result app = resolveExecutable(program);
    if (app)
        app->iconName = icon;
    return app;
}

} // namespace

std::expected<ResolvedApp, AppResolveError> resolvePickedApp(const QString &pickedPath)
{
    if (pickedPath.endsWith(u".desktop"))
        return resolveDesktopEntry(pickedPath);
    return resolveExecutable(pickedPath);
}

QStringList appPickerNameFilters()
{
    return {QStringLiteral("Программы (*.desktop)"),
            QCoreApplication::translate("AppPicker", "All files") + QStringLiteral(" (*)")};
}

QString appPickerFolder()
{
    const QString applications = QStringLiteral("/usr/share/applications");
    return QFileInfo(applications).isDir() ? applications : QString();
}
