#pragma once

#include <QString>

#include <optional>

// Protects small secrets (the account token) before they are stored, with the operating system's
// per-user protection: on Windows the user's data protection, on Linux a secret box under a key of
// the user's own (a file readable by its owner only, made on first use). A protected value starts
// with prefix(), so a value stored in the clear by an older version is told apart.
class SecretBox
{
public:
    // `keyFile`: where the Linux key lives (the Windows protection needs none).
    explicit SecretBox(QString keyFile);

    static QString prefix();
    static bool isProtected(const QString &stored) { return stored.startsWith(prefix()); }

    // The protected text; nothing when it could not be made (no key could be read or written).
    std::optional<QString> protect(const QString &clear) const;
    // The clear text of a protected value; nothing when it cannot be opened (another key, damaged).
    std::optional<QString> unprotect(const QString &stored) const;

    const QString &keyFile() const { return m_keyFile; }

private:
    QString m_keyFile;
};
