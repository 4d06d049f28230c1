// Time to paint one 1080 x 1920 overlay frame: pictures with masks, shadows
// and outlines, shapes with strokes, a brush stroke, an emoji, a blurred and
// a faded layer; plus the canvas blur against OpenCV's on the same image.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "features/layers/render/layer_image_cache.h"
#include "features/layers/render/layer_painter.h"
#include "toolkit/canvas/image_filters.h"

using namespace tessaro;

namespace {

constexpr int W = 1080, H = 1920;

Layer::Common common(std::string id, std::int64_t z) {
    Layer::Common c;
    c.id = std::move(id);
    c.end = 10000;
    c.z = z;
    return c;
}

struct Scene {
    QTemporaryDir dir;
    LayerList layers;

    explicit Scene(int count, int onlyKind = -1, bool moving = false) {
        std::vector<std::string> pictures;
        for (int i = 0; i < 3; ++i) {
            QImage pic(1600, 1200, QImage::Format_RGB32);
            QPainter p(&pic);
            QLinearGradient g(0, 0, 1600, 1200);
            g.setColorAt(0, QColor::fromHsv(i * 100, 200, 230));
            g.setColorAt(1, QColor::fromHsv(i * 100 + 60, 200, 120));
            p.fillRect(pic.rect(), g);
            p.end();
            pictures.push_back(dir.filePath(QString("p%1.jpg").arg(i)).toStdString());
            pic.save(QString::fromStdString(pictures.back()));
            LayerImageCache::instance().load(pictures.back());
        }
        while (LayerImageCache::instance().loadingCount() > 0) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        const TextAnim still{.inId = "none", .outId = "none"};
        static const char* kinds[] = {"star", "cloud", "bubble", "heart", "rounded", "ring", "arrow", "burst"};
        for (int i = 0; i < count; ++i) {
            ImageLayer::Fields f;
            f.anim = still;
            f.x = 0.15 + 0.7 * ((i * 37) % 10) / 10.0;
            f.y = 0.1 + 0.8 * ((i * 53) % 10) / 10.0;
            f.rot = (i % 3) * 7.0;
            switch (onlyKind >= 0 ? onlyKind : i % 5) {
                case 0: {  // picture with a feathered mask and a shadow
                    f.path = pictures[i % pictures.size()];
                    f.scale = 0.45;
                    f.mask = LayerMask{.shape = "rounded", .feather = 6};
                    f.look.shadow = LookShadow{};
                    break;
                }
                case 1: {  // picture with an outline and rounded corners
                    f.path = pictures[(i + 1) % pictures.size()];
                    f.scale = 0.35;
                    f.look.outline = LookOutline{};
                    f.look.radius = 0.1;
                    break;
                }
                case 2: {  // shape with a stroke
                    ShapeSpec s;
                    s.kind = kinds[i % 8];
                    s.fill = 0xFF33AAFF;
                    s.strokeWidth = 6;
                    s.strokePosition = i % 2 ? "outside" : "center";
                    f.shape = s;
                    f.scale = 0.3;
                    break;
                }
                case 3: {  // brush stroke
                    Json j{{"kind", "brush"}, {"bw", 0.05}, {"fill", "#FFFF3366"}};
                    j["brush"] = Json::array();
                    for (int k = 0; k <= 40; ++k)
                        j["brush"].push_back({0.05 + 0.9 * k / 40.0, 0.5 + 0.35 * std::sin(k / 5.0), 0.3 + 0.7 * (k % 7) / 7.0});
                    f.shape = ShapeSpec::fromJson(j);
                    f.scale = 0.5;
                    break;
                }
                case 4: {  // emoji, blurred or faded
                    f.emoji = "\xF0\x9F\x94\xA5";
                    f.scale = 0.2;
                    if (i % 2) f.look.blur = 4;
                    else f.opacity = 0.6;
                    break;
                }
            }
            LayerPtr layer = ImageLayer::make(common("l" + std::to_string(i), i), f);
            // Keyframed layers change every frame, so nothing of them is kept.
            if (moving)
                layer = layer->withKeyframes({Keyframe{.t = 0, .x = f.x, .ease = Ease::linear},
                                              Keyframe{.t = 10000, .x = f.x + 0.1, .ease = Ease::linear}});
            layers.push_back(layer);
        }
    }
};

// range(0) layers; range(1) = 1 when every layer moves, so every frame is
// drawn from scratch (time advances by one 30 fps frame per iteration).
void BM_PaintFrame(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)), -1, state.range(1) != 0);
    QImage frame(W, H, QImage::Format_ARGB32_Premultiplied);
    LayerRenderer::Params params;
    params.size = QSizeF(W, H);
    LayerRenderer renderer(params);
    std::int64_t t = 1000;
    auto paintOne = [&] {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.paint(p, scene.layers, t);
        t = 1000 + (t - 1000 + 33) % 8000;
    };
    paintOne();  // steady state: pictures reduced, outlines built
    for (auto _ : state) paintOne();
}
BENCHMARK(BM_PaintFrame)->ArgsProduct({{10, 20}, {0, 1}})->Unit(benchmark::kMillisecond);

// Ten layers of one kind: 0 masked pictures with shadows, 1 outlined
// pictures, 2 stroked shapes, 3 brush strokes, 4 blurred or faded emoji.
void BM_PaintKind(benchmark::State& state) {
    Scene scene(10, static_cast<int>(state.range(0)));
    QImage frame(W, H, QImage::Format_ARGB32_Premultiplied);
    LayerRenderer::Params params;
    params.size = QSizeF(W, H);
    LayerRenderer renderer(params);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.paint(p, scene.layers, 1000);
    }
}
BENCHMARK(BM_PaintKind)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

QImage blurSource() {
    QImage img(1080, 1080, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setBrush(Qt::red);
    p.drawEllipse(200, 200, 680, 680);
    return img;
}

// Both edge modes at the sigmas the program blurs with (shadows, looks, thumbnails, the splash).
constexpr double kBlurSigmas[] = {0.5, 1, 2, 3, 4, 6, 9, 16, 30};

int openCvBorder(tk::BlurEdge edge) { return edge == tk::BlurEdge::clamp ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT; }

void blurOurs(QImage& img, double sigma, tk::BlurEdge edge) { tk::gaussianBlur(img, sigma, sigma, edge); }

void blurOpenCv(QImage& img, double sigma, tk::BlurEdge edge) {
    cv::Mat m(img.height(), img.width(), CV_8UC4, img.bits(), img.bytesPerLine());
    cv::GaussianBlur(m, m, cv::Size(0, 0), sigma, sigma, openCvBorder(edge));
}

void BM_BlurOurs(benchmark::State& state) {
    const QImage src = blurSource();
    const auto edge = static_cast<tk::BlurEdge>(state.range(1));
    for (auto _ : state) {
        QImage img = src.copy();
        blurOurs(img, kBlurSigmas[state.range(0)], edge);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_BlurOurs)->ArgsProduct({{2, 6}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_BlurOpenCV(benchmark::State& state) {
    const QImage src = blurSource();
    const auto edge = static_cast<tk::BlurEdge>(state.range(1));
    for (auto _ : state) {
        QImage img = src.copy();
        blurOpenCv(img, kBlurSigmas[state.range(0)], edge);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_BlurOpenCV)->ArgsProduct({{2, 6}, {0, 1}})->Unit(benchmark::kMillisecond);

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall and processor milliseconds (all threads) of one blur of a copy of the 1080x1080 source.
template <typename F>
std::pair<double, double> blurMs(F blur, const QImage& src, double sigma, tk::BlurEdge edge) {
    QImage img = src.copy();
    QElapsedTimer t;
    const double cpu0 = processCpuMs();
    t.start();
    blur(img, sigma, edge);
    const double ms = t.nsecsElapsed() / 1e6;
    const double cpu = processCpuMs() - cpu0;
    benchmark::DoNotOptimize(img.constBits());
    return {ms, cpu};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ours against OpenCV's, each sigma and edge mode in pairs run back to back (11 pairs). On a
// loaded machine the processor time (every thread's) is the steadier figure.
void printBlurGoal() {
    std::printf("\ncanvas blur on 1080x1080, medians of 11 pairs, wall (processor) ms, goal: ours <= OpenCV's:\n");
    const QImage src = blurSource();
    int met = 0, total = 0;
    for (auto edge : {tk::BlurEdge::transparent, tk::BlurEdge::clamp}) {
        for (double sigma : kBlurSigmas) {
            std::vector<double> ours, cv, oursCpu, cvCpu, ratio;
            for (int i = 0; i < 11; ++i) {
                const auto [a, ac] = blurMs(blurOurs, src, sigma, edge);
                const auto [b, bc] = blurMs(blurOpenCv, src, sigma, edge);
                ours.push_back(a);
                oursCpu.push_back(ac);
                cv.push_back(b);
                cvCpu.push_back(bc);
                ratio.push_back(a / b);
            }
            const double r = median(ratio);
            ++total;
            if (r <= 1.05) ++met;
            std::printf("  %-11s sigma %4.1f: ours %6.2f (%6.2f), OpenCV %6.2f (%6.2f), wall ratio %.2f\n",
                        edge == tk::BlurEdge::clamp ? "clamp" : "transparent", sigma, median(ours), median(oursCpu),
                        median(cv), median(cvCpu), r);
        }
    }
    std::printf("  goal met at %d of %d (wall ratio within 1.05)\n", met, total);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printBlurGoal();
    return 0;
}
