#pragma once

#include <QString>

#include <optional>

// The errors the sign-ins, the key transfer and the key-adding screens report to the user. Each has one
// title and message (resolveEmailAuthError); only the rate limit carries values of its own.
enum class EmailAuthError {
    tgLinkFailed,       // TgLinkFailedError
    tgLinkExpired,      // TgLinkExpiredError
    invalidKey,         // InvalidKeyError
    keyAlreadyAdded,    // KeyAlreadyAddedError
    somethingWentWrong, // SomethingWentWrongError
    generic,            // GenericAuthError
    authRetry,          // AuthRetryError
    noSubscription,     // NoSubscriptionAuthError
    codeExpired,        // CodeExpiredAuthError
    invalidCode,        // InvalidCodeAuthError
    userNotFound,       // UserNotFoundAuthError
    invalidEmailFormat, // InvalidEmailFormatError
    rateLimit,          // RateLimitAuthError
    network,            // NetworkAuthError
    keyNotSaved,        // a key that was read but could not be written to the store
};

// One error as it is raised: its kind and, for the rate limit, what the service said about waiting.
struct AuthError {
    AuthError(EmailAuthError kind = EmailAuthError::generic, std::optional<int> retryAfter = std::nullopt,
              std::optional<QString> scope = std::nullopt)
        : kind(kind)
        , retryAfter(retryAfter)
        , scope(std::move(scope))
    {
    }

    EmailAuthError kind;
    std::optional<int> retryAfter; // retry_after, seconds
    std::optional<QString> scope;  // scope ("day", "hour", ...)

    friend bool operator==(const AuthError &, const AuthError &) = default;
};
