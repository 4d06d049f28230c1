/*
 * Publishes whole read-only catalogs as the notifier's state, in two stages: load() starts
 * runLoad(), which awaits the repository's local copy and then refresh(). Both stages end in
 * set(), which installs the caption look-up first and then hands over the state, so code reacting
 * to the new state already finds its styles.
 */
#include "features/catalog/application/catalog_controller.h"

#include "core/app_log.h"
#include "features/catalog/domain/catalog_content.h"

namespace tessaro {

CatalogController::CatalogController(std::shared_ptr<CatalogRepository> repository)
    : tk::Notifier<AppCatalogPtr>(std::make_shared<const AppCatalog>(builtinCatalog())),
      repository_(std::move(repository)) {
    install(state());
}

void CatalogController::install(const AppCatalogPtr& catalog) {
    // The lambda holds its own shared pointer, so the look-up keeps answering from this catalog
    // even when the controller is gone.
    CaptionStyle::setCatalogLookup([catalog](std::string_view id) -> CaptionStylePtr {
        const CatalogEntryPtr entry = catalog->entry(id);
        return entry ? captionStyleOf(*entry) : nullptr;
    });
}

void CatalogController::set(AppCatalogPtr catalog) {
    install(catalog);
    setState(std::move(catalog));
}

tk::Future<bool> CatalogController::load() {
    if (loading_ && !loading_->isCompleted()) return *loading_;
    tk::Completer<bool> done;
    loading_ = done.future();
    unawaited(runLoad(done));
    return done.future();
}

QCoro::Task<> CatalogController::runLoad(tk::Completer<bool> done) {
    std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CatalogRepository> repository = repository_;  // outlives a dropped controller
    try {
        AppCatalog local = co_await repository->loadLocal();
        // The controller may have been destroyed during the wait, so no member may be touched
        // before this check.
        if (alive.expired()) co_return;
        set(std::make_shared<const AppCatalog>(std::move(local)));
        co_await refresh();
        done.complete(true);
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

QCoro::Task<> CatalogController::refresh() {
    const tk::Millis now = tk::Scheduler::current().now();
    if (lastAttempt_ && now - *lastAttempt_ < kRefreshEvery) co_return;
    // Noted before the request is sent, so a failed attempt counts too, and a second call made
    // meanwhile returns at the check above.
    lastAttempt_ = now;
    std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CatalogRepository> repository = repository_;
    const auto current = state();
    std::optional<AppCatalog> fresh = co_await repository->refresh(*current);
    if (alive.expired() || !fresh) co_return;
    set(std::make_shared<const AppCatalog>(std::move(*fresh)));
}

}  // namespace tessaro
