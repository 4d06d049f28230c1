// Media import from the editor through the real engine plug-in (over a
// private messenger pair) and the real project store, on files made by
// ffmpeg in a temporary folder.
#include "core/app_log.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/editor_media.h"
#include "features/engine/data/media_engine.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "plugin/kalvio_engine_plugin.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/one_project_store.h"
#include "support/task_runner.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <fstream>
#include <regex>
#include <sstream>

namespace tessaro::test {
namespace {

// Runs the editor's import calls against the real engine and checks the sources, files and log
// lines they leave behind. The plug-in sits on the platform end of a messenger pair and the engine
// client on the app end, so a controller's engine call crosses a real method channel. A test calls
// openProject first, because that puts a project in the store and builds the controller on it. The
// tests then block on the returned tasks with runTask and read the outcome from the controller's
// project and undo state.
class RealEngineImport : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Goes last: the plug-in, kept alive by its channel handler, uses it while disposed.
    tk::TextureRegistry textures;
    // Members are built in declaration order, so the pair must stand above the registrar, plug-in
    // and engine, which take its two ends in their initialisers.
    tk::LocalMessengerPair pair;
    tk::PluginRegistrar registrar{"KalvioEnginePlugin", pair.platform(), textures};
    std::shared_ptr<kalvio::KalvioEnginePlugin> plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
    std::shared_ptr<MediaEngine> engine = std::make_shared<MethodChannelMediaEngine>(pair.app());
    // The folder is captured as a copied string, so the callback does not depend on the fixture
    // object itself.
    std::shared_ptr<FileProjectRepository> repo = std::make_shared<FileProjectRepository>(
        FileProjectRepository::AfterLoad{}, [d = dir.path().toStdString()] { return std::filesystem::path(d); });
    std::shared_ptr<OneProjectStore> store = std::make_shared<OneProjectStore>();
    std::unique_ptr<EditorController> ctl;

    // The project goes into the store before the controller is made, since the controller is given
    // only that project's id and the store.
    void openProject(EditSettings settings = {}) {
        store->project = Project::make({.id = newProjectId(), .name = "Import", .settings = std::move(settings)});
        ctl = std::make_unique<EditorController>(store->project->id(), store);
        ctl->setServices({.repository = repo, .engine = engine});
    }
    std::string svg(const std::string& name, int w, int h) {
        const std::string p = pathIn(dir, QString::fromStdString("in/" + name));
        writeBytes(p, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                          std::to_string(h) + "\"><circle cx=\"10\" cy=\"10\" r=\"8\" fill=\"green\"/></svg>");
        return p;
    }
    // Dereferences AppLog::path(), so a test must have called AppLog::init before it reads the
    // log.
    static std::string log() {
        std::ifstream in(*AppLog::path());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(RealEngineImport, DroppedFilesBecomeSourcesInOneStep) {
    AppLog::init(std::filesystem::path(dir.path().toStdString()));
    openProject();
    const std::string mov = Fixtures::video({.seconds = 2, .audio = true, .container = "mov"}).string();
    const std::string png = Fixtures::image({.width = 200, .height = 100}).string();
    const std::string wide = svg("Wide.svg", 100, 50);
    const std::string tall = svg("tall.svg", 300, 900);
    const std::string fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    std::vector<std::string> dropped{mov, png, wide, tall};
    // The font is not on every machine. Without it the test still runs, with one undo step fewer
    // to expect.
    const bool withFont = std::filesystem::exists(fontFile);
    if (withFont) dropped.push_back(fontFile);

    const auto result = runTask(ctl->importDropped(dropped), std::chrono::minutes(3));
    // Stays at four even when the font was dropped too, because fonts come back in their own list.
    ASSERT_EQ(result.media.size(), 4u);
    const ProjectPtr p = ctl->project();
    EXPECT_EQ(ctl->state()->undo().size(), withFont ? 2u : 1u);  // the media in one step, the font in its own

    const MediaSource& video = *result.media[0];
    EXPECT_EQ(video.kind, "video");
    EXPECT_EQ(video.width, 160);
    EXPECT_EQ(video.height, 90);
    EXPECT_TRUE(video.hasAudio);
    EXPECT_NEAR(double(toMs(video.duration)), 2000, 100);
    EXPECT_EQ(video.name, std::filesystem::path(mov).filename().string());
    // The stored file gets digits and an underscore before its name, so clip.mov could become
    // 17_clip.mov, while the source's display name stays as dropped.
    EXPECT_TRUE(std::regex_match(std::filesystem::path(video.path).filename().string(),
                                 std::regex("[0-9]+_" + std::filesystem::path(mov).filename().string())));

    const MediaSource& still = *result.media[1];
    EXPECT_EQ(still.kind, "video");
    EXPECT_FALSE(still.hasAudio);
    // A picture becomes a video source of 300000 ms, which is five minutes, with the picture
    // itself still reachable through stillImage.
    EXPECT_EQ(toMs(still.duration), 300000);
    ASSERT_TRUE(MediaSourceUi::stillImage(still));
    EXPECT_TRUE(std::filesystem::exists(*MediaSourceUi::stillImage(still)));
    EXPECT_TRUE(std::filesystem::file_size(still.path) > 0);
    EXPECT_TRUE(still.path.ends_with(".still.mov"));

    // The rasters, imported as stills in input order.
    const std::string wideCopy = *MediaSourceUi::stillImage(*result.media[2]);
    const std::string tallCopy = *MediaSourceUi::stillImage(*result.media[3]);
    // The longer side becomes 2048 and the other follows the ratio: 100x50 gives 2048x1024, and
    // 300x900 gives 300 * 2048 / 900 = 682.7, rounded to 683.
    EXPECT_EQ(QImage(QString::fromStdString(wideCopy)).size(), QSize(2048, 1024));
    EXPECT_EQ(QImage(QString::fromStdString(tallCopy)).size(), QSize(683, 2048));
    EXPECT_TRUE(std::regex_match(result.media[2]->name.value(), std::regex("[0-9]+_Wide\\.png")));

    EXPECT_TRUE(p->thumbnailPath());
    const std::string lines = log();
    EXPECT_NE(lines.find("media import: " + mov + " (MediaKind.video)"), std::string::npos);
    EXPECT_NE(lines.find("media import: " + png + " (MediaKind.image)"), std::string::npos);
    if (withFont) { EXPECT_EQ(result.fonts, (std::vector<std::string>{"DejaVuSans Bold"})); }

    // The last step is undone first. With a font there are two steps, so a second undo is needed
    // before the sources are gone.
    ctl->undo();
    if (withFont) ctl->undo();
    EXPECT_TRUE(ctl->project()->sources().empty());
}

TEST_F(RealEngineImport, ColourClipsAreWrittenOnceAndReused) {
    openProject(EditSettings().withSize(1080, 1920, 1080));
    MediaSourcePtr red = runTask(ctl->createColorClip(0xFFFF0000), std::chrono::minutes(2));
    ASSERT_TRUE(red);
    // The name carries the colour without its alpha, 0xFFFF0000 giving FF0000, and a 9:16 size
    // with a short side of 720 although the project is 1080x1920.
    EXPECT_EQ(std::filesystem::path(red->path).filename(), "color-FF0000-720x1280.mov");
    EXPECT_GT(std::filesystem::file_size(red->path), 0u);
    EXPECT_EQ(red->width, 720);
    EXPECT_EQ(red->height, 1280);
    // Taken before the second call, so that an unchanged time later shows the file was not written
    // again.
    const auto written = std::filesystem::last_write_time(red->path);
    MediaSourcePtr again = runTask(ctl->createColorClip(0xFFFF0000));
    // The second call yields a new source with its own id on the same file. Both are in the
    // project, yet neither adds an undo step.
    EXPECT_NE(again->id, red->id);
    EXPECT_EQ(again->path, red->path);
    EXPECT_EQ(std::filesystem::last_write_time(red->path), written);
    EXPECT_EQ(ctl->project()->sources().size(), 2u);
    EXPECT_TRUE(ctl->state()->undo().empty());
}

}  // namespace
}  // namespace tessaro::test
