// The video-style catalog of the run: the service's list (6 s at most), else the copy kept
// under the plain key "v2.styles" (rewritten only by a non-empty fetch), else the shipped
// asset "assets/styles/catalog.json".
#pragma once

#include "features/account/data/tessaro_v2.h"
#include "features/ai/domain/video_style.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>

namespace tessaro {

inline constexpr std::string_view kStylesCacheKey = "v2.styles";
inline constexpr tk::Millis kStylesFetchLimit{6000};

// <assets>/styles/catalog.json ($TESSARO_ASSETS when set).
std::filesystem::path styleCatalogAsset();

// Fails only when the asset, the last resort, cannot be read.
QCoro::Task<VideoStyleList> loadVideoStyles(std::shared_ptr<TessaroV2> v2, std::shared_ptr<KeyValueStore> prefs,
                                            std::filesystem::path asset, tk::Scheduler* scheduler = nullptr);

// Computed once per run.
extern const tk::Provider<tk::Future<VideoStyleList>> videoStylesProvider;

}  // namespace tessaro
