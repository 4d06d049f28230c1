/*
 * Pulls one audio stream through demuxer, decoder and resampler and hands it out as interleaved
 * floats. read copies from a buffer of converted samples and calls refill when that is used up;
 * refill decodes until it has samples or until input, decoder and resampler are drained. seek must
 * reset these stages together, since they may still hold audio of the old position. readAll calls
 * read in a loop.
 */
#include "media/audio_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/decode_pump.h"
#include "media/engine_error.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace kalvio {

AudioReader::AudioReader(const std::string& path, int sampleRate, int channels)
    : src_(MediaSource::open(path)), rate_(sampleRate), channels_(channels) {
    stream_ = src_->audioStream();
    if (stream_ < 0) throw EngineError::noAudioTrack();
    codec_ = av::openDecoder(src_->format()->streams[stream_], path, false);
    av::keepOnlyStream(src_->format(), stream_);
    pkt_ = av::makePacket();
    frame_ = av::makeFrame();
}

AudioReader::~AudioReader() = default;

void AudioReader::seek(double seconds) {
    seconds = std::max(0.0, seconds);
    av_seek_frame(src_->format(), stream_, src_->timestamp(stream_, seconds), AVSEEK_FLAG_BACKWARD);
    // Flushing also takes the decoder out of its drained state, so reading can resume after the
    // end was reached.
    avcodec_flush_buffers(codec_.get());
    swr_.reset();
    pending_.clear();
    pendingPos_ = 0;
    eof_ = inputDone_ = flushed_ = false;
    // The backward seek may land before the target, so refill drops and trims frames up to this
    // time.
    skipUntil_ = seconds;
}

// Replaces the used-up buffer with the next converted samples. True means pending_ is not empty,
// false that nothing is left until a seek.
bool AudioReader::refill() {
    pending_.clear();
    pendingPos_ = 0;
    while (!eof_) {
        int rc = avcodec_receive_frame(codec_.get(), frame_.get());
        if (rc == AVERROR_EOF) {
            eof_ = true;
            break;
        }
        // The decoder is fed only when it asks for input: feedDecoder releases the packet after
        // sending it, so one refused by a full decoder would be lost.
        if (rc == AVERROR(EAGAIN)) {
            if (!av::feedDecoder(src_->format(), codec_.get(), pkt_.get(), stream_, inputDone_,
                                 "Cannot decode audio of ", src_->path())) {
                eof_ = true;
                break;
            }
            continue;
        }
        if (rc < 0) throw MediaError("Cannot decode audio of " + src_->path(), rc);

        // Built from the first decoded frame and kept between calls, because it carries samples
        // over from one frame to the next.
        if (!swr_) {
            SwrContext* s = nullptr;
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, channels_);
            AVChannelLayout inLayout;
            if (frame_->ch_layout.nb_channels > 0) {
                av_channel_layout_copy(&inLayout, &frame_->ch_layout);
            } else {
                av_channel_layout_default(&inLayout, std::max(1, codec_->ch_layout.nb_channels));
            }
            rc = swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_FLT, rate_, &inLayout,
                                     static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0,
                                     nullptr);
            av_channel_layout_uninit(&inLayout);
            av_channel_layout_uninit(&outLayout);
            if (rc < 0 || !s || swr_init(s) < 0) {
                swr_free(&s);
                throw MediaError("Cannot resample audio of " + src_->path(), rc);
            }
            swr_.reset(s);
        }
        int startSample = 0;
        if (skipUntil_ >= 0 && frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
            const double t0 = src_->seconds(stream_, frame_->best_effort_timestamp);
            const double end = t0 + double(frame_->nb_samples) / frame_->sample_rate;
            if (end <= skipUntil_) continue;
            // Only the frame that spans the target is cut: at 48000 Hz, a frame starting at 1.0 s
            // with a target of 1.01 s loses its first 480 samples. The target is then cleared, so
            // later frames pass whole.
            if (t0 < skipUntil_) startSample = static_cast<int>((skipUntil_ - t0) * frame_->sample_rate);
            skipUntil_ = -1;
        }
        const int inCount = frame_->nb_samples - startSample;
        // An upper bound that includes samples already held in the resampler; the buffer is cut to
        // the real count after converting.
        const int cap = swr_get_out_samples(swr_.get(), inCount);
        pending_.resize(static_cast<size_t>(std::max(cap, 0)) * channels_);
        uint8_t* outPtr = reinterpret_cast<uint8_t*>(pending_.data());
        const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
        const int bps = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame_->format));
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame_->format));
        const int inCh = frame_->ch_layout.nb_channels;
        // Planar audio has one pointer per channel, interleaved audio a single one. Skipping 480
        // samples of 16-bit stereo moves each plane by 960 bytes, or the interleaved data by 1920.
        for (int p = 0; p < (planar ? inCh : 1) && p < AV_NUM_DATA_POINTERS; ++p) {
            in[p] = frame_->extended_data[p] + static_cast<size_t>(startSample) * bps * (planar ? 1 : inCh);
        }
        const int got = swr_convert(swr_.get(), &outPtr, cap, in, inCount);
        if (got < 0) throw MediaError("Cannot resample audio", got);
        pending_.resize(static_cast<size_t>(got) * channels_);
        if (got > 0) return true;
    }
    // A conversion without input brings out the tail the resampler still holds; flushed_ limits
    // this to once until the next seek.
    if (swr_ && !flushed_) {
        flushed_ = true;
        const int cap = swr_get_out_samples(swr_.get(), 0);
        if (cap > 0) {
            pending_.resize(static_cast<size_t>(cap) * channels_);
            uint8_t* outPtr = reinterpret_cast<uint8_t*>(pending_.data());
            const int got = swr_convert(swr_.get(), &outPtr, cap, nullptr, 0);
            pending_.resize(static_cast<size_t>(std::max(got, 0)) * channels_);
            if (got > 0) return true;
        }
    }
    return false;
}

int AudioReader::read(float* out, int maxFrames) {
    int done = 0;
    while (done < maxFrames) {
        if (pendingPos_ >= pending_.size() && !refill()) break;
        // pendingPos_ counts floats, not frames: with two channels, 10 floats and position 4 leave
        // 3 frames.
        const size_t avail = (pending_.size() - pendingPos_) / channels_;
        const size_t n = std::min<size_t>(avail, maxFrames - done);
        std::memcpy(out + static_cast<size_t>(done) * channels_, pending_.data() + pendingPos_,
                    n * channels_ * sizeof(float));
        pendingPos_ += n * channels_;
        done += static_cast<int>(n);
    }
    return done;
}

std::vector<float> AudioReader::readAll(double maxSeconds) {
    std::vector<float> all;
    // A negative maxSeconds means no limit; 0.5 s at 44100 Hz gives 22050 frames.
    const size_t limit = maxSeconds >= 0 ? static_cast<size_t>(std::llround(maxSeconds * rate_)) : SIZE_MAX;
    std::vector<float> buf(4096 * static_cast<size_t>(channels_));
    size_t frames = 0;
    while (frames < limit) {
        const int want = static_cast<int>(std::min<size_t>(4096, limit - frames));
        const int got = read(buf.data(), want);
        if (got <= 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got) * channels_);
        frames += got;
    }
    return all;
}

}  // namespace kalvio
