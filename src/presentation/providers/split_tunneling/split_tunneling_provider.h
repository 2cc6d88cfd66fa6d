#pragma once

#include "core/utils/state_notifier.h"
#include "domain/entities/split_tunneling_config.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class StorageDataSource;

// Which applications use the tunnel: the two lists are kept apart so that switching the mode never loses
// the other one. Icons and display labels are a cache for the screens, keyed by executable name.
struct SplitTunnelingState {
    Q_GADGET
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(bool bypassMode READ isBypassMode)
    Q_PROPERTY(QStringList routedApps MEMBER routedApps)
    Q_PROPERTY(QStringList bypassedApps MEMBER bypassedApps)
    Q_PROPERTY(bool introSeen MEMBER introSeen)
    Q_PROPERTY(bool hasApps READ hasApps)

public:
    bool enabled = false;
    SplitTunnelingMode mode = SplitTunnelingMode::routeThroughVpn;
    QStringList routedApps;
    QStringList bypassedApps;
    bool introSeen = false;
    QMap<QString, QString> appIcons;  // executable name -> Base64 PNG
    QMap<QString, QString> appLabels; // executable name -> display name

    bool hasApps() const { return !routedApps.isEmpty() || !bypassedApps.isEmpty(); }
    bool isBypassMode() const { return mode == SplitTunnelingMode::bypassVpn; }

    struct Changes {
        std::optional<bool> enabled = std::nullopt;
        std::optional<SplitTunnelingMode> mode = std::nullopt;
        std::optional<QStringList> routedApps = std::nullopt;
        std::optional<QStringList> bypassedApps = std::nullopt;
        std::optional<bool> introSeen = std::nullopt;
        std::optional<QMap<QString, QString>> appIcons = std::nullopt;
        std::optional<QMap<QString, QString>> appLabels = std::nullopt;
    };
    SplitTunnelingState copyWith(const Changes &changes) const;

    // What the sing-box configuration gets: only the active mode's list travels.
    SplitTunnelingConfig toConfig() const;

    friend bool operator==(const SplitTunnelingState &, const SplitTunnelingState &) = default;
};

// Holds the split tunnelling choice. Loads the stored values at creation; every operation writes the store
// first and replaces the state afterwards, so a watcher never sees a state that is not stored. A failed
// write is logged and reaches the caller (StorageError); the state then keeps its previous value.
class SplitTunnelingNotifier : public StateNotifier<SplitTunnelingState>
{
    Q_OBJECT
    Q_PROPERTY(SplitTunnelingState state READ state NOTIFY stateChanged)
public:
    static constexpr const char *enabledKey = "split-tunneling-enabled";
    static constexpr const char *modeKey = "split-tunneling-mode";
    static constexpr const char *routedAppsKey = "split-tunneling-routed-apps";
    static constexpr const char *bypassedAppsKey = "split-tunneling-bypassed-apps";
    static constexpr const char *introSeenKey = "split-tunneling-intro-seen";
    static constexpr const char *appIconsKey = "split-tunneling-app-icons";
    static constexpr const char *appLabelsKey = "split-tunneling-app-labels";

    explicit SplitTunnelingNotifier(StorageDataSource &storage, QObject *parent = nullptr);

    // Resolves once the stored values are in the state (also when the load failed).
    QCoro::Task<> loaded();

    QCoro::Task<> setMode(SplitTunnelingMode mode);
    // Does not look at the lists: the settings screen refuses to switch on without applications.
    QCoro::Task<> setEnabled(bool enabled);
    // Emptying both lists switches split tunnelling off; adding applications never switches it on.
    QCoro::Task<> setRoutedApps(QStringList apps);
    QCoro::Task<> setBypassedApps(QStringList apps);
    QCoro::Task<> setAppIcon(QString name, QString base64Png);

Q_SIGNALS:
    void loadFinished();

private:
    QCoro::Task<> load();
    QCoro::Task<QMap<QString, QString>> loadTextMap(QString key);
    QCoro::Task<bool> enabledAfterAppsChange(bool hasAppsAfter);
    QCoro::Task<> pruneCaches();

    StorageDataSource &m_storage;
    bool m_loaded = false;
};
