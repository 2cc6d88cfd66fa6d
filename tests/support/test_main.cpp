#include "loopback_settings.h"
#include "platform/xray_api_access.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Standard folders point into ~/.qttest so no test ever touches a user's data.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Until a test names its own, the service addresses are loopback ones where nothing answers: a
    // window a test opens starts the version check, which must never reach the real hosts.
    ProgramSettings::setInstance(loopback::programSettings());
    // The xray API module is built beside the client, not beside the test programs.
    XrayApiAccess::setModuleFolder(QStringLiteral(KELVO_BINARY_DIR "/bin"));
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));
    QApplication::setApplicationName(QStringLiteral("Kelvo VPN Tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
