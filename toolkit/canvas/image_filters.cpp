#include "toolkit/canvas/image_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tk {
namespace {

void ensureFormat(QImage& image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_Alpha8)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int channelsOf(const QImage& image) { return image.format() == QImage::Format_Alpha8 ? 1 : 4; }

// Scratch lines reused between calls: painting runs on one thread per
// renderer, and each thread keeps its own.
std::vector<std::uint8_t>& scratch8(std::size_t n) {
    thread_local std::vector<std::uint8_t> v;
    if (v.size() < n) v.resize(n);
    return v;
}

// Exact Gaussian along lines. `step` is the distance between neighbouring
// pixels of a line, `lineStep` between lines, both in bytes.
void gaussPass(std::uint8_t* base, int lines, int len, std::ptrdiff_t lineStep, std::ptrdiff_t step, int ch,
               const std::vector<std::uint32_t>& weights, int radius) {
    auto& line = scratch8(static_cast<std::size_t>(len) * ch);
    for (int l = 0; l < lines; ++l) {
        std::uint8_t* p = base + l * lineStep;
        for (int x = 0; x < len; ++x)
            for (int c = 0; c < ch; ++c) line[x * ch + c] = p[x * step + c];
        for (int x = 0; x < len; ++x) {
            const int lo = std::max(0, x - radius), hi = std::min(len - 1, x + radius);
            std::array<std::uint32_t, 4> acc{32768, 32768, 32768, 32768};
            for (int j = lo; j <= hi; ++j) {
                const std::uint32_t w = weights[j - x + radius];
                const std::uint8_t* s = &line[j * ch];
                for (int c = 0; c < ch; ++c) acc[c] += w * s[c];
            }
            for (int c = 0; c < ch; ++c) p[x * step + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, acc[c] >> 16));
        }
    }
}

// Three boxes in succession along lines. The line is padded with zeros wide
// enough that what the first boxes spread beyond the ends is still there
// for the later ones, as with a true convolution over transparent surroundings.
void boxPasses(std::uint8_t* base, int lines, int len, std::ptrdiff_t lineStep, std::ptrdiff_t step, int ch,
               const std::array<int, 3>& radii) {
    const int pad = radii[0] + radii[1] + radii[2];
    const int ext = len + 2 * pad;
    thread_local std::vector<std::uint8_t> a, b;
    if (a.size() < static_cast<std::size_t>(ext) * ch) {
        a.resize(static_cast<std::size_t>(ext) * ch);
        b.resize(static_cast<std::size_t>(ext) * ch);
    }
    for (int l = 0; l < lines; ++l) {
        std::uint8_t* p = base + l * lineStep;
        std::fill(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(ext) * ch, 0);
        for (int x = 0; x < len; ++x)
            for (int c = 0; c < ch; ++c) a[(x + pad) * ch + c] = p[x * step + c];
        for (int r : radii) {
            if (r <= 0) continue;
            const std::uint32_t inv = (1u << 24) / static_cast<std::uint32_t>(2 * r + 1);
            std::array<std::uint32_t, 4> sum{0, 0, 0, 0};
            for (int j = 0; j < std::min(r, ext); ++j)
                for (int c = 0; c < ch; ++c) sum[c] += a[j * ch + c];
            for (int x = 0; x < ext; ++x) {
                const int add = x + r, drop = x - r - 1;
                if (add < ext)
                    for (int c = 0; c < ch; ++c) sum[c] += a[add * ch + c];
                if (drop >= 0)
                    for (int c = 0; c < ch; ++c) sum[c] -= a[drop * ch + c];
                for (int c = 0; c < ch; ++c)
                    b[x * ch + c] = static_cast<std::uint8_t>((sum[c] * inv + (1u << 23)) >> 24);
            }
            a.swap(b);
        }
        for (int x = 0; x < len; ++x)
            for (int c = 0; c < ch; ++c) p[x * step + c] = a[(x + pad) * ch + c];
    }
}

// Radii of three boxes whose succession has the variance of the Gaussian.
std::array<int, 3> boxRadii(double sigma) {
    const int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> r{};
    for (int i = 0; i < n; ++i) r[i] = ((i < m ? wl : wu) - 1) / 2;
    return r;
}

}  // namespace

void gaussianBlur(QImage& image, double sigma) {
    if (!(sigma > 0.05) || image.isNull()) return;
    ensureFormat(image);
    const int ch = channelsOf(image);
    const int w = image.width(), h = image.height();
    std::uint8_t* base = image.bits();
    const std::ptrdiff_t bpl = image.bytesPerLine();
    // Small kernels are exact; wider ones take three box passes, whose
    // error against the true curve stays within about one level.
    if (sigma <= 3.0) {
        const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
        std::vector<double> f(2 * radius + 1);
        double total = 0;
        for (int i = -radius; i <= radius; ++i) total += f[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
        std::vector<std::uint32_t> wts(f.size());
        for (std::size_t i = 0; i < f.size(); ++i) wts[i] = static_cast<std::uint32_t>(std::lround(f[i] / total * 65536));
        gaussPass(base, h, w, bpl, ch, ch, wts, radius);
        gaussPass(base, w, h, ch, bpl, ch, wts, radius);
        return;
    }
    const auto radii = boxRadii(sigma);
    boxPasses(base, h, w, bpl, ch, ch, radii);
    boxPasses(base, w, h, ch, bpl, ch, radii);
}

void dilate(QImage& image, double radius) {
    const int r = static_cast<int>(std::lround(radius));
    if (r <= 0 || image.isNull()) return;
    ensureFormat(image);
    const int ch = channelsOf(image);
    const int w = image.width(), h = image.height();
    std::uint8_t* base = image.bits();
    const std::ptrdiff_t bpl = image.bytesPerLine();
    auto pass = [&](int lines, int len, std::ptrdiff_t lineStep, std::ptrdiff_t step) {
        auto& line = scratch8(static_cast<std::size_t>(len) * ch);
        for (int l = 0; l < lines; ++l) {
            std::uint8_t* p = base + l * lineStep;
            for (int x = 0; x < len; ++x)
                for (int c = 0; c < ch; ++c) line[x * ch + c] = p[x * step + c];
            for (int x = 0; x < len; ++x) {
                const int lo = std::max(0, x - r), hi = std::min(len - 1, x + r);
                for (int c = 0; c < ch; ++c) {
                    std::uint8_t m = 0;
                    for (int j = lo; j <= hi; ++j) m = std::max(m, line[j * ch + c]);
                    p[x * step + c] = m;
                }
            }
        }
    };
    pass(h, w, bpl, ch);
    pass(w, h, ch, bpl);
}

void tintThroughAlpha(QImage& image, std::uint32_t argb) {
    if (image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::uint32_t ca = argb >> 24, cr = (argb >> 16) & 255, cg = (argb >> 8) & 255, cb = argb & 255;
    for (int y = 0; y < image.height(); ++y) {
        auto* p = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t a = ((p[x] >> 24) * ca + 127) / 255;
            p[x] = (a << 24) | (((cr * a + 127) / 255) << 16) | (((cg * a + 127) / 255) << 8) | ((cb * a + 127) / 255);
        }
    }
}

void multiplyByMask(QImage& image, const QImage& mask, bool invert) {
    if (image.isNull() || mask.size() != image.size()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool alpha8 = mask.format() == QImage::Format_Alpha8;
    for (int y = 0; y < image.height(); ++y) {
        auto* p = reinterpret_cast<std::uint8_t*>(image.scanLine(y));
        const std::uint8_t* m = mask.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            std::uint32_t a = alpha8 ? m[x] : reinterpret_cast<const std::uint32_t*>(m)[x] >> 24;
            if (invert) a = 255 - a;
            for (int c = 0; c < 4; ++c) p[x * 4 + c] = static_cast<std::uint8_t>((p[x * 4 + c] * a + 127) / 255);
        }
    }
}

namespace {

struct Rgb {
    double r, g, b;
};
double lum(Rgb c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
Rgb clipColor(Rgb c) {
    const double l = lum(c);
    const double n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    if (n < 0) c = {l + (c.r - l) * l / (l - n), l + (c.g - l) * l / (l - n), l + (c.b - l) * l / (l - n)};
    if (x > 1) c = {l + (c.r - l) * (1 - l) / (x - l), l + (c.g - l) * (1 - l) / (x - l), l + (c.b - l) * (1 - l) / (x - l)};
    return c;
}
Rgb setLum(Rgb c, double l) {
    const double d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}
double sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
Rgb setSat(Rgb c, double s) {
    double* v[3] = {&c.r, &c.g, &c.b};
    std::sort(v, v + 3, [](double* a, double* b) { return *a < *b; });
    if (*v[2] > *v[0]) {
        *v[1] = (*v[1] - *v[0]) * s / (*v[2] - *v[0]);
        *v[2] = s;
    } else {
        *v[1] = *v[2] = 0;
    }
    *v[0] = 0;
    return c;
}

}  // namespace

void blendNonSeparable(QImage& dst, const QImage& src, QPoint at, NonSeparableMode mode, double opacity) {
    if (dst.isNull() || src.isNull()) return;
    if (dst.format() != QImage::Format_ARGB32_Premultiplied)
        dst = dst.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage s = src.format() == QImage::Format_ARGB32_Premultiplied
                         ? src
                         : src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double op = std::clamp(opacity, 0.0, 1.0);
    const int x0 = std::max(0, at.x()), y0 = std::max(0, at.y());
    const int x1 = std::min(dst.width(), at.x() + s.width()), y1 = std::min(dst.height(), at.y() + s.height());
    for (int y = y0; y < y1; ++y) {
        auto* d = reinterpret_cast<std::uint32_t*>(dst.scanLine(y));
        const auto* sp = reinterpret_cast<const std::uint32_t*>(s.constScanLine(y - at.y()));
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t sv = sp[x - at.x()];
            const double as = (sv >> 24) / 255.0 * op;
            if (as <= 0) continue;
            const std::uint32_t dv = d[x];
            const double ab = (dv >> 24) / 255.0;
            const double sa = (sv >> 24) / 255.0;
            const Rgb cs = sa > 0 ? Rgb{((sv >> 16) & 255) / 255.0 / sa, ((sv >> 8) & 255) / 255.0 / sa, (sv & 255) / 255.0 / sa}
                                  : Rgb{0, 0, 0};
            const Rgb cb = ab > 0 ? Rgb{((dv >> 16) & 255) / 255.0 / ab, ((dv >> 8) & 255) / 255.0 / ab, (dv & 255) / 255.0 / ab}
                                  : Rgb{0, 0, 0};
            Rgb mix{};
            switch (mode) {
                case NonSeparableMode::hue: mix = setLum(setSat(cs, sat(cb)), lum(cb)); break;
                case NonSeparableMode::saturation: mix = setLum(setSat(cb, sat(cs)), lum(cb)); break;
                case NonSeparableMode::color: mix = setLum(cs, lum(cb)); break;
                case NonSeparableMode::luminosity: mix = setLum(cb, lum(cs)); break;
            }
            // W3C compositing: co = cs·(1-ab)·as + B(cb,cs)·as·ab + cb·ab·(1-as), premultiplied.
            auto out = [&](double s1, double b1, double m1) {
                return std::clamp(as * (1 - ab) * s1 + as * ab * m1 + ab * (1 - as) * b1, 0.0, 1.0);
            };
            const double ao = as + ab * (1 - as);
            const auto to8 = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            d[x] = (to8(ao) << 24) | (to8(out(cs.r, cb.r, mix.r)) << 16) | (to8(out(cs.g, cb.g, mix.g)) << 8) |
                   to8(out(cs.b, cb.b, mix.b));
        }
    }
}

}  // namespace tk
