#pragma once

// Stand-ins for the dialog service and the link opener, for tests of screen flows. Link the test with
// kelvo_ui. A flow under test awaits its dialog; the test then answers it by tapping a button label
// (or queues the answers before the flow starts).

#include "dialog_service.h"
#include "link_opener.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>

class RecordingLinkOpener : public LinkOpener
{
public:
    void openUrl(const QUrl &url) override { opened << url; }
    QList<QUrl> opened;
};

class ScriptedDialogService : public DialogService
{
public:
    struct Alert {
        PixelAlertRequest request;
        std::shared_ptr<OpenDialog> dialog;
        QStringList labels() const
        {
            QStringList l;
            for (const PixelAlertAction &a : request.actions)
                l << a.label;
            return l;
        }
    };
    struct ResultDialog {
        QString buttonLabel;
        QString message;
        bool success = false;
        std::function<void()> onClose;
        std::shared_ptr<OpenDialog> dialog;
    };
    struct ObfuscationDialog {
        QString maskedValue;
        std::shared_ptr<OpenDialog> dialog;
    };

    QList<Alert> alerts; // every alert shown, in order
    QList<ResultDialog> results;
    QList<ObfuscationDialog> obfuscations;
    QStringList queuedTaps; // labels tapped on the next alerts, as soon as each opens

    bool isAlertOpen() const { return !alerts.isEmpty() && !alerts.last().dialog->isDone(); }
    const Alert &lastAlert() const { return alerts.last(); }

    // Taps the button with this label on the newest alert; false when there is no such button.
    bool tap(const QString &label)
    {
        if (alerts.isEmpty())
            return false;
        Alert &alert = alerts.last();
        for (const PixelAlertAction &a : alert.request.actions) {
            if (a.label == label) {
                if (a.action)
                    a.action(alert.dialog->closer());
                return true;
            }
        }
        return false;
    }

    // A tap outside the window: closes the newest alert only when it is dismissible.
    void tapOutside()
    {
        if (!alerts.isEmpty() && alerts.last().request.barrierDismissible)
            alerts.last().dialog->finish(std::nullopt);
    }

    // Taps the one button of the newest result dialog: it closes, then its callback runs.
    void closeResultDialog()
    {
        ResultDialog &r = results.last();
        r.dialog->finish(std::nullopt);
        if (r.onClose)
            r.onClose();
    }

    void closeObfuscationDialog() { obfuscations.last().dialog->finish(std::nullopt); }

    QCoro::Task<std::optional<QVariant>> showPixelAlert(PixelAlertRequest request) override
    {
        auto dialog = std::make_shared<OpenDialog>();
        alerts << Alert{std::move(request), dialog};
        if (!queuedTaps.isEmpty())
            tap(queuedTaps.takeFirst());
        co_return co_await OpenDialog::result(dialog);
    }

    QCoro::Task<> showPixelResultDialog(QString buttonLabel, QString message, std::function<void()> onClose,
                                        bool success) override
    {
        auto dialog = std::make_shared<OpenDialog>();
        results << ResultDialog{buttonLabel, message, success, std::move(onClose), dialog};
        co_await OpenDialog::result(dialog);
    }

    QCoro::Task<> showObfuscationDialog(QString maskedValue) override
    {
        auto dialog = std::make_shared<OpenDialog>();
        obfuscations << ObfuscationDialog{maskedValue, dialog};
        co_await OpenDialog::result(dialog);
    }
};
