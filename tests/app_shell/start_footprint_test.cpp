// The client as a user starts it, as its own process: what it has mapped by its first frame.

#include "loopback_settings.h"
#include "platform/xray_api_access.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// gRPC and its libraries wait for the first connection (they live in the xray API module); an image
// is decoded by the one plugin its format needs, never by probing all of them.
TEST(StartFootprint, TheFirstFrameNeedsNeitherGrpcNorImagePluginsFoundByProbing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString bin = home.filePath(QStringLiteral("program"));
    const QString program =
        loopback::clientWithLoopbackSettings(QStringLiteral(KELVO_BINARY_DIR "/bin/kelvo-vpn"), bin);
    ASSERT_FALSE(program.isEmpty());
    ASSERT_TRUE(QFile::exists(QDir(bin).filePath(QString::fromLatin1(kelvoXrayGrpcModuleFile))));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(QString::fromLatin1(folder), home.filePath(QString::fromLatin1(folder)));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    QProcess client;
    client.setProcessEnvironment(env);
    client.setWorkingDirectory(bin);
    client.start(program, {});
    ASSERT_TRUE(client.waitForStarted(5000));
    QByteArray output;
    const bool framed = QTest::qWaitFor(
        [&] {
            output += client.readAllStandardError();
            return output.contains("Frame rendered") || client.state() != QProcess::Running;
        },
        20000);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(client.processId()));
    const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    client.kill();
    client.waitForFinished(5000);
    ASSERT_TRUE(framed && output.contains("Frame rendered")) << output.right(2000).toStdString();
    ASSERT_FALSE(mapped.isEmpty());

    EXPECT_TRUE(mapped.contains("libQt6Quick")) << "the maps were not the client's";
    for (const char *library : {"libgrpc", "libprotobuf", "libabsl_", kelvoXrayGrpcModuleFile})
        EXPECT_FALSE(mapped.contains(library)) << library << " is mapped before the first frame";
    for (const char *plugin : {"libqgif", "libqtiff", "libqmng", "libqjpeg", "libqicns", "libqtga", "libqwbmp"})
        EXPECT_FALSE(mapped.contains(plugin)) << plugin << " was loaded by probing";
}

} // namespace
