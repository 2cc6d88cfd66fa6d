#pragma once

#include <QString>

// Firewall rules through the native helper library beside the executable: for each program, drop
// the rules earlier runs left (at most ten) and add one for the path given now, sing-box first.
// Throws with the loader's message when the library or an export is missing.
void ensureFirewallRulesWithHelperLibrary(const QString &singBoxPath, const QString &xrayPath);
