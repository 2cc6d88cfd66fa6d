/*
 * Turns route changes, Qt's reachability and the platform's wake-up notices into two signals. A
 * route change starts a timer, and when it runs out readRoutes() compares the table with the
 * routes last seen and reports the difference; reachability changes and wake-ups are reported
 * directly. The route watch and Qt's network information keep separate states, so a listener can
 * hear the same network state twice. followRoutes() stores its first reading silently, as the base
 * for later comparisons.
 */
#include "platform/system_events.h"

#include "core/utils/logger.h"
#include "platform/route_watch.h"

#include <QNetworkInformation>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#elif defined(Q_OS_WIN)
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <windows.h>
#endif

namespace {

const QString kTag = QStringLiteral("SystemEvents");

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
        // False lets Qt and the other filters go on handling the message.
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
        // forThisSystem() may give null, and followRoutes() uses its watch at once.
        if (std::unique_ptr<RouteWatch> routes = RouteWatch::forThisSystem())
            followRoutes(std::move(routes));
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            QNetworkInformation *info = QNetworkInformation::instance();
            m_online = info->reachability() != QNetworkInformation::Reachability::Disconnected;
            connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability r) {
                const bool online = r != QNetworkInformation::Reachability::Disconnected
                                    && r != QNetworkInformation::Reachability::Unknown;
                // Local, Site and Online all count as online, so moving between them reports
                // nothing.
                if (online == m_online)
                    return;
                m_online = online;
                reportNetwork(online);
            });
        }
#if defined(Q_OS_LINUX)
        // The slot is looked up by its signature text at run time, so renaming onPrepareForSleep()
        // alone still compiles but no longer connects.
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

SystemEvents::SystemEvents(QObject *parent)
    : QObject(parent)
{
    m_routesSettle.setSingleShot(true);
    QObject::connect(&m_routesSettle, &QTimer::timeout, this, [this] { readRoutes(); });
}

SystemEvents::~SystemEvents() = default;

void SystemEvents::followRoutes(std::unique_ptr<RouteWatch> watch, std::chrono::milliseconds settle)
{
    m_routeWatch = std::move(watch);
    // start() restarts a running timer: with 300 ms, changes at 0, 100 and 250 ms lead to one
    // reading at 550 ms.
    m_routesSettle.setInterval(settle);
    m_routes = m_routeWatch->defaultRoutes();
    // A burst of changes (an interface going down takes its addresses and routes with it) is read once.
    QObject::connect(m_routeWatch.get(), &RouteWatch::changed, this, [this] { m_routesSettle.start(); });
}

void SystemEvents::readRoutes()
{
    const QStringList routes = m_routeWatch->defaultRoutes();
    // The watch sorts its list, so a mere change of order does not count as a difference.
    if (routes == m_routes)
        return;
    // The new list is stored before anything is emitted, so a slot that leads back here compares
    // against the current routes.
    const QStringList before = std::exchange(m_routes, routes);
    // The interfaces only: the gateways say where the user is.
    QStringList interfaces;
    for (const QString &route : routes)
        interfaces.push_back(route.section(QLatin1Char('/'), 0, 0));
    interfaces.removeDuplicates();
    AppLogger::info(QStringLiteral("Маршруты по умолчанию: ")
                        + (routes.isEmpty() ? QStringLiteral("нет") : interfaces.join(QStringLiteral(", "))),
                    kTag);
    // From a wlan0 route to an eth0 route both lists are non-empty, so false and then true are
    // sent; from none to one only true, from one to none only false. The order matters: the last
    // signal must be the present state.
    if (!before.isEmpty())
        reportNetwork(false);
    if (!routes.isEmpty())
        reportNetwork(true);
}

std::unique_ptr<SystemEvents> SystemEvents::forThisSystem() { return std::make_unique<SystemEventsImpl>(); }

#include "system_events.moc"
