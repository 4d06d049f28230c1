// App's handle on the media work of the native engine, over "kalvio/engine".
#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/time.h"
#include "toolkit/async/stream.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {

// What a probe or a still clip yields.
struct MediaInfo {
    Micros duration = 0;  // whole milliseconds
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t rotation = 0;
    bool hasAudio = true;

    bool operator==(const MediaInfo&) const = default;
};

// Loudness in dBFS per window, in file order.
struct LoudnessEnvelope {
    std::string id;  // the caller's identifier, passed through
    std::int64_t windowMs = 20;
    std::vector<double> values{};

    bool operator==(const LoudnessEnvelope&) const = default;
};

struct DeviceStatus {
    std::optional<double> battery;
    bool charging = true;
    std::int64_t thermal = 0;
    std::int64_t cores = 4;
    std::int64_t memoryMB = 4096;
    // Whether a hardware encoder opens on this machine, by codec; none is known without a map.
    bool hardwareH264 = false;
    bool hardwareHevc = false;

    // The hardware encoder of an export codec ("h264", "hevc"); false for any other codec.
    bool hardwareEncoderFor(std::string_view codec) const {
        return codec == "h264" ? hardwareH264 : codec == "hevc" ? hardwareHevc : false;
    }

    // The defaults when there is no map; each key falls back on its own.
    static DeviceStatus fromMap(const std::optional<tk::EncodableMap>& map);

    bool operator==(const DeviceStatus&) const = default;
};

// A reply that lacks what the call needs (no path, no "durationMs").
class MediaEngineReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StillClipRequest {
    std::optional<std::string> image{};
    std::uint32_t color = 0xFF000000u;
    std::int64_t width = 1080;
    std::int64_t height = 1920;
};

class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    // Path of a JPEG of the frame at `at` (truncated to whole ms). Errors pass through.
    virtual QCoro::Task<std::string> thumbnail(std::string path, Micros at, std::int64_t maxSide = 360) = 0;
    // Errors, and a reply without "durationMs", pass through.
    virtual QCoro::Task<MediaInfo> probe(std::string path) = 0;
    // Never fails: none when anything goes wrong.
    virtual QCoro::Task<std::optional<MediaInfo>> stillClip(std::string out, StillClipRequest request = {}) = 0;
    virtual QCoro::Task<LoudnessEnvelope> loudness(std::string id, std::string path, std::int64_t windowMs = 20) = 0;
    // Progress numbers of the engine, then 1.0 once it answered with the written file's path; or the
    // error, then the end. `onAnswered` (optional) hears the engine's answer first: the path, or none
    // on failure; it runs whether anybody still listens or not.
    virtual tk::Stream<double> exportMedia(tk::EncodableMap spec,
                                           std::function<void(std::optional<std::string>)> onAnswered = {}) = 0;
    // Never fails: false when anything goes wrong.
    virtual QCoro::Task<bool> saveToLibrary(std::string path) = 0;
    virtual QCoro::Task<std::vector<double>> subjectTrack(std::string path) = 0;
    virtual QCoro::Task<std::string> extractSpeechAudio(std::string path) = 0;
    // Cut times, truncated to whole milliseconds.
    virtual QCoro::Task<std::vector<Micros>> scenes(std::string path) = 0;
    // Never fails: none when anything goes wrong.
    virtual QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() = 0;

    // The path of the last successful export, none before.
    virtual std::optional<std::string> lastExportPath() const = 0;

    // `DeviceStatus::fromMap` of `deviceStatus()`: the defaults while the engine has none.
    QCoro::Task<DeviceStatus> currentDeviceStatus();
};

class MethodChannelMediaEngine final : public MediaEngine {
public:
    explicit MethodChannelMediaEngine(tk::BinaryMessenger& messenger = tk::appMessenger());

    QCoro::Task<std::string> thumbnail(std::string path, Micros at, std::int64_t maxSide = 360) override;
    QCoro::Task<MediaInfo> probe(std::string path) override;
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string out, StillClipRequest request = {}) override;
    QCoro::Task<LoudnessEnvelope> loudness(std::string id, std::string path, std::int64_t windowMs = 20) override;
    tk::Stream<double> exportMedia(tk::EncodableMap spec,
                                   std::function<void(std::optional<std::string>)> onAnswered = {}) override;
    QCoro::Task<bool> saveToLibrary(std::string path) override;
    QCoro::Task<std::vector<double>> subjectTrack(std::string path) override;
    QCoro::Task<std::string> extractSpeechAudio(std::string path) override;
    QCoro::Task<std::vector<Micros>> scenes(std::string path) override;
    QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() override;

    std::optional<std::string> lastExportPath() const override { return state_->lastExportPath; }

private:
    struct State {
        std::optional<std::string> lastExportPath;
    };
    tk::BinaryMessenger* messenger_;
    tk::MethodChannel channel_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::shared_ptr<MediaEngine> createMediaEngine();

}  // namespace tessaro
