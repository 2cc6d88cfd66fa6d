// A program that claims a data folder the way the client does: "single_instance_peer <folder> [args]".
// The first start on a folder prints "first" and then one "received: a|b|c" line for every later start;
// a later start hands its arguments (its own path first) to it and ends with 0, or with 3 when the
// first did not take them; a start refused the folder ends with 4. Both failures print "problem: …".

#include "app/single_instance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    SingleInstance instance(arguments.takeAt(1));
    switch (instance.start(arguments)) {
    case SingleInstance::Role::handedOn:
        return 0;
    case SingleInstance::Role::unreached:
        std::printf("problem: %s\n", instance.problem().toUtf8().constData());
        return 3;
    case SingleInstance::Role::refused:
        std::printf("problem: %s\n", instance.problem().toUtf8().constData());
        return 4;
    case SingleInstance::Role::first:
        break;
    }
    QObject::connect(&instance, &SingleInstance::argumentsReceived, [](const QStringList &received) {
        std::printf("received: %s\n", received.join(QLatin1Char('|')).toUtf8().constData());
        std::fflush(stdout);
    });
    std::printf("first\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
