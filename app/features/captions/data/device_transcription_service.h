// Transcription on this machine: the engine's own recogniser, asked over the
// "kalvio/engine" channel with the spoken language to recognise; one it
// cannot recognise answers "unavailable: locale …".
#pragma once

#include "features/captions/data/transcription_service.h"

#include <functional>
#include <string>

namespace tk {
class BinaryMessenger;
}

namespace tessaro {

class DeviceTranscriptionService final : public TranscriptionService {
public:
    // The spoken language of the next call, asked at each call; none sends no language
    // (the engine then takes the system's).
    using LanguageFn = std::function<std::string()>;

    // The application's messenger unless another is given (tests).
    explicit DeviceTranscriptionService(LanguageFn language = {});
    explicit DeviceTranscriptionService(tk::BinaryMessenger& messenger, LanguageFn language = {});

    // Engine errors pass through unchanged; a reply entry of another shape
    // than {"w": text, "s": seconds, "e": seconds} is an error.
    QCoro::Task<std::vector<CaptionWordPtr>> transcribe(std::string sourceId, std::string audioPath) override;
    std::string typeName() const override { return "DeviceTranscriptionService"; }

private:
    tk::BinaryMessenger* messenger_;
    LanguageFn language_;
};

}  // namespace tessaro
