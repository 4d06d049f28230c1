// Bars, frames and the drawn overlays (rain, snow, confetti, film dirt, CRT corners).
#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "effects/effect_stack.h"
#include "effects/pixel_ops.h"

namespace kalvio {

namespace {

// Fraction of pixel row/column [i, i + 1) inside [a, b).
inline float coverage(int i, double a, double b) {
    // Where the ranges don't overlap the difference is negative and clamps to 0. For row 2 and the
    // range [0, 2.25) it is 2.25 - 2 = 0.25.
    return static_cast<float>(std::clamp(std::min<double>(i + 1, b) - std::max<double>(i, a), 0.0, 1.0));
}

const QColor kConfetti[6] = {{255, 45, 85}, {255, 214, 10}, {48, 209, 88},
                             {10, 132, 255}, {191, 90, 242}, {255, 159, 10}};

QColor withAlpha(double r, double g, double b, double a) {
    QColor c;
    c.setRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
              static_cast<float>(std::clamp(a, 0.0, 1.0)));
    return c;
}

}  // namespace

// `fraction` is the height of each bar as a share of the frame. At 0.12 and 1080 rows a bar is
// 129.6 pixels, so row 129 is covered by 0.6 and the edge moves smoothly as the fraction changes.
void EffectStack::letterbox(cv::Mat& img, double fraction) {
    if (fraction <= 0.001) return;
    const double bar = fraction * h_;
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // Bottom bar first, then the top bar over it.
            const float bottom = coverage(y, h_ - bar, h_), top = coverage(y, 0, bar);
            if (bottom <= 0 && top <= 0) continue;
            // What shows through two black layers is the product of what each lets through. Black
            // adds no colour, so the premultiplied channels just scale while alpha rises towards
            // 1.
            const float keep = (1 - bottom) * (1 - top);
            float* p = img.ptr<float>(y);
            for (int x = 0; x < img.cols; ++x, p += 4) {
                p[0] *= keep, p[1] *= keep, p[2] *= keep;
                p[3] = 1 - (1 - p[3]) * keep;
            }
        }
    });
}

// The border has the same width on all four sides, taken from the height: 54 pixels at 1080 rows
// and k = 1.
void EffectStack::filmFrame(cv::Mat& img, double k) {
    const double d = 0.05 * k * h_;
    const float dr = srgbToLinear(0.04f), dg = srgbToLinear(0.03f), db = srgbToLinear(0.02f);
    cover_.resize(w_);
    // Column coverage is the same for every row, so it is worked out once before the parallel
    // loop, which only reads it.
    for (int x = 0; x < w_; ++x) cover_[x] = coverage(x, d, w_ - d);
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float rowCover = coverage(y, d, h_ - d);
            float* p = img.ptr<float>(y);
            for (int x = 0; x < img.cols; ++x, p += 4) {
                const float c = rowCover * cover_[x];
                if (c >= 1.f) continue;
                // The picture (cropped with partial edge pixels) over the dark frame.
                const float k2 = 1 - p[3] * c;
                // For an opaque pixel covered by 0.25, this gives a quarter of the picture and
                // three quarters of the frame colour.
                p[0] = p[0] * c + dr * k2;
                p[1] = p[1] * c + dg * k2;
                p[2] = p[2] * c + db * k2;
                p[3] = 1.f;
            }
        }
    });
    vignette(img, 0.5 * k);
}

// Draws one overlay into canvas_ and returns whether there is anything to lay over the picture; on
// false the canvas must not be used. Each position comes from hashes of the item number and from
// t, with no state kept between frames, so frames can be rendered in any order.
bool EffectStack::drawn(const std::string& id, double intensity, double t) {
    const double a = std::clamp(intensity, 0.0, 1.0);
    if (a <= 0.001) return false;
    const int bw = static_cast<int>(std::lround(static_cast<double>(w_)));
    const int bh = static_cast<int>(std::lround(static_cast<double>(h_)));
    if (bw <= 0 || bh <= 0) return false;
    if (canvas_.width() != bw || canvas_.height() != bh) {
        canvas_ = QImage(bw, bh, QImage::Format_RGBA8888_Premultiplied);
        if (canvas_.isNull()) return false;
    }
    // The canvas is reused while the size stays the same, so the previous drawing has to be wiped.
    canvas_.fill(Qt::transparent);
    QPainter g(&canvas_);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(Qt::NoPen);
    // Sizes are given for a shorter side of 1080 pixels and scaled by s; the max calls below keep
    // small frames from losing thin shapes.
    const double W = w_, H = h_, s = std::min(W, H) / 1080.0;
    if (id == "rain") {
        g.fillRect(QRectF(0, 0, W, H), withAlpha(0, 0, 0, 0.12 * a));
        for (int i = 0; i < 140; ++i) {
            const double L = (0.05 + 0.05 * hash(i, 2)) * H;
            const double c = 0.9 + 0.6 * hash(i, 1);
            // Streaks drift right by 0.18 of their fall, so some start up to 0.3 H left of the
            // frame to keep the lower left filled.
            const double x = hash(i, 3) * (W + 0.3 * H) - 0.3 * H;
            // fract wraps the fall, and y runs from -L to H, so a streak jumps back to the top
            // only when it is wholly out of sight.
            const double y = fract(hash(i, 4) + c * t) * (H + L) - L;
            QPen pen(withAlpha(1, 1, 1, (0.25 + 0.35 * hash(i, 5)) * a), std::max(2.2 * s, 1.0));
            pen.setCapStyle(Qt::RoundCap);
            g.setPen(pen);
            g.drawLine(QPointF(x + 0.18 * y, y), QPointF(x + 0.18 * y + 0.18 * L, y + L));
        }
    } else if (id == "snow") {
        for (int i = 0; i < 110; ++i) {
            const double r = std::max((4 + 10 * hash(i, 2)) * s, 1.0);
            // The flake sways by 2 percent of the width to either side; adding i to the phase
            // keeps the flakes from swaying together.
            const double x = hash(i, 4) * W + 0.02 * W * std::sin((0.6 + 0.8 * hash(i, 5)) * t + i);
            const double y = fract(hash(i, 3) + (0.08 + 0.12 * hash(i, 1)) * t) * (H + 2 * r) - r;
            g.setBrush(withAlpha(1, 1, 1, (0.55 + 0.4 * hash(i, 6)) * a));
            g.drawEllipse(QPointF(x, y), r, r);
        }
    } else if (id == "confetti") {
        for (int i = 0; i < 80; ++i) {
            const double z = std::max((14 + 16 * hash(i, 2)) * s, 2.0);
            const double x = hash(i, 4) * W + 0.03 * W * std::sin((1 + 2 * hash(i, 5)) * t + 1.7 * i);
            const double y = fract(hash(i, 3) + (0.18 + 0.2 * hash(i, 1)) * t) * (H + 2 * z) - z;
            const double angle = (2 + 4 * hash(i, 6)) * t + i;
            // Squeezing the width between 0.3 and 1 makes the piece seem to tumble without
            // vanishing edge-on.
            const double f = 0.3 + 0.7 * std::abs(std::cos((3 + 3 * hash(i, 7)) * t + i));
            QColor c = kConfetti[std::clamp(static_cast<int>(std::floor(6 * hash(i, 8))), 0, 5)];
            c.setAlphaF(static_cast<float>(a));
            g.save();
            g.translate(x, y);
            g.rotate(angle * 180 / M_PI);
            g.fillRect(QRectF(-0.5 * z * f, -0.3 * z, z * f, 0.6 * z), c);
            g.restore();
        }
    } else if (id == "film") {
        // The random picks below hang on this step number, so dirt and scratches hold still for a
        // twelfth of a second and then jump.
        const double gf = std::floor(12 * t);
        g.fillRect(QRectF(0, 0, W, H), withAlpha(0, 0, 0, 0.1 * a * hash(gf, 33)));
        const QColor scratch = withAlpha(1, 250.0 / 255, 235.0 / 255, 0.25 * a);
        for (int j = 0; j < 3; ++j) {
            if (hash(gf + j, 35) > 0.5) g.fillRect(QRectF(hash(3 * gf + j, 37) * W, 0, std::max(1.5 * s, 1.0), H), scratch);
        }
        g.setBrush(withAlpha(0, 0, 0, 0.45 * a));
        for (int j = 0; j < 6; ++j) {
            if (hash(gf + j, 39) > 0.6) {
                const double r = 2 * (1 + 2.5 * hash(gf, 61 + j)) * s;
                g.drawEllipse(QPointF(hash(gf, 41 + j) * W, hash(gf, 51 + j) * H), r, r);
            }
        }
    } else if (id == "crtFrame") {
        QPainterPath path;
        // With the odd-even rule the area inside both shapes stays empty, so only the four corners
        // outside the rounding are painted.
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(QRectF(0, 0, W, H));
        const double r = 0.07 * std::min(W, H);
        path.addRoundedRect(QRectF(0, 0, W, H), r, r);
        g.fillPath(path, withAlpha(0, 0, 0, a));
    }
    g.end();
    return true;
}

void EffectStack::overCanvas(cv::Mat& img) {
    // The smaller of both sizes bounds the loops, so neither buffer is read or written past its
    // end.
    const int rows = std::min(img.rows, canvas_.height()), cols = std::min(img.cols, canvas_.width());
    px::forRows(rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = canvas_.constScanLine(y);
            float* p = img.ptr<float>(y);
            for (int x = 0; x < cols; ++x, s += 4, p += 4) {
                const int a8 = s[3];
                // Besides saving work, this keeps the division by a8 below from dividing by zero.
                if (a8 == 0) continue;
                // 8-bit premultiplied sRGB-encoded drawing to premultiplied linear.
                const float a = a8 / 255.f, k = 1.f - a;
                for (int c = 0; c < 3; ++c) {
                    // Decoding must act on the straight colour, so alpha is divided out first,
                    // with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The result is
                    // multiplied by alpha again after decoding.
                    const int level = std::min(255, (s[c] * 255 + a8 / 2) / a8);
                    p[c] = px::decode8(level) * a + p[c] * k;
                }
                p[3] = a + p[3] * k;
            }
        }
    });
}

// Returns false only for an id it doesn't handle. A known id returns true even when its strength
// is too low to draw anything.
bool EffectStack::frameLook(cv::Mat& img, const EffectSpec& fx, double k, double t) {
    const std::string& id = fx.id;
    if (id == "letterbox") {
        letterbox(img, 0.12 * k);
    } else if (id == "cinema") {
        // The bars reach their full 0.125 at k = 2/3 and stay there; k = 0.4 gives 0.6 * 0.125 =
        // 0.075.
        letterbox(img, std::min(1.5 * k, 1.0) * 0.125);
    } else if (id == "film_frame") {
        filmFrame(img, k);
    } else if (id == "film8mm") {
        if (drawn("film", k, t)) overCanvas(img);
        radialVignette(img, 0.7 * k);
    } else if (id == "crt") {
        stripes(img, 0.35 * k);
        radialVignette(img, 0.7 * k);
        // The corners go on last, so they cover the stripes and the vignette.
        if (drawn("crtFrame", k, t)) overCanvas(img);
    } else if (id == "rain" || id == "snow" || id == "confetti") {
        if (drawn(id, k, t)) overCanvas(img);
    } else {
        return false;
    }
    return true;
}

}  // namespace kalvio
