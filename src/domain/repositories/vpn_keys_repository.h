#pragma once

#include "core/errors/failures.h"
#include "domain/entities/vpn_key.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

// What came of adding several keys at once.
struct AddedKeys {
    QList<VpnKey> added;            // in the order given
    int duplicates = 0;             // already stored, or given twice
    int invalid = 0;                // could not be read or fetched
    int overLimit = 0;              // not added: the list was full
    std::optional<Failure> failure; // the list could not be stored: nothing was added
};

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
    // Several keys (input and title), as addKey would add each, stored in one write. Keys beyond
    // maxKeys in the list are not added.
    virtual QCoro::Task<AddedKeys> addKeys(QList<std::pair<QString, std::optional<QString>>> inputs)
    {
        AddedKeys result;
        for (const auto &[input, title] : inputs) {
            if (co_await isDuplicate(input)) {
                ++result.duplicates;
                continue;
            }
            const Result<VpnKey> key = co_await addKey(input, title);
            if (key)
                result.added.append(*key);
            else
                ++result.invalid;
        }
        co_return result;
    }
    // The most keys the list holds: more would make every start and every write of the store slow.
    static constexpr int maxKeys = 1000;
    // Replaces the stored key with the same id; nothing happens when there is none.
    virtual QCoro::Task<> updateKey(VpnKey key) = 0;
    virtual QCoro::Task<> deleteKey(QString id) = 0;
    // A subscription key with freshly fetched servers (stored); any other key unchanged.
    virtual QCoro::Task<Result<VpnKey>> refreshKey(VpnKey key) = 0;
};
