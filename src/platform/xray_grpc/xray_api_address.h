#pragma once

// Where xray's API listens for a session: a socket in the user's runtime folder, which the system and
// Qt keep to the user alone (mode 0700), so no other local user can reach the API as they could a
// loopback port. The session's API number names the socket. Empty where there is no such folder.

#include <QStandardPaths>
#include <QString>

inline QString xrayApiSocketPath(int apiNumber)
{
    // Asked once: Qt checks (and warns about) the folder on every ask.
    static const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString path = runtime + QStringLiteral("/kelvo-xray-api-") + QString::number(apiNumber);
    // A socket address holds at most 107 bytes.
    return path.toUtf8().size() < 100 ? path : QString();
}
