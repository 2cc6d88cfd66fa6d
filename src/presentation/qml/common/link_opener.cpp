/*
 * Checks links before they reach the desktop's URL handler: openWebLink parses and filters the
 * text, then calls the virtual openUrl, which the desktop class implements.
 */
#include "link_opener.h"

#include "core/utils/logger.h"

#include <QDesktopServices>

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
           && !url.host().isEmpty();
}

bool LinkOpener::openWebLink(const QString &link)
{
    // Strict mode makes a malformed address invalid instead of repairing it, hence the trimming
    // first.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!isWebLink(url)) {
        // The scheme alone: the rest of a link may carry an account's details.
        AppLogger::warning(QStringLiteral("Ссылка не открыта: не веб-адрес (схема \"") + url.scheme()
                               + QStringLiteral("\")"),
                           QStringLiteral("UI"));
        return false;
    }
    openUrl(url);
    // True means the address was handed on, not that a browser opened.
    return true;
}

void DesktopLinkOpener::openUrl(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return;
    if (!QDesktopServices::openUrl(url))
        AppLogger::warning(QStringLiteral("Не удалось открыть ссылку: ") + url.toString(), QStringLiteral("UI"));
}
