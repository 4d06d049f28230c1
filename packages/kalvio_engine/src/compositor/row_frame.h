#pragma once

#include <vector>

#include "composition/composition.h"
#include "media/av_ptr.h"
#include "media/frame_converter.h"
#include "render/frame_renderer.h"

namespace kalvio {

// Draws the commonest composited frames row by row, straight from the decoded
// 8-bit pictures into the encoder's YUV 4:2:0: a picture shown as it is at the
// output's size, or a dissolve between two such, changed only by grades that
// work pixel by pixel and App's overlays. It skips the compositing image (four
// float components a pixel) and the whole-frame passes over it, and gives the
// same levels as that path to within one.
class RowFrame {
public:
    // Draws the frame at t into `out` and answers true when the frame is of
    // that kind; else touches nothing and answers false.
    bool render(const FrameRenderer& renderer, const CompositionInstruction& ins, double t, const AVFrame* first,
                const AVFrame* second, AVFrame* out);

private:
    struct Source {
        FrameConverter converter;
        std::vector<uint8_t> buffer;
        uint8_t* pixels = nullptr;  // BGRA rows, 64-byte aligned
        int rowBytes = 0;
    };
    void unpack(Source& s, const AVFrame* frame);

    Source a_, b_;
};

}  // namespace kalvio
