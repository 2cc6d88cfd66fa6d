#include "link_opener.h"

#include "core/utils/logger.h"

#include <QDesktopServices>

void DesktopLinkOpener::openUrl(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return;
    if (!QDesktopServices::openUrl(url))
        AppLogger::warning(QStringLiteral("Не удалось открыть ссылку: ") + url.toString(), QStringLiteral("UI"));
}
