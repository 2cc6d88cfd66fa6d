#pragma once

#include <QString>
#include <QStringList>

// Helpers that judge subscription addresses.

// The trimmed text is an http or https address.
bool isSubscriptionUrl(const QString &text);

// The host (lower-cased) equals one of the trusted subscription hosts of the program's settings or is
// a subdomain of one.
bool isTrustedSubscriptionHost(const QString &host);

// A subscription address whose host is neither a trusted host nor one of `extraHosts` (nor a subdomain
// of either): a key from another provider. An address without a host is never alien.
bool isAlienSubscriptionUrl(const QString &text, const QStringList &extraHosts = {});
