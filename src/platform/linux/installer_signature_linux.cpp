#include "platform/installer_signature.h"

#include <QByteArray>
#include <QFile>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool installerNeedsDetachedSignature() { return true; }

namespace {

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The signature is Ed25519 over the SHA-512 of the file (Ed25519ph), so that a large installer is
// checked as a stream rather than read into memory. The file is read from `fd` once; `copy`, when
// given, receives every block exactly as it was checked.
std::optional<QString> verifyStream(int fd, const QString &signaturePath, const InstallerTrust &trust,
                                    const std::function<bool(const char *, qsizetype)> &copy)
{
    if (sodium_init() < 0)
        return QStringLiteral("the signature library could not start");
    const QByteArray key = QByteArray::fromBase64(trust.signingKey.toLatin1());
    if (key.size() != crypto_sign_PUBLICKEYBYTES)
        return QStringLiteral("no signing key is configured");
    QFile signatureFile(signaturePath);
    if (!signatureFile.open(QIODevice::ReadOnly))
        return QStringLiteral("the signature is missing");
    const QByteArray signature = signatureFile.read(crypto_sign_BYTES + 1);
    if (signature.size() != crypto_sign_BYTES)
        return QStringLiteral("the signature is malformed");
    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray block(256 * 1024, Qt::Uninitialized);
    while (true) {
        const ssize_t n = ::read(fd, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return QStringLiteral("the installer cannot be read: ") + systemError();
        if (n == 0)
            break;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(block.constData()), quint64(n));
        if (copy && !copy(block.constData(), n))
            return QStringLiteral("the installer cannot be copied: ") + systemError();
    }
    if (crypto_sign_final_verify(&state, reinterpret_cast<unsigned char *>(const_cast<char *>(signature.constData())),
                                 reinterpret_cast<const unsigned char *>(key.constData()))
        != 0)
        return QStringLiteral("the signature does not match");
    return std::nullopt;
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// A regular file opened for reading without following a link in its last step.
int openInstaller(const QString &path, QString *why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *why = QStringLiteral("the installer cannot be read: ") + systemError();
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *why = QStringLiteral("the installer is not a regular file");
        return -1;
    }
    return fd;
}

} // namespace

std::optional<QString> verifyInstaller(const QString &path, const QString &signaturePath, const InstallerTrust &trust)
{
    QString why;
    const int fd = openInstaller(path, &why);
    if (fd < 0)
        return why;
    std::optional<QString> refused = verifyStream(fd, signaturePath, trust, {});
    ::close(fd);
    return refused;
}

SealedInstaller::SealedInstaller(SealedInstaller &&other) noexcept
    : m_program(std::exchange(other.m_program, QString()))
    , m_handle(std::exchange(other.m_handle, -1))
{
}

SealedInstaller &SealedInstaller::operator=(SealedInstaller &&other) noexcept
{
    if (this != &other) {
        if (m_handle >= 0)
            ::close(int(m_handle));
        m_program = std::exchange(other.m_program, QString());
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

SealedInstaller::~SealedInstaller()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

// The file is read once into an anonymous copy in memory that only this process holds; the copy is
// checked as it is written and then sealed, so neither a swap of the file on disk nor a write to the
// copy can change what runs. The copy's descriptor stays open across the start (no close-on-exec), so
// that an installer that is a script can be read by its interpreter through the same path.
std::expected<SealedInstaller, QString> sealInstaller(const QString &path, const QString &signaturePath,
                                                      const InstallerTrust &trust)
{
    QString why;
    const int source = openInstaller(path, &why);
    if (source < 0)
        return std::unexpected(why);
    SealedInstaller sealed;
    const int copy = ::memfd_create("kelvo-installer", MFD_ALLOW_SEALING);
    if (copy < 0) {
        ::close(source);
        return std::unexpected(QStringLiteral("no private copy can be made: ") + systemError());
    }
    sealed.m_handle = copy;
    const std::optional<QString> refused = verifyStream(
        source, signaturePath, trust, [copy](const char *data, qsizetype size) { return writeAll(copy, data, size); });
    ::close(source);
    if (refused)
        return std::unexpected(*refused);
    if (::fchmod(copy, 0500) != 0
        || ::fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
        return std::unexpected(QStringLiteral("the private copy cannot be sealed: ") + systemError());
    sealed.m_program = QStringLiteral("/proc/self/fd/") + QString::number(copy);
    return sealed;
}
