#include "platform/xray_api_access.h"

#include <QCoreApplication>
#include <QDir>
#include <QFuture>
#include <QHash>
#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <stdexcept>

namespace {

QString &moduleFolder()
{
    static QString folder;
    return folder;
}

// The module's API, or why there is none.
struct LoadedModule {
    XrayApiAccess *api = nullptr;
    QString error;
};

LoadedModule loadedApi(QLibrary &library)
{
    if (!library.load())
        return {nullptr, library.errorString()};
    const auto entry = reinterpret_cast<KelvoXrayGrpcApiFunction>(library.resolve(kelvoXrayGrpcModuleEntry));
    if (!entry)
        return {nullptr, library.errorString()};
    XrayApiAccess *api = entry();
    return {api, api ? QString() : QStringLiteral("the module gave no API")};
}

LoadedModule loadModule(const QString &path)
{
    // Never unloaded: its threads and gRPC's own outlive any one caller.
    QLibrary library(path);
    try {
        return loadedApi(library);
    } catch (const std::exception &e) {
        // A library's initialiser that throws (protobuf refuses a message type registered twice).
        return {nullptr, QStringLiteral("its start failed: ") + QString::fromUtf8(e.what())};
    } catch (...) {
        return {nullptr, QStringLiteral("its start failed")};
    }
}

// The module is loaded once per run, by the first call, on a worker thread: mapping gRPC's libraries
// and running their initialisers takes longer than a frame. Later calls share the outcome.
QCoro::Task<XrayApiAccess *> moduleApi()
{
    static QHash<QString, QFuture<LoadedModule>> loads; // by path; touched on the event loop's thread only
    const QString folder = moduleFolder().isEmpty() ? QCoreApplication::applicationDirPath() : moduleFolder();
    const QString path = QDir(folder).filePath(QString::fromLatin1(kelvoXrayGrpcModuleFile));
    QFuture<LoadedModule> &loading = loads[path];
    if (!loading.isValid())
        loading = QtConcurrent::run([path] { return loadModule(path); });
    const QFuture<LoadedModule> done = loading;
    const LoadedModule module = co_await done;
    if (!module.api)
        throw std::runtime_error("the xray API module could not be loaded: " + module.error.toStdString());
    co_return module.api;
}

// Forwards to the module's API. Nothing of its own is touched after a wait, so it may go at any time.
class ModuleXrayApi final : public XrayApiAccess
{
public:
    QCoro::Task<QHash<QString, qint64>> fetchDelays(int apiPort) override
    {
        XrayApiAccess *api = co_await moduleApi();
        co_return co_await api->fetchDelays(apiPort);
    }

    QCoro::Task<> overrideTarget(int apiPort, QString target) override
    {
        XrayApiAccess *api = co_await moduleApi();
        auto call = api->overrideTarget(apiPort, std::move(target));
        co_await std::move(call);
    }
};

} // namespace

std::unique_ptr<XrayApiAccess> XrayApiAccess::overGrpc() { return std::make_unique<ModuleXrayApi>(); }

void XrayApiAccess::setModuleFolder(const QString &folder) { moduleFolder() = folder; }
