/*
 * Builds the texts of the engine's exceptions: fixed or prefixed ones for EngineError, FFmpeg's
 * explanation appended for MediaError.
 */
#include "media/engine_error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace kalvio {

namespace {
std::string describe(EngineError::Kind kind, const std::string& message) {
    switch (kind) {
    case EngineError::Kind::readerFailed: return "reader failed: " + message;
    case EngineError::Kind::noVideoTrack: return "no video track";
    case EngineError::Kind::noAudioTrack: return "no audio track";
    }
    return {};
}
}  // namespace

// describe reads message_, not the moved-from parameter, which works because message_ is declared
// before description_.
EngineError::EngineError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(describe(kind_, message_)) {}

// Code 0 stands for no FFmpeg code, so nothing is appended.
MediaError::MediaError(const std::string& what, int code)
    : std::runtime_error(code != 0 ? what + ": " + averrorText(code) : what), code_(code) {}

std::string averrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

}  // namespace kalvio
