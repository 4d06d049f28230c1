#pragma once

#include <cstdint>

#include "composition/composition.h"
#include "media/av_ptr.h"
#include "render/frame_renderer.h"

namespace kalvio {

// Opaque decoded pictures of at most 8 bits a component, which the preview
// reads as 8-bit BGRA.
bool opaqueEightBit(const AVFrame* f);

// The texture level (0..255) the compositing image writes for a graded
// (sRGB-encoded) value, looked up one by one; and the same for n values as the
// row pass works them out, eight at a time where the processor can.
uint8_t textureLevel(float v);
void textureLevels(const float* v, uint8_t* out, int n);

// A source picture for the compositor: as decoded, or (`shown`) already at the
// size the frame shows it at, the very pixels SlicedScaler gives (8-bit BGRA,
// opaque). The preview's decoding threads shrink large pictures so, letting the
// big one go at once and the shrinking overlap the compositing.
struct SourcePicture {
    const AVFrame* frame = nullptr;
    bool shown = false;
};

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
    // The picture into `dst`, an 8-bit BGRA frame of the size wanted whose rows
    // are padded to 64 bytes with a spare row below.
    void scale(const AVFrame* src, AVFrame* dst);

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
    bool render(const FrameRenderer& renderer, const CompositionInstruction& ins, double t, SourcePicture first,
                SourcePicture second, AVFrame* out);

private:
    SlicedScaler a_, b_;
};

}  // namespace kalvio
