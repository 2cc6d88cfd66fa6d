#pragma once

#include <QString>

#include <exception>
#include <expected>
#include <optional>

// What repositories hand back instead of throwing. Value type: the kind says which subclass it is.
class Failure
{
public:
    enum class Kind { duplicateKey, keyValidation, network, subscriptionExpired, unknown };

    Failure(Kind kind, QString message, std::optional<QString> code = std::nullopt)
        : m_kind(kind)
        , m_message(std::move(message))
        , m_code(std::move(code))
    {
    }

    static Failure duplicateKey(QString m = QStringLiteral("Ключ уже добавлен")) { return {Kind::duplicateKey, m}; }
    static Failure keyValidation(QString m = QStringLiteral("Недействительный ключ"))
    {
        return {Kind::keyValidation, m};
    }
    static Failure network(QString m = QStringLiteral("Не удалось получить ключ")) { return {Kind::network, m}; }
    static Failure subscriptionExpired(QString m = QStringLiteral("Подписка не активна"))
    {
        return {Kind::subscriptionExpired, m};
    }
    static Failure unknown(QString m = QStringLiteral("Неизвестная ошибка")) { return {Kind::unknown, m}; }

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const std::optional<QString> &code() const { return m_code; }

    // "Failure: <message> (code: <code or null>)"
    QString toString() const;

    // The subclass name, as a type check would see it ("DuplicateKeyFailure", ...).
    QString typeName() const;

    friend bool operator==(const Failure &, const Failure &) = default;

private:
    Kind m_kind;
    QString m_message;
    std::optional<QString> m_code;
};

template <class T> using Result = std::expected<T, Failure>;

// The message of an exception as log lines and error texts quote it ("unknown error" for one that is not
// a std::exception).
QString errorText(const std::exception &e);
QString errorText(std::exception_ptr error);
