// The content catalog of the run and what starts it: `catalogBootProvider`
// loads it once (in a microtask after its creation) and asks the server again
// whenever the application becomes active, at most every 30 minutes.
#pragma once

#include "features/catalog/application/catalog_controller.h"
#include "toolkit/state/provider.h"

#include <memory>

namespace tessaro {

extern const tk::Provider<std::shared_ptr<CatalogRepository>> catalogRepositoryProvider;
extern const tk::NotifierProvider<CatalogController> catalogProvider;

// Holds the resume listener while it lives.
class CatalogBoot;
extern const tk::Provider<std::shared_ptr<CatalogBoot>> catalogBootProvider;

}  // namespace tessaro
