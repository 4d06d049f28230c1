/*
 * Decodes a file's sound to mono float samples and turns them into loudness levels or a cached
 * 16-bit WAV file. readPcm16k is the shared source: it plans the channel mix, reads block by block
 * and pushes each block into a sink. loudness feeds a LoudnessMeter that way, and speechWav
 * converts and writes each block as it arrives, so neither holds the whole sound in memory.
 * speechWav builds its file under a temporary name and renames it when complete.
 */
#include "analysis/speech_audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "analysis/cache.h"
#include "media/audio_reader.h"
#include "media/engine_error.h"
#include "media/media_source.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace kalvio {

namespace {

// How many channels the reader should deliver and which of them to average.
struct MixPlan {
    int channels = 1;
    std::vector<int> averaged;
};

MixPlan planFor(const std::string& path) {
    std::unique_ptr<MediaSource> src;
    try {
        src = MediaSource::open(path);
    } catch (const MediaError&) {
        // A file that cannot be opened has no tracks at all.
        throw EngineError::noAudioTrack();
    }
    if (!src->hasAudio()) throw EngineError::noAudioTrack();
    const AVCodecParameters* par = src->format()->streams[src->audioStream()]->codecpar;
    MixPlan plan;
    // Keeps the count in a usable range even when the file states none or an absurd number.
    plan.channels = std::clamp(par->ch_layout.nb_channels, 1, 64);
    // The reader hands out the default layout for this channel count.
    AVChannelLayout layout;
    av_channel_layout_default(&layout, plan.channels);
    // A 5.1 layout has its low-frequency channel at index 3, so channels 0, 1, 2, 4 and 5 are
    // averaged. Without such a channel the result is negative and matches no index. At most one
    // channel is dropped, and only when there are several, so the list is never empty.
    const int lfe = plan.channels > 1 ? av_channel_layout_index_from_channel(&layout, AV_CHAN_LOW_FREQUENCY) : -1;
    av_channel_layout_uninit(&layout);
    for (int c = 0; c < plan.channels; ++c) {
        if (c != lfe) plan.averaged.push_back(c);
    }
    return plan;
}

// A write may take just part of the data, so the loop goes on from where it stopped. A signal
// interruption is retried; a result of 0 counts as failure, as it could otherwise repeat forever.
void writeAll(int fd, const void* data, size_t bytes, const std::string& file) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EngineError::readerFailed("cannot write " + file + ": " + std::strerror(errno));
        p += n;
        bytes -= static_cast<size_t>(n);
    }
}

// Lowest byte first: 16000 is 0x3E80 and goes out in four bytes as 80 3E 00 00.
void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t readLe32(const uint8_t* p) {
    // Each byte is widened before its shift, because shifting a promoted int by 24 could run into
    // the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A cached speech file counts only when its header is ours and its length
// matches the header, so a file cut short is made again.
bool usableWav(const std::string& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size < 44) return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t head[44];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got != 44) return false;
    // The last four header bytes hold the sample data's length. Rebuilding the header from that
    // length checks the other fields in one comparison.
    const uint32_t dataBytes = readLe32(head + 40);
    if (SpeechAudio::wavHeader(dataBytes) != std::vector<uint8_t>(head, head + 44)) return false;
    return size == 44 + static_cast<uint64_t>(dataBytes);
}

static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie in memory");

// The RIFF size field holds the data length plus 36 and must itself fit in 32 bits.
constexpr uint64_t maxDataBytes = std::numeric_limits<uint32_t>::max() - 36;

}  // namespace

// Calls the sink with consecutive blocks of at most 4096 samples. The buffers are reused, so a
// sink must consume or copy its samples before it returns.
void SpeechAudio::readPcm16k(const std::string& path, const PcmSink& sink) {
    const MixPlan plan = planFor(path);
    AudioReader reader(path, sampleRate, plan.channels);
    constexpr int block = 4096;
    std::vector<float> interleaved(static_cast<size_t>(block) * plan.channels);
    std::vector<float> mono(block);
    const float weight = 1.0f / static_cast<float>(plan.averaged.size());
    for (;;) {
        int got = 0;
        // Only the read is wrapped: an exception thrown by the sink passes through unchanged.
        try {
            got = reader.read(interleaved.data(), block);
        } catch (const MediaError& e) {
            throw EngineError::readerFailed(e.what());
        }
        if (got <= 0) break;
        // Mono needs no mixing, so the sink gets the read buffer directly.
        if (plan.channels == 1) {
            sink(interleaved.data(), static_cast<size_t>(got));
            continue;
        }
        for (int i = 0; i < got; ++i) {
            const float* frame = interleaved.data() + static_cast<size_t>(i) * plan.channels;
            float sum = 0;
            for (int c : plan.averaged) sum += frame[c];
            mono[i] = sum * weight;
        }
        sink(mono.data(), static_cast<size_t>(got));
    }
}

LoudnessMeter::LoudnessMeter(int64_t windowMs) {
    // A step below 1 ms would ask for one level per sample.
    windowMs = std::max<int64_t>(windowMs, 1);
    window_ = windowMs > std::numeric_limits<int64_t>::max() / 16 ? std::numeric_limits<int64_t>::max()
                                                                   : windowMs * 16000 / 1000;
    if (window_ < 2) window_ = 1;
}

// The running sum and count survive between calls, so windows need not line up with blocks. With
// 1600-sample windows, a first block of 4096 gives two levels and carries 896 samples over.
void LoudnessMeter::add(const float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        sum_ += samples[i] * samples[i];
        if (++count_ == window_) {
            const float rms = std::sqrt(sum_ / static_cast<float>(window_));
            levels_.push_back(rms <= 1e-9f ? -120.0f : 20.0f * std::log10(rms));
            sum_ = 0;
            count_ = 0;
        }
    }
}

// Closes a partial last window over the samples it really has, then moves the levels out. Call it
// once, after the last add.
std::vector<float> LoudnessMeter::finish() {
    if (count_ > 0) {
        const float rms = std::sqrt(sum_ / static_cast<float>(count_));
        levels_.push_back(20.0f * std::log10(std::max(rms, 1e-9f)));
        sum_ = 0;
        count_ = 0;
    }
    return std::move(levels_);
}

std::vector<float> SpeechAudio::loudness(const std::string& path, int64_t windowMs) {
    LoudnessMeter meter(windowMs);
    try {
        readPcm16k(path, [&](const float* s, size_t n) { meter.add(s, n); });
    } catch (const EngineError& e) {
        if (e.kind() != EngineError::Kind::noAudioTrack) throw;
        // No levels means "no sound" to the caller: only for a file that
        // opens. One that cannot be read at all is a failure.
        try {
            // Opened just to tell the two cases apart; the source is discarded at once.
            MediaSource::open(path);
        } catch (const MediaError& why) {
            throw EngineError::readerFailed(why.what());
        }
        return {};
    }
    return meter.finish();
}

int16_t SpeechAudio::toInt16(float x) {
    // NaN has to be caught here, since converting it to an integer is undefined. Below, 0.5
    // becomes 16383 by truncation and anything from -1 down becomes -32767, so -32768 does not
    // occur.
    if (x >= 1.0f || std::isnan(x)) return 32767;
    return static_cast<int16_t>(std::max(x, -1.0f) * 32767.0f);
}

std::vector<uint8_t> SpeechAudio::wavHeader(uint32_t dataBytes) {
    std::vector<uint8_t> h;
    h.reserve(44);
    // Appends the letters without the terminating zero, which would shift the fields after it.
    auto tag = [&h](const char* t) { h.insert(h.end(), t, t + std::strlen(t)); };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes less 8 is 36. usableWav
    // compares all 44 bytes, so changing any field makes earlier cache files be built again.
    putLe(h, dataBytes + 36u, 4);
    tag("WAVEfmt ");
    putLe(h, 16, 4);
    putLe(h, 1, 2);                   // integer PCM
    putLe(h, 1, 2);                   // mono
    putLe(h, sampleRate, 4);
    putLe(h, sampleRate * 2, 4);      // byte rate
    putLe(h, 2, 2);                   // block alignment
    putLe(h, 16, 2);                  // bits per sample
    tag("data");
    putLe(h, dataBytes, 4);
    return h;
}

std::string SpeechAudio::speechWav(const std::string& path) {
    // Named by the file's version, so a changed file gets a new name and an
    // unchanged one is not decoded again.
    const std::string file = cacheURL("speech-" + fileKey(path) + ".wav");
    if (usableWav(file)) return file;

    // Placed beside the final file so the rename stays within one file system, and unique so that
    // simultaneous calls do not write into each other's file.
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    bool ok = false;
    // Closes the descriptor on every way out and removes the temporary file unless ok was set. It
    // refers to ok rather than copying it, so the assignment at the end is seen.
    struct Guard {
        int fd;
        const std::string& temp;
        const bool& ok;
        ~Guard() {
            if (fd >= 0) ::close(fd);
            if (!ok) ::unlink(temp.c_str());
        }
    };
    if (fd < 0) throw EngineError::readerFailed("cannot write " + file + ": " + std::strerror(errno));
    Guard guard{fd, temp, ok};

    // Room for the header; its sizes are known only at the end.
    writeAll(fd, wavHeader(0).data(), 44, file);
    uint64_t dataBytes = 0;
    std::vector<int16_t> buffer;
    readPcm16k(path, [&](const float* s, size_t n) {
        // Two bytes per sample, counted before the write so that an overlong sound stops before
        // its length outgrows the header.
        dataBytes += 2 * static_cast<uint64_t>(n);
        if (dataBytes > maxDataBytes) throw EngineError::readerFailed("audio too long for a WAV file");
        buffer.resize(n);
        for (size_t i = 0; i < n; ++i) buffer[i] = toInt16(s[i]);  // little-endian host
        writeAll(fd, buffer.data(), n * sizeof(int16_t), file);
    });
    const std::vector<uint8_t> header = wavHeader(static_cast<uint32_t>(dataBytes));
    // pwrite puts the real header over the placeholder at offset 0. Syncing before the rename
    // means the final name does not appear ahead of its contents, and fchmod widens the owner-only
    // mode that mkstemp gives. The first step to fail skips the rest.
    if (::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) || ::fsync(fd) != 0 ||
        ::fchmod(fd, 0644) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        throw EngineError::readerFailed("cannot write " + file + ": " + std::strerror(errno));
    }
    ok = true;
    return file;
}

}  // namespace kalvio
