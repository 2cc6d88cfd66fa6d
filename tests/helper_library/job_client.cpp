// Test peer: a client that starts a long-running child, ties it to the job, prints its id and waits
// to be killed. With a second argument N it first ties and ends N short-lived children, as N earlier
// connections of a long session would.
#include "platform/kelvo_dll.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    KelvoDll::setLibraryPathForTests(QString::fromLocal8Bit(argv[1]));
    const int earlier = argc > 2 ? std::atoi(argv[2]) : 0;
    for (int i = 0; i < earlier; ++i) {
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        if (!child.waitForStarted())
            return 3;
        KelvoDll::assignToJobObject(child.processId());
        child.kill();
        child.waitForFinished();
    }
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    if (!child.waitForStarted())
        return 3;
    KelvoDll::assignToJobObject(child.processId());
    std::printf("%lld\n", static_cast<long long>(child.processId()));
    std::fflush(stdout);
    return app.exec();
}
