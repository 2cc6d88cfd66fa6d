#pragma once

#include "split_tunneling_view_model.h"

// The split tunnelling settings: the switch, the routing mode and the two lists' counts.
//
//     SplitTunnelingSettingsViewModel {
//         splitTunneling: Providers.splitTunneling; connection: Providers.connection; keys: Providers.vpnKeys
//         router: Router
//     }
//
// Switching on needs an application on either list: without one the switch stays off and
// emptyListRefused() asks the screen for its warning. The mode can be changed only while switched on.
class SplitTunnelingSettingsViewModel : public SplitTunnelingViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ enabled NOTIFY stateChanged)
    Q_PROPERTY(bool bypassMode READ bypassMode NOTIFY stateChanged)
    Q_PROPERTY(int routedCount READ routedCount NOTIFY stateChanged)
    Q_PROPERTY(int bypassedCount READ bypassedCount NOTIFY stateChanged)
    Q_PROPERTY(QString routedCountText READ routedCountText NOTIFY stateChanged)
    Q_PROPERTY(QString bypassedCountText READ bypassedCountText NOTIFY stateChanged)
public:
    explicit SplitTunnelingSettingsViewModel(QObject *parent = nullptr);

    bool enabled() const { return m_state.enabled; }
    bool bypassMode() const { return m_state.isBypassMode(); }
    int routedCount() const { return int(m_state.routedApps.size()); }
    int bypassedCount() const { return int(m_state.bypassedApps.size()); }
    QString routedCountText() const { return countText(routedCount()); }
    QString bypassedCountText() const { return countText(bypassedCount()); }

    // The switch reports the value it wants; switching on with both lists empty is refused.
    Q_INVOKABLE void setEnabled(bool enabled);
    // A mode item was tapped; ignored while switched off.
    Q_INVOKABLE void setBypassMode(bool bypass);
    // A list's "add": its screen on top of this one.
    Q_INVOKABLE void openList(bool bypassed);

    static QString countText(int count);

Q_SIGNALS:
    void stateChanged();
    void emptyListRefused();

protected:
    void present() override;
    void retranslate() override { Q_EMIT stateChanged(); }

private:
    QCoro::Task<> store(std::function<QCoro::Task<>(SplitTunnelingNotifier &)> change);

    SplitTunnelingState m_state;
};
