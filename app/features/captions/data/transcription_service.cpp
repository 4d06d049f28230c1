/*
 * Runs transcription over a device service and a server service, so that one can stand in for the
 * other. transcriptionServiceFor turns the setting into either a fallback with a fixed order or a
 * hybrid. The hybrid picks an order per call from the audio's size and the machine's status, then
 * hands that order to a temporary fallback. The trying, logging and raising again therefore happen
 * in one loop, whichever setting is used.
 */
#include "features/captions/data/transcription_service.h"

#include "core/app_log.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <utility>

namespace tessaro {

CaptionWordPtr transcribedWord(const std::string& sourceId, std::string text, double startSeconds,
                               double endSeconds) {
    // Rounds to the nearest millisecond instead of cutting off: 1.2346 s gives 1234.6 and is
    // stored as 1235 ms.
    return makeCaptionWord({.sourceId = sourceId,
                            .text = std::move(text),
                            .start = fromMs(std::llround(startSeconds * 1000.0)),
                            .end = fromMs(std::llround(endSeconds * 1000.0))});
}

FallbackTranscriptionService::FallbackTranscriptionService(std::vector<TranscriptionServicePtr> services)
    : services_(std::move(services)) {}

QCoro::Task<std::vector<CaptionWordPtr>> FallbackTranscriptionService::transcribe(std::string sourceId,
                                                                                  std::string audioPath) {
    std::exception_ptr lastFailure;
    for (const auto& service : services_) {
        std::exception_ptr failure;
        std::vector<CaptionWordPtr> words;
        try {
            // Both strings are passed as copies, not moved, because the next service in the list
            // needs them again.
            words = co_await service->transcribe(sourceId, audioPath);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            AppLog::write("transcription " + service->typeName() + " failed: " + AppLog::describe(failure));
            lastFailure = failure;
            continue;
        }
        // An empty answer neither ends the loop nor clears an earlier failure.
        if (!words.empty()) co_return words;
    }
    if (lastFailure) std::rethrow_exception(lastFailure);
    // Reached when no service failed and none found words, which includes an empty service list.
    co_return std::vector<CaptionWordPtr>{};
}

HybridTranscriptionService::HybridTranscriptionService(TranscriptionServicePtr device, TranscriptionServicePtr server,
                                                       DeviceStatusFn status)
    : device_(std::move(device)), server_(std::move(server)), status_(std::move(status)) {}

bool HybridTranscriptionService::preferDevice(const std::optional<tk::EncodableMap>& status, std::int64_t audioBytes) {
    // 16000 samples of 2 bytes make 32000 bytes a second, so 960000 bytes count as 30 s.
    const double seconds = static_cast<double>(audioBytes) / 32000.0;
    // Tested before the status, so audio over eight minutes puts the server first even on a
    // charging machine; exactly 480 s still goes on to the checks below.
    if (seconds > 480.0) return false;
    if (!status) return true;
    // A missing key and a value of another type both yield the default. The defaults favour the
    // device, so an empty map puts it first.
    const auto flag = [&](const char* key, bool def) {
        const tk::EncodableValue* v = status->find(key);
        return v && v->isBool() ? v->asBool() : def;
    };
    const auto number = [&](const char* key, double def) {
        const tk::EncodableValue* v = status->find(key);
        return v && v->isNumber() ? v->asDouble() : def;
    };
    const bool charging = flag("charging", true);
    const bool lowPower = flag("lowPower", false);
    // A level of 1.9 becomes 1 and still allows the device. The range test comes before the cast
    // because converting a double that the integer cannot hold is undefined.
    const double thermalRaw = number("thermal", 0.0);
    // Truncated to a whole level; a value no integer holds counts as hot.
    const std::int64_t thermal = std::isfinite(thermalRaw) && std::fabs(thermalRaw) < 1e9
                                     ? static_cast<std::int64_t>(std::trunc(thermalRaw))
                                     : 2;
    const double battery = number("battery", 1.0);
    // On battery at 0.5, 90 s of audio goes to the device first and 150 s to the server; while
    // charging, neither battery level nor this shorter limit matters.
    return thermal < 2 && !lowPower && (charging || (battery >= 0.4 && seconds <= 120.0));
}

QCoro::Task<std::vector<CaptionWordPtr>> HybridTranscriptionService::transcribe(std::string sourceId,
                                                                                std::string audioPath) {
    std::error_code ec;
    // The overload with an error code does not throw. An unreadable size counts as 0 s, which
    // leaves the choice to the status alone.
    const auto size = std::filesystem::file_size(audioPath, ec);
    const std::int64_t bytes = ec ? 0 : static_cast<std::int64_t>(size);
    std::optional<tk::EncodableMap> status;
    if (status_) {
        try {
            status = co_await status_();
        } catch (...) {
            // A failed status query must not stop the transcription; it is treated like having no
            // status.
            status = std::nullopt;
        }
    }
    const bool device = preferDevice(status, bytes);
    AppLog::write("transcription hybrid: " + std::string(device ? "device" : "server") + " (" +
                  std::to_string(std::llround(static_cast<double>(bytes) / 32000.0)) + " s)");
    std::vector<TranscriptionServicePtr> order =
        device ? std::vector<TranscriptionServicePtr>{device_, server_} : std::vector<TranscriptionServicePtr>{server_, device_};
    // The fallback lives in this coroutine's frame, so its task is awaited here; returning the
    // task unawaited would let it outlive the object it runs on.
    FallbackTranscriptionService fallback(std::move(order));
    co_return co_await fallback.transcribe(std::move(sourceId), std::move(audioPath));
}

TranscriptionServicePtr transcriptionServiceFor(TranscriptionEngine engine, TranscriptionServicePtr device,
                                                TranscriptionServicePtr server, DeviceStatusFn status) {
    switch (engine) {
        case TranscriptionEngine::server:
            return std::make_shared<FallbackTranscriptionService>(
                std::vector<TranscriptionServicePtr>{std::move(server), std::move(device)});
        case TranscriptionEngine::hybrid:
            return std::make_shared<HybridTranscriptionService>(std::move(device), std::move(server),
                                                                std::move(status));
        // Shares its branch with the default, so a value outside the enumerators also tries the
        // device first.
        case TranscriptionEngine::local:
        default:
            return std::make_shared<FallbackTranscriptionService>(
                std::vector<TranscriptionServicePtr>{std::move(device), std::move(server)});
    }
}

}  // namespace tessaro
