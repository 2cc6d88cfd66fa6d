/*
 * Turns the two settings enums into text and back, with both directions built on enumName() so
 * that the written and the accepted spellings can't drift apart.
 */
#include "domain/entities/app_settings.h"

QString enumName(ConnectMode m) { return m == ConnectMode::vpn ? QStringLiteral("vpn") : QStringLiteral("proxy"); }

QString enumName(VlessSortType t)
{
    return t == VlessSortType::byPing ? QStringLiteral("byPing") : QStringLiteral("byAlphabet");
}

QString toString(ConnectMode m) { return QStringLiteral("ConnectMode.") + enumName(m); }
QString toString(VlessSortType t) { return QStringLiteral("VlessSortType.") + enumName(t); }

ConnectMode connectModeFromName(const std::optional<QString> &name)
{
    // Only "proxy" selects the proxy mode; null, "Proxy" and the printed "ConnectMode.proxy" all
    // give vpn.
    return name && *name == enumName(ConnectMode::proxy) ? ConnectMode::proxy : ConnectMode::vpn;
}

VlessSortType sortTypeFromName(const std::optional<QString> &name)
{
    return name && *name == enumName(VlessSortType::byAlphabet) ? VlessSortType::byAlphabet : VlessSortType::byPing;
}
