#pragma once

#include <QString>
#include <QStringList>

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
