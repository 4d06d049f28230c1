// One export: cut to the work area, the engine's export map with overlays requested, App's overlay answers while
// the engine renders, and the engine's progress passed on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "features/engine/data/media_engine.h"
#include "features/export/domain/export_format.h"
#include "features/export/domain/export_options.h"
#include "model/project.h"
#include "toolkit/async/future.h"
#include "toolkit/async/stream.h"
#include "toolkit/channels/binary_messenger.h"

namespace tessaro {

struct ExportRun {
    // Starts the export when listened to. The engine's progress numbers, then 1.0 when it answered
    // with the written file; or its error. Cancelling stops listening and the overlay answers; the
    // engine's export goes on (send "exportCancel" for that).
    tk::Stream<double> progress;
    // This run's own written file, once the engine answered its "export" call (its error otherwise).
    tk::Future<std::string> output;
};

// Waits for the process-wide export slot before building anything, and holds it until the engine
// has answered this run's "export" call.
ExportRun runExport(std::shared_ptr<MediaEngine> engine, ProjectPtr project, ExportQuality quality,
                    std::optional<ExportOptions> options = std::nullopt,
                    tk::BinaryMessenger& messenger = tk::appMessenger());

}  // namespace tessaro
