#pragma once

#include "core/utils/json.h"
#include "core/utils/state_notifier.h"
#include "domain/entities/app_version.h"
#include "presentation/providers/version/app_version_status.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class ApiClient;
class SettingsNotifier;

// What the service last said about the running version, the version on offer and the older stable one.
struct AppVersionState {
    Q_GADGET
    Q_PROPERTY(bool hasCurrentVersion READ hasCurrentVersion)
    Q_PROPERTY(bool hasNewVersion READ hasNewVersion)
    Q_PROPERTY(bool hasOldVersion READ hasOldVersion)
    // Each reads as an empty description when the service gave none.
    Q_PROPERTY(AppVersion currentVersion READ currentVersionOrEmpty)
    Q_PROPERTY(AppVersion newVersion READ newVersionOrEmpty)
    Q_PROPERTY(AppVersion oldVersion READ oldVersionOrEmpty)
    Q_PROPERTY(bool storeUpdateAvailable MEMBER storeUpdateAvailable)

public:
    std::optional<AppVersion> currentVersion; // current_version
    std::optional<AppVersion> newVersion;     // new_version
    std::optional<AppVersion> oldVersion;     // old_version
    // The store's own update check: always false on the desktop, and nothing reads it.
    bool storeUpdateAvailable = false;

    // An absent version keeps this state's one.
    AppVersionState copyWith(bool storeUpdateAvailable, std::optional<AppVersion> currentVersion = {},
                             std::optional<AppVersion> newVersion = {}, std::optional<AppVersion> oldVersion = {}) const
    {
        return {currentVersion ? currentVersion : this->currentVersion, newVersion ? newVersion : this->newVersion,
                oldVersion ? oldVersion : this->oldVersion, storeUpdateAvailable};
    }

    bool hasCurrentVersion() const { return currentVersion.has_value(); }
    bool hasNewVersion() const { return newVersion.has_value(); }
    bool hasOldVersion() const { return oldVersion.has_value(); }
    AppVersion currentVersionOrEmpty() const { return currentVersion.value_or(AppVersion{}); }
    AppVersion newVersionOrEmpty() const { return newVersion.value_or(AppVersion{}); }
    AppVersion oldVersionOrEmpty() const { return oldVersion.value_or(AppVersion{}); }

    friend bool operator==(const AppVersionState &, const AppVersionState &) = default;
};

// The store's update check; the desktop has no store, so it answers false at once.
class GooglePlayUpdateChecker
{
public:
    QCoro::Task<bool> check() { co_return false; }
};

// The version check: asks the service at once and then periodically, and derives what the program
// needs from the answer (the forbidden-version block, the optional update, the way back to stable).
// A check never overlaps the one before it, and nothing it meets ends the program.
class AppVersionNotifier : public StateNotifier<AppVersionState>, public AppVersionStatus
{
    Q_OBJECT
    Q_PROPERTY(AppVersionState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isForbiddenVersion READ isForbiddenVersion NOTIFY stateChanged)
    Q_PROPERTY(bool hasOptionalUpdate READ hasOptionalUpdate NOTIFY stateChanged)
    Q_PROPERTY(bool hasReverseToStable READ hasReverseToStable NOTIFY stateChanged)
    // The first address of the offered version; empty when there is none.
    Q_PROPERTY(QString downloadUrl READ downloadUrlText NOTIFY stateChanged)
    // The first address of the older stable version (the way back from a beta); empty when there is none.
    Q_PROPERTY(QString stableDownloadUrl READ stableDownloadUrl NOTIFY stateChanged)

public:
    // 900 s in production, 15 s in development.
    static std::chrono::milliseconds defaultInterval();

    // Starts the first check at once and the periodic ones every `interval`.
    AppVersionNotifier(ApiClient &api, SettingsNotifier &settings,
                       std::chrono::milliseconds interval = defaultInterval(), QObject *parent = nullptr);
    ~AppVersionNotifier() override;

    bool isForbiddenVersion() const override;
    bool hasOptionalUpdate() override;
    bool hasReverseToStable() const;
    std::optional<QString> downloadUrl() const override;
    QString downloadUrlText() const { return downloadUrl().value_or(QString()); }
    QString stableDownloadUrl() const;

    // One check now; skipped while the one before is still under way. Never throws: a failure is
    // logged and leaves the state as it was.
    QCoro::Task<> check();

    bool checking() const { return m_checking; }
    std::chrono::milliseconds interval() const { return std::chrono::milliseconds(m_timer.interval()); }

Q_SIGNALS:
    // A check has ended, whatever its outcome (after its stateChanged, if any).
    void checkFinished();

private:
    QCoro::Task<> runCheck();
    // Applies one answer of the service; throws on a version entry that is neither an object nor null.
    void apply(const std::optional<Json> &answer, bool store);

    ApiClient &m_api;
    SettingsNotifier &m_settings;
    GooglePlayUpdateChecker m_store;
    QTimer m_timer;
    bool m_checking = false;
    bool m_lastBetaChoice = false;
};
