// A user's path through the export sheet with the real engine: 720p, settings on, an SRT
// caption file, start, done; then the file, its captions and the render-folder copy on
// disk, and Share → copy on the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "app/app_providers.h"
#include "core/app_log.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_switch.h"
#include "features/editor/application/editor_controller.h"
#include "features/engine/data/media_engine.h"
#include "features/export/application/export_queue.h"
#include "features/export/application/export_share.h"
#include "features/export/presentation/export_options_view.h"
#include "features/editor/application/editor_export_source.h"
#include "features/export/presentation/export_sheet.h"
#include "l10n/l10n.h"
#include "device/device_status.h"
#include "export/exporter.h"
#include "export/pro_exporter.h"
#include "features/export/presentation/export_widgets.h"
#include "plugin/kalvio_engine_plugin.h"
#include "support/fixtures.h"
#include "support/one_project_store.h"
#include "support/settled.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

namespace tessaro {

namespace export_sheet_e2e_test {
namespace {

using test::Fixtures;

// Takes the export sheet from opening to a delivered file by clicking its widgets, with the real
// plug-in doing the encoding. The provider container is overridden to supply a one-project store,
// the channel-backed engine and a queue on the same messenger, and the sheet's remaining inputs
// come through its dependency struct. The steps depend on each other: the options must be chosen
// before the start click, and the file checks need the finished run's output path. Waits between
// the clicks let the event loop build and lay out the widgets that the next click needs.
struct RealEngine {
    // Goes last: the plug-in, kept alive by its channel handler, uses it while disposed.
    tk::TextureRegistry textures;
    tk::LocalMessengerPair pair;
    tk::PluginRegistrar registrar{"KalvioEnginePlugin", pair.platform(), textures};
    std::shared_ptr<kalvio::KalvioEnginePlugin> plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
    tk::BinaryMessenger& app() { return pair.app(); }
};

// Copies without starting anything but the clipboard.
class ClipboardOnlyShare : public ExportShareService {
public:
    void reveal(const std::string&) override {}
    void open(const std::string&) override {}
};

// A fatal assertion leaves only this helper, so after a null widget the test is marked failed but
// the caller goes on. Events are processed before returning, so that callers can read the state
// the click changed.
void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QApplication::processEvents();
}

TEST(ExportSheetEndToEnd, SevenTwentyWithCaptionFileIntoTheRenderFolder) {
    QTemporaryDir home;
    // Set before the log and the engine are started, so both begin with the temporary home in the
    // environment.
    qputenv("TESSARO_HOME", home.path().toUtf8());
    AppLog::init();
    const std::filesystem::path renders = std::filesystem::path(home.path().toStdString()) / "renders";
    RealEngine real;
    auto engine = std::make_shared<MethodChannelMediaEngine>(real.app());
    const std::string clip = Fixtures::video({.width = 640, .height = 360, .fps = 30, .seconds = 2, .audio = true}).string();

    // The source is described by hand instead of being probed, so its 2'000'000 microseconds and
    // its size must agree with the clip made above. Both caption words end by 1.2 s, inside the
    // segment.
    const ProjectPtr project = Project::make(
        {.id = "e2e",
         .name = "Trip",
         .sources = {std::make_shared<const MediaSource>(
             MediaSource{.id = "a", .path = clip, .duration = 2'000'000, .width = 640, .height = 360})},
         .timeline = Timeline({Segment::make({.src = "a", .start = 0, .end = 2'000'000})}),
         .captions = CaptionWords{makeCaptionWord({.sourceId = "a", .text = "Hello", .start = 200'000, .end = 700'000}),
                                  makeCaptionWord({.sourceId = "a", .text = "there", .start = 700'000, .end = 1'200'000})},
         .settings = EditSettings::fromJson(Json::parse(R"({"format":"landscape","sfx":{"auto":false}})"))});
    auto store = std::make_shared<test::OneProjectStore>(project);
    // The queue's factory holds the engine fixture by reference. The container is declared after
    // it and is therefore destroyed first.
    tk::ProviderContainer container({editorProvider.overrideWith([store](tk::Ref&, const std::string& id) {
                                         return std::make_shared<EditorController>(id, store);
                                     }),
                                     mediaEngineProvider.overrideWithValue(engine),
                                     exportQueueProvider.overrideWith([engine, &real](tk::Ref&) {
                                         return std::make_shared<ExportQueue>(engine, real.app());
                                     })});
    container.notifier(editorProvider("e2e"));
    ExportShareService::setCurrent(std::make_shared<ClipboardOnlyShare>());

    QWidget window;
    window.resize(1280, 900);
    window.show();
    // The window must be on screen before the sheet is laid out in it and mouse clicks are sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ExportSheetDeps deps;
    deps.project = editorExportSource(container, "e2e");
    deps.engine = engine;
    deps.messenger = &real.app();
    deps.signedIn = [] { return false; };
    deps.renderFolder = [renders] { return renders.string(); };
    // Waits until the sheet has come to rest before its children are looked up and clicked.
    ASSERT_TRUE(tessaro_test::waitSettled(showExportSheet(&window, container, "e2e", false, std::nullopt, deps)));
    auto* body = window.findChild<ExportSheetBody*>("export-sheet");
    ASSERT_NE(body, nullptr);

    // The summary's hardware row tells what this machine has: "No" without a VA-API encoder.
    const bool hardware = kalvio::hardwareEncoderOpens("h264_vaapi");
    // Finds the value by position: the text line that follows the one showing the hardware label.
    // The loop stops one short of the end so that i + 1 stays valid, and an empty string means not
    // found yet.
    auto hardwareRow = [&]() -> QString {
        const auto lines = body->findChildren<ExportTextLine*>();
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i]->text() == L10n::of().exSumHardware()) return lines[i + 1]->text();
        return {};
    };
    // Polled for up to ten seconds, as the row need not show its answer when the sheet opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hardwareRow() == (hardware ? L10n::of().exYes() : L10n::of().exNo()); },
                                10000))
        << hardwareRow().toStdString();

    // 720p, the settings, SRT.
    auto* presets = window.findChild<KvChoiceRowBase*>("export-presets");
    ASSERT_NE(presets, nullptr);
    click(presets->chip(0));
    EXPECT_EQ(body->options().shortSide, 720);
    click(window.findChild<QWidget*>("export-advanced"));
    // The options view is null until the advanced section has been opened, so its chips can be
    // fetched only after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->optionsView() != nullptr; }, 30000));
    KvChoiceChip* srt = body->optionsView()->chip("SRT");
    ASSERT_NE(srt, nullptr);
    // A click goes to the centre of the widget's rectangle, which means nothing while the chip has
    // no width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return srt->isVisible() && srt->width() > 0; }, 30000));  // laid out
    click(srt);
    ASSERT_EQ(body->options().captionFile, "srt");

    click(window.findChild<QWidget*>("export-start"));
    EXPECT_EQ(body->model().status, hardware ? L10n::of().renderOnDevice() : L10n::of().renderDeviceInfo());
    // Ends on success or on an error, so a failed export is reported at once instead of after the
    // three minute limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->model().done || body->model().error; }, 180'000));
    ASSERT_FALSE(body->model().error) << body->model().error->toStdString();
    ASSERT_TRUE(body->model().outputPath);
    const std::filesystem::path out = *body->model().outputPath;

    const auto info = Fixtures::probe(out);
    bool sawVideo = false;
    for (const auto& s : info["streams"]) {
        if (s["codec_type"] != "video") continue;
        sawVideo = true;
        EXPECT_EQ(s["codec_name"], "h264");
        // The preset sets the shorter side, which is the height in this landscape project. Taking
        // the minimum avoids relying on the orientation.
        EXPECT_EQ(std::min(s["width"].get<int>(), s["height"].get<int>()), 720);
    }
    EXPECT_TRUE(sawVideo);

    // Delivered into the videos folder, the caption file beside it, no copy left in the cache.
    EXPECT_EQ(out.parent_path(), std::filesystem::path(kalvio::Exporter::moviesFolder()));
    std::filesystem::path srtPath = out;
    srtPath.replace_extension(".srt");
    ASSERT_TRUE(std::filesystem::exists(srtPath));
    // A path is reserved here just to learn the cache folder. The test then fails on a name that
    // starts with "export-", except with the extension ".x" requested by this very call.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(kalvio::reserveExportPath("x")).parent_path())) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.rfind("export-", 0) == 0 && e.path().extension() != ".x") << name;
    }
    std::ifstream in(srtPath);
    // The extra parentheses keep this a variable: without them the line could be read as a
    // function declaration. The empty braces are the end iterator.
    const std::string srtText((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(srtText.find("Hello"), std::string::npos) << srtText;
    // The arrow separates the start and end time of an SRT cue, so finding it shows that timings
    // were written as well as words.
    EXPECT_NE(srtText.find("-->"), std::string::npos);
    EXPECT_EQ(body->model().info, L10n::of().capSidecarSaved());
    // The render folder holds both files under the same names as the delivered ones.
    EXPECT_TRUE(std::filesystem::exists(renders / out.filename()));
    EXPECT_TRUE(std::filesystem::exists(renders / srtPath.filename()));

    // Share → copy.
    QApplication::processEvents();
    click(window.findChild<QWidget*>("export-share"));
    KvContextMenu* menu = nullptr;
    // The lookup is repeated and stored inside the condition, so the pointer is set as soon as the
    // menu exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = window.findChild<KvContextMenu*>()) != nullptr; }, 30000));
    ASSERT_TRUE(tessaro_test::waitSettled(menu));
    // Rows count from zero, so this is the second one, and the clipboard checks below confirm that
    // it copies the file.
    click(menu->rowAt(1));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_FALSE(data->urls().isEmpty());
    EXPECT_EQ(data->urls()[0], QUrl::fromLocalFile(QString::fromStdString(out.string())));
    // The replacement is shared through a static setter, so it is cleared here and does not carry
    // over into later tests.
    ExportShareService::setCurrent(nullptr);
}

}  // namespace

}  // namespace export_sheet_e2e_test
}  // namespace tessaro
