#pragma once

#include "core/errors/failures.h"
#include "domain/entities/vpn_key.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Where keys are made and kept: turns pasted text into a key, rejects duplicates, fetches
// subscriptions, stores the list and refreshes subscription keys. Failures come back as values.
class VpnKeysRepository
{
public:
    virtual ~VpnKeysRepository() = default;

    // The stored keys in list order (the first call also moves keys of the earlier storage format).
    virtual QCoro::Task<QList<VpnKey>> getKeys() = 0;
    // A new key from a link, several links, a Base64 blob or a subscription address (also inside
    // other text), appended to the list.
    virtual QCoro::Task<Result<VpnKey>> addKey(QString input, std::optional<QString> title = std::nullopt) = 0;
    virtual QCoro::Task<bool> isDuplicate(QString input) = 0;
    // Replaces the stored key with the same id; nothing happens when there is none.
    virtual QCoro::Task<> updateKey(VpnKey key) = 0;
    virtual QCoro::Task<> deleteKey(QString id) = 0;
    // A subscription key with freshly fetched servers (stored); any other key unchanged.
    virtual QCoro::Task<Result<VpnKey>> refreshKey(VpnKey key) = 0;
};
