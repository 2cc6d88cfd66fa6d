#pragma once

#include "domain/entities/vpn_key.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>

// The stored key list: the JSON text of an array of key records.
struct StoredKeyList {
    QList<VpnKey> keys;
    QStringList skipped; // why each skipped entry was skipped, in list order

    // Reads the list element by element: one damaged entry costs that entry only, not every key (the
    // next save would then write the empty list over all of them). Text that is not a JSON list gives
    // no keys and one reason. Each server becomes its record as soon as its text is read, so no
    // document of the whole list, or of one key's servers, is ever built. Pure: it may run on a worker.
    static StoredKeyList decode(QByteArrayView utf8);
};
