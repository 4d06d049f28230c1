// An engine that only draws thumbnails: a file answered per call, or a failure.
#pragma once

#include "features/engine/data/media_engine.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro::test {

// Only thumbnail() can be steered, through the answer field. The other calls finish at once with
// empty or fixed results, so code under test can await them without a real engine.
class ThumbEngine final : public MediaEngine {
public:
    // One entry per call in call order, failed calls included, so repeated requests show up.
    std::vector<std::string> paths;
    std::int64_t lastSide = 0;
    Micros lastAt = 0;
    std::string answer;  // empty: fails

    QCoro::Task<std::string> thumbnail(std::string path, Micros at, std::int64_t maxSide) override {
        // Recorded before the possible failure, so a test can see the request either way.
        paths.push_back(path);
        lastSide = maxSide;
        lastAt = at;
        // Thrown inside a coroutine, so the error reaches the caller when it awaits the task.
        if (answer.empty()) throw std::runtime_error("no frame");
        co_return answer;
    }
    tk::Stream<double> exportMedia(tk::EncodableMap, std::function<void(std::optional<std::string>)>) override {
        // Nothing is ever added to this stream, and the completion callback is not called.
        tk::StreamController<double> c;
        return c.stream();
    }
    std::optional<std::string> lastExportPath() const override { return std::nullopt; }
    QCoro::Task<MediaInfo> probe(std::string) override { co_return MediaInfo{}; }
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string, StillClipRequest) override { co_return std::nullopt; }
    // Echoes the id and the width it was asked for, with no levels.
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
