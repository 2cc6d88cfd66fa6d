/*
 * Turns a link from outside into work for the program, keeping no state between calls. Scheme or
 * host tells whether a link is ours, then path and query choose the action; parsing doesn't look
 * at the origin, so that check belongs before it. Only adding a key leads to work here, and it
 * starts later, from the event loop.
 */
#include "core/router/deep_link_handler.h"

#include "core/router/routes.h"
#include "core/utils/logger.h"

#include <QTimer>

#include <initializer_list>

namespace {

std::optional<QString> firstPresent(const QHash<QString, QString> &query, std::initializer_list<const char *> names)
{
    // Presence decides, not content: for key before url, "?key=&url=x" gives the empty text of
    // key.
    for (const char *name : names) {
        const auto it = query.constFind(QString::fromLatin1(name));
        if (it != query.constEnd())
            return *it;
    }
    return std::nullopt;
}

} // namespace

bool DeepLinkHandler::canHandle(const QUrl &uri, const QStringList &webDomains)
{
    if (uri.scheme().compare(QLatin1String("kelvovpn"), Qt::CaseInsensitive) == 0)
        return true;
    const QString host = uri.host().toLower();
    // Without this an empty entry in webDomains would equal the missing host and accept the link.
    if (host.isEmpty())
        return false;
    for (const QString &domain : webDomains) {
        if (host == domain.toLower())
            return true;
    }
    return false;
}

std::optional<DeepLinkAction> DeepLinkHandler::parse(const QUrl &uri)
{
    const QString path = uri.path(QUrl::FullyDecoded).toLower();
    const QHash<QString, QString> query = formQueryParameters(uri);

    if (path.contains(QLatin1String("add-key")) || path.contains(QLatin1String("add_key"))) {
        // A path word without its parameter is no action yet; the later checks still run.
        if (auto key = firstPresent(query, {"key", "url", "access"}))
            return AddKeyAction{*key};
    }
    if (path.contains(QLatin1String("connect"))) {
        if (auto keyId = firstPresent(query, {"key_id", "keyId"}))
            return ConnectAction{*keyId};
    }
    if (path.contains(QLatin1String("settings")))
        return OpenSettingsAction{};
    return std::nullopt;
}

void handleDeepLinkAction(const DeepLinkAction &action, const DeepLinkKeyAdder &addKey)
{
    const auto *add = std::get_if<AddKeyAction>(&action);
    if (!add || !addKey)
        return;
    // Not inside the navigation step that found the link: the router must finish it first.
    QTimer::singleShot(0, [addKey, key = add->key]() {
        // Adder and text go in as parameters, not captures: the coroutine frame keeps its own
        // copies, while captures would die with this temporary lambda during a suspension.
        [](DeepLinkKeyAdder adder, QString input) -> QCoro::Task<> {
            try {
                co_await adder(input, std::nullopt);
            } catch (const std::exception &e) {
                AppLogger::error(QStringLiteral("Deep link: ошибка добавления ключа"), QStringLiteral("Router"),
                                 QString::fromUtf8(e.what()));
            }
        }(addKey, key);
    });
}
