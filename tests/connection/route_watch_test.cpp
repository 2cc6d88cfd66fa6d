// The network lost and regained as the routing table tells it, without NetworkManager: the netlink watch
// in a network namespace of the test's own, and what SystemEvents makes of the default routes.

#include "platform/route_watch.h"
#include "platform/system_events.h"

#include "test_support.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The default routes the test sets; changed() when it says so.
class ScriptedRoutes : public RouteWatch
{
public:
    QStringList routes;
    QStringList defaultRoutes() const override { return routes; }
    void set(QStringList now)
    {
        routes = std::move(now);
        Q_EMIT changed();
    }
};

QList<bool> reports(const QSignalSpy &spy)
{
    QList<bool> out;
    for (const QList<QVariant> &args : spy)
        out.push_back(args.at(0).toBool());
    return out;
}

TEST(RouteEvents, DefaultRoutesGoneBackOrSwitchedAreReportedOnceABurstSettles)
{
    struct Step {
        const char *what;
        QStringList routes;
        QList<bool> reported;
    };
    const QString wired = QStringLiteral("eth0/192.168.1.1"), wireless = QStringLiteral("wlan0/10.0.0.1");
    const std::vector<Step> steps = {
        {"nothing changed", {wired}, {}},
        {"all gone", {}, {false}},
        {"still none", {}, {}},
        {"back", {wired}, {true}},
        {"a second one beside it", {wired, wireless}, {false, true}},
        {"the other network only", {wireless}, {false, true}},
    };
    SystemEvents events;
    auto owned = std::make_unique<ScriptedRoutes>();
    ScriptedRoutes *routes = owned.get();
    routes->routes = {wired};
    events.followRoutes(std::move(owned), 20ms);
    for (const Step &step : steps) {
        QSignalSpy spy(&events, &SystemEvents::networkReachabilityChanged);
        // A burst: the routes flicker through nothing before they settle.
        routes->set({});
        routes->set(step.routes);
        QTest::qWait(120);
        EXPECT_EQ(reports(spy), step.reported) << step.what;
    }
}

// A network namespace of the test's own (root only), entered by this thread only while the watch opens
// its sockets; its interfaces and routes are changed with `ip -n`.
class NetnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        name = QStringLiteral("kelvo-rw-%1").arg(::getpid());
        if (::geteuid() != 0
            || QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), name}) != 0)
            GTEST_SKIP() << "no network namespace here (needs root and iproute2)";
        created = true;
        if (!ip(QStringLiteral("link add probe type veth peer name probe2")))
            GTEST_SKIP() << "no veth pairs here";
        ip(QStringLiteral("link del probe"));
    }
    void TearDown() override
    {
        if (created)
            QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
    }
    bool ip(const QString &command)
    {
        return QProcess::execute(QStringLiteral("ip"),
                                 QStringList{QStringLiteral("-n"), name} + command.split(QLatin1Char(' ')))
               == 0;
    }
    std::unique_ptr<RouteWatch> watchInside()
    {
        const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target =
            ::open(QFile::encodeName(QStringLiteral("/run/netns/") + name).constData(), O_RDONLY | O_CLOEXEC);
        std::unique_ptr<RouteWatch> watch;
        if (own >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0) {
            watch = RouteWatch::forThisSystem();
            EXPECT_EQ(::setns(own, CLONE_NEWNET), 0);
        } else {
            ADD_FAILURE() << "cannot enter " << name.toStdString() << ": " << strerror(errno);
        }
        for (int fd : {own, target})
            if (fd >= 0)
                ::close(fd);
        return watch;
    }

    QString name;
    bool created = false;
};

TEST_F(NetnsTest, TheNetlinkWatchSeesTheDefaultRouteGoAndComeBack)
{
    std::unique_ptr<RouteWatch> owned = watchInside();
    ASSERT_TRUE(owned);
    RouteWatch *watch = owned.get();
    EXPECT_EQ(watch->defaultRoutes(), QStringList());
    SystemEvents events;
    events.followRoutes(std::move(owned), 50ms);
    QSignalSpy reported(&events, &SystemEvents::networkReachabilityChanged);

    // veth pairs stand in for the network cards (both ends up, so the links have a carrier).
    for (const char *command :
         {"link add d0 type veth peer name p0", "link set p0 up", "link set d0 up", "addr add 10.77.0.2/24 dev d0",
          "link add d1 type veth peer name p1", "link set p1 up", "link set d1 up", "addr add 10.78.0.2/24 dev d1",
          "route add default via 10.77.0.1 dev d0"})
        ASSERT_TRUE(ip(QString::fromLatin1(command))) << command;
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 1; }, 5000));
    EXPECT_EQ(watch->defaultRoutes(), QStringList{QStringLiteral("d0/10.77.0.1")});
    EXPECT_EQ(reports(reported), QList<bool>{true});

    // Our own adapter's routes and another table's never count.
    ASSERT_TRUE(ip(QStringLiteral("link add KelvoVPN type veth peer name kp")));
    ASSERT_TRUE(ip(QStringLiteral("link set kp up")));
    ASSERT_TRUE(ip(QStringLiteral("link set KelvoVPN up")));
    ASSERT_TRUE(ip(QStringLiteral("route add default dev KelvoVPN metric 5")));
    ASSERT_TRUE(ip(QStringLiteral("route add default via 10.78.0.1 dev d1 table 2022")));
    QTest::qWait(300);
    EXPECT_EQ(watch->defaultRoutes(), QStringList{QStringLiteral("d0/10.77.0.1")});
    EXPECT_EQ(reported.size(), 1);

    // The cable pulled: the link goes down and its routes with it.
    ASSERT_TRUE(ip(QStringLiteral("link set d0 down")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }, 5000));
    EXPECT_EQ(reports(reported), (QList<bool>{true, false}));

    // Another network comes.
    ASSERT_TRUE(ip(QStringLiteral("route add default via 10.78.0.1 dev d1")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 3; }, 5000));
    EXPECT_EQ(reports(reported), (QList<bool>{true, false, true}));
    EXPECT_EQ(watch->defaultRoutes(), QStringList{QStringLiteral("d1/10.78.0.1")});
}

} // namespace
