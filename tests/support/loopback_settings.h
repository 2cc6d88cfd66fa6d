#pragma once

// Tests and benchmarks that start the client never let it reach the service's real hosts: the client
// reads its service addresses from "kelvo-settings.json" beside its executable and falls back to the
// built-in ones, whose names the machine's resolver would look up. Every address here is the loopback
// address on a port where nothing answers, so any request fails at once and on this machine.
//
// The built client in the build tree must stay as it is (scripts/run.sh starts it), so the client is
// given a program folder of its own: its executable linked in (a hard link, else a copy, because the
// client finds its folder through the executable's real path), everything else of its folder linked
// beside it, and the settings file written there.

#include "core/config/program_settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

namespace loopback {

// Nothing listens on the discard port of the loopback address on a test machine.
inline QByteArray settingsJson()
{
    return QByteArrayLiteral(R"({
  "apiDomains": ["http://127.0.0.1:9/api/"],
  "devApiDomains": ["http://127.0.0.1:9/api/"],
  "adminApiUrl": "http://127.0.0.1:9/api",
  "devAdminApiUrl": "http://127.0.0.1:9/api",
  "trustedSubscriptionHosts": ["127.0.0.1"],
  "subscriptionMirrorHost": "127.0.0.1",
  "probeUrl": "http://127.0.0.1:9/generate_204",
  "webDomain": "127.0.0.1",
  "sftpHost": "127.0.0.1",
  "sftpPort": 9,
  "updateMirrorUrl": "http://127.0.0.1:9"
}
)");
}

inline bool writeSettings(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("kelvo-settings.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(settingsJson()) == settingsJson().size();
}

// The same settings for a program that runs the client's start-up in its own process.
inline ProgramSettings programSettings()
{
    QTemporaryDir dir;
    if (!dir.isValid() || !writeSettings(dir.path()))
        qFatal("cannot write the loopback settings");
    return ProgramSettings::load(dir.filePath(QStringLiteral("kelvo-settings.json")));
}

// Makes `folder` a program folder for the executable `program` with the loopback settings and returns
// the executable's path in it; empty when it cannot. Start the program from that folder (the helper
// library is looked up in the working folder).
inline QString clientWithLoopbackSettings(const QString &program, const QString &folder)
{
    const QFileInfo exe(program);
    const QDir source = exe.absoluteDir();
    const QDir target(folder);
    if (!exe.isFile() || !target.mkpath(QStringLiteral(".")))
        return {};
    const QString linked = target.filePath(exe.fileName());
    QFile::remove(linked);
    if (::link(QFile::encodeName(exe.absoluteFilePath()).constData(), QFile::encodeName(linked).constData()) != 0
        && !QFile::copy(exe.absoluteFilePath(), linked))
        return {};
    const QStringList entries = source.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry == exe.fileName() || entry == QLatin1String("kelvo-settings.json"))
            continue;
        QFile::remove(target.filePath(entry));
        if (!QFile::link(source.filePath(entry), target.filePath(entry)))
            return {};
    }
    return writeSettings(folder) ? linked : QString();
}

} // namespace loopback
