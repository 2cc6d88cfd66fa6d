#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// Where the user picks the file of an application to add: the system's file-open dialog for one file.
// Tests hand the list's view model a stand-in that answers at once.
class AppPicker
{
public:
    virtual ~AppPicker() = default;
    // The chosen file's path; nothing when the user cancels. `folder` may be empty (the dialog's choice).
    virtual QCoro::Task<std::optional<QString>> pick(QStringList nameFilters, QString folder) = 0;
};

// The system's file-open dialog (native where the platform has one), opened without blocking the window.
class FileDialogAppPicker : public AppPicker
{
public:
    QCoro::Task<std::optional<QString>> pick(QStringList nameFilters, QString folder) override;
};
