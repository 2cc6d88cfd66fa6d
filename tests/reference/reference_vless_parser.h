#pragma once

// The link and subscription parser as it was before its one-pass rewrite. Kept only to show that the
// rewrite reads every input the same way (a differential fuzz target, the benchmark's before and after);
// never linked into the program.

#include "domain/entities/vless_static.h"

#include <QList>
#include <QString>

#include <optional>

namespace reference {

std::optional<VlessStatic> parseUrl(const QString &link, int tagIndex = 0);
QList<VlessStatic> parseSubscription(const QString &body);

} // namespace reference
