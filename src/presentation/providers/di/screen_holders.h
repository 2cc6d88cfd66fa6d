#pragma once

// The state holders the screens read, each named once: its type, its name in QML (`Providers.<name>`)
// and the container accessor that creates it. The container answers holder<Type>() for each entry and
// QmlProviders makes a property and a QML face of each, both from this list: a new holder for the
// screens is one line here (its record a Q_GADGET, its `state` a property with stateChanged).
#define KELVO_SCREEN_HOLDERS(X)                                                                                        \
    X(VpnKeysNotifier, vpnKeys, vpnKeysProvider)                                                                       \
    X(ConnectionNotifier, connection, connectionProvider)                                                              \
    X(SettingsNotifier, settings, settingsProvider)                                                                    \
    X(SplitTunnelingNotifier, splitTunneling, splitTunnelingProvider)                                                  \
    X(LinksNotifier, links, linksProvider)                                                                             \
    X(AccountNotifier, account, accountProvider)                                                                       \
    X(AppVersionNotifier, appVersion, appVersionProvider)
