#pragma once

#include <stdexcept>
#include <string>

namespace kalvio {

// The engine's own failure. Its description is the message App sees on the
// channel, so every text here is part of the protocol.
class EngineError : public std::exception {
public:
    enum class Kind { readerFailed, noVideoTrack, noAudioTrack };

    static EngineError readerFailed(std::string message) {
        return EngineError(Kind::readerFailed, std::move(message));
    }
    static EngineError noVideoTrack() { return EngineError(Kind::noVideoTrack, {}); }
    static EngineError noAudioTrack() { return EngineError(Kind::noAudioTrack, {}); }

    Kind kind() const { return kind_; }
    // The text carried by readerFailed; empty for the other kinds.
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    EngineError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

// A failure reported by the media libraries themselves (open, decode, encode,
// mux). Its text is FFmpeg's own explanation, passed on unchanged.
class MediaError : public std::runtime_error {
public:
    MediaError(const std::string& what, int code = 0);
    int code() const { return code_; }

private:
    int code_;
};

// FFmpeg's text for an error code.
std::string averrorText(int code);

}  // namespace kalvio
