/*
 * Says yes when the process runs as root, without looking at the file, or when the program file's
 * security.capability attribute permits CAP_NET_ADMIN and has the effective flag set.
 */
#include "platform/vpn_permission.h"

#include <QFile>

#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int kCapNetAdmin = 12;
constexpr std::uint32_t kEffectiveFlag = 0x000001; // VFS_CAP_FLAGS_EFFECTIVE

bool fileHasNetAdmin(const QString &program)
{
    // The file capability record: magic and flags, then (permitted, inheritable) words, little endian.
    unsigned char data[24] = {};
    const QByteArray path = QFile::encodeName(program);
    const ssize_t n = getxattr(path.constData(), "security.capability", data, sizeof data);
    // 12 bytes hold the flags word and one permitted/inheritable pair; a failed read gives -1 and
    // also ends here.
    if (n < 12)
        return false;
    const auto word = [&data](int offset) {
        return std::uint32_t(data[offset]) | std::uint32_t(data[offset + 1]) << 8
               | std::uint32_t(data[offset + 2]) << 16 | std::uint32_t(data[offset + 3]) << 24;
    };
    // Capability 12 lies in the first permitted word: bytes 00 10 00 00 give 0x1000, which is 1 <<
    // 12.
    const std::uint32_t permitted = word(4);
    return (word(0) & kEffectiveFlag) && (permitted & (1u << kCapNetAdmin));
}

} // namespace

bool VpnPermission::check(const QString &singBoxProgram) { return geteuid() == 0 || fileHasNetAdmin(singBoxProgram); }
