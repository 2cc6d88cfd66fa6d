/*
 * Shows each dialog as a QML item over the layer and lets a coroutine wait for it to close. A show
 * method creates an OpenDialog for the state and a DialogBridge for the taps, has createRoute
 * build the item, links the two lifetimes with closeRouteWith and awaits the result. Taps travel
 * from QML through the bridge to finish(), which wakes the waiting coroutine and removes the
 * route. The bridge's handlers hold the dialog weakly, so a tap that comes after it is gone does
 * nothing.
 */
#include "qml_dialog_service.h"

#include "core/utils/logger.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

// Lifts routes above siblings in the layer with a lower z. Routes share this value, so a dialog
// opened later is stacked over an earlier one.
constexpr int kRouteZ = 1000;

// Removes the route when the dialog closes (later: the close may come from inside its own handler),
// and closes the dialog without a value if its route goes first (the window went away).
void closeRouteWith(const std::shared_ptr<OpenDialog> &dialog, QQuickItem *route)
{
    // Shared because the handle is filled in by the first connection and needed again by the
    // handler of the second.
    const auto removal = std::make_shared<QMetaObject::Connection>();
    *removal = QObject::connect(dialog.get(), &OpenDialog::finished, route, [route] {
        route->setVisible(false);
        route->deleteLater();
    });
    // The route is already partly destroyed when this signal arrives. Finishing the dialog would
    // run the handler above on it, so that connection is cut first. After an ordinary close
    // finish() has no further effect.
    QObject::connect(route, &QObject::destroyed, dialog.get(), [weak = std::weak_ptr<OpenDialog>(dialog), removal] {
        QObject::disconnect(*removal);
        if (auto d = weak.lock())
            d->finish(std::nullopt);
    });
}

} // namespace

QmlDialogService::QmlDialogService(QQmlEngine &engine, QQuickItem *layer, QObject *parent)
    : DialogService(parent)
    , m_engine(engine)
    , m_layer(layer)
{
}

// Builds the item in two phases so that its properties are in place before creation completes. On
// success the route owns the bridge; on null the bridge still belongs to the caller, who must
// delete it.
QQuickItem *QmlDialogService::createRoute(const QString &file, const QVariantMap &properties, DialogBridge *bridge)
{
    if (!m_layer) {
        AppLogger::error(QStringLiteral("Нет слоя для диалогов"), QStringLiteral("UI"));
        return nullptr;
    }
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Kelvo/Controls/") + file));
    QObject *object = component.beginCreate(m_engine.rootContext());
    auto *route = qobject_cast<QQuickItem *>(object);
    if (!route) {
        AppLogger::error(QStringLiteral("Не удалось создать диалог ") + file + QStringLiteral(": ")
                             + component.errorString(),
                         QStringLiteral("UI"));
        delete object;
        return nullptr;
    }
    // The visual parent puts the route on screen, while the QObject parent set next ties its
    // lifetime to the layer.
    route->setParentItem(m_layer);
    route->setParent(m_layer);
    route->setZ(kRouteZ);
    QVariantMap initial = properties;
    initial.insert(QStringLiteral("bridge"), QVariant::fromValue<QObject *>(bridge));
    // Has to come between beginCreate and completeCreate, so that the QML completion handlers
    // already see the texts and the bridge.
    component.setInitialProperties(route, initial);
    bridge->setParent(route);
    component.completeCreate();
    return route;
}

QCoro::Task<std::optional<QVariant>> QmlDialogService::showPixelAlert(PixelAlertRequest request)
{
    auto dialog = std::make_shared<OpenDialog>();
    QStringList labels;
    for (const PixelAlertAction &a : request.actions)
        labels << a.label;
    auto *bridge = new DialogBridge;
    // The index counts the labels, which were collected in the order of the actions. Taps after
    // closing and indexes out of range are ignored, and a button without an action leaves the
    // dialog open. The locked pointer keeps the dialog alive until the action returns.
    bridge->onTrigger = [actions = request.actions, weak = std::weak_ptr<OpenDialog>(dialog)](int index) {
        auto d = weak.lock();
        if (!d || d->isDone() || index < 0 || index >= actions.size())
            return;
        if (actions.at(index).action)
            actions.at(index).action(d->closer());
    };
    bridge->onBarrier = [dismissible = request.barrierDismissible, weak = std::weak_ptr<OpenDialog>(dialog)] {
        if (auto d = weak.lock(); d && dismissible)
            d->finish(std::nullopt);
    };
    QQuickItem *route = createRoute(QStringLiteral("PixelAlertRoute.qml"),
                                    {{QStringLiteral("title"), request.title},
                                     {QStringLiteral("message"), request.message},
                                     {QStringLiteral("labels"), labels},
                                     {QStringLiteral("showIcon"), request.showIcon},
                                     {QStringLiteral("barrierDismissible"), request.barrierDismissible}},
                                    bridge);
    if (!route) {
        delete bridge;
        // The caller gets the same empty result as for a dismissed alert.
        co_return std::nullopt;
    }
    closeRouteWith(dialog, route);
    co_return co_await OpenDialog::result(dialog);
}

QCoro::Task<> QmlDialogService::showPixelResultDialog(QString buttonLabel, QString message,
                                                      std::function<void()> onClose, bool success)
{
    auto dialog = std::make_shared<OpenDialog>();
    auto *bridge = new DialogBridge;
    // The index is ignored because there is one button. No barrier handler is set, so a tap
    // outside has no effect here.
    bridge->onTrigger = [onClose, weak = std::weak_ptr<OpenDialog>(dialog)](int) {
        auto d = weak.lock();
        if (!d || d->isDone())
            return;
        // Closing first marks the dialog done before onClose runs, so a second tap cannot run it
        // again. When the route is destroyed without a tap, onClose does not run.
        d->finish(std::nullopt);
        if (onClose)
            onClose();
    };
    QQuickItem *route = createRoute(QStringLiteral("PixelResultRoute.qml"),
                                    {{QStringLiteral("buttonLabel"), buttonLabel},
                                     {QStringLiteral("message"), message},
                                     {QStringLiteral("success"), success}},
                                    bridge);
    if (!route) {
        delete bridge;
        co_return;
    }
    closeRouteWith(dialog, route);
    co_await OpenDialog::result(dialog);
}

QCoro::Task<> QmlDialogService::showObfuscationDialog(QString maskedValue)
{
    auto dialog = std::make_shared<OpenDialog>();
    auto *bridge = new DialogBridge;
    // No isDone() check is needed, since finish() ignores a second call.
    bridge->onTrigger = [weak = std::weak_ptr<OpenDialog>(dialog)](int) {
        if (auto d = weak.lock())
            d->finish(std::nullopt);
    };
    bridge->onBarrier = [weak = std::weak_ptr<OpenDialog>(dialog)] { // always dismissible
        if (auto d = weak.lock())
            d->finish(std::nullopt);
    };
    QQuickItem *route =
        createRoute(QStringLiteral("ObfuscationRoute.qml"), {{QStringLiteral("maskedValue"), maskedValue}}, bridge);
    if (!route) {
        delete bridge;
        co_return;
    }
    closeRouteWith(dialog, route);
    co_await OpenDialog::result(dialog);
}
