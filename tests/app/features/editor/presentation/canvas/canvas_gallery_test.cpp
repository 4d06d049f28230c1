// Renders the preview with its layer canvas, every effect thumbnail and the
// resource meter into <build>/gallery/ in both themes at the default and a
// large interface scale, for review.
#include "canvas_fixture.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/editor/presentation/canvas/resource_meter.h"
#include "features/editor/presentation/canvas/thumb_fx.h"
#include "features/layers/render/layer_image_cache.h"
#include "support/fixtures.h"
#include "toolkit/async/stream.h"
#include "support/gallery_shot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>

namespace tessaro {
namespace {

using namespace canvas_testing;

QString galleryDir() {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    // Creates the folder with any missing parents; an existing one is left as it is.
    QDir().mkpath(dir);
    return dir;
}

// Polls until done() is true or ten seconds have passed. Running out of time ends the wait without
// a failure, so what follows has to notice a missing result.
template <typename F>
void spin(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) {
        // Events are handled for at most 10 ms at a time, then the thread sleeps briefly so that
        // background loading can progress.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Stands in for the desktop side of the resource meter. Only the metrics carry data; the commands
// finish at once and do nothing.
class GalleryHost : public DesktopHost {
public:
    QCoro::Task<> status(tk::EncodableMap) override { co_return; }
    QCoro::Task<> window(std::string) override { co_return; }
    QCoro::Task<std::optional<SysMetrics>> metrics() override {
        // Counted up before use, so the app CPU readings run 21, 30, 39, 48, 12 and then repeat.
        // The changing values give the graph a shape, and it is the same in every run.
        ++n;
        co_return SysMetrics{.appCpu = 12.0 + 9 * (n % 5), .sysCpu = 41, .appMem = 612'000'000,
                             .sysMemUsed = 11'400'000'000, .sysMemTotal = 17'179'869'184, .cores = 8};
    }
    QCoro::Task<> quitNow() override { co_return; }
    tk::Stream<DesktopAction> actions() const override { return actions_.stream(); }
    tk::Notifier<bool>& visible() override { return visible_; }
    int n = 0;
    tk::StreamController<DesktopAction> actions_ = tk::StreamController<DesktopAction>::broadcast();
    tk::Notifier<bool> visible_{true};
};

// The order here is the order of the tiles on the sheet, and each name is also the caption under
// its tile.
const char* kEffects[] = {
    "zoom_in", "zoom_out", "punch_in", "ken_burns", "shake", "spin_in", "bounce", "sway", "zoom_pulse", "drift",
    "roll", "speed_blur", "speed_ramp", "handheld", "beatPulse", "earthquake", "zoom_blur", "whip", "flash", "dip",
    "fade_in", "fade_out", "light_leak", "blur", "bw", "saturate", "contrast", "sepia", "warm", "cool", "adjust",
    "vignette", "soft_glow", "vintage", "cinema", "nightVision", "tiltShift", "bokeh", "sunsetWash", "film8mm",
    "halftone", "teal_orange", "matte_fade", "cross_process", "invert", "hue_shift", "noir_hc", "retro70", "pastel",
    "vivid", "cold_steel", "golden_hour", "bleach_bypass", "kodachrome", "polaroid", "moody", "lofi", "dramatic",
    "infrared", "cyberpunk", "bad_signal", "crt", "strobe", "scanlines", "letterbox", "film_frame", "light_rays",
    "color_flash", "rain", "snow", "confetti", "spotlight", "grain"};

TEST(CanvasGallery, PreviewThumbnailsAndMeter) {
    // One frame of a generated test pattern. It serves both as the tile that the effects are drawn
    // on and as the project's thumbnail.
    const auto samplePath = test::Fixtures::ffmpeg("canvas_sample.png", {"-f", "lavfi", "-i", "testsrc2=size=480x272",
                                                                  "-frames:v", "1"});
    const QImage sample(QString::fromStdString(samplePath.string()));
    ASSERT_FALSE(sample.isNull());
    const auto picturePath = test::Fixtures::image({.width = 320, .height = 240});
    const std::string picture = picturePath.string();
    const std::string thumb = samplePath.string();
    // These calls start the loading and the spin below waits for both pictures, so that the first
    // grab does not catch an empty cache.
    LayerImageCache::instance().get(picture);
    LayerImageCache::instance().get(thumb);
    spin([&] { return LayerImageCache::instance().get(picture) && LayerImageCache::instance().get(thumb); });

    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            KvTheme::setLight(light);
            KvScale::set(scale);
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            // The clock is new for each theme and scale, so one combination does not inherit time
            // that passed in another.
            tk::FakeScheduler clock;
            tk::SchedulerOverride current(clock);

            {
                // The editor draws dark whatever the theme.
                KvTheme::DarkScope dark;
                ImageLayer::Fields pf;
                pf.path = picture;
                pf.x = 0.68;
                pf.y = 0.3;
                pf.scale = 0.35;
                pf.rot = -8;
                pf.anim = TextAnim{.inId = "none", .outId = "none"};
                LayerList layers{ImageLayer::make(common("pic", 0, 5000, 1), pf),
                                 shape("star", 0.28, 0.62, 0.22, 2, Json::object(), "star"),
                                 text("title", "Tessaro demo", 0.5, 0.42, 3),
                                 text("sub", "layers on the preview", 0.5, 0.82, 4)};
                ProjectPtr p = Project::make({.id = "g", .name = "Gallery", .thumbnailPath = thumb, .layers = layers});
                Recorder rec;
                PreviewView view(clock);
                view.resize(KvScale::ipx(380), KvScale::ipx(560));
                view.setAutoFillBackground(true);
                QPalette pal = view.palette();
                pal.setColor(QPalette::Window, KvColors::timelineBg());
                view.setPalette(pal);
                view.setProject(p);
                // The props are built again on each request, with the time the view passes in. The
                // title is the selected layer and the star is in the multi-selection, so both
                // states appear in one picture.
                view.setCanvasProps([&](std::int64_t ms) {
                    LayerCanvasProps props = rec.props(p, "title", {"star"}, ms);
                    return props;
                });
                view.setFrameSource([] { return PreviewFrameSource{.position = 2'000'000}; });
                view.canvas().logic().pointerDown({0, 0}, CanvasPointerKind::mouse);
                // The hover point is the picture's own centre: 0.68 * 1080 = 734.4 and 0.3 * 1920
                // = 576 in frame pixels, multiplied by the canvas scale.
                view.canvas().logic().pointerHover(view.canvas().logic().scale() *
                                                       QPointF(0.68 * 1080, 0.3 * 1920),
                                                   CanvasPointerKind::mouse);
                view.show();
                ASSERT_TRUE(tessaro_test::galleryMatches(view.grab().toImage(), galleryDir() + "/preview_canvas_" + tag + ".png"));
                // A locked selection: dim frame and the lock badge where the knob would be.
                const ProjectPtr locked = p->copyWith(
                    {.layers = LayerList{layers[0], layers[1], layers[2]->withMeta({.locked = true}), layers[3]}});
                // Replaces the earlier props and leaves the multi-selection empty, so the locked
                // title is the only selection in this picture.
                view.setCanvasProps([&](std::int64_t ms) { return rec.props(locked, "title", {}, ms); });
                ASSERT_TRUE(tessaro_test::galleryMatches(view.grab().toImage(), galleryDir() + "/preview_canvas_locked_" + tag + ".png"));
            }

            {
                const int cols = 8, tw = KvScale::ipx(120), th = KvScale::ipx(68), gap = KvScale::ipx(6);
                const int n = int(std::size(kEffects));
                // Rounds up so that a part-filled row still gets space: 73 effects in 8 columns
                // give 80 / 8 = 10 rows, the last with a single tile.
                const int rows = (n + cols - 1) / cols;
                // Each row is taller than its tile by the caption strip of ipx(14). The y position
                // of the tiles below has to use the same sum.
                QImage sheet((tw + gap) * cols + gap, (th + gap + KvScale::ipx(14)) * rows + gap,
                             QImage::Format_ARGB32_Premultiplied);
                sheet.fill(KvColors::bg());
                QPainter sp(&sheet);
                sp.setFont(QFont("Poppins", std::max(6, KvScale::ipx(8))));
                // Scales until the tile is covered, then crops. The 480 by 272 sample has the same
                // proportions as 120 by 68, so the crop only takes off what rounding to whole
                // pixels adds.
                const QImage tile = sample.scaled(tw, th, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                        .copy(0, 0, tw, th);
                for (int i = 0; i < n; ++i) {
                    Layer::Common c;
                    c.id = "fx";
                    c.start = 0;
                    c.end = 2000;
                    const LayerPtr fx = EffectLayer::make(c, {.effect = kEffects[i], .intensity = 1});
                    // The effect runs from 0 to 2000 ms and is drawn at 1000, its midpoint, so
                    // effects that change over time are caught halfway.
                    const QImage shown = ThumbFx::render(tile, {fx}, 1000);
                    // Column is the remainder and row the quotient: tile 9 lands in column 1 of
                    // row 1, counting from 0.
                    const int x = gap + (i % cols) * (tw + gap), y = gap + (i / cols) * (th + gap + KvScale::ipx(14));
                    sp.drawImage(x, y, shown);
                    sp.setPen(KvColors::textMuted());
                    sp.drawText(QRect(x, y + th, tw, KvScale::ipx(14)), Qt::AlignCenter, kEffects[i]);
                }
                // The painter must let go of the sheet before the image is handed on.
                sp.end();
                ASSERT_TRUE(tessaro_test::galleryMatches(sheet, galleryDir() + "/thumbfx_" + tag + ".png"));
            }

            {
                // Declared before the window, so it is destroyed after the meter that holds a
                // pointer to it.
                GalleryHost host;
                QWidget window;
                window.resize(KvScale::ipx(420), KvScale::ipx(330));
                window.setAutoFillBackground(true);
                QPalette pal = window.palette();
                pal.setColor(QPalette::Window, KvColors::bg());
                window.setPalette(pal);
                auto* meter = new ResourceMeter(&host, clock, 36, &window);
                meter->resize(meter->sizeHint());
                window.show();
                // Twelve steps of two seconds pass 24 seconds on the fake clock without real
                // waiting. Going in steps gives the meter's timers a chance to run between them
                // and build up readings.
                for (int i = 0; i < 12; ++i) clock.advance(tk::Millis{2000});
                // Sized again because the hint may have changed with the readings, and the
                // position on the next line depends on the final width.
                meter->resize(meter->sizeHint());
                meter->move(window.width() - meter->width() - KvScale::ipx(40), KvScale::ipx(12));
                ASSERT_NE(meter->open(), nullptr);
                // Moves the clock past the fade so that the grab shows the detail panel at full
                // strength. The check that follows makes sure that enough readings exist for its
                // graph.
                clock.advance(ResourceDetail::kFade);
                ASSERT_TRUE(meter->detail()->showsSpark());
                ASSERT_TRUE(tessaro_test::galleryMatches(window.grab().toImage(), galleryDir() + "/resource_meter_" + tag + ".png"));
            }
        }
    }
    // Both settings are static and outlive this test, so the dark theme and the default scale are
    // put back.
    KvTheme::setLight(false);
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
}  // namespace tessaro
