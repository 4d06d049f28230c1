/*
 * Wires the catalog together: the repository provider wraps the web API in a fetch function, the
 * controller provider hands that repository to a CatalogController, and the boot provider creates
 * the CatalogBoot that drives it. CatalogBoot queues load() as a microtask and calls refresh()
 * when the application becomes active, leaving it to the controller to space out the requests.
 */
#include "features/catalog/application/catalog_providers.h"

#include "core/app_log.h"
#include "features/account/data/tessaro_api.h"

#include <QGuiApplication>
#include <QObject>

namespace tessaro {

namespace {

QCoro::Task<CatalogReply> catalogFetchOver(std::shared_ptr<TessaroApi> api, std::optional<std::string> etag,
                                           std::optional<std::string> version) {
    TextPairs query{{"build", std::to_string(kCatalogBuild)}};
    // The build number goes with every request, while "v" is added only when the caller passes a
    // version.
    if (version) query.emplace_back("v", *version);
    QCoro::Task<TessaroApi::Conditional> asking = api->getConditional(std::move(etag), std::move(query));
    TessaroApi::Conditional reply = co_await std::move(asking);
    co_return CatalogReply{reply.status, std::move(reply.body), std::move(reply.etag)};
}

}  // namespace

class CatalogBoot {
public:
    explicit CatalogBoot(CatalogController& controller) : controller_(controller) {
        // Deferred, so load() does not run inside the constructor; the weak pointer makes the task
        // do nothing if this object has been destroyed by then.
        tk::Scheduler::current().microtask([alive = std::weak_ptr<bool>(alive_), &controller] {
            if (!alive.expired()) (void)controller.load();
        });
        // Without a QGuiApplication the cast gives null and there is no resume listener, but the
        // load above is still queued.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(app, &QGuiApplication::applicationStateChanged, &context_, [this](Qt::ApplicationState s) {
                if (s == Qt::ApplicationActive) unawaited(controller_.refresh());
            });
        }
    }

private:
    CatalogController& controller_;
    QObject context_;  // its end disconnects the resume listener
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

const tk::Provider<std::shared_ptr<CatalogRepository>> catalogRepositoryProvider{[](tk::Ref& ref) {
    std::shared_ptr<TessaroApi> api = ref.read(tessaroApiProvider);
    CatalogFetch fetch = [api](std::optional<std::string> etag, std::optional<std::string> version) {
        return catalogFetchOver(api, std::move(etag), std::move(version));
    };
    return std::make_shared<CatalogRepository>(std::move(fetch));
}};

const tk::NotifierProvider<CatalogController> catalogProvider{
    [](tk::Ref& ref) { return std::make_shared<CatalogController>(ref.read(catalogRepositoryProvider)); }};

const tk::Provider<std::shared_ptr<CatalogBoot>> catalogBootProvider{
    [](tk::Ref& ref) { return std::make_shared<CatalogBoot>(ref.notifier(catalogProvider)); }};

}  // namespace tessaro
