/*
 * Encodes pictures and sound with FFmpeg and muxes them into one output file. addVideo and
 * addAudio open the encoders and create the streams; they must come before the first write, since
 * the write methods call begin(), which writes the header. Pictures pass through convertVideo and
 * encoderFrame where needed, sound collects in audioFifo_ until a frame is full, and encode()
 * hands the resulting packets to the muxer. finish() must come last: it drains the encoders and
 * writes the trailer. The frames and scalers are reused from one call to the next.
 */
#include "media/media_writer.h"

#include <algorithm>
#include <cstring>

#include "media/engine_error.h"
#include "media/frame_converter.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kalvio {

namespace {

const AVCodec* findEncoder(const std::string& name) {
    const AVCodec* c = avcodec_find_encoder_by_name(name.c_str());
    if (!c) throw MediaError("No encoder " + name);
    return c;
}

// The caller owns the dictionary and must free it. With flags 0 a repeated key replaces the
// earlier value, so the last one wins.
AVDictionary* toDict(const AvOptions& options) {
    AVDictionary* d = nullptr;
    for (const auto& [k, v] : options) av_dict_set(&d, k.c_str(), v.c_str(), 0);
    return d;
}

// Compares the end of the name: for "h264_vaapi" the six-character suffix is matched from position
// 4. The suffix alone does not count as an encoder.
bool isVaapi(const std::string& encoder) {
    constexpr std::string_view suffix = "_vaapi";
    return encoder.size() > suffix.size() && encoder.compare(encoder.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Allocates the muxer context but does not open the output file; begin() does that, so an encoder
// that fails to open has not yet touched the path.
MediaWriter::MediaWriter(const std::string& path, const std::string& container, AvOptions muxerOptions)
    : path_(path), muxerOptions_(std::move(muxerOptions)) {
    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, container.c_str(), path.c_str());
    if (rc < 0 || !raw) throw MediaError("Cannot create " + container + " file " + path, rc);
    fmt_.reset(raw);
    pkt_ = av::makePacket();
}

MediaWriter::~MediaWriter() = default;

void MediaWriter::addVideo(const VideoEncoderSettings& s) {
    // A failed attempt (a GPU encoder that did not open) leaves nothing behind for the next.
    hwFrame_.reset();
    hwFrames_.reset();
    hwDevice_.reset();
    // videoStream_ is set only after the encoder has opened, so a call that failed earlier can be
    // repeated with other settings, while a second stream is refused.
    if (videoStream_) throw MediaError("Video stream already added");
    const AVCodec* enc = findEncoder(s.encoder);
    video_.reset(avcodec_alloc_context3(enc));
    if (!video_) throw std::bad_alloc();
    AVCodecContext* c = video_.get();
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = s.pixelFormat;
    swFormat_ = s.pixelFormat;
    int rc = 0;
    if (isVaapi(s.encoder)) {
        AVBufferRef* device = nullptr;
        rc = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
        if (rc < 0) throw MediaError("No VA-API device for " + s.encoder, rc);
        hwDevice_.reset(device);
        hwFrames_.reset(av_hwframe_ctx_alloc(device));
        if (!hwFrames_) throw std::bad_alloc();
        // The pool's format and size must be filled in before av_hwframe_ctx_init, which builds
        // the pool from them.
        auto* fc = reinterpret_cast<AVHWFramesContext*>(hwFrames_->data);
        fc->format = AV_PIX_FMT_VAAPI;
        fc->sw_format = AV_PIX_FMT_NV12;  // the upload format every VA-API driver takes
        fc->width = s.width;
        fc->height = s.height;
        fc->initial_pool_size = 20;
        rc = av_hwframe_ctx_init(hwFrames_.get());
        if (rc < 0) throw MediaError("Cannot set up GPU frames for " + s.encoder, rc);
        c->pix_fmt = AV_PIX_FMT_VAAPI;
        // The codec gets a reference of its own; hwFrames_ stays with the writer because
        // encoderFrame draws surfaces from it.
        c->hw_frames_ctx = av_buffer_ref(hwFrames_.get());
        if (!c->hw_frames_ctx) throw std::bad_alloc();
        // From here on the pictures prepared in memory are NV12, whatever pixel format the
        // settings asked for; the codec itself sees GPU surfaces.
        swFormat_ = AV_PIX_FMT_NV12;
        hwFrame_ = av::makeFrame();
    }
    c->time_base = s.timeBase;
    // The frame rate is the inverse of the time base, 1/30 giving 30/1. encode() relies on this
    // pairing to know that one tick is one frame.
    c->framerate = av_inv_q(s.timeBase);
    c->sample_aspect_ratio = {1, 1};
    if (s.bitRate > 0) c->bit_rate = s.bitRate;
    if (s.gopSize > 0) c->gop_size = s.gopSize;
    // Zero is a real setting here (no B-frames), so a negative value is what leaves the encoder's
    // default in place.
    if (s.maxBFrames >= 0) c->max_b_frames = s.maxBFrames;
    if (s.codecTag) c->codec_tag = s.codecTag;
    // Looks at the software format, not pix_fmt, which is an opaque GPU format for VA-API. RGB and
    // palette formats get no YUV matrix or limited range.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(swFormat_);
    if (d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & AV_PIX_FMT_FLAG_PAL)) {
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
    }
    // Must be set before the encoder opens: containers such as MP4 keep the codec headers in the
    // file header, not in the packets.
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = toDict(s.options);
    // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
    // whether or not the call succeeds.
    rc = avcodec_open2(c, enc, &opts);
    av_dict_free(&opts);
    if (rc < 0) throw MediaError("Cannot open encoder " + s.encoder, rc);
    videoStream_ = avformat_new_stream(fmt_.get(), nullptr);
    if (!videoStream_) throw std::bad_alloc();
    // This is a request: the muxer may pick another time base when the header is written, which is
    // why packets are rescaled later.
    videoStream_->time_base = c->time_base;
    rc = avcodec_parameters_from_context(videoStream_->codecpar, c);
    if (rc < 0) throw MediaError("Cannot set up video stream", rc);
    if (s.codecTag) videoStream_->codecpar->codec_tag = s.codecTag;
    videoFrame_ = av::makeFrame();
    videoFrame_->format = swFormat_;
    videoFrame_->width = c->width;
    videoFrame_->height = c->height;
    // Some encoders (ProRes) take the colour tags from each frame.
    videoFrame_->color_range = c->color_range;
    videoFrame_->colorspace = c->colorspace;
    videoFrame_->color_primaries = c->color_primaries;
    videoFrame_->color_trc = c->color_trc;
    // The buffer is sized from the format, width and height set above, so those must come first.
    rc = av_frame_get_buffer(videoFrame_.get(), 0);
    if (rc < 0) throw MediaError("Cannot allocate frame", rc);
}

void MediaWriter::addAudio(const AudioEncoderSettings& s) {
    const AVCodec* enc = findEncoder(s.encoder);
    audio_.reset(avcodec_alloc_context3(enc));
    if (!audio_) throw std::bad_alloc();
    AVCodecContext* c = audio_.get();
    c->sample_rate = s.sampleRate;
    av_channel_layout_default(&c->ch_layout, s.channels);
    // Takes the first sample format the encoder lists, or planar float when it lists none.
    c->sample_fmt = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    if (s.bitRate > 0) c->bit_rate = s.bitRate;
    // One tick per sample, so audioPts_ can simply count samples.
    c->time_base = {1, s.sampleRate};
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, enc, nullptr);
    if (rc < 0) throw MediaError("Cannot open encoder " + s.encoder, rc);
    audioStream_ = avformat_new_stream(fmt_.get(), nullptr);
    if (!audioStream_) throw std::bad_alloc();
    audioStream_->time_base = c->time_base;
    rc = avcodec_parameters_from_context(audioStream_->codecpar, c);
    if (rc < 0) throw MediaError("Cannot set up audio stream", rc);

    // Changes the sample format only. Rate and layout are equal on both sides, so n samples in
    // give n samples out and nothing has to be drained from the resampler.
    SwrContext* swr = nullptr;
    rc = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout,
                             AV_SAMPLE_FMT_FLT, c->sample_rate, 0, nullptr);
    if (rc < 0 || swr_init(swr) < 0) {
        swr_free(&swr);
        throw MediaError("Cannot set up audio conversion", rc);
    }
    swr_.reset(swr);
    audioFrame_ = av::makeFrame();
    audioFrame_->format = c->sample_fmt;
    av_channel_layout_copy(&audioFrame_->ch_layout, &c->ch_layout);
    audioFrame_->sample_rate = c->sample_rate;
    // Encoders without a fixed frame size, such as PCM, report 0 and are fed blocks of 1024
    // samples.
    audioFrame_->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    rc = av_frame_get_buffer(audioFrame_.get(), 0);
    if (rc < 0) throw MediaError("Cannot allocate audio frame", rc);
}

// Safe to repeat: once the header is written, further calls return at once, which lets the write
// methods and finish() call it unconditionally.
void MediaWriter::begin() {
    if (begun_) return;
    AVFormatContext* fmt = fmt_.get();
    // Formats flagged AVFMT_NOFILE do their own input and output and must not be given a file
    // handle.
    if (!(fmt->oformat->flags & AVFMT_NOFILE)) {
        int rc = avio_open(&fmt->pb, path_.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) throw MediaError("Cannot write " + path_, rc);
    }
    AVDictionary* opts = toDict(muxerOptions_);
    int rc = avformat_write_header(fmt, &opts);
    av_dict_free(&opts);
    if (rc < 0) throw MediaError("Cannot write header of " + path_, rc);
    begun_ = true;
}

// Sends one frame, or null to start draining, then writes out the packets that are ready. A frame
// may yield none, as encoders hold pictures back for reordering and lookahead.
void MediaWriter::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int rc = avcodec_send_frame(codec, frame);
    // AVERROR_EOF means the encoder was already drained, as after encodeAndDrain, so finish() can
    // flush it again without an error.
    if (rc < 0 && rc != AVERROR_EOF) throw MediaError("Cannot encode", rc);
    while (true) {
        rc = avcodec_receive_packet(codec, pkt_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throw MediaError("Cannot encode", rc);
        pkt_->stream_index = stream->index;
        // Encoders that leave the duration out would make the container one
        // frame short: each video frame lasts one tick of the frame rate.
        if (pkt_->duration == 0 && codec == video_.get() && codec->time_base.num == codec->framerate.den &&
            codec->time_base.den == codec->framerate.num)
            pkt_->duration = 1;
        // Converts encoder ticks to the muxer's: with 1/30 and 1/15360, pts 1 becomes 512.
        av_packet_rescale_ts(pkt_.get(), codec->time_base, stream->time_base);
        // The muxer takes over the packet's data and leaves pkt_ blank, ready for the next
        // receive. It may hold packets back to interleave the streams by time.
        rc = av_interleaved_write_frame(fmt_.get(), pkt_.get());
        if (rc < 0) throw MediaError("Cannot write " + path_, rc);
    }
}

// Scales a BGRA picture to the encoder's size and software format. The result is videoFrame_
// itself, so it is valid until the next conversion.
AVFrame* MediaWriter::convertVideo(const BgraFrame& frame) {
    AVCodecContext* c = video_.get();
    // The encoder may still hold a reference to the previous picture; this gives the frame a fresh
    // buffer in that case, so the held picture is not overwritten.
    int rc = av_frame_make_writable(videoFrame_.get());
    if (rc < 0) throw MediaError("Cannot allocate frame", rc);
    // sws_getCachedContext returns the old scaler or frees it and makes a new one, so ownership is
    // released to it first and then taken back.
    sws_.reset(sws_getCachedContext(sws_.release(), frame.width, frame.height, AV_PIX_FMT_BGRA, c->width,
                                    c->height, swFormat_, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                                    nullptr));
    if (!sws_) throw MediaError("Cannot convert to the encoder's format");
    const int* coefs = sws_getCoefficients(SWS_CS_ITU709);
    const bool full = c->color_range != AVCOL_RANGE_MPEG;
    // The source is full-range BGRA, and the output is limited range when the codec is tagged so.
    // Brightness 0 with contrast and saturation at 1 << 16 (1.0 in 16.16 fixed point) leaves the
    // picture unadjusted.
    sws_setColorspaceDetails(sws_.get(), coefs, 1, coefs, full ? 1 : 0, 0, 1 << 16, 1 << 16);
    const uint8_t* src[4] = {frame.data, nullptr, nullptr, nullptr};
    const int stride[4] = {frame.stride, 0, 0, 0};
    sws_scale(sws_.get(), src, stride, 0, frame.height, videoFrame_->data, videoFrame_->linesize);
    return videoFrame_.get();
}

AVFrame* MediaWriter::encoderFrame(AVFrame* frame) {
    // Without a GPU frame pool the encoder reads the frame directly.
    if (!hwFrames_) return frame;
    AVFrame* src = frame;
    if (frame->format != swFormat_) {
        // The pipeline's planar 4:2:0 becomes NV12 (chroma interleaved, same range and colours).
        int rc = av_frame_make_writable(videoFrame_.get());
        if (rc < 0) throw MediaError("Cannot allocate frame", rc);
        uploadSws_.reset(sws_getCachedContext(uploadSws_.release(), frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), videoFrame_->width,
                                              videoFrame_->height, swFormat_, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!uploadSws_) throw MediaError("Cannot convert to the encoder's format");
        sws_scale(uploadSws_.get(), frame->data, frame->linesize, 0, frame->height, videoFrame_->data,
                  videoFrame_->linesize);
        // Carries over the timestamp and colour tags, which scaling does not touch.
        rc = av_frame_copy_props(videoFrame_.get(), frame);
        if (rc < 0) throw MediaError("Cannot allocate frame", rc);
        src = videoFrame_.get();
    }
    // Drops the writer's hold on the last surface; it returns to the pool once the encoder has let
    // go of it too.
    av_frame_unref(hwFrame_.get());
    int rc = av_hwframe_get_buffer(hwFrames_.get(), hwFrame_.get(), 0);
    if (rc < 0) throw MediaError("Cannot get a GPU frame", rc);
    rc = av_hwframe_transfer_data(hwFrame_.get(), src, 0);
    if (rc < 0) throw MediaError("Cannot upload a frame to the GPU", rc);
    // The upload moves pixels only, so the pts has to be copied for the encoder to see it.
    rc = av_frame_copy_props(hwFrame_.get(), src);
    if (rc < 0) throw MediaError("Cannot allocate frame", rc);
    return hwFrame_.get();
}

void MediaWriter::writeVideo(const BgraFrame& frame, int64_t pts) {
    AVFrame* f = convertVideo(frame);
    writeVideoFrame(f, pts);
}

// Alters the caller's frame: its pts and picture type are overwritten. The pts must be set before
// encoderFrame, which copies it to the GPU surface.
void MediaWriter::writeVideoFrame(AVFrame* frame, int64_t pts) {
    if (!video_) throw MediaError("No video stream");
    begin();
    frame->pts = pts;
    // A decoded picture passed on as it is keeps its source's frame type, which encoders
    // take as an order (every frame of an all-intra source a key frame): they choose their own.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    encode(video_.get(), videoStream_, encoderFrame(frame));
}

// Numbers the pictures from 0 in encoder ticks and returns packets in the order the encoder emits
// them, which may differ from display order. The file is not touched, so the caller places the
// packets in time before writing them.
std::vector<av::PacketPtr> MediaWriter::encodeAndDrain(const std::vector<const BgraFrame*>& frames) {
    if (!video_) throw MediaError("No video stream");
    std::vector<av::PacketPtr> out;
    AVCodecContext* c = video_.get();
    auto collect = [&](AVFrame* f) {
        int rc = avcodec_send_frame(c, f);
        // Unlike encode(), an already drained encoder is an error here, so a second call throws.
        if (rc < 0) throw MediaError("Cannot encode", rc);
        while (true) {
            // A fresh packet for each receive, because the packets outlive the loop.
            av::PacketPtr p = av::makePacket();
            rc = avcodec_receive_packet(c, p.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw MediaError("Cannot encode", rc);
            out.push_back(std::move(p));
        }
    };
    int64_t pts = 0;
    for (const BgraFrame* f : frames) {
        AVFrame* av = convertVideo(*f);
        av->pts = pts++;
        collect(encoderFrame(av));
    }
    // A null frame starts draining, which brings out the pictures still held back.
    collect(nullptr);
    return out;
}

// Works on a new reference to the packet, so the caller's stays unchanged and can be written again
// with other times. The video stream must have been added.
void MediaWriter::writeVideoPacket(const AVPacket* packet, AVRational timeBase) {
    begin();
    av::PacketPtr p = av::makePacket();
    int rc = av_packet_ref(p.get(), packet);
    if (rc < 0) throw MediaError("Cannot copy packet", rc);
    p->stream_index = videoStream_->index;
    // Comes after begin(), since writing the header can change the stream's time base.
    av_packet_rescale_ts(p.get(), timeBase, videoStream_->time_base);
    rc = av_interleaved_write_frame(fmt_.get(), p.get());
    if (rc < 0) throw MediaError("Cannot write " + path_, rc);
}

// Encodes queued sound in whole encoder frames, and when flushing also the short rest. With 2500
// stereo samples per channel and a frame of 1024, two full frames go out and 452 wait for the
// flush.
void MediaWriter::writeAudioFrame(bool flushing) {
    AVCodecContext* c = audio_.get();
    const int ch = c->ch_layout.nb_channels;
    const int frameSize = audioFrame_->nb_samples;
    while (audioFifo_.size() >= static_cast<size_t>(frameSize) * ch ||
           (flushing && !audioFifo_.empty())) {
        const int n = static_cast<int>(std::min<size_t>(frameSize, audioFifo_.size() / ch));
        int rc = av_frame_make_writable(audioFrame_.get());
        if (rc < 0) throw MediaError("Cannot allocate audio frame", rc);
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(audioFifo_.data())};
        // Variable-size encoders take a short last frame; fixed-size ones get silence.
        const bool variable = c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
        const int outCount = variable || c->frame_size == 0 ? n : frameSize;
        // Silence is laid over the whole frame first and the real samples then overwrite its
        // start: 452 samples in a 1024 frame leave 572 silent.
        if (outCount > n) av_samples_set_silence(audioFrame_->extended_data, 0, outCount, ch, c->sample_fmt);
        rc = swr_convert(swr_.get(), audioFrame_->extended_data, n, in, n);
        if (rc < 0) throw MediaError("Cannot convert audio", rc);
        audioFrame_->nb_samples = outCount;
        audioFrame_->pts = audioPts_;
        // Advances by the real samples, not by the padding.
        audioPts_ += n;
        // The queue holds interleaved values, so n samples of stereo remove 2n entries.
        audioFifo_.erase(audioFifo_.begin(), audioFifo_.begin() + static_cast<ptrdiff_t>(n) * ch);
        encode(c, audioStream_, audioFrame_.get());
        // Restores the full count after a short frame, because av_frame_make_writable sizes a
        // replacement buffer by it.
        audioFrame_->nb_samples = frameSize;
    }
}

// `frames` counts samples per channel. They are copied into the queue, so the caller's buffer is
// free again on return.
void MediaWriter::writeAudio(const float* interleaved, int frames) {
    if (!audio_) throw MediaError("No audio stream");
    begin();
    const int ch = audio_->ch_layout.nb_channels;
    audioFifo_.insert(audioFifo_.end(), interleaved, interleaved + static_cast<size_t>(frames) * ch);
    writeAudioFrame(false);
}

void MediaWriter::finish() {
    if (finished_) return;
    begin();
    if (audio_) {
        // The queued rest must reach the encoder before the null frame, after which it accepts no
        // more input.
        writeAudioFrame(true);
        encode(audio_.get(), audioStream_, nullptr);
    }
    if (video_) encode(video_.get(), videoStream_, nullptr);
    int rc = av_write_trailer(fmt_.get());
    if (rc < 0) throw MediaError("Cannot finish " + path_, rc);
    // Set before the file is closed, so a failed close does not lead a repeated call to write a
    // second trailer.
    finished_ = true;
    if (fmt_->pb && !(fmt_->oformat->flags & AVFMT_NOFILE)) {
        // Closing writes out what is still buffered, so a write error can first show up here.
        rc = avio_closep(&fmt_->pb);
        if (rc < 0) throw MediaError("Cannot close " + path_, rc);
    }
}

}  // namespace kalvio
