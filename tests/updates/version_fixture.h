/*
 * Stands in for the version request: a test queues answers, and checkAppVersion hands them out
 * front first, or nothing when the queue is empty.
 */
#pragma once

// The version check's answers as a test scripts them.

#include "core/config/program_settings.h"
#include "core/utils/json.h"
#include "data/datasources/remote/api_client.h"

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroSignal>

#include <deque>
#include <optional>

// Lets a held answer go.
class Releaser : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void go();
};

// The version check's answers, handed out when the test releases them.
class ScriptedVersionApi : public ApiClient
{
public:
    ScriptedVersionApi()
        : ApiClient(ProgramSettings{})
    {
    }
    QCoro::Task<std::optional<Json>> checkAppVersion(QString lang) override
    {
        langs << lang;
        if (holdNext) {
            // Cleared before the wait, so one call is held and an overlapping one would go
            // straight through. The held call takes its answer from the queue only after release.
            holdNext = false;
            co_await qCoro(&release, &Releaser::go);
        }
        if (answers.empty())
            co_return std::nullopt;
        std::optional<Json> next = answers.front();
        answers.pop_front();
        co_return next;
    }

    std::deque<std::optional<Json>> answers;
    QStringList langs;
    bool holdNext = false;
    Releaser release;
};

// The order is stable, beta, hasBeta, forbidden: entry(true, false, true, false) is a stable
// version that has a beta.
inline Json entry(bool stable, bool beta, bool hasBeta, bool forbidden,
                  Json urls = Json::array({"https://x/WINDOWS_KelvoVPN_2.1.exe"}))
{
    return {{"version", "2.1.0"},     {"os", "windows"},        {"download_urls", urls},     {"is_stable", stable},
            {"has_beta", hasBeta},    {"is_beta", beta},        {"is_forbidden", forbidden}, {"is_undesired", false},
            {"is_deprecated", false}, {"user_message", nullptr}};
}
