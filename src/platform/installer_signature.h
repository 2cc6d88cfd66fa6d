#pragma once

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// Whom an installer must come from (see ProgramSettings::installerPublisher and updateSigningKey).
struct InstallerTrust {
    QString publisher;        // Windows: the code signature's publisher
    QStringList signerSha256; // Windows: the publisher's signing certificates (SHA-256), when pinned
    QString signingKey;       // elsewhere: Base64 of the Ed25519 public key
};

// Whether this system checks a detached signature file ("<installer>.sig") fetched beside the
// installer; Windows reads the signature embedded in the file instead.
bool installerNeedsDetachedSignature();

// Nothing when the installer at `path` may run; otherwise why not (for the log). `signaturePath` is
// the detached signature where this system uses one.
std::optional<QString> verifyInstaller(const QString &path, const QString &signaturePath, const InstallerTrust &trust);

// An installer that was checked and can no longer change until it has run: it is read once, checked
// from that reading, and what starts is what was checked. Linux: a sealed private copy in memory
// (started through /proc/self/fd); Windows: the file itself, held open so that nobody may write, move
// or delete it meanwhile. Keep it alive until the installer has ended.
class SealedInstaller
{
public:
    SealedInstaller() = default;
    SealedInstaller(SealedInstaller &&other) noexcept;
    SealedInstaller &operator=(SealedInstaller &&other) noexcept;
    SealedInstaller(const SealedInstaller &) = delete;
    SealedInstaller &operator=(const SealedInstaller &) = delete;
    ~SealedInstaller();

    // What to start.
    QString program() const { return m_program; }

private:
    friend std::expected<SealedInstaller, QString> sealInstaller(const QString &, const QString &,
                                                                 const InstallerTrust &);
    QString m_program;
    qintptr m_handle = -1; // the copy's descriptor, or the file's handle
};

// The installer at `path`, checked as verifyInstaller() does and sealed; otherwise why not.
std::expected<SealedInstaller, QString> sealInstaller(const QString &path, const QString &signaturePath,
                                                      const InstallerTrust &trust);
