#include "features/editor/application/waveforms.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "core/app_log.h"
#include "core/media_paths.h"

namespace tessaro {

double Waveform::peak(std::int64_t fromMs, std::int64_t toMs) const {
    if (levels.empty() || windowMs <= 0) return 0;
    const auto n = static_cast<std::int64_t>(levels.size());
    const std::int64_t i0 = std::clamp<std::int64_t>(fromMs / windowMs, 0, n - 1);
    const std::int64_t i1 = std::clamp<std::int64_t>(toMs / windowMs, i0, n - 1);
    return *std::max_element(levels.begin() + i0, levels.begin() + i1 + 1);
}

double Waveforms::level(double dbfs) { return std::clamp((dbfs + 60.0) / 60.0, 0.0, 1.0); }

Waveforms::Waveforms() { s_->owner = this; }

Waveforms::~Waveforms() {
    s_->owner = nullptr;
    s_->disposed = true;
}

void Waveforms::dispose() { s_->disposed = true; }

void Waveforms::build(const ProjectPtr& project, const std::shared_ptr<MediaEngine>& engine) {
    if (s_->disposed) return;
    for (const MediaSourcePtr& src : project->sources()) {
        if (!src->hasAudio || src->path.empty() || json::find(src->extra, "color") || json::find(src->extra, "still")) {
            continue;
        }
        unawaited(load(s_, engine, src->id, src->path));
    }
    for (const LayerPtr& l : project->layers()) {
        const AudioLayer* a = l->asAudio();
        if (!a || !a->path()) continue;
        std::string path = *a->path();
        if (MediaPaths::isLib(path)) {
            // A sound-library file that is not downloaded yet waits for a later build.
            const auto resolved = MediaPaths::resolve(path);
            std::error_code ec;
            if (!resolved || !std::filesystem::exists(*resolved, ec)) continue;
            path = *resolved;
        } else {
            path = MediaPaths::resolve(path).value_or(path);
        }
        unawaited(load(s_, engine, a->id(), path));
    }
}

QCoro::Task<> Waveforms::load(std::shared_ptr<State> s, std::shared_ptr<MediaEngine> engine, std::string id,
                              std::string path) {
    if (s->byPath.contains(path) || s->loading.contains(path)) co_return;
    s->loading.insert(path);
    try {
        QCoro::Task<LoudnessEnvelope> asking = engine->loudness(id, path, kWindowMs);
        LoudnessEnvelope env = co_await std::move(asking);
        if (s->disposed) {
            s->loading.erase(path);
            co_return;
        }
        Waveform w{.windowMs = env.windowMs, .levels = {}};
        w.levels.reserve(env.values.size());
        for (double v : env.values) w.levels.push_back(level(v));
        s->byPath[path] = std::move(w);
        s->loading.erase(path);
        if (s->owner) s->owner->notifyListeners();
    } catch (const std::exception& e) {
        s->byPath[path] = Waveform{};
        s->loading.erase(path);
        AppLog::write("waveform unavailable (" + path + "): " + e.what());
    }
}

}  // namespace tessaro
