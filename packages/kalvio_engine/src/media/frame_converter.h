#pragma once

#include "media/av_ptr.h"
#include "media/frame.h"

namespace kalvio {

// Colour matrix for a decoded frame: its tag when it has one, else BT.709 for
// HD sizes and BT.601 below, as players guess.
int swsColorspaceFor(const AVFrame* frame);
bool isFullRange(const AVFrame* frame);

// Scales and converts decoded frames with libswscale, honouring the source's
// colour matrix and range. Keeps its scaler between calls of the same shape.
class FrameConverter {
public:
    // Into a BGRA frame of the given size taken from `pool`.
    BgraFrame toBgra(const AVFrame* src, int width, int height, FramePool& pool);
    // Into any planar or packed destination described by data/linesize.
    void convert(const AVFrame* src, int width, int height, AVPixelFormat dstFormat,
                 uint8_t* const dst[4], const int dstStride[4], bool dstFullRange);

private:
    av::SwsPtr sws_;
    SwsContext* raw_ = nullptr;
};

}  // namespace kalvio
