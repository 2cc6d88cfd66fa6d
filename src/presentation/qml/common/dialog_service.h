#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Closes the dialog it was handed with; the value (if any) becomes the builder's result.
class DialogCloser
{
public:
    DialogCloser() = default;
    explicit DialogCloser(std::function<void(std::optional<QVariant>)> close)
        : m_close(std::move(close))
    {
    }

    void close() const
    {
        if (m_close)
            m_close(std::nullopt);
    }
    void close(const QVariant &value) const
    {
        if (m_close)
            m_close(value);
    }

private:
    std::function<void(std::optional<QVariant>)> m_close;
};

// One button of an alert. Its action runs on a tap and closes the dialog itself if it should.
struct PixelAlertAction {
    QString label;
    std::function<void(const DialogCloser &)> action;
};

// A button as callers of the catalogue describe it; the action (optional) runs after the dialog closed.
struct AppDialogButton {
    QString label;
    std::function<void()> action;
};

struct PixelAlertRequest {
    QString title;
    QString message;
    QList<PixelAlertAction> actions;
    bool barrierDismissible = false;
    bool showIcon = true;
};

// A dialog from opening to closing: the builder waits on result(); closing twice does nothing.
class OpenDialog : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void finish(std::optional<QVariant> value)
    {
        if (m_done)
            return;
        m_done = true;
        m_value = std::move(value);
        Q_EMIT finished();
    }
    bool isDone() const { return m_done; }

    DialogCloser closer()
    {
        return DialogCloser([self = QPointer<OpenDialog>(this)](std::optional<QVariant> v) {
            if (self)
                self->finish(std::move(v));
        });
    }

    // Completes when the dialog closes, with the value it was closed with.
    static QCoro::Task<std::optional<QVariant>> result(std::shared_ptr<OpenDialog> dialog)
    {
        if (!dialog->m_done)
            co_await qCoro(dialog.get(), &OpenDialog::finished);
        co_return dialog->m_value;
    }

Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
    std::optional<QVariant> m_value;
};

// Shows the pixel dialogs. The window uses the QML implementation; tests use a scripted stand-in.
class DialogService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // An alert over the current screen; completes with the value an action closed it with, or with
    // nothing when it was closed otherwise (a tap outside the window when barrierDismissible is set).
    virtual QCoro::Task<std::optional<QVariant>> showPixelAlert(PixelAlertRequest request) = 0;

    // A success or failure notice over the whole window; its one button closes it and then runs onClose.
    virtual QCoro::Task<> showPixelResultDialog(QString buttonLabel, QString message, std::function<void()> onClose,
                                                bool success) = 0;

    // Shows the masked host name; closed by its button or by any tap outside the window.
    virtual QCoro::Task<> showObfuscationDialog(QString maskedValue) = 0;
};
