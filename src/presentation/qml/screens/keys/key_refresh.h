#pragma once

#include "domain/entities/vpn_key.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

class AppDialogs;
class ProviderContainer;

// Refreshes one key from its subscription and tells the user how it went: a key the tunnel is running
// on is reconnected with its new servers; an expired subscription offers the renewal dialog, whose
// "update" refreshes again within this same call; any other failure shows the error dialog.
// `context` is the screen that asked: once it is gone, nothing more is shown or done.
// Completes when the refresh, its reconnection and its dialogs are all done.
QCoro::Task<> refreshKeyWithFeedback(QPointer<QObject> context, ProviderContainer &ref, AppDialogs &dialogs,
                                     VpnKey key);
