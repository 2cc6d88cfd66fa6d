#pragma once

#include "bootstrap_singleton.h"
#include "dialog_service.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class LinkOpener;
class QQmlEngine;
class QJSEngine;

// The ready-made dialogs the screens call. Each builds its buttons and shows an alert; those that ask
// a question complete with exactly true for the affirmative answer and false otherwise.
// QML reaches the instance the bootstrap registered (setInstance) as the singleton `AppDialogs`: screens
// hand it to their view models, and notices that need no answer in C++ are opened from QML.
class AppDialogs : public QObject, public BootstrapSingleton<AppDialogs>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    AppDialogs(DialogService &service, LinkOpener &links, QObject *parent = nullptr);

    DialogService &service() const { return m_service; }
    // Where the dialogs and the screens open web addresses.
    LinkOpener &links() const { return m_links; }

    QCoro::Task<> showNewVersionDialog(QString downloadLink, bool isStoreInstall, QString storeLink);
    // The title and text of every new-version notice, in the current language.
    static QString newVersionTitle();
    static QString newVersionMessage();
    QCoro::Task<> showAppErrorDialog(QString message);
    QCoro::Task<> showInformDialog(QString message, QList<AppDialogButton> buttons, QString title);
    QCoro::Task<bool> showDeleteKeyDialog();
    QCoro::Task<bool> showChangeConnectedKeyDialog();
    QCoro::Task<bool> showAlienKeyDialog(QString buyLink);
    QCoro::Task<> showRenewSubscriptionDialog(QString botLink, std::function<void()> onUpdate, QString siteLink);

    // Each button closes the dialog (no result) and then runs its own action; an empty list gives one "OK".
    static QList<PixelAlertAction> toActions(const QList<AppDialogButton> &buttons);

    // ---- QML ----

    Q_INVOKABLE void openObfuscationDialog(const QString &maskedValue);
    Q_INVOKABLE void openAppErrorDialog(const QString &message);
    // Every button closes the alert; onClosed (optional) gets the button's index, or -1 when the alert
    // was closed by a tap outside it.
    Q_INVOKABLE void openPixelAlert(const QString &title, const QString &message, const QStringList &labels,
                                    bool barrierDismissible = false, bool showIcon = true,
                                    const QJSValue &onClosed = QJSValue());

private:
    QCoro::Task<> runPixelAlert(PixelAlertRequest request, QJSValue onClosed);

    void open(const QString &link) const;

    DialogService &m_service;
    LinkOpener &m_links;
};

// True only for a result that is exactly the boolean true.
bool isExactlyTrue(const std::optional<QVariant> &result);
