#pragma once

#include <QString>

#include <QCoro/QCoroTask>

class ProviderContainer;

// The window the start-up sequence prepares (the program's AppShell; tests bring their own).
class StartupWindow
{
public:
    virtual ~StartupWindow() = default;
    // Creates the window with its options, shows and focuses it, turns on close prevention and sets
    // up the tray icon with its tooltip. A failure stops the start.
    virtual QCoro::Task<> initWindow() = 0;
};

// The start-up sequence: environment and install source, log, platform, window and tray, firewall
// rules through the helper library, the keys and settings holders, in that order. Everything it needs
// of the program it reads from `container`, which lives until the process ends. Throws when an
// unguarded step fails.
QCoro::Task<> bootstrap(ProviderContainer &container, StartupWindow &window);

// Window, tray and firewall preparation (part of bootstrap()).
QCoro::Task<> initWindows(StartupWindow &window);

// The preloads: each reads one holder and returns normally whatever happens.
void preloadKeys(ProviderContainer &container);
void preloadSettings(ProviderContainer &container);

// "<working dir>/lib_win/<program>" with the platform's separator; ".exe" is added on Windows.
QString programPath(const QString &program);
