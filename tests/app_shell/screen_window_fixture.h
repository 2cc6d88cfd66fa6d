#pragma once

#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include "connection_fixture.h"
#include "loopback_settings.h"
#include "shell_fixture.h"
#include "window_items.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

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
        // Whatever a screen asks of the service goes to the loopback address, where nothing answers.
        container->overrideWith<ProgramSettings>(
            [](ProviderContainer &) { return std::make_unique<ProgramSettings>(loopback::programSettings()); });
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

    // ---- the window as a user sees it ----

    QQuickWindow *window() const { return shell->window(); }
    // The screen of the page on top, once it is shown.
    QQuickItem *screen() const
    {
        QQuickItem *page = shell->currentPageItem();
        return page ? qvariant_cast<QQuickItem *>(page->property("screenItem")) : nullptr;
    }
    bool waitForScreen(const QString &location)
    {
        return QTest::qWaitFor([&] { return shell->router()->location() == location && screen(); }, 5000);
    }
    // The first visible item named `objectName` anywhere in the window.
    QQuickItem *find(const char *objectName) const { return window_items::find(window()->contentItem(), objectName); }
    void click(QQuickItem *item) { window_items::click(window(), item); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(window(), k, modifiers);
        QCoreApplication::processEvents();
    }
    // Presses Tab until the focus is in `target` (at most `limit` times); false when it never gets there.
    bool tabTo(QQuickItem *target, int limit = 30)
    {
        for (int i = 0; i < limit; ++i) {
            key(Qt::Key_Tab);
            QQuickItem *focused = window()->activeFocusItem();
            if (focused && (focused == target || target->isAncestorOf(focused)))
                return true;
        }
        return false;
    }
    void setLanguage(const QString &code)
    {
        await(container->settingsProvider().setLocale(code));
        QCoreApplication::processEvents();
    }
    void saveScreenshot(const QString &name)
    {
        QDir().mkpath(QStringLiteral(KELVO_SCREENSHOT_DIR));
        // Let the last change reach the screen before grabbing it.
        QTest::qWait(50);
        const QImage image = window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QStringLiteral(KELVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
    }

    std::unique_ptr<AppShell> shell;
    std::unique_ptr<ProviderContainer> container;
    RecordingVpnService *vpn = nullptr;
};
