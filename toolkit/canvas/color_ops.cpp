/*
 * Applies per-pixel colour changes to premultiplied images. Both operations hand a lambda to
 * forEachPixel, which divides the colour by alpha, calls the lambda, then clamps, multiplies by
 * the new alpha and stores the pixel. Small images run on the calling thread and larger ones in
 * bands of rows on the thread pool, with the call returning once all bands are done.
 */
#include "toolkit/canvas/color_ops.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace tk {

namespace {

void ensurePremultiplied(QImage& image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
}

// Clamping comes before the + 0.5, so the largest value, 255.5, truncates to 255 and the result
// fits a byte or a 256-entry table.
inline int clamp8(float v) { return static_cast<int>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// Runs `fn(r, g, b, a)` on the unpremultiplied levels of every pixel and
// stores the premultiplied result it writes back. Large images are split
// into bands of rows across the thread pool.
template <class Fn>
void forEachPixel(QImage& image, Fn fn) {
    ensurePremultiplied(image);
    const int w = image.width(), h = image.height();
    // fn is copied into this lambda and, for large images, called from several threads at once, so
    // it must not write to shared state.
    const auto rows = [&image, w, fn](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb p = line[x];
                const int a = qAlpha(p);
                float r = 0, g = 0, b = 0;
                // Alpha 0 holds no recoverable colour and would divide by zero. fn then sees black
                // and may still give the pixel some alpha.
                if (a > 0) {
                    // A stored red of 64 at alpha 128 comes back as 64 * 255 / 128 = 127.5.
                    const float k = 255.0f / a;
                    r = qRed(p) * k;
                    g = qGreen(p) * k;
                    b = qBlue(p) * k;
                }
                float na = static_cast<float>(a);
                fn(r, g, b, na);
                const int oa = clamp8(na);
                const float f = oa / 255.0f;
                // Capping at 255 before scaling keeps each colour at or below oa, as a
                // premultiplied pixel requires.
                line[x] = qRgba(clamp8(std::min(r, 255.0f) * f), clamp8(std::min(g, 255.0f) * f),
                                clamp8(std::min(b, 255.0f) * f), oa);
            }
        }
    };
    constexpr qint64 kBandPixels = 1 << 17;
    if (static_cast<qint64>(w) * h <= kBandPixels) {
        rows(0, h);
        return;
    }
    // Detach once here so the bands write into one shared buffer.
    image.bits();
    // A 1000 x 1000 image gets bands of 131 rows and (1000 + 130) / 131 = 8 of them, the last
    // holding rows 917 to 999.
    const int bandRows = std::max(1, static_cast<int>(kBandPixels / std::max(1, w)));
    std::vector<int> starts((h + bandRows - 1) / bandRows);
    std::iota(starts.begin(), starts.end(), 0);
    QtConcurrent::blockingMap(starts, [&](int band) {
        const int y0 = band * bandRows;
        rows(y0, std::min(h, y0 + bandRows));
    });
}

}  // namespace

void applyColorMatrix(QImage& image, const ColorMatrix20& m) {
    if (image.isNull()) return;
    std::array<float, 20> f;
    std::copy(m.begin(), m.end(), f.begin());
    forEachPixel(image, [&f](float& r, float& g, float& b, float& a) {
        const float nr = f[0] * r + f[1] * g + f[2] * b + f[3] * a + f[4];
        const float ng = f[5] * r + f[6] * g + f[7] * b + f[8] * a + f[9];
        const float nb = f[10] * r + f[11] * g + f[12] * b + f[13] * a + f[14];
        const float na = f[15] * r + f[16] * g + f[17] * b + f[18] * a + f[19];
        // Colours are held just from below here; forEachPixel caps them at 255 before it
        // multiplies by alpha.
        r = std::max(nr, 0.0f);
        g = std::max(ng, 0.0f);
        b = std::max(nb, 0.0f);
        a = std::clamp(na, 0.0f, 255.0f);
    });
}

void applyToneTables(QImage& image, const std::array<float, 12>& rows, const QImage& tables) {
    if (image.isNull()) return;
    std::array<std::uint8_t, 256> tr{}, tg{}, tb{};
    const QImage t = tables.convertToFormat(QImage::Format_ARGB32);
    for (int i = 0; i < 256; ++i) {
        // Levels past the table's width map to themselves, so a null or narrow table image still
        // fills all 256 entries.
        const QRgb p = i < t.width() && t.height() > 0 ? t.pixel(i, 0) : qRgb(i, i, i);
        tr[i] = static_cast<std::uint8_t>(qRed(p));
        tg[i] = static_cast<std::uint8_t>(qGreen(p));
        tb[i] = static_cast<std::uint8_t>(qBlue(p));
    }
    const auto& m = rows;
    forEachPixel(image, [&](float& r, float& g, float& b, float&) {
        const float ur = r / 255.0f, ug = g / 255.0f, ub = b / 255.0f;
        const float nr = m[0] * ur + m[1] * ug + m[2] * ub + m[3];
        const float ng = m[4] * ur + m[5] * ug + m[6] * ub + m[7];
        const float nb = m[8] * ur + m[9] * ug + m[10] * ub + m[11];
        // With factors 1, 0, 0 and offset 0.2, a red of 100 becomes 100 / 255 + 0.2, which is
        // level 151, and tr[151] is the new red. clamp8 keeps the index within 0..255 whatever the
        // matrix gives.
        r = tr[clamp8(nr * 255)];
        g = tg[clamp8(ng * 255)];
        b = tb[clamp8(nb * 255)];
    });
}

}  // namespace tk
