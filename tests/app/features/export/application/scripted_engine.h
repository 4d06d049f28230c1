/*
 * Each exportMedia call is recorded with its spec and gets a stream that stays silent until the
 * test acts on it. Tests wait for an entry in exports, then address it by its index, which is the
 * order of the calls. Ending an export first reports through onAnswered and then finishes the
 * stream, so a run learns the result before its listener hears the end. The remaining engine calls
 * complete with empty results.
 */
#pragma once
// A MediaEngine whose exports the test drives by hand: progress, answer or failure.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/engine/data/media_engine.h"
#include "toolkit/channels/channel_errors.h"

namespace tessaro::test {

class ScriptedEngine final : public MediaEngine {
public:
    struct Export {
        tk::EncodableMap spec;
        tk::StreamController<double> out;
        std::function<void(std::optional<std::string>)> onAnswered;
    };
    // Entries stay for the engine's life, so an index keeps its meaning and the stored callbacks
    // live as long as the engine.
    std::vector<std::shared_ptr<Export>> exports;
    std::optional<std::string> last;

    void progress(std::size_t i, double v) { exports.at(i)->out.add(v); }
    void answer(std::size_t i, const std::string& path) {
        // Refers to the Export itself, not to the vector's slot, so it stays valid if the callback
        // starts another export and the vector grows.
        auto& e = *exports.at(i);
        last = path;
        if (e.onAnswered) e.onAnswered(path);
        e.out.add(1.0);
        e.out.close();
    }
    void fail(std::size_t i, const std::string& message) {
        auto& e = *exports.at(i);
        // No path means that no file was made; last keeps the path of an earlier success.
        if (e.onAnswered) e.onAnswered(std::nullopt);
        e.out.addError(std::make_exception_ptr(tk::PlatformError("export", message)));
        e.out.close();
    }

    tk::Stream<double> exportMedia(tk::EncodableMap spec,
                                   std::function<void(std::optional<std::string>)> onAnswered) override {
        auto e = std::make_shared<Export>();
        e->spec = std::move(spec);
        e->onAnswered = std::move(onAnswered);
        exports.push_back(e);
        return e->out.stream();
    }
    std::optional<std::string> lastExportPath() const override { return last; }

    QCoro::Task<std::string> thumbnail(std::string, Micros, std::int64_t) override { co_return std::string(); }
    QCoro::Task<MediaInfo> probe(std::string) override { co_return MediaInfo{}; }
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string, StillClipRequest) override { co_return std::nullopt; }
    QCoro::Task<LoudnessEnvelope> loudness(std::string id, std::string, std::int64_t w) override {
        co_return LoudnessEnvelope{id, w, {}};
    }
    QCoro::Task<bool> saveToLibrary(std::string) override { co_return false; }
    QCoro::Task<std::vector<double>> subjectTrack(std::string) override { co_return std::vector<double>{}; }
    QCoro::Task<std::string> extractSpeechAudio(std::string) override { co_return std::string(); }
    QCoro::Task<std::vector<Micros>> scenes(std::string) override { co_return std::vector<Micros>{}; }
    QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() override { co_return std::nullopt; }
};

}  // namespace tessaro::test
