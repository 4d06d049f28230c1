#pragma once

#include "composition/composition.h"
#include "media/av_ptr.h"
#include "render/frame_renderer.h"

namespace kalvio {

// Decoded pictures into 8-bit BGRA (full range) with the scaler settings the
// compositing image reads them through, the picture cut into slices that the
// scaler's own threads draw at once: a 4K picture shrunk for the preview is
// too much for one core at the preview's rate. Keeps its scaler and its
// output between calls of the same shape.
class SlicedScaler {
public:
    // `threads`: 0 for one per core the process may run on.
    explicit SlicedScaler(int threads = 0);
    // The picture at w x h, owned by the scaler until its next call.
    const AVFrame* toBgra(const AVFrame* src, int w, int h);

private:
    int threads_;
    av::SwsPtr sws_;
    struct Shape {
        int sw = 0, sh = 0, format = -1, w = 0, h = 0, colorspace = -1;
        bool fullRange = false;
        bool operator==(const Shape&) const = default;
    } shape_;
    av::FramePtr out_;
};

// Draws the preview's commonest frames row by row into its 8-bit BGRA (or
// RGBA) texture: a picture shown whole at the frame's size (as decoded, or
// shrunk to it first as the preview shrinks large sources), or a dissolve
// between two such, changed only by grades that work pixel by pixel. Grades
// and the mix run in one pass per band of rows, skipping the compositing image
// (four floats a pixel) and its whole-frame passes; the levels are that
// path's to within one.
class PreviewRows {
public:
    // Draws the frame at t into `out` and answers true when the frame is of
    // that kind; else touches nothing and answers false.
    bool render(const FrameRenderer& renderer, const CompositionInstruction& ins, double t, const AVFrame* first,
                const AVFrame* second, AVFrame* out);

private:
    SlicedScaler a_, b_;
};

}  // namespace kalvio
