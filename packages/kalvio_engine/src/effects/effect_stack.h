#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <opencv2/core.hpp>

#include "effects/effect_spec.h"
#include "image/image.h"
#include "lut/color_cube.h"

namespace kalvio {

// The timed effects of one export spec, applied to composed frames. One stack
// per frame renderer; it renders one frame at a time and keeps its scratch
// buffers, drawing canvas and look-up tables between frames, so frames of one
// size allocate nothing once warmed up. Not thread-safe.
class EffectStack {
public:
    // `spec` is the whole export spec map; reads its "effects" list.
    EffectStack(const tk::EncodableValue& spec, int width, int height);
    EffectStack(const tk::EncodableMap& spec, int width, int height);
    EffectStack(std::vector<EffectSpec> effects, int width, int height);

    const std::vector<EffectSpec>& effects() const { return effects_; }
    bool empty() const { return effects_.empty(); }
    int width() const { return w_; }
    int height() const { return h_; }

    // Effects whose window [s, e) holds t, in list order.
    std::vector<const EffectSpec*> active(double t) const;

    // Motion, then looks, in place; nothing when the stack is empty. The image
    // must be width x height (std::invalid_argument otherwise) and its pixels
    // not shared with another image; its storage may be exchanged with a
    // scratch buffer of the same size.
    void apply(Image& image, double t);
    // Moves the whole frame (zooms, shakes, spins …), edges extended.
    void motion(Image& image, double t);
    // Colour, light, glitch, flash, frame and overlay looks.
    void look(Image& image, double t);

    // The same passes leaving `frame` untouched: the result is `frame` itself
    // when the pass changes nothing, else a new picture whose memory is reused
    // on a later frame once nothing else holds it.
    Image withMotion(const Image& frame, double t);
    Image withLook(const Image& frame, double t);

    // The table read from a .cube file, cached per path for the life of the
    // stack. A file that fails is read again once its size or modification
    // time changes, so a fixed file takes effect without re-reading a bad one
    // on every frame.
    const ColorCube* lut(const std::string& path);

    // The per-frame transform of the motion pass: scale, offset (pixels,
    // positive ty downwards) and clockwise rotation in degrees.
    struct Motion {
        double scale = 1, tx = 0, ty = 0, rot = 0;
        bool identity() const { return scale == 1 && tx == 0 && ty == 0 && rot == 0; }
    };
    Motion motionAt(double t) const;

private:
    void checkSize(const Image& image) const;
    void warp(const cv::Mat& src, cv::Mat& dst, const Motion& m) const;
    double unit() const { return std::min(w_, h_) / 1080.0; }

    void lookOne(cv::Mat& img, const EffectSpec& fx, const std::optional<std::array<double, 20>>& m, double t);
    bool colourLook(cv::Mat& img, const EffectSpec& fx, double k, double t);
    bool lightLook(cv::Mat& img, const EffectSpec& fx, double k, double t);
    bool glitchLook(cv::Mat& img, const EffectSpec& fx, double k, double t);
    bool frameLook(cv::Mat& img, const EffectSpec& fx, double k, double t);

    // Shared image operations (y up where positions are given).
    void colorMatrix(cv::Mat& img, const std::array<double, 20>& m, double amount);
    void vignette(cv::Mat& img, double amount);
    void radialVignette(cv::Mat& img, double amount);
    void stripes(cv::Mat& img, double alpha);
    void rgbSplit(cv::Mat& img, double d);
    void glitch(cv::Mat& img, double t, double amount);
    void letterbox(cv::Mat& img, double fraction);
    void zoomBlur(cv::Mat& img, double amount);
    void motionBlur(cv::Mat& img, double radius);
    void grain(cv::Mat& img, double k, double t);
    void tiltShift(cv::Mat& img, double k);
    void bokeh(cv::Mat& img, double k, double t);
    void lightLeak(cv::Mat& img, double k, double p);
    void lightRays(cv::Mat& img, double k, double t);
    void sunsetWash(cv::Mat& img, double k);
    void pixelate(cv::Mat& img, double k);
    void mirror(cv::Mat& img);
    void kaleidoscope(cv::Mat& img, double k);
    void halftone(cv::Mat& img, double k);
    void edges(cv::Mat& img, double k);
    void filmFrame(cv::Mat& img, double k);
    // Draws the overlay `id` into the canvas; false when nothing is drawn.
    bool drawn(const std::string& id, double intensity, double t);
    void overCanvas(cv::Mat& img);

    std::vector<EffectSpec> effects_;
    std::vector<std::optional<std::array<double, 20>>> matrices_;  // each effect's "m", if usable
    int w_ = 0, h_ = 0;
    struct LutEntry {
        std::optional<ColorCube> cube;
        // The file as it was when it failed: existence, size, modification time (ns).
        bool existed = false;
        uintmax_t size = 0;
        int64_t mtime = 0;
    };
    std::map<std::string, LutEntry> luts_;
    cv::Mat work1_, work2_, work3_, plane1_, plane2_, kaleidoX_, kaleidoY_;
    cv::Mat motionOut_, lookOut_;  // results handed out by withMotion / withLook
    std::vector<int> mapX_, mapY_;
    std::vector<float> cover_, offsetY_, radii_;
    QImage canvas_;
};

}  // namespace kalvio
