#pragma once

#include "core/utils/state_notifier.h"
#include "presentation/providers/version/app_version_status.h"

#include <QString>

#include <optional>

// A version holder as the version check publishes it: each publish() is one new state.
class StandInVersion : public StateNotifier<int>, public AppVersionStatus
{
public:
    StandInVersion()
        : StateNotifier<int>(0)
    {
    }
    void publish(bool optional, std::optional<QString> url)
    {
        m_optional = optional;
        m_url = std::move(url);
        setState(state() + 1);
    }
    bool hasOptionalUpdate() override { return m_optional; }
    std::optional<QString> downloadUrl() const override { return m_url; }

private:
    bool m_optional = false;
    std::optional<QString> m_url;
};
