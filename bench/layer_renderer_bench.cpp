// Time to paint one 1080 x 1920 overlay frame: pictures with masks, shadows
// and outlines, shapes with strokes, a brush stroke, an emoji, a blurred and
// a faded layer; plus the canvas blur against OpenCV's on the same image.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <opencv2/imgproc.hpp>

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

    explicit Scene(int count, int onlyKind = -1) {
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
            layers.push_back(ImageLayer::make(common("l" + std::to_string(i), i), f));
        }
    }
};

void BM_PaintFrame(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_PaintFrame)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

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

void BM_BlurOurs(benchmark::State& state) {
    const QImage src = blurSource();
    for (auto _ : state) {
        QImage img = src.copy();
        tk::gaussianBlur(img, static_cast<double>(state.range(0)));
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_BlurOurs)->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_BlurOpenCV(benchmark::State& state) {
    const QImage src = blurSource();
    for (auto _ : state) {
        QImage img = src.copy();
        cv::Mat m(img.height(), img.width(), CV_8UC4, img.bits(), img.bytesPerLine());
        const double s = static_cast<double>(state.range(0));
        cv::GaussianBlur(m, m, cv::Size(0, 0), s, s, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_BlurOpenCV)->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
