#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalvio {

// Receives consecutive 16 kHz mono float samples (nominally -1..1, unclamped).
using PcmSink = std::function<void(const float* samples, size_t count)>;

// Sound of a media file as the analysis needs it.
//
// Down-mix: every channel is resampled to 16 kHz and the channels are then
// averaged with equal weight; a low-frequency-effects channel is left out of
// the average when the track has others. A mono track, or the same signal on
// both stereo channels, therefore keeps its level exactly, and loudness
// figures do not depend on how many channels a file carries.
struct SpeechAudio {
    static constexpr int sampleRate = 16000;

    // Decodes the first audio track and hands it to `sink` block by block,
    // in order, on the calling thread. Throws EngineError::noAudioTrack for a
    // file without audio (a missing or unreadable file included), the media
    // library's error when no decoder can be set up, and
    // EngineError::readerFailed with the decoder's text when decoding fails.
    static void readPcm16k(const std::string& path, const PcmSink& sink);

    // RMS level in dBFS per window of windowMs x 16 samples (windowMs below 1
    // counts as 1), with a trailing partial window. Full windows stop at
    // -120 dB; the partial one at 20*log10(1e-9) = -180 dB. Empty without audio.
    static std::vector<float> loudness(const std::string& path, int64_t windowMs);

    // Path of "speech-<file key>.wav" in the engine cache: 16 kHz mono 16-bit
    // PCM of the first audio track. Reused while the media file is unchanged;
    // written to a temporary name and renamed, so a reader never sees half a
    // file. Throws the decoder's errors, and readerFailed when the audio is
    // too long for a WAV header or the file cannot be written.
    static std::string speechWav(const std::string& path);

    // One float sample as a WAV sample: 32767 at 1 or more (and for NaN),
    // otherwise max(x, -1) * 32767 truncated toward zero.
    static int16_t toInt16(float x);

    // The 44-byte header of a 16 kHz mono 16-bit WAV holding `dataBytes`.
    static std::vector<uint8_t> wavHeader(uint32_t dataBytes);
};

// Running loudness envelope, fed sample by sample.
class LoudnessMeter {
public:
    explicit LoudnessMeter(int64_t windowMs);
    void add(const float* samples, size_t count);
    // Closes a trailing partial window and hands over the levels.
    std::vector<float> finish();
    int64_t windowSamples() const { return window_; }

private:
    int64_t window_;
    float sum_ = 0;
    int64_t count_ = 0;
    std::vector<float> levels_;
};

}  // namespace kalvio
