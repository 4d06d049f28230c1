// Glitch, stylise, flash and blur looks of the effect stack.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "effects/effect_stack.h"
#include "effects/pixel_ops.h"

namespace kalvio {

namespace {

// Linear sample of one channel of a row at pixel position x (centres at +0.5), edges extended.
inline float rowSample(const float* row, int cols, double x, int ch) {
    // Pixel centres lie at half positions, so x = 2.75 becomes 2.25 and blends three quarters of
    // pixel 2 with a quarter of pixel 3.
    const double fx = std::clamp(x - 0.5, 0.0, static_cast<double>(cols - 1));
    const int x0 = static_cast<int>(fx);
    const int x1 = std::min(x0 + 1, cols - 1);
    const float f = static_cast<float>(fx - x0);
    return row[x0 * 4 + ch] + (row[x1 * 4 + ch] - row[x0 * 4 + ch]) * f;
}
}  // namespace

// Red is sampled d pixels to the left and so appears shifted right, blue the other way round,
// while green stays in place. Overwrites work1_ and makes the frame opaque.
void EffectStack::rgbSplit(cv::Mat& img, double d) {
    img.copyTo(work1_);
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* s = work1_.ptr<float>(y);
            float* p = img.ptr<float>(y);
            for (int x = 0; x < img.cols; ++x, p += 4) {
                p[0] = rowSample(s, img.cols, x + 0.5 - d, 0);
                p[1] = s[x * 4 + 1];
                p[2] = rowSample(s, img.cols, x + 0.5 + d, 2);
                p[3] = 1.f;
            }
        }
    });
}

void EffectStack::glitch(cv::Mat& img, double t, double amount) {
    // The noise inputs change 18 times a second, so a glitch pattern holds for that long and
    // depends on t alone.
    const double f = std::floor(18 * t);
    const double W = w_, H = h_;
    // The copy goes to work2_ because rgbSplit overwrites work1_.
    img.copyTo(work2_);  // slices come from the frame before the split
    // The split varies between 0.5 and 1 percent of the width at full amount, so 9.6 to 19.2
    // pixels at 1920.
    rgbSplit(img, (std::abs(noise(f, 11)) * 0.5 + 0.5) * 0.01 * W * amount);
    for (int i = 0; i < 7; ++i) {
        const double s = noise(f + 3.1 * i, 13);
        // The same noise value decides whether a slice shows and how far it moves. Slices that
        // pass therefore shift by more than 0.45 * 0.08 = 3.6 percent of the width at full amount,
        // never by a barely visible step.
        if (std::abs(s) <= 0.45) continue;
        const double h = (std::abs(noise(f + i, 17)) * 0.08 + 0.02) * H;
        // The slice's middle falls between the bottom and the top of the frame, so up to half of
        // it can hang outside; the row limits below cut that part off.
        const double yb = (noise(i + 1.7 * f, 19) + 1) * 0.5 * H - 0.5 * h;  // bottom edge, y up
        const double dx = s * W * 0.08 * amount;
        // Rows whose centres lie inside [yb, yb + h) counted from the bottom.
        const int rTop = std::max(0, static_cast<int>(std::ceil(H - (yb + h) - 0.5)));
        const int rBottom = std::min(h_ - 1, static_cast<int>(std::floor(H - yb - 0.5 - 1e-9)));
        for (int y = rTop; y <= rBottom; ++y) {
            const float* src = work2_.ptr<float>(y);
            float* p = img.ptr<float>(y);
            for (int x = 0; x < img.cols; ++x, p += 4) {
                float c[4];
                for (int ch = 0; ch < 4; ++ch) c[ch] = rowSample(src, img.cols, x + 0.5 - dx, ch);
                // The slice is laid over the split picture by its own alpha, so an opaque slice
                // replaces what is there.
                const float k = 1.f - c[3];
                for (int ch = 0; ch < 4; ++ch) p[ch] = c[ch] + p[ch] * k;
            }
        }
    }
}

void EffectStack::zoomBlur(cv::Mat& img, double amount) {
    if (amount <= 0) return;
    // Radial blur as passes of four taps, each tap a copy of the frame scaled
    // towards the centre; the far corners smear by `amount` pixels. Each pass
    // refines the one before fourfold, until taps lie under a pixel apart.
    const double lambda = std::min(amount / (0.5 * std::hypot(w_, h_)), 0.95);
    const double cx = w_ / 2.0, cy = h_ / 2.0;
    // Every pass divides the tap spacing by four. For 45 pixels log4 gives 2.75, so three passes
    // run, with corner spacings of about 11.3, 2.8 and 0.7 pixels.
    const int passes = std::clamp(static_cast<int>(std::ceil(std::log(std::max(amount, 1.0)) / std::log(4.0))), 1, 4);
    double step = lambda / 4;
    for (int pass = 0; pass < passes; ++pass, step /= 4) {
        img.copyTo(work1_);  // the pass reads the previous result
        for (int j = 1; j < 4; ++j) {
            // Output pixel p samples c + (p - c) * f.
            const double f = 1 - step * j;
            // OpenCV puts pixel centres at whole numbers, while cx and cy count from the frame's
            // edge, hence the half-pixel offset. WARP_INVERSE_MAP makes it use the matrix as
            // output to source without inverting it.
            const cv::Matx23d inv(f, 0, (cx - 0.5) * (1 - f), 0, f, (cy - 0.5) * (1 - f));
            cv::warpAffine(work1_, work2_, inv, img.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_REPLICATE);
            cv::add(img, work2_, img);
        }
        // The sum holds four copies, the unscaled one and three taps, so a quarter restores the
        // brightness.
        img.convertTo(img, -1, 0.25);
    }
}

void EffectStack::motionBlur(cv::Mat& img, double radius) {
    if (radius < 0.5) return;
    // Two box passes: a triangle-weighted smear over [-radius, radius].
    int width = static_cast<int>(std::lround(radius));
    // An odd width keeps the box centred, so the picture doesn't drift sideways. Radius 80 gives
    // 81, which reaches 40 pixels per pass and 80 over both.
    width += (width % 2 == 0) ? 1 : 0;
    cv::boxFilter(img, work1_, -1, cv::Size(width, 1), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    cv::boxFilter(work1_, img, -1, cv::Size(width, 1), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
}

void EffectStack::pixelate(cv::Mat& img, double k) {
    // The lower limit of one pixel keeps the cell size from reaching zero, which would break the
    // divisions below, and leaves the picture unchanged at k = 0.
    const double s = std::max(1.0, 48 * unit() * k);
    img.copyTo(work1_);
    auto cellMap = [&](std::vector<int>& map, int n, double c) {
        map.resize(n);
        for (int i = 0; i < n; ++i) {
            // Cells are counted from the frame's centre, so a cell border lies there and the grid
            // grows evenly to both sides. With n = 1920 and s = 48, pixel 1000 falls in cell 0 and
            // takes the colour of pixel 984.
            const double cell = std::floor((i + 0.5 - c) / s);
            const double at = c + (cell + 0.5) * s;
            // A cell cut by the frame's edge can have its middle outside, so the index is held
            // within the frame.
            map[i] = std::clamp(static_cast<int>(std::floor(at)), 0, n - 1);
        }
    };
    cellMap(mapX_, w_, w_ / 2.0);
    cellMap(mapY_, h_, h_ / 2.0);
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const cv::Vec4f* s = work1_.ptr<cv::Vec4f>(mapY_[y]);
            cv::Vec4f* d = img.ptr<cv::Vec4f>(y);
            for (int x = 0; x < img.cols; ++x) d[x] = s[mapX_[x]];
        }
    });
}

void EffectStack::mirror(cv::Mat& img) {
    const double half = w_ / 2.0;
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            cv::Vec4f* row = img.ptr<cv::Vec4f>(y);
            for (int x = 0; x < img.cols; ++x) {
                // Only the right half is written and only the left half is read, so no copy is
                // needed. With an odd width the middle column stays as it is.
                if (x + 0.5 > half) row[x] = row[img.cols - 1 - x];
            }
        }
    });
}

void EffectStack::kaleidoscope(cv::Mat& img, double k) {
    if (kaleidoX_.size() != img.size()) {
        // The fold depends only on the frame size: map it once per stack.
        kaleidoX_.create(img.size(), CV_32FC1);
        kaleidoY_.create(img.size(), CV_32FC1);
        const double cx = w_ / 2.0, cy = h_ / 2.0;
        const double sector = 2 * std::numbers::pi / 6;
        for (int y = 0; y < img.rows; ++y) {
            float* mx = kaleidoX_.ptr<float>(y);
            float* my = kaleidoY_.ptr<float>(y);
            const double dy = cy - (y + 0.5);  // y up
            for (int x = 0; x < img.cols; ++x) {
                const double dx = x + 0.5 - cx;
                const double r = std::hypot(dx, dy);
                double a = std::atan2(dy, dx);
                // floor also lifts negative angles into the first sector: -30 degrees becomes 30.
                // An angle of 100 degrees becomes 40, and the fold below turns it into 20.
                a -= std::floor(a / sector) * sector;
                a = std::min(a, sector - a);  // twelve mirrored wedges
                // remap expects whole numbers at pixel centres, so the half pixel added above is
                // taken off again.
                mx[x] = static_cast<float>(cx + r * std::cos(a) - 0.5);
                my[x] = static_cast<float>(cy - r * std::sin(a) - 0.5);
            }
        }
    }
    cv::remap(img, work2_, kaleidoX_, kaleidoY_, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    px::mix(img, work2_, static_cast<float>(k));
}

void EffectStack::halftone(cv::Mat& img, double k) {
    const double w = 14 * unit();
    const float amount = static_cast<float>(0.55 * k);
    // A zero cell width would divide by zero below, and a zero amount would change nothing.
    if (w <= 0 || amount == 0) return;
    const double cx = w_ / 2.0, cy = h_ / 2.0;
    // Width in pixels of the soft rim of a dot, at least one so that small dots don't get jagged
    // edges.
    const float soft = static_cast<float>(std::max(1.0, 0.3 * w));
    // Cells of the dot screen along each axis: index and offset from the cell centre.
    auto cells = [&](std::vector<int>& index, std::vector<float>& offset, int n, double c) {
        index.resize(n);
        offset.resize(n);
        // Cells left of the centre have negative numbers; subtracting the first one makes the
        // indices start at 0. For w = 14 and c = 960 pixel 0 lies in cell -69, which becomes index
        // 0.
        const int first = static_cast<int>(std::floor((0.5 - c) / w));
        for (int i = 0; i < n; ++i) {
            const int cell = static_cast<int>(std::floor((i + 0.5 - c) / w));
            index[i] = cell - first;
            offset[i] = static_cast<float>(i + 0.5 - (c + (cell + 0.5) * w));
        }
        // Indices rise along the axis, so the last one plus one is the number of cells. This needs
        // n above zero.
        return index.back() + 1;
    };
    // The scratch buffers are shared with other effects: mapX_ and mapY_ with pixelate, cover_
    // with filmFrame. Each effect must fill them before reading.
    const int nx = cells(mapX_, cover_, w_, cx);
    const int ny = cells(mapY_, offsetY_, h_, cy);
    // One dot radius per cell, from the luminance at the cell centre.
    radii_.resize(static_cast<size_t>(nx) * ny);
    // Must use the same rounding as `cells`, or radii and cell indices would no longer match. The
    // first centre can lie outside the frame, which is why the sampling clamps.
    const double firstX = cx + (std::floor((0.5 - cx) / w) + 0.5) * w;
    const double firstY = cy + (std::floor((0.5 - cy) / w) + 0.5) * w;
    // All radii are taken before the rows are darkened, since the loop below changes the same
    // image in place.
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            float c[4];
            px::sampleClamped(img, static_cast<float>(firstX + i * w), static_cast<float>(firstY + j * w), c);
            const float a = c[3] > 0 ? c[3] : 1.f;
            const float l = px::encode((0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2]) / a);
            // The largest radius is just over half a cell's diagonal, so a black cell is filled to
            // its corners. The square root makes the dot's area follow the darkness: l = 0.75
            // gives half the largest radius, a quarter of its area.
            radii_[static_cast<size_t>(j) * nx + i] = static_cast<float>(0.7072 * w) * std::sqrt(std::max(0.f, 1.f - l));
        }
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = img.ptr<float>(y);
            const float dy = offsetY_[y];
            const float* rr = &radii_[static_cast<size_t>(mapY_[y]) * nx];
            for (int x = 0; x < img.cols; ++x, p += 4) {
                const float dx = cover_[x];
                const float ink = std::clamp((rr[mapX_[x]] - std::sqrt(dx * dx + dy * dy)) / soft + 0.5f, 0.f, 1.f);
                // Multiply by the white paper with black dots, mixed in by amount.
                const float g = 1.f - amount * ink;
                p[0] *= g, p[1] *= g, p[2] *= g;
            }
        }
    });
}

void EffectStack::edges(cv::Mat& img, double k) {
    // Both gradients are finished before the image is overwritten. The scale of 0.25 cancels the
    // kernel's 1-2-1 weights, so a straight step of 0.2 gives a gradient of 0.2 and an edge value
    // of 0.6.
    cv::Sobel(img, work1_, CV_32F, 1, 0, 3, 0.25, 0, cv::BORDER_REPLICATE);
    cv::Sobel(img, work2_, CV_32F, 0, 1, 3, 0.25, 0, cv::BORDER_REPLICATE);
    const float amount = static_cast<float>(k);
    px::forRows(img.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = img.ptr<float>(y);
            const float* gx = work1_.ptr<float>(y);
            const float* gy = work2_.ptr<float>(y);
            for (int x = 0; x < img.cols; ++x, p += 4, gx += 4, gy += 4) {
                for (int c = 0; c < 3; ++c) {
                    const float e = 3.f * std::sqrt(gx[c] * gx[c] + gy[c] * gy[c]);
                    p[c] = amount >= 0.999f ? e : p[c] + (e - p[c]) * amount;
                }
                p[3] = amount >= 0.999f ? 1.f : p[3] + (1.f - p[3]) * amount;
            }
        }
    });
}

// Matches the id to one look and returns false when it isn't handled here. k is the strength, p
// runs from 0 to 1 over the effect's span, and w rises to 1 at its middle and falls back.
bool EffectStack::glitchLook(cv::Mat& img, const EffectSpec& fx, double k, double t) {
    const std::string& id = fx.id;
    const double W = w_, u = unit(), w = fx.centreWeight(t), p = fx.progress(t);
    const float kf = static_cast<float>(k);
    if (id == "rgb_split") {
        // The bracket swings between 0.2 and 1, so the split pulses without closing or swapping
        // sides.
        rgbSplit(img, k * 0.012 * W * (0.4 * std::sin(9 * t) + 0.6));
    } else if (id == "chromatic") {
        rgbSplit(img, 0.006 * W * k);
    } else if (id == "chroma_shift") {
        rgbSplit(img, 0.012 * W * k);
    } else if (id == "glitch") {
        glitch(img, t, k);
    } else if (id == "vhs") {
        rgbSplit(img, 0.004 * W * k);
        px::colorControls(img, 1 - 0.3f * kf, 1.05f);
        stripes(img, 0.22 * k);
        // Slices break out only while the slow noise is high, and they come after the stripes, so
        // they shift those along with the picture.
        if (noise(3 * t, 7) > 0.6) glitch(img, t, 0.5 * k);
    } else if (id == "scanlines") {
        stripes(img, 0.45 * k);
    } else if (id == "bad_signal") {
        stripes(img, 0.35 * k);
        if (noise(5 * t, 29) > 0.5) rgbSplit(img, 0.01 * W * k);
    } else if (id == "pixelate") {
        pixelate(img, k);
    } else if (id == "mirror") {
        mirror(img);
    } else if (id == "kaleidoscope") {
        kaleidoscope(img, k);
    } else if (id == "halftone") {
        halftone(img, k);
    } else if (id == "edges") {
        edges(img, k);
    } else if (id == "nightVision") {
        stripes(img, 0.25 * k);
        radialVignette(img, 0.9 * k);
    } else if (id == "strobe") {
        // Even twelfths of a second are lit and odd ones are not, which gives six flashes a
        // second.
        if (static_cast<long long>(std::floor(12 * t)) % 2 == 0) px::overlayColor(img, 1, 1, 1, 0.55f * kf);
    } else if (id == "flash") {
        // Squaring the weight narrows the flash around the middle: a quarter of the way in, w is
        // 0.5 and the strength only 0.25.
        px::overlayColor(img, 1, 1, 1, static_cast<float>(w * w * k));
    } else if (id == "color_flash") {
        px::overlayColor(img, 1, srgbToLinear(0.416f), 0, static_cast<float>(w * w * k));
    } else if (id == "dip") {
        // The factor 1.25 holds the full dip while w is at least 0.8, that is from 40 to 60
        // percent of the span.
        px::overlayColor(img, 0, 0, 0, static_cast<float>(k * std::min(1.25 * w, 1.0)));
    } else if (id == "fade_in") {
        // The black clears quickly at first: halfway through, only 0.125 of it is left.
        px::overlayColor(img, 0, 0, 0, static_cast<float>(k * std::pow(1 - p, 3)));
    } else if (id == "fade_out") {
        px::overlayColor(img, 0, 0, 0, static_cast<float>(k * easeInOut(p)));
    } else if (id == "beatPulse") {
        px::overlayColor(img, 1, 1, 1, static_cast<float>(0.12 * k * beatKick(fx, t)));
    } else if (id == "zoom_blur") {
        if (w > 0.01) zoomBlur(img, 45 * u * k * w);
    } else if (id == "speed_ramp") {
        const double kk = k * p * p;
        if (kk > 0.01) zoomBlur(img, 45 * u * kk);
    } else if (id == "whip") {
        if (w > 0.01) motionBlur(img, 80 * u * k * w);
    } else if (id == "speed_blur") {
        motionBlur(img, 40 * u * k);
    } else if (id == "earthquake") {
        motionBlur(img, 12 * u * k);
    } else {
        return false;
    }
    return true;
}

}  // namespace kalvio
