/*
 * Judges subscription addresses by scheme and host alone, comparing hosts in lower case against
 * lists the caller passes in.
 */
#include "core/utils/kelvo_key.h"

#include <QUrl>

namespace {

bool matchesAny(const QString &host, const QStringList &names)
{
    for (const QString &name : names) {
        const QString n = name.toLower();
        // An empty name would leave just "." as the suffix and match a host written with a
        // trailing dot.
        if (n.isEmpty())
            continue;
        // The added dot keeps to whole labels: for "example.com", "a.example.com" matches and
        // "badexample.com" doesn't.
        if (host == n || host.endsWith(QLatin1Char('.') + n))
            return true;
    }
    return false;
}

} // namespace

bool isSubscriptionUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isTrustedSubscriptionHost(const QString &host, const QStringList &trustedHosts)
{
    return matchesAny(host.toLower(), trustedHosts);
}

bool isAlienSubscriptionUrl(const QString &text, const QStringList &trustedHosts, const QStringList &extraHosts)
{
    if (!isSubscriptionUrl(text))
        return false;
    const QString host = QUrl(text.trimmed()).host().toLower();
    if (host.isEmpty())
        return false;
    return !isTrustedSubscriptionHost(host, trustedHosts) && !matchesAny(host, extraHosts);
}
