#pragma once

// The split tunnelling screens' view models over a real container: the real holders and store in a
// temporary folder, the recording VPN service for the tunnel and the scripted dialogs. No window. Picked
// files are real files in the temporary folder: programs, links and desktop entries.

#include "app_dialogs.h"
#include "connection_fixture.h"
#include "core/config/app_config.h"
#include "core/config/program_settings.h"
#include "core/router/app_router.h"
#include "dialog_stand_ins.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"
#include "router_bridge.h"
#include "screens/split_tunneling/split_tunneling_app_list_view_model.h"
#include "screens/split_tunneling/split_tunneling_settings_view_model.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The file picker as a test answers it: each pick takes the next queued answer (nothing: cancelled).
class QueuedAppPicker : public AppPicker
{
public:
    explicit QueuedAppPicker(QList<std::optional<QString>> *answers)
        : m_answers(answers)
    {
    }
    QCoro::Task<std::optional<QString>> pick(QStringList nameFilters, QString folder) override
    {
        lastFilters = nameFilters;
        lastFolder = folder;
        co_return m_answers->isEmpty() ? std::nullopt : m_answers->takeFirst();
    }
    QStringList lastFilters;
    QString lastFolder;

private:
    QList<std::optional<QString>> *m_answers;
};

class SplitTunnelingScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppConfig::resetForTests();
        AppLogger::initializeAt(dir.filePath(QStringLiteral("app.log")));
        settings = ProgramSettings::load(dir.filePath(QStringLiteral("none.json")));
        container = std::make_unique<ProviderContainer>();
        container->setDataDirectory(dir.filePath(QStringLiteral("store")));
        container->overrideWith<ProgramSettings>(
            [this](ProviderContainer &) { return std::make_unique<ProgramSettings>(settings); });
        container->overrideWith<VpnService>([this](ProviderContainer &) { return createVpnService(); });
        await(split().loaded());
        await(keys().loaded());
    }

    void TearDown() override
    {
        container.reset();
        AppLogger::resetForTests();
        AppConfig::resetForTests();
    }

    // The recording stand-in; a test of the whole path runs the real service over the devkit's programs.
    virtual std::unique_ptr<VpnService> createVpnService()
    {
        auto recording = std::make_unique<RecordingVpnService>();
        recording->apiPort = std::nullopt;
        vpn = recording.get();
        return recording;
    }

    SplitTunnelingNotifier &split() { return container->splitTunnelingProvider(); }
    VpnKeysNotifier &keys() { return container->vpnKeysProvider(); }
    ConnectionNotifier &connection() { return container->connectionProvider(); }

    template <class ViewModel> void handOver(ViewModel &vm)
    {
        vm.setSplitTunneling(&split());
        vm.setConnection(&connection());
        vm.setKeys(&keys());
        vm.setRouter(&routerBridge);
        if constexpr (std::is_same_v<ViewModel, SplitTunnelingAppListViewModel>)
            vm.setDialogs(&dialogs);
    }

    // A program file as the system builds them (not a script), under `name` in the temporary folder.
    QUrl program(const QString &name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, QByteArrayLiteral("\x7f"
                                          "ELF\x02\x01\x01"));
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
        return QUrl::fromLocalFile(path);
    }
    QUrl file(const QString &name, const QByteArray &content, bool executable = false)
    {
        const QString path = dir.filePath(name);
        writeFile(path, content);
        if (executable)
            QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
        return QUrl::fromLocalFile(path);
    }

    // Adds a picked file and waits until the add has ended.
    void add(SplitTunnelingAppListViewModel &vm, const QUrl &picked)
    {
        QSignalSpy finished(&vm, &SplitTunnelingAppListViewModel::addFinished);
        vm.addFile(picked);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    }

    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }

    QTemporaryDir dir;
    ProgramSettings settings;
    std::unique_ptr<ProviderContainer> container;
    RecordingVpnService *vpn = nullptr;
    ScriptedDialogService dialogService;
    RecordingLinkOpener linkOpener;
    AppDialogs dialogs{dialogService, linkOpener};
    AppRouter router{QStringLiteral("/split-tunneling/apps")};
    RouterBridge routerBridge{router};
};
