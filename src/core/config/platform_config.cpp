/*
 * Reports a fixed Windows desktop description without probing the system.
 */
#include "core/config/platform_config.h"

QString toString(PlatformType) { return QStringLiteral("PlatformType.windows"); }

QCoro::Task<PlatformConfig> PlatformConfig::detect() { co_return PlatformConfig{}; }
