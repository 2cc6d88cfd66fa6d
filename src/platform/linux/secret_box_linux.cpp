/*
 * Seals short texts with libsodium's crypto_secretbox under a 32-byte key kept in a file, and
 * opens them again. protect() reads the key, or creates one when none can be read, and returns the
 * prefix followed by the Base64 of nonce, authentication tag and ciphertext. unprotect() takes
 * that layout apart in the same order and never creates a key, since a new one could not open an
 * old value. Both make sure libsodium is ready before touching the key, and wipe the key buffer
 * after use.
 */
#include "platform/secret_box.h"

#include "core/utils/logger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTag = QStringLiteral("Secrets");

bool sodiumReady()
{
    // sodium_init() gives 1 when it already ran, so only a negative result is a failure; the
    // static keeps the first answer for later calls.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key, read without following a link or blocking on a FIFO; nothing unless it is a regular file of
// the key's exact size. A key others could read is made owner-only again.
std::optional<QByteArray> readKey(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> key;
    // fstat() looks at the descriptor already open, so the file checked is the file read, even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == crypto_secretbox_KEYBYTES) {
        if ((st.st_mode & 077) != 0)
            ::fchmod(fd, 0600);
        QByteArray bytes(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
        if (::read(fd, bytes.data(), bytes.size()) == bytes.size())
            key = bytes;
    }
    ::close(fd);
    return key;
}

// A new random key, created owner-only from the start (never readable by others, not even briefly).
std::optional<QByteArray> createKey(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        // A damaged key: what it protected is lost anyway; keep it aside rather than destroy it.
        const QByteArray aside = name + ".damaged";
        ::rename(name.constData(), aside.constData());
    }
    // O_EXCL makes this fail if the name still exists, whether the rename failed or another
    // process got there first, so an existing key is not overwritten.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    const bool written = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written key is removed, and the fsync() above must succeed before any value is
    // sealed under this key.
    if (!written) {
        ::unlink(name.constData());
        return std::nullopt;
    }
    return key;
}

} // namespace

SecretBox::SecretBox(QString keyFile)
    : m_keyFile(std::move(keyFile))
{
}

QString SecretBox::prefix() { return QStringLiteral("sbox1:"); }

std::optional<QString> SecretBox::protect(const QString &clear) const
{
    if (!sodiumReady())
        return std::nullopt;
    std::optional<QByteArray> key = readKey(m_keyFile);
    if (!key)
        key = createKey(m_keyFile);
    if (!key) {
        AppLogger::warning(QStringLiteral("Не удалось создать ключ защиты: ") + m_keyFile, kTag);
        return std::nullopt;
    }
    const QByteArray message = clear.toUtf8();
    // For a 5-byte message: 24 nonce + 16 tag + 5 = 45 bytes, which become 60 Base64 characters
    // after the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(message.data()),
                          size_t(message.size()), nonce, reinterpret_cast<const unsigned char *>(key->constData()));
    sodium_memzero(key->data(), size_t(key->size()));
    return prefix() + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretBox::unprotect(const QString &stored) const
{
    if (!isProtected(stored) || !sodiumReady())
        return std::nullopt;
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(prefix().size()).toLatin1());
    // Below 40 bytes the message size worked out further down would be negative; exactly 40 is a
    // sealed empty text.
    if (sealed.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    std::optional<QByteArray> key = readKey(m_keyFile);
    if (!key)
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    const qsizetype cipherSize = sealed.size() - crypto_secretbox_NONCEBYTES;
    QByteArray message(cipherSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
                                              nonce + crypto_secretbox_NONCEBYTES, size_t(cipherSize), nonce,
                                              reinterpret_cast<const unsigned char *>(key->constData()));
    sodium_memzero(key->data(), size_t(key->size()));
    // The tag did not match: another key or altered bytes, so message holds nothing usable.
    if (rc != 0)
        return std::nullopt;
    return QString::fromUtf8(message);
}
