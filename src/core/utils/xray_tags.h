#pragma once

// xray matches balancer and observatory selectors by prefix: a selector entry "vless-out-1" also
// selects "vless-out-10" … "vless-out-19". The tags we write into xray's configuration are therefore a
// prefix-free encoding of the stored tags: '%' and '~' are percent-encoded and '~' closes every tag,
// so a written tag never starts with another written tag. Everything xray reports or is told goes
// through these two functions, and the rest of the program only ever sees stored tags.

#include <QString>

namespace XrayTags {

// "vless-out-1" → "vless-out-1~".
QString toConfig(const QString &storedTag);

// The stored tag of a written tag; a tag we did not write (no closing '~') comes back unchanged.
QString fromConfig(const QString &configTag);

} // namespace XrayTags
