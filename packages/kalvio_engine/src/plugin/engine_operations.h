#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/texture_registry.h"

namespace kalvio {

// The preview the plug-in drives ("previewUpdate" … "previewDispose"). All
// calls come on the UI thread.
class PreviewSessionApi {
public:
    virtual ~PreviewSessionApi() = default;
    // Builds or refreshes the preview; answers {"duration": seconds}. Throws on failure.
    virtual tk::EncodableMap update(const tk::EncodableMap& request) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(double seconds) = 0;
    virtual void dispose() = 0;
    virtual tk::TextureId textureId() const = 0;

    // Set by the plug-in; called on the UI thread.
    std::function<void(double t, bool playing)> onPosition;
    std::function<void(tk::EncodableMap stats)> onStats;
};

// One export started by "export".
class ExporterApi {
public:
    using Outcome = std::variant<std::string, std::exception_ptr>;
    virtual ~ExporterApi() = default;
    // Returns at once. `progress` runs on the UI thread; `done` exactly once, on any thread.
    virtual void start(const tk::EncodableMap& request, std::function<void(double)> progress,
                            std::function<void(Outcome)> done) = 0;
    // Stops the running export; its `done` then reports the cancellation.
    virtual void cancel() = 0;
};

// The work behind each method of the engine channel. Analysis bodies run on
// the engine's worker pool and may throw; their results become the replies.
// An empty function means that operation is not available in this build.
struct EngineOperations {
    std::function<tk::EncodableMap(const std::string& path)> probe;
    std::function<std::vector<float>(const std::string& path, int64_t windowMs)> loudness;
    std::function<std::vector<int64_t>(const std::string& path, double threshold)> scenes;
    std::function<std::vector<double>(const std::string& path, int64_t stepMs)> subjectTrack;
    std::function<std::string(const std::string& path, int64_t atMs, int64_t maxSide)> thumbnail;
    std::function<tk::EncodableMap(const std::optional<std::string>& image, uint32_t color, int64_t width,
                                   int64_t height, int64_t seconds, const std::string& out)>
        stillClip;
    std::function<std::string(const std::string& path)> speechWav;
    // Starts its own asynchronous work and calls `done` once, from any thread,
    // with the word maps or the failure.
    using TranscribeDone = std::function<void(std::variant<tk::EncodableList, std::exception_ptr>)>;
    std::function<void(const std::string& path, const std::optional<std::string>& language, TranscribeDone done)>
        transcribe;
    std::function<std::unique_ptr<PreviewSessionApi>(tk::TextureRegistry& textures)> makePreview;
    std::function<std::unique_ptr<ExporterApi>()> makeExporter;

    // The operations this build of the engine provides.
    static EngineOperations standard();
};

}  // namespace kalvio
