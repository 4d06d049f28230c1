// Turning the speech audio of one media source into timed caption words:
// the interface, the ordered fallback over several services, the hybrid that
// picks the order from the audio's length and the machine's state, and the
// composition the application uses for each transcription setting.
#pragma once

#include "model/json.h"
#include "model/caption.h"
#include "toolkit/channels/encodable_value.h"

#include <QCoro/QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

// A service could not transcribe (bad reply, server refusal, no server).
class TranscriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TranscriptionService {
public:
    virtual ~TranscriptionService() = default;
    // The words of the file in the order received; every word a new
    // CaptionWord of `sourceId`. Fails when the service cannot transcribe.
    virtual QCoro::Task<std::vector<CaptionWordPtr>> transcribe(std::string sourceId, std::string audioPath) = 0;
    // The class name written in the fallback's log lines.
    virtual std::string typeName() const = 0;
};

using TranscriptionServicePtr = std::shared_ptr<TranscriptionService>;

// A word of a service's reply: seconds turned into whole milliseconds.
CaptionWordPtr transcribedWord(const std::string& sourceId, std::string text, double startSeconds,
                               double endSeconds);

// Tries the services in order: the first non-empty list wins; a failure is
// logged and remembered; after the last one the failure remembered last is
// raised again, even when a later service answered with nothing.
class FallbackTranscriptionService final : public TranscriptionService {
public:
    explicit FallbackTranscriptionService(std::vector<TranscriptionServicePtr> services);
    QCoro::Task<std::vector<CaptionWordPtr>> transcribe(std::string sourceId, std::string audioPath) override;
    std::string typeName() const override { return "FallbackTranscriptionService"; }
    const std::vector<TranscriptionServicePtr>& services() const { return services_; }

private:
    std::vector<TranscriptionServicePtr> services_;
};

// Yields the device status map ({battery, charging, lowPower, thermal, …})
// or nothing, as the engine's deviceStatus does.
using DeviceStatusFn = std::function<QCoro::Task<std::optional<tk::EncodableMap>>()>;

class HybridTranscriptionService final : public TranscriptionService {
public:
    HybridTranscriptionService(TranscriptionServicePtr device, TranscriptionServicePtr server, DeviceStatusFn status);
    QCoro::Task<std::vector<CaptionWordPtr>> transcribe(std::string sourceId, std::string audioPath) override;
    std::string typeName() const override { return "HybridTranscriptionService"; }

    // Whether the device goes first for this much 16 kHz mono 16-bit audio.
    static bool preferDevice(const std::optional<tk::EncodableMap>& status, std::int64_t audioBytes);

private:
    TranscriptionServicePtr device_;
    TranscriptionServicePtr server_;
    DeviceStatusFn status_;
};

// The user's transcription setting.
enum class TranscriptionEngine { local, server, hybrid };
inline constexpr std::array<json::EnumName<TranscriptionEngine>, 3> kTranscriptionEngineNames{{
    {"local", TranscriptionEngine::local},
    {"server", TranscriptionEngine::server},
    {"hybrid", TranscriptionEngine::hybrid}}};

// local → fallback over [device, server]; server → over [server, device];
// hybrid → the hybrid over both with the status function.
TranscriptionServicePtr transcriptionServiceFor(TranscriptionEngine engine, TranscriptionServicePtr device,
                                                TranscriptionServicePtr server, DeviceStatusFn status);

}  // namespace tessaro
