#pragma once

#include <QString>

#include <optional>

// What the window needs of the version check: the derived facts of its current state. The version
// state holder implements it and announces every change with its stateChanged() signal.
class AppVersionStatus
{
public:
    virtual ~AppVersionStatus() = default;

    // A newer version is offered to this user (stable for everyone, beta on request).
    virtual bool hasOptionalUpdate() = 0;
    // The first download address of the offered version, if any.
    virtual std::optional<QString> downloadUrl() const = 0;
    // The running version may no longer be used: the window is blocked until it is updated.
    virtual bool isForbiddenVersion() const { return false; }
};
