/*
 * Applies an export spec's timed effects to frames in two passes. The first folds the geometric
 * effects active at time t into one transform and warps the frame once; the second runs the active
 * looks in list order, each on the result of the one before. A look applies its optional colour
 * matrix, then offers its id to families of looks until one accepts it. Pixel sizes follow the
 * frame size, so the same spec looks alike at different resolutions. Scratch buffers and look-up
 * tables belong to the stack and are overwritten from call to call, so it must handle one frame at
 * a time.
 */
#include "effects/effect_stack.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "effects/pixel_ops.h"

namespace kalvio {

namespace {


// A colour in linear light, not yet multiplied by alpha; the looks do that when they build the
// pixel to blend.
struct Linear {
    float r, g, b;
};
// Takes sRGB-encoded components 0..1, so a colour written as 140/255 can be blended with the
// linear frame.
Linear linear(double r, double g, double b) {
    return {srgbToLinear(static_cast<float>(r)), srgbToLinear(static_cast<float>(g)),
            srgbToLinear(static_cast<float>(b))};
}

// Grain texture: a fixed per-pixel hash, so a frame time always gives the same grain.
inline uint32_t mixBits(uint32_t h) {
    // Shifts and odd multiplications spread each input bit over the word, so neighbouring pixels
    // get unrelated values. Every step is reversible, so different inputs stay different.
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}
inline float grainValue(int x, int y, uint32_t channel) {
    // Coordinates may be negative after the grain has been shifted: the cast to unsigned wraps in
    // a defined way, so the texture has no edge.
    const uint32_t h = mixBits(static_cast<uint32_t>(x) * 0x8da6b343U ^ static_cast<uint32_t>(y) * 0xd8163841U ^
                               channel * 0xcb1ab31fU);
    // Keeps the top 24 bits, which a float holds exactly, so the result lies in 0..1 and cannot
    // round up to 1.
    return static_cast<float>(h >> 8) * (1.f / 16777216.f);
}

}  // namespace

// Both spec constructors delegate to the list constructor, so the matrices are prepared in one
// place.
EffectStack::EffectStack(const tk::EncodableValue& spec, int width, int height)
    : EffectStack(EffectSpec::listFrom(spec["effects"]), width, height) {}

// A map without "effects" passes an empty value, which gives an empty list and a stack that does
// nothing.
EffectStack::EffectStack(const tk::EncodableMap& spec, int width, int height)
    : EffectStack(EffectSpec::listFrom(spec.find("effects") ? *spec.find("effects") : tk::EncodableValue()), width,
                  height) {}

// Keeps matrices_ parallel to effects_: an entry is pushed for each effect, usable or not, because
// look() pairs the two by index.
EffectStack::EffectStack(std::vector<EffectSpec> effects, int width, int height)
    : effects_(std::move(effects)), w_(width), h_(height) {
    // Read each look matrix once, not per frame.
    matrices_.reserve(effects_.size());
    for (const EffectSpec& e : effects_) {
        std::optional<std::array<double, 20>> m;
        if (const tk::EncodableValue* v = e.params.find("m")) {
            // Only a list of exactly 20 numbers counts as a matrix. Anything else leaves the entry
            // empty and the effect runs without one.
            if (auto nums = v->asListOf<double>(); nums && nums->size() == 20) {
                m.emplace();
                std::copy(nums->begin(), nums->end(), m->begin());
            }
        }
        matrices_.push_back(m);
    }
}

// The pointers refer into effects_, so they must not outlive the stack.
std::vector<const EffectSpec*> EffectStack::active(double t) const {
    std::vector<const EffectSpec*> out;
    for (const EffectSpec& e : effects_) {
        if (e.activeAt(t)) out.push_back(&e);
    }
    return out;
}

// Motion comes first so that vignettes, grain and similar looks stay fixed to the output frame
// instead of being zoomed or shaken with the picture. An empty stack returns before the size check
// and so accepts an image of any size.
void EffectStack::apply(Image& image, double t) {
    if (effects_.empty()) return;
    motion(image, t);
    look(image, t);
}

// Combines the active geometric effects into one transform: scales multiply while offsets and
// rotations add, so list order does not matter beyond rounding. Offsets on both axes are fractions
// of the width, which keeps a shake equally strong in x and y. Ids without a branch here
// contribute nothing.
EffectStack::Motion EffectStack::motionAt(double t) const {
    Motion m;
    const double W = w_;
    // The wobbles depend on time alone and are computed once, so two overlapping effects of the
    // same kind move together instead of cancelling at random.
    const double shakeX = noise(16 * t, 1) * 0.03, shakeY = noise(16 * t, 2) * 0.03, shakeR = noise(9 * t, 3) * 1.6;
    const double handX = (0.6 * std::sin(1.1 * t) + 0.4 * std::sin(2.3 * t + 1)) * 0.012;
    const double handY = (0.6 * std::sin(1.7 * t + 2) + 0.4 * std::sin(3.1 * t)) * 0.01;
    const double handR = 0.8 * std::sin(0.9 * t + 0.5);
    // Rounding the time down holds each quake position for 1/24 s, giving hard jumps. The gate and
    // jump below are held for 1/7 s in the same way.
    const double q = std::floor(24 * t);
    const double quakeX = shash(q, 41) * 0.035, quakeY = shash(q, 43) * 0.035, quakeR = shash(q, 47) * 2;
    const double gate = hash(std::floor(7 * t), 21), jump = shash(std::floor(7 * t), 23) * 0.03;
    const double jitter = shash(std::floor(12 * t), 31) * 0.004;
    const double pulse = 0.5 * std::sin(2 * std::numbers::pi * 1.2 * t) + 0.5;
    const double sway = 3 * std::sin(2.2 * t);
    for (const EffectSpec& spec : effects_) {
        if (!spec.activeAt(t)) continue;
        const EffectSpec* fx = &spec;
        const double k = fx->intensityAt(t), p = fx->progress(t), w = fx->centreWeight(t);
        const std::string& id = fx->id;
        if (id == "zoom_in") {
            m.scale *= 1 + 0.35 * k * easeInOut(p);
        } else if (id == "zoom_out") {
            m.scale *= 1 + 0.35 * k * (1 - easeInOut(p));
        } else if (id == "punch_in") {
            // The punch is over after the first 8% of the window, then the zoom holds. With k =
            // 0.6, p = 0.04 gives qq = 0.5 and a scale of 1 + 0.132 * 0.875 = 1.1155; from p =
            // 0.08 on it is 1.132.
            const double qq = std::min(p / 0.08, 1.0);
            m.scale *= 1 + 0.22 * k * (1 - std::pow(1 - qq, 3));
        } else if (id == "ken_burns") {
            // The base zoom of 1.06 leaves 3% of spare width on each side, enough for the pan,
            // which starts at 2.5% of the width when k = 1. Without it the stretched border would
            // show.
            m.scale *= 1.06 + 0.16 * k * p;
            m.tx += (p - 0.5) * 0.05 * W * k;
        } else if (id == "shake") {
            m.tx += shakeX * W * k, m.ty += shakeY * W * k, m.rot += shakeR * k;
        } else if (id == "spin_in") {
            // Grows from 0.6 to full size while turning from -100 * k degrees to 0, fast at first
            // and settling at p = 1. The scale part ignores the intensity.
            m.scale *= 0.6 + 0.4 * (1 - std::pow(1 - p, 3));
            m.rot += -100 * k * std::pow(1 - p, 3);
        } else if (id == "zoom_blur") {
            m.scale *= 1 + 0.25 * k * w;
        } else if (id == "whip") {
            // The offset grows to the left, flips to the right at p = 0.5 where the weight peaks,
            // and shrinks back to 0, so the jump falls in mid-window and both ends join the still
            // frame.
            m.tx += (p < 0.5 ? -1 : 1) * 0.12 * W * k * w;
        } else if (id == "bounce") {
            // Three hops, each lower than the last because of the (1 - p) factor. The first peaks
            // near p = 1/6 with b = 0.83: at width 1920 and k = 0.6 the frame rises by about 77
            // pixels, negative ty being upwards.
            const double b = std::abs(std::sin(3 * std::numbers::pi * p)) * (1 - p);
            m.scale *= 1 + 0.04 * k * b;
            m.ty += -0.08 * W * k * b;
        } else if (id == "sway") {
            m.scale *= 1 + 0.05 * k;
            m.rot += sway * k;
        } else if (id == "zoom_pulse") {
            m.scale *= 1 + 0.08 * k * pulse;
        } else if (id == "drift") {
            m.scale *= 1.08 + 0.04 * k;
            m.tx += (p - 0.5) * 0.06 * W * k;
            m.ty += std::sin(std::numbers::pi * p) * 0.02 * W * k;
        } else if (id == "roll") {
            // One full turn whatever the intensity; the extra zoom is largest in mid-window and
            // gone at both ends.
            m.scale *= 1 + 0.45 * w;
            m.rot += 360 * easeInOut(p);
        } else if (id == "speed_blur") {
            m.scale *= 1 + 0.04 * k;
        } else if (id == "speed_ramp") {
            m.scale *= 1 + 0.3 * k * p * p * p;
        } else if (id == "bad_signal") {
            if (gate > 0.55) m.ty += jump * W * k;
        } else if (id == "handheld") {
            m.scale *= 1 + 0.05 * k;
            m.tx += handX * W * k, m.ty += handY * W * k, m.rot += handR * k;
        } else if (id == "beatPulse") {
            m.scale *= 1 + 0.07 * k * beatKick(*fx, t);
        } else if (id == "earthquake") {
            m.scale *= 1 + 0.08 * k;
            m.tx += quakeX * W * k, m.ty += quakeY * W * k, m.rot += quakeR * k;
        } else if (id == "film8mm") {
            m.ty += jitter * W * k;
        }
    }
    return m;
}

// Scratch sizes, centres and row loops rely on w_ and h_, so a frame of another size must be
// refused before a pass touches it.
void EffectStack::checkSize(const Image& image) const {
    if (image.width() != w_ || image.height() != h_) throw std::invalid_argument("effect stack: frame size");
}

void EffectStack::warp(const cv::Mat& src, cv::Mat& dst, const Motion& m) const {
    const double W = w_, H = h_;
    // Read from the last line up: the frame centre moves to the origin, is scaled and rotated
    // there, then moves back with the offset, so zooms and turns pivot on the centre. The maths
    // are y up, so ty, which is positive downwards, is subtracted, and a clockwise angle is
    // negated.
    const Affine a = Affine::translation(W / 2 + m.tx, H / 2 - m.ty)
                         .after(Affine::rotation(-m.rot * std::numbers::pi / 180))
                         .after(Affine::scale(m.scale, m.scale))
                         .after(Affine::translation(-W / 2, -H / 2));
    // The frame maths are y up; storage rows run top-down.
    const cv::Matx33d mm(a.a, a.c, a.tx, a.b, a.d, a.ty, 0, 0, 1);
    // These convert between pixel indices and y-up coordinates measured at pixel centres. With H =
    // 1080, row 0 becomes y = 1079.5 and returns to row 0. Without the half pixels a scaled or
    // turned frame would drift slightly off centre.
    const cv::Matx33d toPx(1, 0, -0.5, 0, -1, H - 0.5, 0, 0, 1);
    const cv::Matx33d fromPx(1, 0, 0.5, 0, -1, H - 0.5, 0, 0, 1);
    const cv::Matx33d px = toPx * mm * fromPx;
    const cv::Matx23d w(px(0, 0), px(0, 1), px(0, 2), px(1, 0), px(1, 1), px(1, 2));
    // The matrix maps source to destination; OpenCV inverts it itself. Replicating the border
    // fills areas the moved frame no longer covers with its edge pixels.
    cv::warpAffine(src, dst, w, src.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

// Warps into work1_ and swaps, which saves a copy: the image takes over the scratch storage and
// work1_ keeps the old frame's buffer for the next use.
void EffectStack::motion(Image& image, double t) {
    checkSize(image);
    if (image.isNull()) return;
    const Motion m = motionAt(t);
    // Outside motion windows the transform is exactly the identity, and skipping the warp keeps
    // the pixels untouched.
    if (m.identity()) return;
    warp(image.mat(), work1_, m);
    cv::swap(image.mat(), work1_);
}

// The returned image shares its memory with motionOut_. The buffer is therefore requested through
// privateBuffer on each call, so that a picture handed out earlier and still held is not
// overwritten.
Image EffectStack::withMotion(const Image& frame, double t) {
    checkSize(frame);
    const Motion m = motionAt(t);
    if (frame.isNull() || m.identity()) return frame;
    Image out;
    warp(frame.mat(), px::privateBuffer(motionOut_, frame.mat().size()), m);
    out.mat() = motionOut_;
    return out;
}

Image EffectStack::withLook(const Image& frame, double t) {
    checkSize(frame);
    // Checks the windows before copying, so a frame at a time without effects costs nothing.
    const bool any = std::any_of(effects_.begin(), effects_.end(), [t](const EffectSpec& e) { return e.activeAt(t); });
    if (frame.isNull() || !any) return frame;
    Image out;
    // Looks write in place, so they work on a copy and the caller's frame stays as it was.
    frame.mat().copyTo(px::privateBuffer(lookOut_, frame.mat().size()));
    out.mat() = lookOut_;
    look(out, t);
    lookOut_ = out.mat();  // a look may have exchanged buffers with its scratch
    return out;
}

// The index selects both the effect and its matrix. Order matters here, unlike in the motion pass:
// a blur after grain softens the grain, while grain after a blur stays crisp.
void EffectStack::look(Image& image, double t) {
    checkSize(image);
    if (image.isNull()) return;
    cv::Mat& img = image.mat();
    for (size_t i = 0; i < effects_.size(); ++i) {
        if (effects_[i].activeAt(t)) lookOne(img, effects_[i], matrices_[i], t);
    }
}

void EffectStack::lookOne(cv::Mat& img, const EffectSpec& fx, const std::optional<std::array<double, 20>>& m,
                          double t) {
    const double k = fx.intensityAt(t);
    // The matrix comes before the named look and is independent of it, so an effect can have both,
    // or a matrix with an id that no family knows.
    if (m) colorMatrix(img, *m, k);
    // Short-circuiting stops at the first family that returns true. For "bokeh", colourLook
    // returns false, lightLook draws it and the last two are not called. An id must therefore be
    // handled in one family only.
    colourLook(img, fx, k, t) || lightLook(img, fx, k, t) || glitchLook(img, fx, k, t) || frameLook(img, fx, k, t);
}

namespace {

// Uses the error-code overloads, so a missing or unreadable file gives zeros instead of an
// exception. Equal results on two calls are taken to mean an unchanged file.
void lutFileState(const std::string& path, bool& exists, uintmax_t& size, int64_t& mtime) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    exists = !ec && std::filesystem::exists(st);
    size = exists ? std::filesystem::file_size(path, ec) : 0;
    // On an error file_size returns the largest possible value, so it is reset to 0.
    if (ec) size = 0;
    const auto when = exists ? std::filesystem::last_write_time(path, ec) : std::filesystem::file_time_type{};
    mtime = ec ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

}  // namespace

// A table that loaded is returned from then on without looking at the file again, so later edits
// to it go unnoticed. Null means there is no usable table, and the caller then leaves the picture
// alone.
const ColorCube* EffectStack::lut(const std::string& path) {
    auto it = luts_.find(path);
    if (it != luts_.end() && it->second.cube) return &*it->second.cube;
    LutEntry now;
    // The state is taken before reading. If the file is replaced during a failed read, the stored
    // state is already out of date and the next call tries again.
    lutFileState(path, now.existed, now.size, now.mtime);
    if (it != luts_.end() && it->second.existed == now.existed && it->second.size == now.size &&
        it->second.mtime == now.mtime)
        return nullptr;  // the same bad file as last time
    now.cube = ColorCube::readFile(path);
    // Replaces an earlier failed entry. Map entries do not move when others are added, so table
    // pointers handed out before stay valid.
    it = luts_.insert_or_assign(path, std::move(now)).first;
    return it->second.cube ? &*it->second.cube : nullptr;
}

// Blends each entry from the identity matrix towards m, so 0 changes nothing and 1 applies m in
// full. An entry of 1.5 on the diagonal at amount 0.6 becomes 1 + 0.5 * 0.6 = 1.3.
void EffectStack::colorMatrix(cv::Mat& img, const std::array<double, 20>& m, double amount) {
    static constexpr double I[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    ColorMatrix b{};
    for (int i = 0; i < 20; ++i) b[i] = I[i] + (m[i] - I[i]) * amount;
    px::colorMatrixEncoded(img, b);
}

void EffectStack::vignette(cv::Mat& img, double amount) {
    if (amount <= 0.001) return;
    // The radius is 0.42 of the diagonal, about 925 pixels for 1920x1080. Falloff 0.6 starts the
    // darkening at 370 pixels and ends it at 1480, beyond the corners at 1101, so the corners do
    // not get the full amount.
    px::vignette(img, w_ / 2.0, h_ / 2.0, std::hypot(w_, h_) * 0.42, amount, 0.6);
}

void EffectStack::radialVignette(cv::Mat& img, double amount) {
    if (amount <= 0.001) return;
    const double m = std::min(w_, h_);
    // Measured from the short side: with 1080 rows, shading starts 505 pixels from the centre and
    // is complete at 918.
    px::radialShade(img, w_ / 2.0, h_ / 2.0, 0.4675 * m, 0.85 * m, static_cast<float>(std::min(amount, 1.0)));
}

void EffectStack::stripes(cv::Mat& img, double alpha) {
    // Stripe width follows the frame size, 2 pixels at a short side of 1080 and 4 at 2160.
    px::stripes(img, static_cast<float>(alpha), 2 * unit(), 0.5);
}

// Returns true for every id it knows, even when nothing is drawn, for example a "lut" without a
// readable table. That keeps the other families from trying it.
bool EffectStack::colourLook(cv::Mat& img, const EffectSpec& fx, double k, double t) {
    const std::string& id = fx.id;
    const float kf = static_cast<float>(k);
    if (id == "bw") {
        px::colorControls(img, 1 - kf, 1 + 0.1f * kf);
    } else if (id == "sepia") {
        px::sepia(img, kf);
    } else if (id == "contrast") {
        px::colorControls(img, 1, 1 + 0.6f * kf);
    } else if (id == "saturate") {
        px::colorControls(img, 1 + kf, 1);
    } else if (id == "warm" || id == "cool") {
        // One signed shift serves both looks. Warm at k = 0.6 gives c = 0.072: red times 1.072,
        // green 1.018, blue 0.928; cool mirrors it.
        const float c = (id == "warm" ? 0.12f : -0.12f) * kf;
        px::channelGains(img, 1 + c, 1 + 0.25f * c, 1 - c);
    } else if (id == "sharpen") {
        px::sharpenLuminance(img, 1.2 * k, 2.5 * unit(), plane1_, plane2_);
    } else if (id == "duotone") {
        // A missing or unreadable colour falls back to a default. The colours stay sRGB-encoded
        // because falseColorMix works on encoded values.
        const RgbColor c0 = parseColor(fx.params.find("c0") ? *fx.params.find("c0") : tk::EncodableValue())
                                .value_or(RgbColor{0.1f, 0.08f, 0.4f});
        const RgbColor c1 = parseColor(fx.params.find("c1") ? *fx.params.find("c1") : tk::EncodableValue())
                                .value_or(RgbColor{1.f, 0.42f, 0.42f});
        px::falseColorMix(img, {c0.r, c0.g, c0.b}, {c1.r, c1.g, c1.b}, kf);
    } else if (id == "lut") {
        const tk::EncodableValue* path = fx.params.find("path");
        if (const std::string* text = path ? path->getIf<std::string>() : nullptr) {
            if (const ColorCube* cube = lut(*text)) applyCube(img, *cube, kf);
        }
    } else if (id == "vignette") {
        vignette(img, 1.1 * k);
    } else if (id == "vintage") {
        vignette(img, 0.6 * k);
    } else if (id == "grain") {
        grain(img, k, t);
    } else {
        return false;
    }
    return true;
}

void EffectStack::grain(cv::Mat& img, double k, double t) {
    // Shifts the fixed texture by whole pixels as time passes, so the grain moves without being
    // interpolated and softened.
    const int ox = static_cast<int>(std::lround(noise(30 * t, 4) * 500));
    const int oy = static_cast<int>(std::lround(noise(30 * t, 5) * 500));
    const float amount = static_cast<float>(0.55 * k);
    if (amount <= 0) return;
    const int H = img.rows;
    px::forRows(H, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = img.ptr<float>(y);
            const int gy = (H - 1 - y) - oy;  // texture row, y up, moved with the frame time
            for (int x = 0; x < img.cols; ++x, p += 4) {
                const int gx = x - ox;
                const float g = grainValue(gx, gy, 0);
                // A second hash channel makes the opacity vary per pixel, independently of the
                // grey value.
                const float a = std::min(amount * grainValue(gx, gy, 3), 1.f);
                const float top[4] = {g * a, g * a, g * a, a};
                px::blendPixel(p, top, px::Blend::softLight);
            }
        }
    });
}

// Like colourLook, true means the id was recognised, whether or not a pixel changed. Blur sizes
// are multiplied by unit(), so they are stated for a short side of 1080.
bool EffectStack::lightLook(cv::Mat& img, const EffectSpec& fx, double k, double t) {
    const std::string& id = fx.id;
    const double u = unit();
    if (id == "blur") {
        px::blurClamped(img, img, k * 25 * u, work1_);
    } else if (id == "soft_glow") {
        // The blur goes to work2_ because the sharp frame is still needed underneath.
        px::blurClamped(img, work2_, 18 * u, work1_);
        const float i = static_cast<float>(0.9 * k);
        px::forRows(img.rows, [&](int y0, int y1) {
            const int n = img.cols * 4;
            for (int y = y0; y < y1; ++y) {
                float* p = img.ptr<float>(y);
                const float* b = work2_.ptr<float>(y);
                for (int j = 0; j < n; ++j) {
                    if ((j & 3) == 3) continue;
                    const float g = b[j] * i;
                    // Screen blending: 0.5 with a glow of 0.4 gives 0.5 + 0.4 - 0.2 = 0.7. Capping
                    // g in the product keeps a glow above 1 from subtracting more than the pixel
                    // itself. Alpha is skipped above.
                    p[j] = p[j] + g - p[j] * std::min(g, 1.f);
                }
            }
        });
    } else if (id == "tiltShift") {
        tiltShift(img, k);
    } else if (id == "bokeh") {
        bokeh(img, k, t);
    } else if (id == "light_leak") {
        lightLeak(img, k, fx.progress(t));
    } else if (id == "light_rays") {
        lightRays(img, k, t);
    } else if (id == "sunsetWash") {
        sunsetWash(img, k);
    } else if (id == "spotlight") {
        // The light's centre wanders between 25% and 75% of the width and 35% and 65% of the
        // height. Inside 0.6 * r the picture is untouched; from r outwards it has the full shade.
        const double r = 0.35 * std::min(w_, h_);
        const double cx = (0.25 * std::sin(0.7 * t) + 0.5) * w_;
        const double cy = (0.15 * std::sin(1.1 * t + 1) + 0.5) * h_;
        px::radialShade(img, cx, cy, 0.6 * r, r, static_cast<float>(std::min(0.8 * k, 1.0)));
    } else {
        return false;
    }
    return true;
}

void EffectStack::tiltShift(cv::Mat& img, double k) {
    struct Band {
        double from, to, sigma;
    };
    // Distances from the top and bottom edges as fractions of the height, with the blur easing off
    // towards the middle. Rows between 0.34 and 0.66 stay sharp.
    static constexpr Band bands[] = {{0, 0.1, 18}, {0.1, 0.2, 12}, {0.2, 0.28, 7}, {0.28, 0.34, 3}};
    const double kk = std::min(k, 1.0);
    bool copied = false;
    for (const Band& b : bands) {
        const double s = b.sigma * unit() * kk;
        if (s <= 0.05) continue;
        if (!copied) {
            img.copyTo(work3_);  // every band blurs the frame as it was before the first
            copied = true;
        }
        // Extra rows on each side let the blur see real neighbours at the band's edge. With H =
        // 1080 and k = 1 the first band has s = 18 and margin 56, so its top side blurs rows 0 to
        // 163 to fill 0 to 107.
        const int margin = static_cast<int>(std::ceil(3 * s)) + 2;
        // Top band rows [from H, to H) and the mirrored bottom band, with their coverage.
        for (int side = 0; side < 2; ++side) {
            const double a = side == 0 ? b.from * h_ : h_ - b.to * h_;
            const double z = side == 0 ? b.to * h_ : h_ - b.from * h_;
            const int r0 = std::max(0, static_cast<int>(std::floor(a)) - margin);
            const int r1 = std::min(h_, static_cast<int>(std::ceil(z)) + margin);
            if (r1 <= r0) continue;
            cv::Mat src = work3_.rowRange(r0, r1);
            px::blurClamped(src, work2_, s, work1_);
            for (int y = std::max(0, static_cast<int>(std::floor(a))); y < std::min(h_, static_cast<int>(std::ceil(z)));
                 ++y) {
                // Band limits can fall inside a row. With H = 1080 the limit 0.28 is 302.4, so row
                // 302 takes 0.4 of its blend from the third band and 0.6 from the fourth, which
                // avoids a visible step.
                const float cov = static_cast<float>(std::clamp(std::min<double>(y + 1, z) - std::max<double>(y, a), 0.0, 1.0));
                if (cov <= 0) continue;
                float* p = img.ptr<float>(y);
                // work2_ starts at row r0 of the frame, hence the offset.
                const float* q = work2_.ptr<float>(y - r0);
                for (int i = 0; i < img.cols * 4; ++i) p[i] += (q[i] - p[i]) * cov;
            }
        }
    }
}

void EffectStack::bokeh(cv::Mat& img, double k, double t) {
    const double u = unit();
    // The whole frame is blurred before the discs are drawn, so the discs keep their own edges.
    px::blurClamped(img, img, k * 16 * u, work1_);
    const double a = 0.35 * k;
    const double m = std::min(w_, h_);
    for (int n = 0; n < 14; ++n) {
        // Place, size and colour come from the disc's number alone, so each disc keeps its
        // identity from frame to frame; time adds just a slow drift and a flicker.
        const double cx = hash(n, 1) * w_ + 0.03 * w_ * std::sin(0.3 * t + n);
        const double cy = hash(n, 2) * h_ + 0.03 * h_ * std::cos(0.25 * t + n);
        const double r = (hash(n, 3) * 0.08 + 0.04) * m;
        const float alpha = static_cast<float>(std::clamp((0.4 * std::sin(n + 1.3 * t) + 0.6) * a, 0.0, 1.0));
        // Skipping an empty radius also keeps span above zero for the division below.
        if (alpha <= 0 || r <= 0) continue;
        const Linear c = linear(1, std::round(hash(n, 4) * 55 + 200) / 255, std::round(hash(n, 5) * 80 + 140) / 255);
        // Limits the work to the disc's bounding box, clipped to the frame because discs may drift
        // over the edge.
        const int x0 = std::max(0, static_cast<int>(cx - r)), x1 = std::min(w_, static_cast<int>(cx + r) + 1);
        const int y0 = std::max(0, static_cast<int>(cy - r)), y1 = std::min(h_, static_cast<int>(cy + r) + 1);
        const float r0 = static_cast<float>(0.6 * r), span = static_cast<float>(0.4 * r);
        px::forRows(y1 - y0, [&](int a0, int a1) {
            for (int y = y0 + a0; y < y0 + a1; ++y) {
                float* p = img.ptr<float>(y) + 4 * x0;
                const float dy = static_cast<float>(y + 0.5 - cy);
                for (int x = x0; x < x1; ++x, p += 4) {
                    const float dx = static_cast<float>(x + 0.5 - cx);
                    const float d = std::sqrt(dx * dx + dy * dy);
                    // Full strength up to 0.6 * r, then a linear fade to nothing at r; at 0.8 * r
                    // half of the opacity is left.
                    const float s = alpha * (1.f - std::clamp((d - r0) / span, 0.f, 1.f));
                    if (s <= 0) continue;
                    const float top[4] = {c.r * s, c.g * s, c.b * s, s};
                    px::blendPixel(p, top, px::Blend::screen);
                }
            }
        });
    }
}

void EffectStack::lightLeak(cv::Mat& img, double k, double p) {
    // Fades in and out over the window, strongest at p = 0.5, so the leak does not pop on or off.
    const float kk = static_cast<float>(std::clamp(k * std::sin(std::numbers::pi * p), 0.0, 1.0));
    if (kk <= 0) return;
    // The centre travels from 20% to 80% of the width during the window.
    const double cx = (0.6 * p + 0.2) * w_, cy = 0.3 * h_;
    const float r1 = static_cast<float>(0.7 * std::max(w_, h_));
    const Linear c0 = linear(1, 0.55, 0.2), c1 = linear(1, 0.2, 0.4);
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* q = img.ptr<float>(y);
            const float dy = static_cast<float>(y + 0.5 - cy);
            for (int x = 0; x < img.cols; ++x, q += 4) {
                const float dx = static_cast<float>(x + 0.5 - cx);
                // One value from 0 at the centre to 1 at r1 drives both the colour change and the
                // fade, so the second colour is reached just where the opacity ends.
                const float s = std::min(std::sqrt(dx * dx + dy * dy) / r1, 1.f);
                const float a = kk * (1 - s);
                if (a <= 0) continue;
                const float top[4] = {(c0.r + (c1.r - c0.r) * s) * a, (c0.g + (c1.g - c0.g) * s) * a,
                                      (c0.b + (c1.b - c0.b) * s) * a, a};
                px::blendPixel(q, top, px::Blend::screen);
            }
        }
    });
}

void EffectStack::lightRays(cv::Mat& img, double k, double t) {
    const double w = 0.12 * w_;
    const float alpha = static_cast<float>(std::min(0.5 * k, 1.0));
    if (w <= 0 || alpha <= 0) return;
    // The phase runs from 0 to 1 every 20 seconds, shifting the stripes by up to one frame width
    // before it starts again.
    const double phase = 0.05 * t - std::trunc(0.05 * t);
    const double cx = w_ * phase;
    // The stripes run diagonally, so blurring them is a 1-D blur across the
    // stripe profile: tabulate one blurred period.
    constexpr int N = 1024;
    const double period = 2 * w, sigma = 30 * unit();
    const double edge = std::max(0.5, 0.9 * w);
    auto raw = [&](double s) {
        // f is the position in the period in stripe widths, 0 to 2: the first half is lit, the
        // second dark. The value is 0.5 on a boundary and reaches 1 or 0 at 0.45 stripe widths
        // from it.
        const double f = (s / w) - std::floor(s / period) * 2;
        const double dist = std::min({f, std::abs(1 - f), 2 - f}) * w;
        const double tt = std::clamp(2 * dist / edge, 0.0, 1.0);
        return f < 1 ? 0.5 + 0.5 * tt : 0.5 - 0.5 * tt;
    };
    std::array<float, N + 1> profile{};
    const int taps = 64;
    for (int i = 0; i <= N; ++i) {
        const double s = period * i / N;
        double sum = 0, wsum = 0;
        for (int j = -taps; j <= taps; ++j) {
            const double o = 3 * sigma * j / taps;
            // Samples a Gaussian out to three sigma. Dividing by the weight sum afterwards keeps
            // the brightness whatever the step; with no blur only the middle sample counts.
            const double g = sigma > 0 ? std::exp(-o * o / (2 * sigma * sigma)) : (j == 0 ? 1 : 0);
            sum += g * raw(s + o), wsum += g;
        }
        profile[i] = static_cast<float>(sum / wsum);
    }
    const Linear c = linear(1, 0.96, 0.86);
    const double c45 = std::cos(std::numbers::pi / 4);
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* q = img.ptr<float>(y);
            const double Y = h_ - y - 0.5;
            for (int x = 0; x < img.cols; ++x, q += 4) {
                // Distance across the 45-degree stripes, with Y measured upwards at pixel centres.
                const double s = c45 * (x + 0.5) - c45 * Y - cx;
                const double f = s / period - std::floor(s / period);
                // For a tiny negative s, f can round to exactly 1 and select entry N, which is why
                // the table has one more entry than N.
                const float a = alpha * profile[static_cast<int>(f * N)];
                const float top[4] = {c.r * a, c.g * a, c.b * a, a};
                px::blendPixel(q, top, px::Blend::screen);
            }
        }
    });
}

void EffectStack::sunsetWash(cv::Mat& img, double k) {
    const Linear c0 = linear(1, 140.0 / 255, 60.0 / 255), c1 = linear(200.0 / 255, 60.0 / 255, 140.0 / 255);
    const float a0 = static_cast<float>(std::min(0.85 * k, 1.0)), a1 = static_cast<float>(std::min(0.75 * k, 1.0));
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // The tint depends on the row alone, so one pixel is prepared per row and blended
            // across it. At k = 0.6 the opacity goes from 0.51 at the top to 0.45 at the bottom.
            const float s = static_cast<float>((y + 0.5) / img.rows);
            const float a = a0 + (a1 - a0) * s;
            if (a <= 0) continue;
            const float top[4] = {(c0.r + (c1.r - c0.r) * s) * a, (c0.g + (c1.g - c0.g) * s) * a,
                                  (c0.b + (c1.b - c0.b) * s) * a, a};
            float* q = img.ptr<float>(y);
            for (int x = 0; x < img.cols; ++x, q += 4) px::blendPixel(q, top, px::Blend::softLight);
        }
    });
}

}  // namespace kalvio
