#pragma once

#include <QString>

// Whether the capture program may create its virtual adapter on this system. Windows: always (the
// program runs elevated through its manifest). Linux: running as root, or the program file carries
// the cap_net_admin capability (setcap cap_net_admin+ep).
namespace VpnPermission {
bool check(const QString &singBoxProgram);
}
