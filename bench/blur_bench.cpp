// The program's two blurs against OpenCV's GaussianBlur at the sizes and sigmas the program
// blurs with. The canvas blur (exact kernels up to sigma 3, box passes above) draws layer
// shadows, feathers, looks, thumbnails and the splash; the box blur draws the glass backdrops
// (a quarter-size crop of the window), the ambient picture (200 pixels wide), interface
// shadows and caption shadows. Each case runs ours and OpenCV's back to back in pairs; the
// figure is the median wall time and the median of the pairs' ratios. For the box blur the
// scalar passes it had before are timed as well. Goal: ours <= OpenCV's at every case
// (a ratio within 1.05 counts as met, the pairs' own noise on a shared machine).
// KALVIO_BENCH_PAIRS sets the number of pairs (default 11).
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "core/ui/kv_blur.h"
#include "toolkit/canvas/image_filters.h"

namespace {

using tessaro::KvBlurEdge;

// The box blur's scalar passes as they were, for the "before" column.
namespace scalar {

std::array<int, 3> boxSizes(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 4.0 * 3 * wl - 3 * 3) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[i] = i < m ? wl : wu;
    return sizes;
}

int reflect(int i, int n) {
    if (n == 1) return 0;
    const int period = 2 * n;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - 1 - i;
}

void boxPass(const std::uint32_t* src, std::uint32_t* dst, int lines, int len, int lineStride, int pixStride, int radius,
             KvBlurEdge edge) {
    const int window = 2 * radius + 1;
    const float inv = 1.0f / static_cast<float>(window);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(len + 2 * radius + 1) * 4);
    for (int line = 0; line < lines; ++line) {
        const std::uint32_t* s = src + static_cast<std::ptrdiff_t>(line) * lineStride;
        std::uint32_t* d = dst + static_cast<std::ptrdiff_t>(line) * lineStride;
        for (int i = -radius; i < len + radius + 1; ++i) {
            std::uint32_t px = 0;
            if (i >= 0 && i < len) px = s[static_cast<std::ptrdiff_t>(i) * pixStride];
            else if (edge == KvBlurEdge::mirror) px = s[static_cast<std::ptrdiff_t>(reflect(i, len)) * pixStride];
            std::uint32_t* o = &row[static_cast<std::size_t>(i + radius) * 4];
            for (int ch = 0; ch < 4; ++ch) o[ch] = (px >> (8 * ch)) & 0xFF;
        }
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < window; ++i)
            for (int ch = 0; ch < 4; ++ch) sum[ch] += row[static_cast<std::size_t>(i) * 4 + ch];
        for (int i = 0; i < len; ++i) {
            std::uint32_t out = 0;
            for (int ch = 0; ch < 4; ++ch)
                out |= static_cast<std::uint32_t>(static_cast<float>(sum[ch]) * inv + 0.5f) << (8 * ch);
            d[static_cast<std::ptrdiff_t>(i) * pixStride] = out;
            const std::uint32_t* add = &row[static_cast<std::size_t>(i + window) * 4];
            const std::uint32_t* sub = &row[static_cast<std::size_t>(i) * 4];
            for (int ch = 0; ch < 4; ++ch) sum[ch] += add[ch] - sub[ch];
        }
    }
}

void blur(QImage& image, double sigma, KvBlurEdge edge) {
    const int w = image.width(), h = image.height();
    sigma = std::min(sigma, 2.0 * std::max(w, h));
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    auto* data = reinterpret_cast<std::uint32_t*>(image.bits());
    std::vector<std::uint32_t> tmp(static_cast<std::size_t>(stride) * h);
    for (int size : boxSizes(sigma)) {
        const int r = (size - 1) / 2;
        if (r <= 0) continue;
        boxPass(data, tmp.data(), h, w, stride, 1, r, edge);
        boxPass(tmp.data(), data, w, h, 1, stride, r, edge);
    }
}

}  // namespace scalar

QImage source(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(30, 40, 60));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(220, 60, 40, 200));
    p.drawEllipse(QRectF(w * 0.2, h * 0.2, w * 0.6, h * 0.6));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(w * 0.1, h * 0.6, w * 0.3, h * 0.25));
    return img;
}

using Blur = std::function<void(QImage&)>;

double msOf(const Blur& blur, const QImage& src) {
    QImage img = src.copy();
    QElapsedTimer t;
    t.start();
    blur(img);
    const double ms = t.nsecsElapsed() / 1e6;
    if (img.constBits()[0] == 1) std::fputs("", stdout);  // keeps the result alive
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int pairs() {
    const char* text = std::getenv("KALVIO_BENCH_PAIRS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 11;
}

struct Tally {
    int met = 0, total = 0;
};

// One case: ours against OpenCV's in pairs, with an optional "before" timed alongside.
void runCase(Tally& tally, const char* what, int w, int h, double sigma, const char* edge, const Blur& ours,
             const Blur& openCv, const Blur* before) {
    const QImage src = source(w, h);
    for (int i = 0; i < 2; ++i) {  // first touches of the scratch buffers
        msOf(ours, src);
        msOf(openCv, src);
    }
    std::vector<double> a, b, old, ratio;
    for (int i = 0; i < pairs(); ++i) {
        a.push_back(msOf(ours, src));
        b.push_back(msOf(openCv, src));
        ratio.push_back(a.back() / b.back());
        if (before) old.push_back(msOf(*before, src));
    }
    const double r = median(ratio);
    ++tally.total;
    if (r <= 1.05) ++tally.met;
    char beforeText[32] = "";
    if (before) std::snprintf(beforeText, sizeof beforeText, "before %7.3f, ", median(old));
    std::printf("  %-18s %4dx%-4d sigma %5.2f %-11s %sours %7.3f, OpenCV %7.3f ms, ratio %.2f%s\n", what, w, h, sigma,
                edge, beforeText, median(a), median(b), r, r <= 1.05 ? "" : "  (slower)");
}

cv::Mat matOf(QImage& img) {
    return cv::Mat(img.height(), img.width(), CV_8UC4, img.bits(), static_cast<std::size_t>(img.bytesPerLine()));
}

void canvasCases(Tally& tally) {
    std::printf("\ncanvas blur (exact up to sigma 3, box passes above) against OpenCV's, wall ms, medians of %d pairs:\n",
                pairs());
    struct Size {
        const char* what;
        int w, h;
    };
    const Size sizes[] = {{"layer 1080x1080", 1080, 1080}, {"frame 1920x1080", 1920, 1080}, {"thumbnail", 320, 180}};
    const double sigmas[] = {0.5, 1, 2, 3, 4, 6, 9, 16, 30};
    for (const Size& s : sizes) {
        for (auto edge : {tk::BlurEdge::transparent, tk::BlurEdge::clamp}) {
            const int border = edge == tk::BlurEdge::clamp ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT;
            for (double sigma : sigmas) {
                const Blur ours = [=](QImage& img) { tk::gaussianBlur(img, sigma, sigma, edge); };
                const Blur openCv = [=](QImage& img) {
                    cv::Mat m = matOf(img);
                    cv::GaussianBlur(m, m, cv::Size(0, 0), sigma, sigma, border);
                };
                runCase(tally, s.what, s.w, s.h, sigma,
                        edge == tk::BlurEdge::clamp ? "clamp" : "transparent", ours, openCv, nullptr);
            }
        }
    }
}

void boxCases(Tally& tally) {
    std::printf("\nbox blur (three box passes) against OpenCV's, wall ms, medians of %d pairs:\n", pairs());
    struct Case {
        const char* what;
        int w, h;
        double sigma;
        KvBlurEdge edge;
    };
    // Glass: window sample at a quarter, sigma 24..30 logical over 4 (twice both at 2x);
    // ambient: 200 wide, sigma 60 over the cover factor (60 itself before layout); shadows:
    // blur radius 2..30 halved, around the shadowed shape.
    const Case cases[] = {
        {"glass", 480, 270, 6, KvBlurEdge::mirror},       {"glass", 480, 270, 7.5, KvBlurEdge::mirror},
        {"glass 2x", 960, 540, 13, KvBlurEdge::mirror},    {"glass 2x", 960, 540, 15, KvBlurEdge::mirror},
        {"ambient", 200, 113, 6.25, KvBlurEdge::transparent}, {"ambient", 200, 113, 60, KvBlurEdge::transparent},
        {"shadow knob", 40, 40, 1, KvBlurEdge::transparent},  {"shadow button", 240, 80, 3, KvBlurEdge::transparent},
        {"shadow about", 320, 320, 3.96, KvBlurEdge::transparent},
        {"shadow card", 560, 420, 15, KvBlurEdge::transparent}, {"caption", 900, 160, 2, KvBlurEdge::transparent},
        {"caption", 900, 160, 6, KvBlurEdge::transparent},
    };
    for (const Case& c : cases) {
        const int border = c.edge == KvBlurEdge::mirror ? cv::BORDER_REFLECT : cv::BORDER_CONSTANT;
        const Blur ours = [=](QImage& img) { tessaro::kvGaussianBlur(img, c.sigma, c.edge); };
        const Blur openCv = [=](QImage& img) {
            cv::Mat m = matOf(img);
            cv::GaussianBlur(m, m, cv::Size(0, 0), c.sigma, c.sigma, border);
        };
        const Blur before = [=](QImage& img) { scalar::blur(img, c.sigma, c.edge); };
        runCase(tally, c.what, c.w, c.h, c.sigma, c.edge == KvBlurEdge::mirror ? "mirror" : "transparent", ours,
                openCv, &before);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool onlyBox = argc > 1 && std::string_view(argv[1]) == "--box";
    Tally tally;
    if (!onlyBox) canvasCases(tally);
    boxCases(tally);
    std::printf("\ngoal ours <= OpenCV's: met at %d of %d cases (ratio within 1.05)\n", tally.met, tally.total);
    return 0;
}
