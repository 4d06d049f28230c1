#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "media/av_ptr.h"
#include "media/frame.h"

namespace kalvio {

// A 2D affine map in frame coordinates: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotation(double radians);  // counter-clockwise with y up
    // This map applied after `first`.
    Affine after(const Affine& first) const;
    Affine inverted() const;
};

// A 4 x 5 colour matrix, rows red, green, blue, alpha; columns red, green,
// blue, alpha, offset. Offsets are in 0..255 units.
using ColorMatrix = std::array<double, 20>;

// The compositing image: premultiplied RGBA, 32-bit float, linear light
// (sRGB primaries). Coordinates at this interface have their origin at the
// bottom-left corner and y up, as the frame maths are written; rows are
// stored top-down. Edge modes decide what lies outside: nothing (transparent)
// or the nearest edge pixel (clamp).
class Image {
public:
    enum class Edge { transparent, clamp };

    Image() = default;
    // Transparent image of width x height.
    Image(int width, int height);
    static Image constant(int width, int height, float r, float g, float b, float a = 1.f);

    // From an 8-bit frame (sRGB-encoded, premultiplied BGRA) and back.
    static Image fromBgra(const BgraFrame& frame);
    BgraFrame toBgra(FramePool& pool) const;
    void toBgra(BgraFrame& into) const;

    // From a decoded frame of any format (YUV of any depth included), through
    // 16 bits per component so 10-bit sources keep their precision.
    static Image fromFrame(const AVFrame* frame);
    // The same, scaled to width x height on the way (area averaging when smaller).
    static Image fromFrame(const AVFrame* frame, int width, int height);
    // Into `frame` (allocated, any format and size the encoder wants), through
    // 16 bits per component; YUV output is BT.709 limited range.
    void toFrame(AVFrame* frame) const;

    int width() const { return mat_.cols; }
    int height() const { return mat_.rows; }
    bool isNull() const { return mat_.empty(); }
    // Pixel (x, y) counted from the bottom-left, premultiplied linear RGBA.
    cv::Vec4f pixel(int x, int y) const { return mat_.at<cv::Vec4f>(height() - 1 - y, x); }
    cv::Mat& mat() { return mat_; }
    const cv::Mat& mat() const { return mat_; }

    // The part inside the rectangle (x, y from the bottom-left), made
    // transparent outside the image.
    Image cropped(int x, int y, int width, int height) const;
    // The picture moved by `m` onto a width x height canvas (bilinear).
    Image transformed(const Affine& m, int width, int height, Edge edge = Edge::transparent) const;
    // Perspective: `h` (row-major 3x3) maps source to destination coordinates.
    Image perspective(const std::array<double, 9>& h, int width, int height,
                      Edge edge = Edge::transparent) const;
    // Gaussian blur with standard deviation `sigma` pixels.
    Image blurred(double sigma, Edge edge = Edge::transparent) const;
    // The colour matrix applied to the sRGB-encoded, unpremultiplied colour,
    // clamped to 0..1, and brought back to linear light.
    Image colorMatrix(const ColorMatrix& m) const;
    // Every component times `k` (opacity).
    Image faded(float k) const;
    // `top` drawn over this image (source-over), in place; sizes must match.
    void over(const Image& top);

private:
    cv::Mat mat_;  // CV_32FC4, premultiplied linear RGBA, rows top-down
};

// sRGB transfer functions on one component.
float srgbToLinear(float v);
float linearToSrgb(float v);

}  // namespace kalvio
