/*
 * Draws one output frame by the cheapest of three routes that can handle it. A single picture
 * needing no compositing is cropped and scaled straight into the output; otherwise the row
 * renderers are tried, and what they decline goes through a full compositing image. A route that
 * succeeds writes the output and returns, so the order of the attempts is the order of preference.
 * The cropped view and the converter are members reused from call to call, so calls on one
 * compositor must not overlap.
 */
#include "compositor/compositor.h"

#include <algorithm>

#include "image/image.h"
#include "render/frame_renderer.h"
#include "render/render_passes.h"

namespace kalvio {

namespace {

// The decoded frame as a compositing image, shrunk on the way when the
// preview shows it smaller than it is (unless that is done already).
Image picture(const FrameRenderer& renderer, SourcePicture source, const SegmentPlacement& seg, double t) {
    const AVFrame* frame = source.frame;
    if (source.shown) return Image::fromFrame(frame);
    if (auto size = renderer.shrunkSize(seg, t, frame->width, frame->height))
        return Image::fromFrame(frame, size->first, size->second);
    return Image::fromFrame(frame);
}

}  // namespace

double Compositor::progress(const CompositionInstruction& ins, double t) {
    // The floor of 0.001 keeps an instruction of zero length from dividing by zero. With start 2
    // and length 0.5, t = 2.25 gives 0.5.
    const double p = (t - ins.start) / std::max(ins.length(), 0.001);
    return std::clamp(p, 0.0, 1.0);
}

void Compositor::render(const CompositionInstruction& ins, double t, SourcePicture firstPicture,
                        SourcePicture secondPicture, AVFrame* out) {
    const AVFrame* first = firstPicture.frame;
    const AVFrame* second = secondPicture.frame;
    if (ins.trackIds.empty() || !first || !out || !ins.box) throw CompositorError();
    // One reference for the whole frame: a swap in the box applies from the next one.
    std::shared_ptr<FrameRenderer> renderer = ins.box->renderer();
    if (!renderer) throw CompositorError();
    // Without a second picture a transition is drawn as its first segment alone instead of
    // failing.
    const bool transition = ins.seg2 && ins.trackIds.size() >= 2 && second;
    // A picture shrunk already is never one a plain frame scales straight from.
    const bool asDecoded = !firstPicture.shown && !secondPicture.shown;
    if (!transition && asDecoded && out->width == renderer->width() && out->height == renderer->height()) {
        if (auto region = renderer->plainRegion(ins.seg, t, first->width, first->height)) {
            // Only the visible part of the source, scaled straight into the
            // encoder's format.
            if (!view_) view_ = av::makeFrame();
            // A throw further down can leave the last call's reference in the view, and
            // av_frame_ref needs an empty destination.
            av_frame_unref(view_.get());
            if (av_frame_ref(view_.get(), first) < 0) throw CompositorError();
            view_->crop_left = static_cast<size_t>(region->x);
            view_->crop_top = static_cast<size_t>(region->y);
            // Right and bottom crops count from the far edges: a 1440 wide region at x = 240 of a
            // 1920 wide picture leaves 240.
            view_->crop_right = static_cast<size_t>(first->width - region->x - region->width);
            view_->crop_bottom = static_cast<size_t>(first->height - region->y - region->height);
            // Without the unaligned flag FFmpeg may round the left crop to keep pointers aligned,
            // which would shift the picture.
            if (av_frame_apply_cropping(view_.get(), AV_FRAME_CROP_UNALIGNED) < 0) throw CompositorError();
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(out->format));
            const bool yuv = d && !(d->flags & AV_PIX_FMT_FLAG_RGB);
            converter_.convert(view_.get(), out->width, out->height, static_cast<AVPixelFormat>(out->format),
                               out->data, out->linesize, !yuv);
            // Let go at once, or the view would hold the decoder's buffer until the next plain
            // frame.
            av_frame_unref(view_.get());
            ++plain_;
            return;
        }
    }
    if (rowByRow_ && ((asDecoded && rowFrame_.render(*renderer, ins, t, first, second, out)) ||
                      previewRows_.render(*renderer, ins, t, firstPicture, secondPicture, out))) {
        ++rows_;
        return;
    }
    Image frame;
    if (transition) {
        const double p = progress(ins, t);
        const std::string kind = ins.transition.value_or("dissolve");
        const Image a = renderer->base(picture(*renderer, firstPicture, ins.seg, t), ins.seg, t);
        const Image b = renderer->base(picture(*renderer, secondPicture, *ins.seg2, t), *ins.seg2, t);
        frame = blendTransition(a, b, kind, eased(p), renderer->width(), renderer->height());
        // The finish takes one placement, so it changes over at the midpoint, where eased(0.5) is
        // also 0.5.
        frame = renderer->finish(std::move(frame), p < 0.5 ? ins.seg : *ins.seg2, t);
    } else {
        Image based = renderer->base(picture(*renderer, firstPicture, ins.seg, t), ins.seg, t);
        frame = renderer->finish(std::move(based), ins.seg, t);
    }
    if (frame.width() != out->width || frame.height() != out->height) throw CompositorError();
    frame.toFrame(out);
}

}  // namespace kalvio
