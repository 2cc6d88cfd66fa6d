#include "app/app_shell.h"

#include "app/icon_file.h"
#include "app/tap_gate.h"
#include "app/tray_icon.h"
#include "app/tray_status.h"
#include "app/window_manager.h"
#include "core/router/app_router.h"
#include "core/router/deep_link_handler.h"
#include "core/utils/logger.h"
#include "data/datasources/local/storage_datasource.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/version/app_version_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "presentation/qml/app/app_localizations.h"
#include "presentation/qml/app/app_state.h"
#include "presentation/qml/app/kelvo_module.h"
#include "presentation/qml/app/key_actions.h"
#include "presentation/qml/app/qml_providers.h"
#include "presentation/qml/app/router_bridge.h"
#include "presentation/qml/common/app_dialogs.h"
#include "presentation/qml/common/language_switcher.h"
#include "presentation/qml/common/link_opener.h"
#include "presentation/qml/common/qml_dialog_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>

#include <stdexcept>
#include <utility>

namespace {
const QString kTag = QStringLiteral("Bootstrap");
} // namespace

AppShell::AppShell(QObject *parent)
    : QObject(parent)
{
}

AppShell::~AppShell()
{
    // The window goes first: its QML still refers to the singletons below.
    m_trayStatus.reset();
    m_gate.reset();
    m_dialogs.reset();
    m_dialogService.reset();
    m_engine.reset();
    m_languages.reset();
}

QString AppShell::trayIconPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets/app_icon.ico");
}

QQuickWindow *AppShell::window() const { return m_window ? qobject_cast<QQuickWindow *>(m_window->window()) : nullptr; }

QCoro::Task<> AppShell::initWindow()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    KelvoUi::prepareAppEngine(*m_engine);
    m_engine->load(QUrl(QStringLiteral("qrc:/Kelvo/app/AppWindow.qml")));
    auto *quickWindow = m_engine->rootObjects().isEmpty()
                            ? nullptr
                            : qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!quickWindow)
        throw std::runtime_error("the main window could not be created");

    m_window = std::make_unique<WindowManager>(quickWindow);
    // The second click of a double click must not act on the page the first one opened.
    m_tapGate = std::make_unique<TapGate>(
        *quickWindow, [this]() -> QObject * { return m_routerBridge ? m_routerBridge->currentPage() : nullptr; });
    m_window->applyOptions();
    m_window->setPreventClose(true);

    m_tray = std::make_unique<TrayIcon>();
    if (!m_tray->setIcon(trayIconPath()))
        AppLogger::warning(QStringLiteral("Не удалось загрузить значок трея: ") + trayIconPath(), kTag);
    m_tray->setToolTip(QStringLiteral("Kelvo VPN"));
    if (!m_tray->isAvailable())
        AppLogger::warning(QStringLiteral("Системный трей недоступен: кнопка закрытия только свернёт окно"), kTag);
    co_return;
}

void AppShell::attach(ProviderContainer &container, std::optional<int> splashDelay)
{
    m_router = &container.routerProvider();
    m_routerBridge = std::make_unique<RouterBridge>(*m_router);
    VpnKeysNotifier &keys = container.vpnKeysProvider();
    m_state = std::make_unique<AppState>(*m_routerBridge, [&keys] { return !keys.state().isEmpty(); });
    if (splashDelay)
        m_state->setSplashDelay(*splashDelay);
    m_localizations = std::make_unique<AppLocalizations>(container.localeProvider());
    m_languages = std::make_unique<LanguageSwitcher>(*m_engine, container.localeProvider());
    // Kept by the container, so a test can see what the window would have opened.
    m_links = &container.provide<LinkOpener>([] { return std::make_unique<DesktopLinkOpener>(); });
    m_dialogService = std::make_unique<QmlDialogService>(*m_engine, window() ? window()->contentItem() : nullptr);
    m_dialogs = std::make_unique<AppDialogs>(*m_dialogService, *m_links);
    m_providers = std::make_unique<QmlProviders>(container, *m_dialogs);
    QmlProviders::setInstance(m_providers.get());
    // A key from a link is added as one pasted by hand: the user sees what came of it.
    container.setDeepLinkKeyAdder([actions = QPointer<KeyActions>(m_providers->keyActions())](
                                      QString input, std::optional<QString> title) -> QCoro::Task<bool> {
        if (!actions)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return actions->addKey(actions.data(), std::move(input), title.value_or(QString()));
    });
    RouterBridge::setInstance(m_routerBridge.get());
    AppState::setInstance(m_state.get());
    AppLocalizations::setInstance(m_localizations.get());
    AppDialogs::setInstance(m_dialogs.get());
    LinkOpener::setInstance(m_links);

    m_gate = std::make_unique<WindowsStartupGate>(container, *m_window, *m_tray, *this);
    AppVersionNotifier &version = container.appVersionProvider();
    m_gate->watchVersion(version, version);
    // The updater leaves the program the way the tray's "Quit" does; what an earlier run left goes.
    UpdateActions *updates = m_providers->updates();
    QPointer<WindowsStartupGate> gate = m_gate.get();
    updates->setExitPath([gate] {
        if (gate)
            gate->quit();
    });
    connect(this, &AppShell::updateRequested, updates, &UpdateActions::showWindowsUpdateDialog);
    WindowsUpdater::deleteStaleUpdate(updates->updaterOptions().folder);
    // The tray follows the connection from the first frame on: the controller and its watchers of the
    // network are not needed before it.
    auto followConnection = [this, &container, &keys] {
        if (m_trayStatus || !m_tray)
            return;
        ConnectionNotifier *connection = nullptr;
        try {
            connection = &container.connectionProvider();
        } catch (const std::exception &e) {
            // The window goes on without the tray's state; "Quit" still ends the program.
            AppLogger::error(QStringLiteral("Трей не следит за подключением"), kTag, QString::fromUtf8(e.what()));
            return;
        }
        m_trayStatus = std::make_unique<TrayStatus>(*m_tray, *connection, keys, loadIconFile(trayIconPath()));
        connect(&container.localeProvider(), &StateNotifierBase::stateChanged, m_trayStatus.get(), &TrayStatus::refresh,
                Qt::QueuedConnection);
    };
    if (QQuickWindow *w = window())
        connect(w, &QQuickWindow::frameSwapped, this, followConnection, Qt::SingleShotConnection);
    else
        followConnection();

    // What the store could not read is told in the window, once; problems found while the program
    // started come at once.
    QPointer<AppShell> self(this);
    container.storageProvider().setProblemHandler([self](const StoreProblem &problem) {
        if (self)
            self->showStoreProblem(problem);
    });

    // The description was awaited during start-up, so the application is what shows.
    m_state->setPlatformStatus(AppState::Ready);
    if (QQuickWindow *w = window())
        w->setProperty("attached", true);
    // Shown only now that it has content: mapped any earlier it shows an empty frame first.
    m_window->show();
    m_window->focus();

    // The program's own command line may carry a link too (a browser that started it).
    followLinks(QCoreApplication::arguments());
    if (!m_pendingArguments.isEmpty())
        followLinks(std::exchange(m_pendingArguments, {}));
}

void AppShell::receiveArguments(const QStringList &arguments)
{
    if (!m_router) {
        m_pendingArguments += arguments;
        return;
    }
    m_window->show();
    m_window->focus();
    followLinks(arguments);
}

void AppShell::followLinks(const QStringList &arguments)
{
    // The first argument is the program's path; the hook itself tells our links from any other.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl link(arguments.at(i), QUrl::StrictMode);
        if (!link.isValid() || link.scheme().isEmpty())
            continue;
        // A link of ours that carries a key yet asks for nothing we know ("kelvovpn://add-key?key=…",
        // the action where the host belongs) would otherwise end in silence.
        const QUrlQuery query(link);
        const bool carriesKey = query.hasQueryItem(QStringLiteral("key")) || query.hasQueryItem(QStringLiteral("url"))
                                || query.hasQueryItem(QStringLiteral("access"));
        if (link.scheme().compare(QLatin1String("kelvovpn"), Qt::CaseInsensitive) == 0 && carriesKey
            && !DeepLinkHandler::parse(link) && m_dialogs) {
            // Only where it points: its query holds the key.
            AppLogger::warning(QStringLiteral("Ссылка не распознана: ") + link.scheme() + QStringLiteral("://")
                                   + link.host() + link.path(),
                               QStringLiteral("Router"));
            m_dialogs->showAppErrorDialog(tr("This link could not be used: a link that adds a key begins with "
                                             "kelvovpn://app/add-key."));
            continue;
        }
        m_router->followLink(link);
    }
}

void AppShell::showStoreProblem(const StoreProblem &problem)
{
    if (m_storeProblemShown || !m_dialogs)
        return;
    m_storeProblemShown = true;
    const QString path = QDir::toNativeSeparators(problem.path);
    QString message;
    switch (problem.kind) {
    case StoreProblem::Kind::cannotOpen:
        message = tr("Your saved keys and settings could not be opened (%1). The file is kept as it is, and "
                     "nothing will be saved until the program is started again.")
                      .arg(path);
        break;
    case StoreProblem::Kind::damaged:
        message = tr("Your saved keys and settings could not be read, and the program starts without them. "
                     "The damaged file is kept as %1.")
                      .arg(path);
        break;
    case StoreProblem::Kind::unreadableValue:
        message = tr("Some saved keys or settings could not be read. They are kept unchanged in %1.").arg(path);
        break;
    }
    m_dialogs->showAppErrorDialog(message);
}

QCoro::Task<> AppShell::showUpdateNotice(QString downloadUrl)
{
    // The catalogue's new-version texts (one translation for both), in the window's language.
    QPointer<AppShell> self(this);
    const AppDialogButton update{QCoreApplication::translate("AppDialogs", "update"), [self, downloadUrl] {
                                     if (self)
                                         Q_EMIT self->updateRequested(downloadUrl);
                                 }};
    QList<AppDialogButton> buttons;
    buttons.append(update);
    buttons.append(AppDialogButton{QCoreApplication::translate("AppDialogs", "close"), {}});
    co_await m_dialogs->showInformDialog(AppDialogs::newVersionMessage(), std::move(buttons),
                                         AppDialogs::newVersionTitle());
}

void AppShell::showUpdatePrompt(QObject *, const QString &downloadUrl) { showUpdateNotice(downloadUrl); }

QQuickItem *AppShell::currentPageItem() const
{
    QQuickItem *item = m_routerBridge ? m_routerBridge->currentPage() : nullptr;
    return item && item->isVisible() && item->window() ? item : nullptr;
}

QCoro::Task<QObject *> AppShell::settledNavContext()
{
    QPointer<AppShell> self(this);
    for (int i = 0; i < 5 && self && window(); ++i) {
        QPointer<QQuickWindow> w = window();
        w->update();
        // A hidden window draws no frames: do not wait for it for ever.
        co_await qCoro(w.data(), &QQuickWindow::frameSwapped, std::chrono::milliseconds(100));
    }
    if (!self)
        co_return nullptr;
    co_return currentPageItem();
}
