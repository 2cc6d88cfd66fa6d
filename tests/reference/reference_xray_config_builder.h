#pragma once

// The xray configuration as the builder wrote it before it wrote text directly: an ordered_json tree,
// dumped. Kept only to show that the direct writer gives the same text for any key (tests, fuzzing,
// benchmarks); never linked into the program.

#include "domain/entities/vpn_key.h"

#include <QString>

#include <cstddef>

namespace reference {

QString buildXrayConfig(int apiPort, int socksPort, const VpnKey &key, const QString &probeUrl);
// The same, also giving the number of outbounds in the tree.
QString buildXrayConfigCounted(int apiPort, int socksPort, const VpnKey &key, const QString &probeUrl,
                               std::size_t &outboundCount);

} // namespace reference
