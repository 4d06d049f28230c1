// An edited project exported end to end through the real engine plug-in: App answers the
// engine's overlay requests with its own text, shape and caption rasters.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/app_log.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/native_preview_player.h"
#include "model/work_area.h"
#include "features/engine/data/media_engine.h"
#include "features/export/application/export_runner.h"
#include "features/layers/render/layer_painter.h"
#include "plugin/kalvio_engine_plugin.h"
#include "support/app_log_lines.h"
#include "support/fixtures.h"
#include "support/one_project_store.h"
#include "support/task_runner.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

namespace tessaro {

namespace export_overlay_test {
namespace {

using test::Fixtures;

// The real plug-in on a private messenger pair; App talks through `app()`.
struct RealEngine {
    // First, so it goes last: the plug-in (kept alive by its channel handler in `pair`) still
    // uses it while it is disposed.
    tk::TextureRegistry textures;
    // Built before the registrar and plug-in, which need its platform end, and destroyed after
    // them.
    tk::LocalMessengerPair pair;
    tk::PluginRegistrar registrar{"KalvioEnginePlugin", pair.platform(), textures};
    std::shared_ptr<kalvio::KalvioEnginePlugin> plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
    tk::BinaryMessenger& app() { return pair.app(); }
};

// Makes a four second 360x640 clip of one flat colour with a tone as its sound. The size equals
// that of the export below, and the flat colour makes any overlay pixel stand out.
std::string solidClip(const char* name, const char* color) {
    return Fixtures::ffmpeg(name, {"-f", "lavfi", "-i", std::string("color=c=") + color + ":s=360x640:r=30:d=4", "-f",
                                   "lavfi", "-i", "sine=frequency=440:duration=4", "-shortest", "-c:v", "libx264",
                                   "-pix_fmt", "yuv420p", "-c:a", "aac"})
        .string();
}

// App's own drawing of one layer at a composition time, on a transparent frame.
QImage drawnLayer(const Project& cut, const std::string& id, std::int64_t t, int w, int h) {
    // The frame starts transparent, so the alpha of the result tells where the layer has drawn.
    QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    LayerRenderer renderer({.size = QSizeF(w, h)});
    renderer.paintLayer(p, *cut.layer(id), t);
    // Ends painting before the image is handed back, while it has no active painter left on it.
    p.end();
    return img;
}

struct Diff {
    double meanOnText = 0;  // mean channel difference from white where the text is opaque
    // Number of pixels that were compared. At zero the mean is also 0, which looks like a perfect
    // match, so check this count first.
    int textPixels = 0;
};

// Uses the drawn image as a mask and averages the colour difference only where its text is solid.
// Both images must share one scale and origin, and the frame must be at least as large as the
// drawing, since the same x and y index both.
Diff compareText(const QImage& frame, const QImage& drawn) {
    Diff d;
    double sum = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor expected = drawn.pixelColor(x, y);
            if (expected.alpha() < 250) continue;
            // Inside the glyph body only: every neighbour is opaque too (edges blur in the codec).
            bool inner = true;
            for (int dy = -1; dy <= 1 && inner; ++dy) {
                for (int dx = -1; dx <= 1 && inner; ++dx) {
                    // At the border the neighbour is clamped back into the image: x = 0 with dx =
                    // -1 reads column 0 again instead of a pixel outside.
                    const int nx = std::clamp(x + dx, 0, drawn.width() - 1);
                    const int ny = std::clamp(y + dy, 0, drawn.height() - 1);
                    inner = drawn.pixelColor(nx, ny).alpha() >= 250;
                }
            }
            if (!inner) continue;
            const QColor got = frame.pixelColor(x, y);
            // One pixel adds the mean of its three channel differences: white expected and (245,
            // 250, 255) found adds (10 + 5 + 0) / 3 = 5.
            sum += (std::abs(got.red() - expected.red()) + std::abs(got.green() - expected.green()) +
                    std::abs(got.blue() - expected.blue())) /
                   3.0;
            ++d.textPixels;
        }
    }
    d.meanOnText = d.textPixels ? sum / d.textPixels : 0;
    return d;
}

// Counts near-white pixels in rows y0 up to but not including y1. All three channels must exceed
// 200, so a strong yellow with little blue does not count.
int brightPixels(const QImage& frame, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++n;
        }
    }
    return n;
}

TEST(ExportOverlayEndToEnd, EditedProjectWithTextShapeAndCaptions) {
    AppLog::init();
    RealEngine real;
    auto engine = std::make_shared<MethodChannelMediaEngine>(real.app());
    const std::string blue = solidClip("blue.mp4", "0x203060");
    const std::string red = solidClip("red.mp4", "0x602020");
    const MediaInfo blueInfo = test::runTask(engine->probe(blue));
    const MediaInfo redInfo = test::runTask(engine->probe(red));
    // The third segment reads this clip up to 3.9 s, so the source must be at least that long.
    // Times here are in microseconds.
    ASSERT_GE(blueInfo.duration, 3'900'000);

    // The segments last 3 + 3 + 0.9 s, which gives the 6.9 s that the box layer and the work area
    // below state as 6900 ms.
    const ProjectPtr start = Project::make(
        {.id = "e2e",
         .name = "Overlay",
         .sources = {std::make_shared<const MediaSource>(MediaSource{.id = "a", .path = blue, .duration = blueInfo.duration,
                                                                     .width = blueInfo.width, .height = blueInfo.height}),
                     std::make_shared<const MediaSource>(MediaSource{.id = "b", .path = red, .duration = redInfo.duration,
                                                                     .width = redInfo.width, .height = redInfo.height})},
         .timeline = Timeline({Segment::make({.src = "a", .start = 0, .end = 3'000'000}),
                               Segment::make({.src = "b", .start = 0, .end = 3'000'000}),
                               Segment::make({.src = "a", .start = 3'000'000, .end = 3'900'000})}),
         .settings = EditSettings::fromJson(Json::parse(R"({"format":"vertical","sfx":{"auto":false},"captions":{"on":true}})"))});
    EditorController ctl("e2e", std::make_shared<test::OneProjectStore>(start));
    ctl.setTransition(0, ClipTransition{"dissolve", 500});
    // Caption times belong to the source, not the timeline. Clip "a" is used twice, but its second
    // use starts at 3.0 s, so the word falls only in the first segment.
    ctl.commitCaptions(CaptionWords{makeCaptionWord({.sourceId = "a", .text = "HELLO", .start = 1'100'000, .end = 2'900'000})});
    // Layer times are milliseconds on the composition. The title is white, to contrast with the
    // dark clips, and sits at 0.3 of the height, clear of the caption band measured later.
    ctl.addLayer(Layer::fromJson(Json::parse(
        R"({"id":"title","type":"text","text":"TEXT","s":2000,"e":3500,"y":0.3,"style":{"size":200,"color":"#FFFFFFFF"}})")));
    // The box is centred at 0.5 and 0.6 of a 360x640 frame, which is pixel (180, 384), the point
    // sampled below.
    ctl.addLayer(Layer::fromJson(Json::parse(
        R"({"id":"box","type":"shape","s":0,"e":6900,"x":0.5,"y":0.6,"scale":0.3,"blend":"multiply",
            "shape":{"kind":"rect","fill":"#FFFFD60A"}})")));
    // Keeps 1.0 to 5.0 s of the composition, so the export lasts 4 s and a moment in it is one
    // second earlier than on the timeline.
    ctl.updateProject([](const ProjectPtr& p) {
        return p->copyWith({.settings = WorkAreaSettings::withWorkArea(p->settings(), 1000, 5000, 6900)});
    });
    const ProjectPtr project = ctl.project();
    ASSERT_EQ(project->layers().size(), 2u);
    // The export below gets the whole project. This cut serves the comparison, as drawnLayer needs
    // layers in export time, with the title at 1000 ms instead of 2000.
    const ProjectPtr cut = ProjectWorkArea::forExport(project);
    ASSERT_NE(cut, project) << "the work area narrows the composition";

    // The short side of 360 is set over the preset, and the stream check below expects 360x640.
    ExportRun run = runExport(engine, project, ExportQuality::hd720, ExportOptions{}.copyWith({.shortSide = 360}),
                              real.app());
    std::vector<double> progress;
    std::vector<std::string> errors;
    bool done = false;
    // The callbacks write to the locals above by reference, and the wait that follows keeps the
    // event loop running for them. An exception is rethrown just to get at its message.
    auto sub = run.progress.listen([&](const double& v) { progress.push_back(v); },
                                   [&](std::exception_ptr e) {
                                       try {
                                           std::rethrow_exception(e);
                                       } catch (const std::exception& x) {
                                           errors.push_back(x.what());
                                       }
                                   },
                                   [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 240'000));
    // The message after the macro is evaluated only on failure, so front() is not reached on an
    // empty list.
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    ASSERT_TRUE(run.output.isCompleted());
    const std::string out = run.output.result();
    EXPECT_EQ(engine->lastExportPath(), out);

    const auto info = Fixtures::probe(out);
    // These stay empty when a stream is absent, so the codec checks after the loop also catch a
    // file without picture or sound.
    std::string vcodec, pix, acodec;
    for (const auto& s : info["streams"]) {
        if (s["codec_type"] == "video") {
            vcodec = s["codec_name"];
            pix = s["pix_fmt"];
            EXPECT_EQ(s["width"], 360);
            EXPECT_EQ(s["height"], 640);
        } else if (s["codec_type"] == "audio") {
            acodec = s["codec_name"];
        }
    }
    EXPECT_EQ(vcodec, "h264");
    EXPECT_EQ(pix, "yuv420p");
    EXPECT_EQ(acodec, "aac");
    const double seconds = std::stod(info["format"]["duration"].get<std::string>());
    // Allows one frame at 30 fps plus 0.03 s, about 0.063 s either way.
    EXPECT_NEAR(seconds, 4.0, 1.0 / 30 + 0.03);

    // The title lies at 1.0..2.5 s of the export.
    const QImage during = Fixtures::extractFrame(out, 1.5).convertToFormat(QImage::Format_RGB32);
    // Drawn at the export's own size and at the same moment, 1500 ms, so that pixels can be
    // compared one to one.
    const QImage drawn = drawnLayer(*cut, "title", 1500, 360, 640);
    const Diff onText = compareText(during, drawn);
    // Guards the next check, which would pass with a mean of 0 if no pixel had been compared.
    ASSERT_GT(onText.textPixels, 200) << "the drawn title covers the frame";
    EXPECT_LT(onText.meanOnText, 24) << "the exported title matches App's drawing";
    const QImage after = Fixtures::extractFrame(out, 3.2).convertToFormat(QImage::Format_RGB32);
    // At 3.2 s the red clip shows behind the same mask. White against (96, 32, 32) differs by (159
    // + 223 + 223) / 3, about 202, well over the limit.
    EXPECT_GT(compareText(after, drawn).meanOnText, 120) << "no title outside its range";
    // The caption band holds caption pixels while the word is shown (source 1.1..2.9 s = export 0.1..1.9 s).
    EXPECT_GT(brightPixels(during, 640 * 70 / 100, 640 * 90 / 100), 150);
    // The same band, rows 448 to 575, must be nearly free of bright pixels once the word has
    // ended.
    EXPECT_LT(brightPixels(after, 640 * 70 / 100, 640 * 90 / 100), 20);
    // The multiply box darkens the blue of the frame under it.
    const QColor boxed = during.pixelColor(180, 384);
    // The clip's blue is 96 and the fill's is 10, so multiplying gives 96 * 10 / 255, about 4.
    // Without the box it would stay near 96.
    EXPECT_LT(boxed.blue(), 30);

    const auto overlayLines = test::appLogLines("overlay export: ");
    ASSERT_FALSE(overlayLines.empty());
    const std::regex counts("overlay export: ([0-9]+) frames, ([0-9]+) rendered");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(overlayLines.back(), m, counts)) << overlayLines.back();
    const int frames = std::stoi(m[1]);
    const int rendered = std::stoi(m[2]);
    // Four seconds at the clips' 30 fps make about 120 frames, and the lower bound leaves some
    // room.
    EXPECT_GE(frames, 100);
    EXPECT_LT(rendered, frames) << "unchanged frames cost only the key";

    // Asks for an overlay frame from the platform end, as the engine does during an export. The
    // answer notImplemented shows that the app no longer handles the call once the run is over.
    std::optional<tk::MethodResponse> late;
    tk::MethodChannel("kalvio/engine", real.pair.platform())
        .invokeMethod("overlayFrame", tk::EncodableMap{{"t", 0}}, [&](tk::MethodResponse r) { late = std::move(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.has_value(); }, 30000));
    EXPECT_EQ(late->kind, tk::MethodResponse::Kind::notImplemented);

    // The same project plays in the real preview.
    NativePreviewPlayer player(real.app());
    test::runTask(player.load(project));
    ASSERT_TRUE(player.textureId().has_value());
    // The preview is given the uncut project, so its length is compared with the full timeline,
    // within 0.1 s.
    EXPECT_NEAR(static_cast<double>(player.duration()), static_cast<double>(project->timeline().duration()), 100'000);
    // The player holds the app messenger, so it is disposed while the engine fixture still exists.
    player.dispose();
    ctl.dispose();
}

}  // namespace

}  // namespace export_overlay_test
}  // namespace tessaro
