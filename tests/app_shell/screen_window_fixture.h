#pragma once

#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include "connection_fixture.h"
#include "shell_fixture.h"

#include <memory>

// The real window as the program starts it, offscreen, over a recording VPN service without an xray API
// port: the controller's own measurements stay off unless a test asks for them. A test may override
// more holders of `container` before it calls bootstrapShell().
class ScreenWindowFixture : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        container = std::make_unique<ProviderContainer>();
        container->setDataDirectory(home.filePath(QStringLiteral("store")));
        container->overrideWith<VpnService>([this](ProviderContainer &) {
            auto recording = std::make_unique<RecordingVpnService>();
            recording->apiPort = std::nullopt;
            vpn = recording.get();
            return recording;
        });
    }

    void TearDown() override
    {
        shell.reset();
        container.reset();
        ShellFixture::TearDown();
    }

    // Starts the program over the container and waits until its stored settings and keys are read. The
    // window is attached by the test, once its keys are in place.
    void bootstrapShell()
    {
        KelvoDll::setLibraryPathForTests(home.filePath(QStringLiteral("none.so")));
        shell = std::make_unique<AppShell>();
        await(bootstrap(*container, *shell));
        await(container->settingsProvider().loaded());
        await(container->vpnKeysProvider().loaded());
    }

    std::unique_ptr<AppShell> shell;
    std::unique_ptr<ProviderContainer> container;
    RecordingVpnService *vpn = nullptr;
};
