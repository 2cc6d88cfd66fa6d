#pragma once

#include "dialog_service.h"

#include <QObject>
#include <QString>

#include <functional>

class LinkOpener;

// The ready-made dialogs the screens call. Each builds its buttons and shows an alert; those that ask
// a question complete with exactly true for the affirmative answer and false otherwise.
class AppDialogs : public QObject
{
    Q_OBJECT
public:
    AppDialogs(DialogService &service, LinkOpener &links, QObject *parent = nullptr);

    DialogService &service() const { return m_service; }

    QCoro::Task<> showNewVersionDialog(QString downloadLink, bool isStoreInstall, QString storeLink);
    QCoro::Task<> showAppErrorDialog(QString message);
    QCoro::Task<> showInformDialog(QString message, QList<AppDialogButton> buttons, QString title);
    QCoro::Task<bool> showDeleteKeyDialog();
    QCoro::Task<bool> showChangeConnectedKeyDialog();
    QCoro::Task<bool> showAlienKeyDialog(QString buyLink);
    QCoro::Task<> showRenewSubscriptionDialog(QString botLink, std::function<void()> onUpdate, QString siteLink);

    // Each button closes the dialog (no result) and then runs its own action; an empty list gives one "OK".
    static QList<PixelAlertAction> toActions(const QList<AppDialogButton> &buttons);

private:
    void open(const QString &link) const;

    DialogService &m_service;
    LinkOpener &m_links;
};

// True only for a result that is exactly the boolean true.
bool isExactlyTrue(const std::optional<QVariant> &result);
