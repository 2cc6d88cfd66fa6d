/*
 * Turns failures and caught exceptions into text for logs and messages.
 */
#include "core/errors/failures.h"

QString Failure::toString() const
{
    // An absent code is written as the word null, giving for example "Failure: timeout (code:
    // null)".
    return QStringLiteral("Failure: ") + m_message + QStringLiteral(" (code: ")
           + m_code.value_or(QStringLiteral("null")) + QStringLiteral(")");
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

QString errorText(std::exception_ptr error)
{
    // Rethrowing is how the type behind an exception_ptr is recovered; the pointer must not be
    // null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString Failure::typeName() const
{
    switch (m_kind) {
    case Kind::duplicateKey:
        return QStringLiteral("DuplicateKeyFailure");
    case Kind::keyValidation:
        return QStringLiteral("KeyValidationFailure");
    case Kind::network:
        return QStringLiteral("NetworkFailure");
    case Kind::subscriptionExpired:
        return QStringLiteral("SubscriptionExpiredFailure");
    case Kind::unknown:
        return QStringLiteral("UnknownFailure");
    }
    // Reached only by a value outside the enumeration.
    return {};
}
