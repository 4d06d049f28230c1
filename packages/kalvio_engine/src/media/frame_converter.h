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

// Rows of a decoded 8-bit 4:2:0 picture into full-range BGRA a band at a time, each band byte
// for byte what FrameConverter::convert gives for the whole picture at its own size: the
// scaler's direct YUV-to-RGB path reads each pair of rows on its own. A loop that takes in a
// band while it is still in the cache spares the memory a whole converted picture costs.
// Keeps a scaler for each of the last two band heights.
class BandConverter {
public:
    // Whether `frame` can be converted in bands: 8-bit 4:2:0 of even height.
    static bool suits(const AVFrame* frame);
    // Rows y0 .. y0 + rows - 1 of `src` (y0 and rows even) into `dst`, rows `dstStride` bytes
    // apart. The scaler's vector loops write whole blocks of pixels: the rows need the padding
    // a 64-byte aligned stride gives.
    void convert(const AVFrame* src, int y0, int rows, uint8_t* dst, int dstStride);

private:
    struct Shape {
        int width = 0, rows = 0, colorspace = -1;
        bool fullRange = false;
        bool operator==(const Shape&) const = default;
    };
    struct Slot {
        Shape shape;
        av::SwsPtr sws;
    };
    Slot slots_[2];
    int next_ = 0;  // the slot a new shape replaces
};

}  // namespace kalvio
