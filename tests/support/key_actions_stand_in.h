#pragma once

#include "key_actions.h"

#include <functional>

// Key actions a test scripts: a refresh runs `refresh` (nothing when unset), adding adds nothing.
class StandInKeyActions final : public KeyActions
{
public:
    std::function<QCoro::Task<>(VpnKey)> refresh;

    QCoro::Task<> refreshWithFeedback(QPointer<QObject>, VpnKey key) override
    {
        if (refresh) {
            QCoro::Task<> running = refresh(std::move(key));
            co_await running;
        }
    }
    QCoro::Task<bool> addKey(QPointer<QObject>, QString, QString) override { co_return false; }
    QCoro::Task<bool> addFetchedKeys(QPointer<QObject>, QList<TvKeyEntry>) override { co_return false; }
    QCoro::Task<Received> addReceivedKey(QPointer<QObject>, QString, QString) override { co_return Received::invalid; }
};
