#pragma once

#include "platform/app_resolver.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <optional>

// The picture of an application for the split tunnelling lists, as PNG bytes; nothing when there is
// none. Windows: the shell's large icon of the executable, its transparency repaired (icon_pixels.h).
// Linux: the desktop entry's icon through the icon theme, else the theme's generic application icon,
// 32 by 32. Never throws.
QCoro::Task<std::optional<QByteArray>> extractAppIconPng(ResolvedApp app);
