/*
 * Answers true for any argument without asking the system anything.
 */
#include "platform/vpn_permission.h"

bool VpnPermission::check(const QString &) { return true; }
