#include "app/bootstrap.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include "shell_fixture.h"

namespace {

using Lines = QList<std::pair<QString, QString>>;

// Builds an expected log entry of level and message; the text is read as UTF-8 because the
// messages are in Russian.
std::pair<QString, QString> info(const char *m) { return {QStringLiteral("INFO"), QString::fromUtf8(m)}; }
std::pair<QString, QString> error(const char *m) { return {QStringLiteral("ERROR"), QString::fromUtf8(m)}; }

// Records when the start-up prepares it; fails on request.
class RecordingWindow : public StartupWindow
{
public:
    explicit RecordingWindow(QStringList &order)
        : m_order(order)
    {
    }
    QCoro::Task<> initWindow() override
    {
        // Noted before the possible failure, so the list shows that the step was reached. The
        // exception passes through the task to whoever awaits it.
        m_order << QStringLiteral("window");
        if (fails)
            throw std::runtime_error("no display");
        co_return;
    }
    bool fails = false;

private:
    QStringList &m_order;
};

class BootstrapTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        container.setDataDirectory(home.filePath(QStringLiteral("store")));
        // The factory runs when the keys are first asked for, not here, so it sees keysFail as the
        // test set it. It also notes whether the settings exist at that moment, which shows which
        // of the two is loaded first.
        container.overrideWith<VpnKeysNotifier>([this](ProviderContainer &c) {
            order << QStringLiteral("keys");
            keysReadBeforeSettings = !c.has<SettingsNotifier>();
            if (keysFail)
                throw std::runtime_error("store is locked");
            return std::make_unique<VpnKeysNotifier>(c.vpnKeysRepositoryProvider(), c.storageProvider());
        });
    }

    void start() { await(bootstrap(container, window)); }

    bool keysFail = false;
    // Declared before container and window, because the factory and the window both write to it
    // and it has to outlive them.
    QStringList order;
    bool keysReadBeforeSettings = false;
    ProviderContainer container;
    RecordingWindow window{order};
};

TEST_F(BootstrapTest, MissingHelperLibraryLogsOneErrorAndTheStartGoesOn)
{
    // No library exists at this path, so setting the firewall rules has to fail.
    KelvoDll::setLibraryPathForTests(home.filePath(QStringLiteral("lib_win/libkelvovpn.so")));
    start();

    EXPECT_EQ(AppConfig::environment(), AppEnvironment::production);
    EXPECT_EQ(AppConfig::installSource(), InstallSource::sideload);
    EXPECT_EQ(logged(), (Lines{info("Запуск приложения"), info("Окружение: AppEnvironment.production"),
                               info("Платформа: PlatformType.windows"), info("Window Manager инициализирован"),
                               error("Не удалось настроить правила брандмауэра"), info("Ключи загружены"),
                               info("Настройки загружены"), info("Инициализация завершена")}));
    // The error's own text follows on the next line of the log.
    EXPECT_TRUE(QString::fromUtf8(readFile(AppLogger::logFilePath())).contains(QStringLiteral("libkelvovpn.so")));
    EXPECT_EQ(order, (QStringList{QStringLiteral("window"), QStringLiteral("keys")}));
    EXPECT_TRUE(keysReadBeforeSettings);
    EXPECT_TRUE(container.has<SettingsNotifier>());
    EXPECT_TRUE(container.has<VpnKeysNotifier>());
}

TEST_F(BootstrapTest, HelperLibraryGetsOneRuleForEachProgramFromTheWorkingDirectory)
{
    const QString state = home.filePath(QStringLiteral("firewall-state.txt"));
    // Tells the helper library where to keep its state. It must be set before start(), and the
    // calls are read from the file of the same name with .log added.
    qputenv("KELVO_DEVKIT_FIREWALL_STATE", state.toUtf8());
    KelvoDll::setLibraryPathForTests(QStringLiteral(KELVO_BINARY_DIR "/bin/lib_win/libkelvovpn.so"));
    start();
    qunsetenv("KELVO_DEVKIT_FIREWALL_STATE");

    const Lines lines = logged();
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[3], info("Window Manager инициализирован"));
    EXPECT_EQ(lines[4], info("Правила брандмауэра обновлены"));
    const QString calls = QString::fromUtf8(readFile(state + QStringLiteral(".log")));
    const QString libWin = QDir::currentPath() + QStringLiteral("/lib_win/");
    EXPECT_TRUE(calls.contains(QStringLiteral("add singbox ") + libWin + QStringLiteral("sing-box")))
        << calls.toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("add xray ") + libWin + QStringLiteral("xray"))) << calls.toStdString();
    // Rests on the two checks above: indexOf gives -1 for a missing entry, which would also pass
    // as smaller.
    EXPECT_LT(calls.indexOf(QStringLiteral("add singbox")), calls.indexOf(QStringLiteral("add xray")));
}

TEST_F(BootstrapTest, FailedPreloadIsLoggedAndTheStartGoesOn)
{
    KelvoDll::setLibraryPathForTests(home.filePath(QStringLiteral("missing.so")));
    keysFail = true;
    start();

    const Lines lines = logged();
    // As many lines as in a start where the keys load: the error takes the place of their success
    // message, and the settings are still loaded after it.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[5], error("Ошибка загрузки ключей"));
    EXPECT_EQ(lines[6], info("Настройки загружены"));
    EXPECT_EQ(lines[7], info("Инициализация завершена"));
    EXPECT_TRUE(QString::fromUtf8(readFile(AppLogger::logFilePath())).contains(QStringLiteral("store is locked")));
}

TEST_F(BootstrapTest, FailedWindowSetUpStopsTheStart)
{
    window.fails = true;
    // The exception has to come out of bootstrap itself, not merely be logged.
    EXPECT_THROW(start(), std::runtime_error);
    const Lines lines = logged();
    // Three lines mean that nothing after the window step ran, neither firewall rules nor
    // preloading.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.back(), info("Платформа: PlatformType.windows"));
}

} // namespace
