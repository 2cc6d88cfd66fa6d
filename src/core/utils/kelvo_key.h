#pragma once

#include <QString>
#include <QStringList>

// Helpers that judge subscription addresses.

// The trimmed text is an http or https address.
bool isSubscriptionUrl(const QString &text);

// The host (lower-cased) equals one of `trustedHosts` (the program settings' trusted subscription
// hosts) or is a subdomain of one.
bool isTrustedSubscriptionHost(const QString &host, const QStringList &trustedHosts);

// A subscription address whose host is neither one of `trustedHosts` nor one of `extraHosts` (nor a
// subdomain of either): a key from another provider. An address without a host is never alien.
bool isAlienSubscriptionUrl(const QString &text, const QStringList &trustedHosts, const QStringList &extraHosts = {});
