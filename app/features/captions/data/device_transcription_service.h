// Transcription on this machine: the engine's own recogniser, asked over the
// "kalvio/engine" channel. No language is sent, so the engine takes the
// system's; one it cannot recognise answers "unavailable: locale …".
#pragma once

#include "features/captions/data/transcription_service.h"

namespace tk {
class BinaryMessenger;
}

namespace tessaro {

class DeviceTranscriptionService final : public TranscriptionService {
public:
    // The application's messenger unless another is given (tests).
    DeviceTranscriptionService();
    explicit DeviceTranscriptionService(tk::BinaryMessenger& messenger);

    // Engine errors pass through unchanged; a reply entry of another shape
    // than {"w": text, "s": seconds, "e": seconds} is an error.
    QCoro::Task<std::vector<CaptionWordPtr>> transcribe(std::string sourceId, std::string audioPath) override;
    std::string typeName() const override { return "DeviceTranscriptionService"; }

private:
    tk::BinaryMessenger* messenger_;
};

}  // namespace tessaro
