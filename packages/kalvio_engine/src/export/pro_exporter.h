#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "export/export_output.h"
#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// Renders an export spec into a file of the engine's cache folder with our
// own decode → composite → encode pipeline: MP4 or QuickTime movies (H.264,
// HEVC, ProRes), WebM (VP9, Opus), M4A, WAVE and animated GIF.
class ProExporter {
public:
    using Progress = std::function<void(double)>;

    // Set from any thread; polled by the pipeline. Never reset.
    std::atomic<bool> cancelled{false};

    // The file being written while run() works on it; empty before, and after run() kept or
    // removed it. Read from any thread (a shutdown that cannot wait removes it itself).
    std::string partialPath() const;

    // Runs the whole export on the calling thread and returns the path of the
    // written file. Progress values (at most 0.99, each ≥ 0.01 above the last;
    // every frame for GIF) are handed to `progress` on this thread; the final
    // 1.0 is the caller's. Exports run one at a time in the process: a second
    // call waits for the first. Throws EngineError (cancelled: "reader failed:
    // cancelled"), MediaError or CompositorError; a failed export leaves no file.
    std::string run(const tk::EncodableMap& spec, const Progress& progress);

    // The output map to use for a spec without one (highest quality MPEG-4).
    static tk::EncodableMap sessionOutput();

private:
    friend struct OutputGuard;
    mutable std::mutex partialMutex_;
    std::string partial_;
};

// "export-<seconds since 1970>.<ext>" in the cache folder, made unique with
// "-2", "-3"… and created empty so no other export takes the name.
std::string reserveExportPath(const std::string& extension);

}  // namespace kalvio
