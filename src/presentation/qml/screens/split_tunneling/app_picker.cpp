/*
 * Shows a file-open dialog and suspends the calling coroutine until it finishes, while the event
 * loop keeps running.
 */
#include "app_picker.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <QCoro/QCoroSignal>

QCoro::Task<std::optional<QString>> FileDialogAppPicker::pick(QStringList nameFilters, QString folder)
{
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), folder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(nameFilters);
    // Over the program's window (which is no widget), as the native dialogs take their parent.
    dialog->createWinId();
    // windowHandle() is null until a native window exists, hence createWinId() above.
    if (QWindow *handle = dialog->windowHandle())
        handle->setTransientParent(QGuiApplication::focusWindow());
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    // The coroutine resumes from the dialog's own signal, so deletion waits for the event loop.
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}
