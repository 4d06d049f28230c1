// The media, text and stickers panels beside the real editor page: files made
// by ffmpeg imported through the real engine plug-in into a project on disk,
// tiles with engine thumbnails, taps and menu items that place them, a colour
// clip, and the text and emoji adds.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <regex>

#include "app_providers.h"
#include "core/app_log.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/editor_media.h"
#include "features/editor/application/media_bin.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/media_bin.h"
#include "features/editor/presentation/panels/stickers_panel.h"
#include "features/editor/presentation/panels/text_tool_panel.h"
#include "core/prefs/key_value_store.h"
#include "plugin/kalvio_engine_plugin.h"
#include "support/fixtures.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

#include "support/bare_seams.h"
#include "support/page_player.h"

namespace tessaro::test {
namespace {

using tessaro_test::LocalPlayer;
using tessaro_test::waitFor;

const std::string kId = "prj_toolpanels2e2e";

std::filesystem::path home() { return std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString()); }
std::filesystem::path projectDir() { return home() / "projects" / kId; }

void writeProject() {
    std::filesystem::create_directories(projectDir() / "media");
    Json p = {{"v", 2}, {"id", kId}, {"name", "Bin"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"}, {"sources", Json::array()}, {"timeline", Json::array()},
              {"captions", Json::array()}, {"settings", Json::object()}, {"stage", "ready"},
              {"tracks", Json::object()}, {"layers", Json::array()}};
    tk::writeFileAtomically(projectDir() / "project.json", p.dump());
}

Json projectOnDisk() { return Json::parse(tk::readFile(projectDir() / "project.json")); }

MediaSourcePtr sourceNamed(const ProjectPtr& p, const std::string& suffix) {
    for (const auto& s : p->sources())
        if (s->path.ends_with(suffix)) return s;
    return nullptr;
}

TEST(ToolPanels2EndToEnd, ImportPlaceAndAddThroughThePanels) {
    KvScale::set(1.0);
    AppLog::init(home());
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(home() / "prefs.json"));
    writeProject();
    const std::string mov = Fixtures::video({.seconds = 2, .audio = true, .container = "mov"}).string();
    const std::string png = Fixtures::image({.width = 200, .height = 100}).string();
    const std::string m4a = Fixtures::tone({.seconds = 2, .format = "m4a"}).string();

    // Goes last: the plug-in, kept alive by its channel handler, uses it while disposed.
    tk::TextureRegistry textures;
    tk::LocalMessengerPair pair;
    tk::PluginRegistrar registrar{"KalvioEnginePlugin", pair.platform(), textures};
    auto plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
    std::shared_ptr<MediaEngine> engine = std::make_shared<MethodChannelMediaEngine>(pair.app());

    LocalPlayer* local = nullptr;
    EditorScreen::playerHandleFactory() = [&local](NativePreviewPlayer&) {
        auto p = std::make_unique<LocalPlayer>(60000);
        local = p.get();
        return p;
    };
    auto savedPicker = mediaUrlPicker();
    mediaUrlPicker() = [&](QWidget*) -> QCoro::Task<QList<QUrl>> {
        co_return QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(mov)), QUrl("https://example.com/x.mp4"),
                              QUrl::fromLocalFile(QString::fromStdString(png)),
                              QUrl::fromLocalFile(QString::fromStdString(m4a))};
    };
    MediaThumbCache::instance().clearForTests();
    {
        tk::ProviderContainer container{{mediaEngineProvider.overrideWithValue(engine)}};
        QMainWindow window;
        window.resize(1360, 860);
        tessaro_test::BareEditorPanels panels;
        auto* page = new EditorScreen(container, panels, kId);
        window.setCentralWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EditorController& ctl = page->controller();
        ASSERT_TRUE(waitFor([&] { return bool(ctl.state()); }, 5000));
        ASSERT_NE(local, nullptr);
        // The page's endless background drift repaints the whole window every frame; on a
        // loaded machine that starves the loop the engine's answers come back on.
        for (auto* a : window.findChildren<QVariantAnimation*>())
            if (a->loopCount() < 0) a->pause();

        // The panels stand in a window of their own beside the page.
        QWidget side;
        side.resize(360, 1400);
        auto* col = new QVBoxLayout(&side);
        auto* media = new MediaToolPanel(toolPanelEnvOf(*page), &side);
        auto* text = new TextToolPanel(toolPanelEnvOf(*page), &side);
        auto* stickers = new StickersToolPanel(toolPanelEnvOf(*page), &side);
        col->addWidget(media);
        col->addWidget(text);
        col->addWidget(stickers);
        side.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&side));

        // The page makes its hidden gap clip first; the bin never lists it.
        ASSERT_TRUE(waitFor([&] { return ctl.project()->sources().size() == 1; }, 60000));
        ASSERT_TRUE(MediaSourceUi::isHidden(*ctl.project()->sources()[0]));

        // Import: three sources copied into media/, one undo step.
        const auto undos = ctl.state()->undo().size();
        auto* importButton = media->findChild<QWidget*>("mlImport");
        ASSERT_NE(importButton, nullptr);
        QTest::mouseClick(importButton, Qt::LeftButton, {}, importButton->rect().center());
        ASSERT_TRUE(waitFor([&] { return ctl.project()->sources().size() == 4; }, 120000));
        EXPECT_EQ(ctl.state()->undo().size(), undos + 1);
        ASSERT_TRUE(waitFor([&] { return !media->model().busy(); }, 5000));
        ASSERT_TRUE(waitFor([] { return projectOnDisk()["sources"].size() == 4; }, 5000));
        // Named: a range-for over a member of a temporary keeps only the member, not the document.
        const Json onDisk = projectOnDisk();
        for (const auto& s : onDisk["sources"]) {
            if (s.contains("hidden")) continue;
            const std::filesystem::path path = s["path"].get<std::string>();
            // Stored relative to the projects folder.
            EXPECT_EQ(path.parent_path(), std::filesystem::path(kId) / "media");
            EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("[0-9]+_.+"))) << path;
        }
        const ProjectPtr imported = ctl.project();
        const MediaSourcePtr movie = sourceNamed(imported, "_" + std::filesystem::path(mov).filename().string());
        const MediaSourcePtr sound = sourceNamed(imported, "_" + std::filesystem::path(m4a).filename().string());
        ASSERT_TRUE(movie && sound);
        EXPECT_TRUE(MediaSourceUi::isAudio(*sound));

        // The tiles: the movie's picture comes from the engine.
        MediaTileGrid* grid = media->grid();
        EXPECT_EQ(grid->sources().size(), 3u);
        const MediaThumbPlan moviePlan = mediaThumbPlan(*movie);
        EXPECT_EQ(moviePlan.kind, MediaThumbPlan::Kind::engine);
        ASSERT_TRUE(waitFor([&] {
            const auto img = MediaThumbCache::instance().get(moviePlan, engine);
            return img && !img->isNull();
        }, 60000));

        // A tap on the movie puts it on the main track.
        QApplication::processEvents();
        const QRect movieTile = grid->keyedRects()[QString::fromStdString("ml-tile-" + movie->id)];
        ASSERT_FALSE(movieTile.isEmpty());
        QTest::mouseClick(grid, Qt::LeftButton, {}, movieTile.center());
        ASSERT_EQ(ctl.project()->timeline().size(), 1u);
        EXPECT_EQ(ctl.project()->timeline()[0]->src(), movie->id);

        // The sound's menu: "Add as voice" is an audio layer at full volume.
        const QRect soundTile = grid->keyedRects()[QString::fromStdString("ml-tile-" + sound->id)];
        media->openMenu(sound, grid->mapToGlobal(soundTile.center()));
        auto* menu = window.findChild<KvContextMenu*>();
        if (!menu) menu = side.findChild<KvContextMenu*>();
        ASSERT_NE(menu, nullptr);
        QWidget* voiceRow = menu->rowAt(1);
        ASSERT_NE(voiceRow, nullptr);
        QTest::mouseClick(voiceRow, Qt::LeftButton, {}, voiceRow->rect().center());
        ASSERT_TRUE(waitFor([&] { return !ctl.project()->layers().empty(); }, 3000));
        const AudioLayer* voice = ctl.project()->layers().back()->asAudio();
        ASSERT_TRUE(voice);
        EXPECT_EQ(voice->fields().role, "voice");
        EXPECT_DOUBLE_EQ(voice->fields().volume, 1.0);
        EXPECT_FALSE(voice->fields().duck);

        // The orange swatch makes the colour clip and puts it at the playhead.
        local->seek(fromMs(2000));
        auto* orange = media->findChild<QWidget*>("ml-swatch-FF6B1A");
        ASSERT_NE(orange, nullptr);
        QTest::mouseClick(orange, Qt::LeftButton, {}, orange->rect().center());
        ASSERT_TRUE(waitFor([&] { return ctl.project()->timeline().size() == 2; }, 60000));
        const MediaSourcePtr color = sourceNamed(ctl.project(), "color-FF6B1A-720x1280.mov");
        ASSERT_TRUE(color);
        EXPECT_EQ(ctl.project()->timeline()[1]->src(), color->id);
        ASSERT_TRUE(waitFor([&] { return !media->model().busy(); }, 5000));

        // "Add text" and an emoji tile add their layers (each with its automatic sound).
        auto countOf = [&](auto pred) {
            int n = 0;
            for (const auto& l : ctl.project()->layers()) n += pred(*l) ? 1 : 0;
            return n;
        };
        auto isText = [](const Layer& l) { return l.asText() != nullptr; };
        auto isEmoji = [](const Layer& l) { return l.asImage() && l.asImage()->emoji(); };
        QApplication::processEvents();
        auto* addText = text->findChild<QWidget*>("text-add");
        ASSERT_NE(addText, nullptr);
        QTest::mouseClick(addText, Qt::LeftButton, {}, addText->rect().center());
        EXPECT_EQ(countOf(isText), 1);
        const LayerPtr selected = ctl.project()->layer(ctl.state()->selectedLayer().value_or(""));
        ASSERT_TRUE(selected && selected->asText());
        EXPECT_EQ(selected->asText()->text(), "Your text");
        EXPECT_EQ(local->pos, fromMs(selected->start())) << "the preview moved to the new text";
        EXPECT_TRUE(local->isPlaying);
        QApplication::processEvents();
        auto* emoji = stickers->findChild<EmojiGrid*>("stickers-emoji");
        ASSERT_NE(emoji, nullptr);
        QTest::mouseClick(emoji, Qt::LeftButton, {}, emoji->tileRect(4).center());
        ASSERT_EQ(countOf(isEmoji), 1);
        const LayerPtr sticker = ctl.project()->layer(ctl.state()->selectedLayer().value_or(""));
        ASSERT_TRUE(sticker && isEmoji(*sticker));
        EXPECT_EQ(*sticker->asImage()->emoji(), "😂");
        // Both reach project.json with the next save.
        const std::string textId = selected->id(), stickerId = sticker->id();
        EXPECT_TRUE(waitFor([&] {
            const std::string disk = projectOnDisk().dump();
            return disk.find(textId) != std::string::npos && disk.find(stickerId) != std::string::npos;
        }, 5000));
    }
    mediaUrlPicker() = savedPicker;
    EditorScreen::playerHandleFactory() = nullptr;
    MediaThumbCache::instance().clearForTests();
}

}  // namespace
}  // namespace tessaro::test
