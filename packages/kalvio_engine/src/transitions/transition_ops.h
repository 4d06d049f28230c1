#pragma once
// Pixel operations shared by the transition kinds. Every picture is a
// CV_32FC4 matrix of premultiplied linear RGBA with rows stored top-down;
// positions and rectangles are in frame coordinates (origin at the bottom
// left, y up), as the transition maths are written.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "image/image.h"

namespace kalvio::transitions {

struct RectD {
    double x = 0, y = 0, w = 0, h = 0;
};

// Scratch matrices handed out for one frame and reused by the next, so that a
// window of same-sized frames allocates nothing after its first frame.
class ScratchPool {
public:
    cv::Mat& take(int width, int height, int type = CV_32FC4);
    void releaseAll();

private:
    struct Slot {
        cv::Mat mat;
        bool busy = false;
    };
    std::vector<std::unique_ptr<Slot>> slots_;
};

// Premultiplied linear colour from device (sRGB-encoded) components.
cv::Vec4f deviceColor(double r, double g, double b, double a = 1.0);

void fill(cv::Mat& dst, const cv::Vec4f& premultiplied);
void copyInto(const cv::Mat& src, cv::Mat& dst);

// out = A (1 - t) + B t for any t; `out` may be A or B.
void mix(const cv::Mat& a, const cv::Mat& b, double t, cv::Mat& out);
// The same with exact copies at t <= 0 and t >= 1.
void dissolve(const cv::Mat& a, const cv::Mat& b, double t, cv::Mat& out);
void dissolveColor(const cv::Mat& a, const cv::Vec4f& color, double t, cv::Mat& out);
// out = color (1 - t) + B t.
void dissolveFromColor(const cv::Vec4f& color, const cv::Mat& b, double t, cv::Mat& out);

// dst = (top with its colour times rgbScale) over dst.
void overShaded(cv::Mat& dst, const cv::Mat& top, float rgbScale);
// dst = constant colour over dst.
void overColor(cv::Mat& dst, const cv::Vec4f& premultiplied);

// Draws `src`, limited to the pixels whose centres lie in `srcRect` (the
// whole picture when null), moved by (dx, dy) and faded by `opacity`, over
// `dst` (bilinear). With `clampSource` the source repeats its edge pixels
// instead of ending; `srcRect` still limits it.
void drawMoved(cv::Mat& dst, const cv::Mat& src, double dx, double dy, const RectD* srcRect = nullptr,
               float opacity = 1.f, bool clampSource = false);

// dst = src moved by the frame-coordinate map `m` (source to destination),
// bilinear; outside the source is transparent or repeats the edge.
void warp(const cv::Mat& src, const Affine& m, cv::Mat& dst, Image::Edge edge);
// Scale by s and then rotate by theta (counter-clockwise), both about the centre.
Affine aboutCentre(int width, int height, double s, double theta);

// Gaussian blur of standard deviation sigma; large radii run on a reduced copy.
void blur(const cv::Mat& src, double sigma, Image::Edge edge, cv::Mat& dst, ScratchPool& pool);

// out = X m + Y (1 - m) for a single-channel float mask m in 0..1.
void maskBlend(const cv::Mat& x, const cv::Mat& y, const cv::Mat& mask, cv::Mat& out);
// The same with an 8-bit mask (0..255).
void maskBlend8(const cv::Mat& x, const cv::Mat& y, const cv::Mat& mask8, cv::Mat& out);

// Mask of a radial gradient from white inside r0 to black outside r1.
void radialMask(int width, int height, double cx, double cy, double r0, double r1, cv::Mat& mask);

// Screen blend of a radial gradient layer with colour c0 at the centre (and
// inside r0) to c1 at r1 and beyond, the colours unpremultiplied linear RGBA.
struct RadialLight {
    double cx = 0, cy = 0, r0 = 0, r1 = 0;
    cv::Vec4f c0, c1;
};
void screenRadial(cv::Mat& dst, const RadialLight* lights, int count);

// Linear light to sRGB encoding through a table (0..1).
float encodeSrgb(float linear);

template <class Body>
void forRows(int height, const Body& body) {
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) body(y);
    });
}

}  // namespace kalvio::transitions
