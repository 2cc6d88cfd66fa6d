#include "platform/system_events.h"

#include "core/utils/logger.h"

#include <QNetworkInformation>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#elif defined(Q_OS_WIN)
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <windows.h>
#endif

namespace {

#if defined(Q_OS_WIN)
// WM_POWERBROADCAST reaches every top-level window; Qt hands it to native event filters.
class PowerBroadcastFilter : public QAbstractNativeEventFilter
{
public:
    explicit PowerBroadcastFilter(SystemEvents &events)
        : m_events(events)
    {
    }
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_POWERBROADCAST && msg->wParam == PBT_APMRESUMEAUTOMATIC)
            m_events.reportResume();
        return false;
    }

private:
    SystemEvents &m_events;
};
#endif

class SystemEventsImpl : public SystemEvents
{
    Q_OBJECT
public:
    SystemEventsImpl()
    {
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            QNetworkInformation *info = QNetworkInformation::instance();
            m_online = info->reachability() != QNetworkInformation::Reachability::Disconnected;
            connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability r) {
                const bool online = r != QNetworkInformation::Reachability::Disconnected
                                    && r != QNetworkInformation::Reachability::Unknown;
                if (online == m_online)
                    return;
                m_online = online;
                reportNetwork(online);
            });
        }
#if defined(Q_OS_LINUX)
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                             QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
#elif defined(Q_OS_WIN)
        m_filter = std::make_unique<PowerBroadcastFilter>(*this);
        QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
#endif
    }
    ~SystemEventsImpl() override
    {
#if defined(Q_OS_WIN)
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
#endif
    }

private Q_SLOTS:
    // logind says true before sleeping and false after waking.
    void onPrepareForSleep(bool sleeping)
    {
        if (!sleeping)
            reportResume();
    }

private:
    bool m_online = true;
#if defined(Q_OS_WIN)
    std::unique_ptr<PowerBroadcastFilter> m_filter;
#endif
};

} // namespace

std::unique_ptr<SystemEvents> SystemEvents::forThisSystem() { return std::make_unique<SystemEventsImpl>(); }

#include "system_events.moc"
