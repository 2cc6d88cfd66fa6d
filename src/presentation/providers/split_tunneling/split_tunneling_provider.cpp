/*
 * Keeps the split tunnelling choice in step with the local storage and turns it into the
 * configuration for a connection. load() fills the state from storage; the setters write a value
 * first and publish a changed copy through copyWith() afterwards. A change to an app list also
 * settles the enabled switch in enabledAfterAppsChange() and then drops cached icons and labels in
 * pruneCaches(), which must run last because it reads the lists from the new state. toConfig()
 * reduces the state to the active mode's list.
 */
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"

#include "core/utils/logger.h"
#include "data/datasources/local/storage_datasource.h"

#include <QCoro/QCoroSignal>

#include <QSet>

#include <exception>

namespace {

const QString tag = QStringLiteral("SplitTun");

QString key(const char *k) { return QString::fromLatin1(k); }

Json toJson(const QMap<QString, QString> &map)
{
    // An empty map is stored as an empty object; a default-constructed Json would be null.
    Json object = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    return object;
}

// Builds a subset of the map: a name without an entry adds nothing, so pruneCaches() can tell by
// the size alone whether something was dropped.
QMap<QString, QString> keepOnly(const QMap<QString, QString> &map, const QSet<QString> &names)
{
    QMap<QString, QString> kept;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (names.contains(it.key()))
            kept.insert(it.key(), it.value());
    return kept;
}

// Every operation logs a failed write before it reaches the caller: the screens start the setters
// without waiting for them, so the log is the only trace such a failure leaves.
void logFailure(const char *operation)
{
    QString text;
    try {
        // Rethrows the exception being handled to get at its type and text. This works only while
        // a catch block is running; with no exception in flight the bare throw would end the
        // program.
        throw;
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    AppLogger::error(QString::fromLatin1(operation) + QStringLiteral(" failed"), tag, text);
}

} // namespace

SplitTunnelingState SplitTunnelingState::copyWith(const Changes &c) const
{
    // An empty optional keeps the current value, while false or an empty list replaces it. The
    // values follow the declaration order of the members: routedApps and bypassedApps share a
    // type, so swapping them would still compile.
    return SplitTunnelingState{
        c.enabled.value_or(enabled),           c.mode.value_or(mode),           c.routedApps.value_or(routedApps),
        c.bypassedApps.value_or(bypassedApps), c.introSeen.value_or(introSeen), c.appIcons.value_or(appIcons),
        c.appLabels.value_or(appLabels),
    };
}

SplitTunnelingConfig SplitTunnelingState::toConfig() const
{
    if (!enabled)
        return SplitTunnelingConfig::off();
    // In bypass mode with routedApps [a] and bypassedApps [b], the result carries route = false
    // and [b].
    const bool route = mode == SplitTunnelingMode::routeThroughVpn;
    return SplitTunnelingConfig{true, route, route ? routedApps : bypassedApps};
}

SplitTunnelingNotifier::SplitTunnelingNotifier(StorageDataSource &storage, QObject *parent)
    : StateNotifier<SplitTunnelingState>(SplitTunnelingState{}, parent)
    , m_storage(storage)
{
    load(); // not awaited: loaded() hands out the pending load
}

QCoro::Task<> SplitTunnelingNotifier::loaded()
{
    if (!m_loaded)
        co_await qCoro(this, &SplitTunnelingNotifier::loadFinished);
}

QCoro::Task<QMap<QString, QString>> SplitTunnelingNotifier::loadTextMap(QString storageKey)
{
    QMap<QString, QString> map;
    const std::optional<Json> stored = co_await m_storage.getJson(storageKey);
    if (!stored)
        co_return map;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (!it.value().is_string()) {
            // One bad value costs this cache only; the lists and switches still load, so the next
            // change does not overwrite them with the initial values.
            AppLogger::error(QStringLiteral("Сохранённая карта «") + storageKey
                                 + QStringLiteral("» содержит нетекстовое значение у «")
                                 + QString::fromStdString(it.key()) + QStringLiteral("» — карта не загружена"),
                             tag);
            co_return QMap<QString, QString>();
        }
        map.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    }
    co_return map;
}

QCoro::Task<> SplitTunnelingNotifier::load()
{
    try {
        // Filled apart and published in one step: a read that throws halfway leaves the initial
        // state whole, not a mix.
        SplitTunnelingState loaded;
        loaded.enabled = (co_await m_storage.getBool(key(enabledKey))).value_or(false);
        const std::optional<QString> mode = co_await m_storage.getString(key(modeKey));
        // A missing or unknown mode counts as routeThroughVpn.
        loaded.mode =
            mode == QStringLiteral("bypass") ? SplitTunnelingMode::bypassVpn : SplitTunnelingMode::routeThroughVpn;
        loaded.routedApps = (co_await m_storage.getStringList(key(routedAppsKey))).value_or(QStringList());
        loaded.bypassedApps = (co_await m_storage.getStringList(key(bypassedAppsKey))).value_or(QStringList());
        loaded.introSeen = (co_await m_storage.getBool(key(introSeenKey))).value_or(false);
        loaded.appIcons = co_await loadTextMap(key(appIconsKey));
        loaded.appLabels = co_await loadTextMap(key(appLabelsKey));
        setState(std::move(loaded));
    } catch (...) {
        logFailure("load");
    }
    // Reached after a failed load too: ConnectionNotifier::startConnection() waits for loaded()
    // and would otherwise never go on.
    m_loaded = true;
    Q_EMIT loadFinished();
}

QCoro::Task<> SplitTunnelingNotifier::setMode(SplitTunnelingMode mode)
{
    try {
        co_await m_storage.setString(key(modeKey), mode == SplitTunnelingMode::bypassVpn ? QStringLiteral("bypass")
                                                                                         : QStringLiteral("route"));
    } catch (...) {
        logFailure("setMode");
        throw;
    }
    setState(state().copyWith({.mode = mode}));
}

QCoro::Task<> SplitTunnelingNotifier::setEnabled(bool enabled)
{
    try {
        co_await m_storage.setBool(key(enabledKey), enabled);
    } catch (...) {
        logFailure("setEnabled");
        throw;
    }
    setState(state().copyWith({.enabled = enabled}));
}

QCoro::Task<> SplitTunnelingNotifier::setRoutedApps(QStringList apps)
{
    try {
        co_await m_storage.setStringList(key(routedAppsKey), apps);
        // state() still holds the old routed list here, so the new one comes from the argument and
        // only the other list from the state.
        const bool hasAppsAfter = !apps.isEmpty() || !state().bypassedApps.isEmpty();
        const bool enabled = co_await enabledAfterAppsChange(hasAppsAfter);
        setState(state().copyWith({.enabled = enabled, .routedApps = apps}));
        co_await pruneCaches();
    } catch (...) {
        logFailure("setRoutedApps");
        throw;
    }
}

QCoro::Task<> SplitTunnelingNotifier::setBypassedApps(QStringList apps)
{
    try {
        co_await m_storage.setStringList(key(bypassedAppsKey), apps);
        const bool hasAppsAfter = !state().routedApps.isEmpty() || !apps.isEmpty();
        const bool enabled = co_await enabledAfterAppsChange(hasAppsAfter);
        setState(state().copyWith({.enabled = enabled, .bypassedApps = apps}));
        co_await pruneCaches();
    } catch (...) {
        logFailure("setBypassedApps");
        throw;
    }
}

QCoro::Task<> SplitTunnelingNotifier::setAppIcon(QString name, QString base64Png)
{
    // Works on a copy, so the state keeps its old map until the write succeeds. An icon for a name
    // in neither list is accepted and goes at the next change of a list.
    QMap<QString, QString> icons = state().appIcons;
    icons.insert(name, base64Png);
    try {
        co_await m_storage.setJson(key(appIconsKey), toJson(icons));
    } catch (...) {
        logFailure("setAppIcon");
        throw;
    }
    setState(state().copyWith({.appIcons = std::move(icons)}));
}

QCoro::Task<bool> SplitTunnelingNotifier::enabledAfterAppsChange(bool hasAppsAfter)
{
    // Can turn the switch off but not on. Enabled with both lists now empty gives false, which is
    // stored; disabled with an app added stays false and nothing is written.
    const bool result = hasAppsAfter && state().enabled;
    if (result != state().enabled)
        co_await m_storage.setBool(key(enabledKey), result);
    co_return result;
}

QCoro::Task<> SplitTunnelingNotifier::pruneCaches()
{
    // An app in either list keeps its icon and label. With routed [a], bypassed [b] and icons for
    // a, b and c, the entry for c goes: 2 < 3, so the icons are written. Labels for a and b alone
    // stay at 2 and are not.
    QSet<QString> keep;
    for (const QString &name : state().routedApps)
        keep.insert(name);
    for (const QString &name : state().bypassedApps)
        keep.insert(name);
    QMap<QString, QString> icons = keepOnly(state().appIcons, keep);
    QMap<QString, QString> labels = keepOnly(state().appLabels, keep);
    const bool iconsShrank = icons.size() < state().appIcons.size();
    const bool labelsShrank = labels.size() < state().appLabels.size();
    if (iconsShrank)
        co_await m_storage.setJson(key(appIconsKey), toJson(icons));
    if (labelsShrank)
        co_await m_storage.setJson(key(appLabelsKey), toJson(labels));
    if (iconsShrank || labelsShrank)
        setState(state().copyWith({.appIcons = std::move(icons), .appLabels = std::move(labels)}));
}
