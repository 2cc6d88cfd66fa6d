/*
 * Fills a PixelAlertRequest for each ready-made dialog and awaits DialogService::showPixelAlert().
 * A button's lambda passes its answer to DialogCloser::close(), and that value comes back as the
 * awaited result, empty when the alert ended without one. Yes-or-no dialogs reduce it with
 * isExactlyTrue(); alerts opened from QML go through runPixelAlert(), which reports a button index
 * to a script callback. Web addresses pass through open() to the LinkOpener.
 */
#include "app_dialogs.h"

#include "link_opener.h"

#include <QJSEngine>
#include <QUrl>

bool isExactlyTrue(const std::optional<QVariant> &result)
{
    // QVariant::toBool() also converts other types, so the type is checked first: a result of
    // integer 1 counts as false here, as does an empty result.
    return result && result->typeId() == QMetaType::Bool && result->toBool();
}

AppDialogs::AppDialogs(DialogService &service, LinkOpener &links, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_links(links)
{
}

void AppDialogs::open(const QString &link) const
{
    // An empty address opens nothing, and the button that asked for it still finishes its other
    // steps, such as closing the dialog.
    if (!link.isEmpty())
        m_links.openUrl(QUrl(link));
}

QList<PixelAlertAction> AppDialogs::toActions(const QList<AppDialogButton> &buttons)
{
    // Without this button an empty list would give an alert with nothing to tap.
    // showAppErrorDialog() relies on it by passing {}.
    if (buttons.isEmpty())
        return {PixelAlertAction{QStringLiteral("OK"), [](const DialogCloser &close) { close.close(); }}};
    QList<PixelAlertAction> actions;
    for (const AppDialogButton &button : buttons) {
        // The action is copied into the lambda because the button list may be gone by the time the
        // user taps.
        actions << PixelAlertAction{button.label, [action = button.action](const DialogCloser &close) {
                                        // Closing comes first, so an action that opens another
                                        // dialog runs after this one was told to close. The action
                                        // may be an empty function, and calling that would throw.
                                        close.close();
                                        if (action)
                                            action();
                                    }};
    }
    return actions;
}

QString AppDialogs::newVersionTitle() { return tr("New version!"); }

QString AppDialogs::newVersionMessage()
{
    return tr("A new version of the app has been released. Please update to the current version. "
              "You can download the new version from our website.");
}

QCoro::Task<> AppDialogs::showNewVersionDialog(QString downloadLink, bool isStoreInstall, QString storeLink)
{
    // The button label below follows the same flag, so a store install gets "update" with
    // storeLink and other installs get "download" with downloadLink.
    const QString link = isStoreInstall ? storeLink : downloadLink;
    PixelAlertRequest request;
    request.title = newVersionTitle();
    request.message = newVersionMessage();
    request.actions = {
        {isStoreInstall ? tr("update") : tr("download"),
         [this, link](const DialogCloser &close) {
             open(link);
             close.close();
         }},
        {tr("close"), [](const DialogCloser &close) { close.close(); }},
    };
    // A tap outside is as good as "close" here, since the result is not read.
    request.barrierDismissible = true;
    co_await m_service.showPixelAlert(std::move(request));
}

// The text is taken by value: the coroutine keeps its own copy while it waits, whereas a reference
// could outlive the caller's string.
QCoro::Task<> AppDialogs::showAppErrorDialog(QString message)
{
    PixelAlertRequest request;
    request.title = tr("Error");
    request.message = message;
    request.actions = toActions({});
    co_await m_service.showPixelAlert(std::move(request));
}

QCoro::Task<> AppDialogs::showInformDialog(QString message, QList<AppDialogButton> buttons, QString title)
{
    PixelAlertRequest request;
    request.title = title;
    request.message = message;
    request.actions = toActions(buttons);
    request.showIcon = false;
    co_await m_service.showPixelAlert(std::move(request));
}

QCoro::Task<bool> AppDialogs::showDeleteKeyDialog()
{
    PixelAlertRequest request;
    request.title = tr("Delete this key?");
    request.message = tr("This action cannot be undone");
    request.actions = {
        {tr("Yes, delete"), [](const DialogCloser &close) { close.close(true); }},
        {tr("No, save it"), [](const DialogCloser &close) { close.close(false); }},
    };
    request.showIcon = false;
    // An alert that ends without an answer gives false, so the key is deleted by the caller just
    // on an explicit "Yes, delete".
    co_return isExactlyTrue(co_await m_service.showPixelAlert(std::move(request)));
}

// Disconnects nothing itself: true tells the caller that the user chose "disconnect".
QCoro::Task<bool> AppDialogs::showChangeConnectedKeyDialog()
{
    PixelAlertRequest request;
    request.title = tr("Warning");
    request.message = tr("You cannot change or delete a connected key.");
    request.actions = {
        {tr("disconnect"), [](const DialogCloser &close) { close.close(true); }},
        {tr("not disconnect"), [](const DialogCloser &close) { close.close(false); }},
    };
    co_return isExactlyTrue(co_await m_service.showPixelAlert(std::move(request)));
}

// True means the user accepts the risk and wants to go on with the key. "Buy a key" opens buyLink
// and answers false, the same as closing without an answer.
QCoro::Task<bool> AppDialogs::showAlienKeyDialog(QString buyLink)
{
    PixelAlertRequest request;
    request.title = tr("Warning");
    request.message =
        tr("An unauthorized key has been entered that does not belong to Kelvo VPN. Using it may "
           "compromise the security of your data.")
        + QStringLiteral("\n\n")
        + tr("We are not responsible for any consequences associated with the use of third-party keys. This may "
             "lead to log leaks, traffic interception, data breaches, and exposure to third parties.")
        + QStringLiteral("\n\n") + tr("Use only official keys from Kelvo VPN.");
    request.actions = {
        {tr("Buy a key"),
         [this, buyLink](const DialogCloser &close) {
             open(buyLink);
             close.close(false);
         }},
        {tr("Risk losing your data"), [](const DialogCloser &close) { close.close(true); }},
    };
    co_return isExactlyTrue(co_await m_service.showPixelAlert(std::move(request)));
}

QCoro::Task<> AppDialogs::showRenewSubscriptionDialog(QString botLink, std::function<void()> onUpdate, QString siteLink)
{
    PixelAlertRequest request;
    request.title = tr("Subscription renewal");
    request.message = tr("If your subscription is running out, you need to renew it where you originally signed "
                         "up for it. Either on the website or in the bot.")
                      + QStringLiteral("\n\n") + tr("After renewing the subscription, click the \"update\" button");
    request.actions = {
        // The two links leave the dialog open: the user comes back and taps "update".
        {tr("to the website"), [this, siteLink](const DialogCloser &) { open(siteLink); }},
        {tr("in the bot"), [this, botLink](const DialogCloser &) { open(botLink); }},
        {tr("update"),
         [onUpdate](const DialogCloser &close) {
             // The callback may be empty, which would throw if called. Unlike the buttons of
             // toActions(), it runs before the dialog is told to close.
             if (onUpdate)
                 onUpdate();
             close.close();
         }},
    };
    co_await m_service.showPixelAlert(std::move(request));
}

void AppDialogs::openObfuscationDialog(const QString &maskedValue) { m_service.showObfuscationDialog(maskedValue); }

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// Task object, so QML need not wait.
void AppDialogs::openAppErrorDialog(const QString &message) { showAppErrorDialog(message); }

void AppDialogs::openPixelAlert(const QString &title, const QString &message, const QStringList &labels,
                                bool barrierDismissible, bool showIcon, const QJSValue &onClosed)
{
    PixelAlertRequest request;
    request.title = title;
    request.message = message;
    // Each button closes with its own index, captured by value: with labels "A" and "B", a tap on
    // "B" closes with 1. An empty list adds no "OK" here, unlike toActions().
    for (int i = 0; i < labels.size(); ++i)
        request.actions << PixelAlertAction{labels.at(i), [i](const DialogCloser &close) { close.close(i); }};
    request.barrierDismissible = barrierDismissible;
    request.showIcon = showIcon;
    runPixelAlert(std::move(request), onClosed);
}

QCoro::Task<> AppDialogs::runPixelAlert(PixelAlertRequest request, QJSValue onClosed)
{
    // This object may be destroyed while the alert is open. After the wait the code therefore
    // tests `self` and touches just the coroutine's own copies, `result` and `onClosed`.
    QPointer<AppDialogs> self(this);
    const std::optional<QVariant> result = co_await m_service.showPixelAlert(std::move(request));
    if (!self || !onClosed.isCallable())
        co_return;
    // The first button gives 0, so -1 is free to mean that no button was chosen.
    onClosed.call({QJSValue(result ? result->toInt() : -1)});
}
