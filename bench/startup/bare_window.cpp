// The baseline of the start-up benchmark: the smallest Qt Quick program with a window and a text.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { width: 393; height: 752; visible: true; color: \"#062E6F\"\n"
                    "    Text { anchors.centerIn: parent; text: \"Kelvo VPN\"; color: \"white\" } }\n");
    return app.exec();
}
