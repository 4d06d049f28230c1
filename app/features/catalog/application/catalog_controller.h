// The one current content catalog of the run: built-in at once, the local copy
// as soon as it is read, then the server's, refreshed at most every 30 minutes.
// Every catalog it installs also answers CaptionStyle's look-ups of style ids
// that are not built in.
#pragma once

#include "features/catalog/data/catalog_repository.h"
#include "features/catalog/domain/app_catalog.h"
#include "toolkit/async/future.h"
#include "toolkit/state/notifier.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tessaro {

using AppCatalogPtr = std::shared_ptr<const AppCatalog>;

class CatalogController : public tk::Notifier<AppCatalogPtr> {
public:
    static constexpr tk::Millis kRefreshEvery{30 * 60 * 1000};

    // Starts with the built-in catalog, already installed.
    explicit CatalogController(std::shared_ptr<CatalogRepository> repository);

    // The local catalog installed and the first refresh ended; calls during a load share it.
    tk::Future<bool> load();
    // A server refresh unless one was attempted less than 30 minutes ago (by the Scheduler's clock).
    QCoro::Task<> refresh();

    CatalogRepository& repository() { return *repository_; }

private:
    void set(AppCatalogPtr catalog);
    static void install(const AppCatalogPtr& catalog);
    QCoro::Task<> runLoad(tk::Completer<bool> done);

    std::shared_ptr<CatalogRepository> repository_;
    std::optional<tk::Millis> lastAttempt_;
    std::optional<tk::Future<bool>> loading_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
