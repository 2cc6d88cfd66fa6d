#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class ProviderContainer;

// What the start-up sequence asks of the desktop and of the helper library. The program passes the
// real ones (main.cpp); tests pass their own.
struct BootstrapHooks {
    // Creates the window with its options, shows and focuses it, turns on close prevention and
    // sets up the tray icon with its tooltip. A failure stops the start.
    std::function<QCoro::Task<>()> initWindow;
    // Makes the firewall admit the two programs: (sing-box path, xray path). May throw; logged.
    std::function<void(const QString &singBoxPath, const QString &xrayPath)> ensureFirewallRules;
    // Builds the state container; a plain one when absent (tests add overrides here).
    std::function<std::unique_ptr<ProviderContainer>()> createContainer;
};

// The start-up sequence: environment and install source, log, container, platform, window and tray,
// firewall rules, the keys and settings holders, in that order. Returns the container that lives
// until the process ends. Throws when an unguarded step fails.
QCoro::Task<std::unique_ptr<ProviderContainer>> bootstrap(BootstrapHooks hooks);

// Window, tray and firewall preparation (part of bootstrap()).
QCoro::Task<> initWindows(const BootstrapHooks &hooks);

// The preloads: each reads one holder and returns normally whatever happens.
void preloadKeys(ProviderContainer &container);
void preloadSettings(ProviderContainer &container);

// "<working dir>/lib_win/<program>" with the platform's separator; ".exe" is added on Windows.
QString programPath(const QString &program);
