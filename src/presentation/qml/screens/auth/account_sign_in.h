#pragma once

#include "data/datasources/remote/tv_auth_api.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class AccountNotifier;
class AppDialogs;
class KeyActions;
class RouterBridge;

// What the sign-ins do once the service handed out an account token: store it under `name`, fetch the
// account's keys in `lang`, add them with their notice, and go home. A failed fetch is shown and leaves
// the user where they are (the token stays: the usage statistics work with it), except a refused
// token, which is forgotten. True when the user was taken home. `context` is the asking view model.
QCoro::Task<bool> signInAndAddKeys(QPointer<QObject> context, AccountNotifier &account, KeyActions &keyActions,
                                   AppDialogs &dialogs, RouterBridge &router, QString token, QString name,
                                   QString lang);
