/*
 * Converts decoded FFmpeg frames with libswscale. FrameConverter handles whole pictures, with
 * scaling, and keeps its scaler for the next call; toBgra adds a pooled output buffer and opaque
 * alpha. BandConverter turns horizontal bands of YUV420P pictures into BGRA at the same size. Both
 * take matrix and range from the same helpers, and both hold scaler state between calls, so one
 * object must not run two conversions at once.
 */
#include "media/frame_converter.h"

#include "media/engine_error.h"

namespace kalvio {

int swsColorspaceFor(const AVFrame* frame) {
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    // Without a usable tag the height decides: 720 rows and up count as BT.709, 576 as BT.601.
    default: return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// Full range follows from the range tag, a YUVJ pixel format or RGB data; other frames, untagged
// YUV included, count as limited range.
bool isFullRange(const AVFrame* frame) {
    if (frame->color_range == AVCOL_RANGE_JPEG) return true;
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P: return true;
    default: break;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

namespace {
// Asking for three components keeps grey formats from counting as YUV.
bool isYuv(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}
}  // namespace

void FrameConverter::convert(const AVFrame* src, int width, int height, AVPixelFormat dstFormat,
                             uint8_t* const dst[4], const int dstStride[4], bool dstFullRange) {
    // libswscale asserts (ending the process) on a frame without a format.
    const AVPixFmtDescriptor* srcDesc =
        src ? av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format)) : nullptr;
    if (!srcDesc || src->width <= 0 || src->height <= 0 || !src->data[0])
        throw MediaError("Cannot convert a frame without a picture");
    if (width <= 0 || height <= 0 || !av_pix_fmt_desc_get(dstFormat)) throw MediaError("Cannot convert frame format");
    const auto srcFormat = static_cast<AVPixelFormat>(src->format);
    const bool down = width < src->width || height < src->height;
    const bool same = width == src->width && height == src->height;
    // Same size: a plain colour conversion (the preview's per-frame path).
    int flags = same ? SWS_POINT : (down ? SWS_AREA : SWS_BICUBIC) | SWS_ACCURATE_RND;
    // RGB input is otherwise read with its chroma halved across pairs of
    // columns, and an odd width pairs the last column with what lies past it.
    if (srcDesc->flags & AV_PIX_FMT_FLAG_RGB) flags |= SWS_FULL_CHR_H_INP;
    // sws_getCachedContext returns the old scaler when the settings match and frees it otherwise,
    // so sws_ must give up ownership first or it would free the scaler a second time.
    raw_ = sws_getCachedContext(sws_.release(), src->width, src->height, srcFormat, width, height,
                                dstFormat, flags, nullptr, nullptr, nullptr);
    sws_.reset(raw_);
    if (!raw_) throw MediaError("Cannot convert frame format");

    const int* srcCoefs = sws_getCoefficients(swsColorspaceFor(src));
    // Encoded output is always tagged BT.709.
    const int* dstCoefs = isYuv(dstFormat) ? sws_getCoefficients(SWS_CS_ITU709) : srcCoefs;
    // Set on every call, since a reused scaler may still carry the matrix or range of an earlier
    // frame. The last three values are neutral: no brightness shift, and contrast and saturation
    // of 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(raw_, srcCoefs, isFullRange(src) ? 1 : 0, dstCoefs, dstFullRange ? 1 : 0,
                             0, 1 << 16, 1 << 16);
    sws_scale(raw_, src->data, src->linesize, 0, src->height, dst, dstStride);
}

bool BandConverter::suits(const AVFrame* frame) {
    return frame && frame->format == AV_PIX_FMT_YUV420P && frame->width > 0 && frame->height > 0 &&
           frame->height % 2 == 0 && frame->data[0] && frame->data[1] && frame->data[2] && frame->linesize[0] > 0 &&
           frame->linesize[1] > 0 && frame->linesize[2] > 0;
}

void BandConverter::convert(const AVFrame* src, int y0, int rows, uint8_t* dst, int dstStride) {
    // Two luma rows share one chroma row, so a band must start and end on even rows.
    if (!suits(src) || y0 < 0 || rows <= 0 || y0 % 2 || rows % 2 || y0 + rows > src->height)
        throw MediaError("Cannot convert a band of this picture");
    const Shape shape{src->width, rows, swsColorspaceFor(src), isFullRange(src)};
    Slot* slot = nullptr;
    // Two slots let a picture's equal bands and its shorter last one both keep a scaler: 1080 rows
    // in bands of 256 leave a last band of 56. Further shapes replace the slots in turn.
    for (Slot& s : slots_)
        if (s.sws && s.shape == shape) slot = &s;
    if (!slot) {
        slot = &slots_[next_];
        next_ = 1 - next_;
        // Made as FrameConverter makes its scaler for the whole picture, and set up once: the
        // same settings every time leave it in the same state.
        slot->sws.reset(sws_getContext(src->width, rows, AV_PIX_FMT_YUV420P, src->width, rows, AV_PIX_FMT_BGRA,
                                       SWS_POINT, nullptr, nullptr, nullptr));
        if (!slot->sws) throw MediaError("Cannot convert frame format");
        const int* coefs = sws_getCoefficients(shape.colorspace);
        sws_setColorspaceDetails(slot->sws.get(), coefs, shape.fullRange ? 1 : 0, coefs, 1, 0, 1 << 16, 1 << 16);
        slot->shape = shape;
    }
    // The band is passed as a picture of its own that starts at row 0: y0 = 256 moves luma by 256
    // rows and each chroma plane by 128. dst likewise points at the band's first row.
    const uint8_t* planes[4] = {src->data[0] + static_cast<ptrdiff_t>(y0) * src->linesize[0],
                                src->data[1] + static_cast<ptrdiff_t>(y0 / 2) * src->linesize[1],
                                src->data[2] + static_cast<ptrdiff_t>(y0 / 2) * src->linesize[2], nullptr};
    uint8_t* out[4] = {dst, nullptr, nullptr, nullptr};
    const int outStride[4] = {dstStride, 0, 0, 0};
    sws_scale(slot->sws.get(), planes, src->linesize, 0, rows, out, outStride);
}

BgraFrame FrameConverter::toBgra(const AVFrame* src, int width, int height, FramePool& pool) {
    BgraFrame out = pool.acquire(width, height);
    if (out.isNull()) throw MediaError("Empty frame size");
    uint8_t* dst[4] = {out.data, nullptr, nullptr, nullptr};
    const int stride[4] = {out.stride, 0, 0, 0};
    convert(src, width, height, AV_PIX_FMT_BGRA, dst, stride, true);
    // convert has already rejected null frames and unknown formats, so the descriptor exists here.
    if (!(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format))->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        // Formats without alpha may leave the byte undefined; make it opaque.
        for (int y = 0; y < height; ++y) {
            uint8_t* r = out.row(y);
            for (int x = 0; x < width; ++x) r[4 * x + 3] = 255;
        }
    }
    return out;
}

}  // namespace kalvio
