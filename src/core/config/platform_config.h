#pragma once

#include <QString>

#include <QCoro/QCoroTask>

enum class PlatformType { windows };

QString toString(PlatformType t); // "PlatformType.windows"

// Nothing reads the flags; they describe the desktop form factor.
struct PlatformConfig {
    PlatformType type = PlatformType::windows;
    bool isMobile = false;
    bool isDesktop = true;
    bool isWeb = false;

    // Never probes and never fails.
    static QCoro::Task<PlatformConfig> detect();

    friend bool operator==(const PlatformConfig &, const PlatformConfig &) = default;
};
