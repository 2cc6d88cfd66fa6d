#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <variant>

// A key text (a link or a subscription address) to add.
struct AddKeyAction {
    QString key;
    friend bool operator==(const AddKeyAction &, const AddKeyAction &) = default;
};
// Recognised, carried out by nobody yet.
struct ConnectAction {
    QString keyId;
    friend bool operator==(const ConnectAction &, const ConnectAction &) = default;
};
struct OpenSettingsAction {
    friend bool operator==(const OpenSettingsAction &, const OpenSettingsAction &) = default;
};

using DeepLinkAction = std::variant<AddKeyAction, ConnectAction, OpenSettingsAction>;

// Adds a key by its text and an optional title; answers whether a key was added.
using DeepLinkKeyAdder = std::function<QCoro::Task<bool>(QString input, std::optional<QString> title)>;

class DeepLinkHandler
{
public:
    // Our own scheme "kelvovpn", or a page on one of the service's web domains (`webDomains`, the
    // program setting deepLinkDomains).
    static bool canHandle(const QUrl &uri, const QStringList &webDomains);

    // The action a link asks for, or nothing.
    static std::optional<DeepLinkAction> parse(const QUrl &uri);
};

// Carries out an action. An addition runs as its own task after the current one; its result is not
// looked at, success and failure show through the keys state.
void handleDeepLinkAction(const DeepLinkAction &action, const DeepLinkKeyAdder &addKey);
