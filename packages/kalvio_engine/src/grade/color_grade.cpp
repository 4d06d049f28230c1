/*
 * Parses a colour grade from a map and applies it to pictures. fromSpec() keeps just the parts
 * that change something: a 4x5 colour matrix, a cube built from three tone tables, and a
 * sharpening amount. apply() works in place, colour first and then sharpening or softening, while
 * graded() does the same on a copy. Working buffers belong to the calling thread.
 */
#include "grade/color_grade.h"

#include <algorithm>
#include <cmath>

#include "effects/pixel_ops.h"

namespace kalvio {

namespace {

constexpr ColorMatrix kIdentity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

// Gives nothing unless there are exactly 256 numbers. They are on a 0 to 255 scale, which
// cubeData() divides out.
std::optional<std::array<float, 256>> toneTable(const tk::EncodableValue& v) {
    auto nums = v.asListOf<double>();
    if (!nums || nums->size() != 256) return std::nullopt;
    std::array<float, 256> t{};
    for (size_t i = 0; i < 256; ++i) t[i] = static_cast<float>((*nums)[i]);
    return t;
}

// Scratch planes of the thread applying a grade; reused frame after frame.
struct Scratch {
    cv::Mat a, b, out;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

}  // namespace

bool isNearIdentity(const ColorMatrix& m) {
    for (size_t i = 0; i < m.size(); ++i) {
        if (std::abs(m[i] - kIdentity[i]) > 0.0005) return false;
    }
    return true;
}

// Red varies fastest and blue slowest. Each channel interpolates in its own table: step 1 of 31
// falls at 8.23, so it reads t[8] plus about 0.23 of the way to t[9]. Step 31 lands on t[255],
// where the clamp on hi prevents reading past the end.
std::vector<float> ColorGradeFx::cubeData(const std::array<float, 256>& r, const std::array<float, 256>& g,
                                          const std::array<float, 256>& b) {
    auto read = [](const std::array<float, 256>& t, int n) {
        const float x = std::min(static_cast<float>(n) / 31.f * 255.f, 255.f);
        const int lo = std::min(static_cast<int>(x), 255);
        const int hi = std::min(lo + 1, 255);
        const float f = x - static_cast<float>(lo);
        return (t[lo] + (t[hi] - t[lo]) * f) / 255.f;
    };
    std::vector<float> out;
    out.reserve(kCubeSize * kCubeSize * kCubeSize * 4);
    for (int bi = 0; bi < kCubeSize; ++bi)
        for (int gi = 0; gi < kCubeSize; ++gi)
            for (int ri = 0; ri < kCubeSize; ++ri) out.insert(out.end(), {read(r, ri), read(g, gi), read(b, bi), 1.f});
    return out;
}

std::optional<ColorGradeFx> ColorGradeFx::fromSpec(const tk::EncodableValue& grade) {
    if (!grade.isMap()) return std::nullopt;
    for (const auto& entry : grade.asMap()) {
        if (!entry.first.isString()) return std::nullopt;
    }
    ColorGradeFx fx;
    if (auto m = grade["m"].asListOf<double>(); m && m->size() == 20) {
        ColorMatrix cm{};
        std::copy(m->begin(), m->end(), cm.begin());
        if (!isNearIdentity(cm)) {
            fx.matrix_ = cm;
            // Every fifth entry is an offset in 0 to 255 units and is brought to the 0 to 1 scale:
            // 51 becomes 0.2. The factors stay as they are.
            for (int i = 0; i < 20; ++i) fx.k_[i] = static_cast<float>(i % 5 == 4 ? cm[i] / 255.0 : cm[i]);
        }
    }
    if (const tk::EncodableValue& lut = grade["lut"]; lut.isMap()) {
        auto r = toneTable(lut["r"]), g = toneTable(lut["g"]), b = toneTable(lut["b"]);
        // One missing or malformed table drops the whole cube, but the matrix and sharpening still
        // count.
        if (r && g && b) fx.cube_ = ColorCube{kCubeSize, cubeData(*r, *g, *b)};
    }
    if (const tk::EncodableValue& s = grade["sharpen"]; s.isNumber()) fx.sharpen_ = s.asDouble();
    if (!fx.matrix_ && !fx.cube_ && std::abs(fx.sharpen_) < 0.001) return std::nullopt;
    return fx;
}

// Sharpening and softening read neighbouring pixels, so either rules this out. So does a matrix
// that could make an opaque pixel translucent, such as an alpha row of 0, 0, 0, 0.5, 0.
bool ColorGradeFx::pointwise() const {
    if (sharpen_ > 0.001 || sharpen_ < -0.001) return false;
    if (!matrix_) return true;
    // Opaque in, opaque out: the alpha row reads no colour and sums to one or more.
    return k_[15] == 0.f && k_[16] == 0.f && k_[17] == 0.f && k_[18] + k_[19] >= 1.f;
}

void ColorGradeFx::apply(Image& image, double scale) const {
    if (image.isNull()) return;
    cv::Mat& m = image.mat();
    if (matrix_ || cube_) px::encodedColor(m, [&](float* c) { encodedPixel(c); });
    // Scales below 0.5 count as 0.5, so small pictures keep a minimum filter size. Softening of
    // -0.4 at scale 1 passes 0.4 * 2.5 = 1.0 to the blur.
    const double s = std::max(scale, 0.5);
    Scratch& sc = scratch();
    if (sharpen_ > 0.001) {
        px::sharpenLuminance(m, sharpen_ * 1.5, s * 1.6, sc.a, sc.b);
    } else if (sharpen_ < -0.001) {
        px::blurClamped(m, m, -sharpen_ * 2.5 * s, sc.a);
    }
}

Image ColorGradeFx::graded(const Image& picture, double scale) const {
    if (picture.isNull()) return picture;
    Scratch& sc = scratch();
    Image out;
    picture.mat().copyTo(px::privateBuffer(sc.out, picture.mat().size()));
    // Assigning a cv::Mat shares its pixels, so apply() works on the scratch copy and the source
    // picture keeps its own.
    out.mat() = sc.out;
    apply(out, scale);
    sc.out = out.mat();  // softening may have exchanged buffers with its scratch
    return out;
}

}  // namespace kalvio
