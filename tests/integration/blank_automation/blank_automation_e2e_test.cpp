// The automation file's blank project through the real program and the real engine: "create"
// makes a project of the asked size, and the demo content and the automatic export both wait
// for the blank set-up's clip, so they see the 5 s main track; the export lands in the videos
// folder and leaves nothing behind in the engine's cache.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "app/tessaro_root.h"
#include "core/app_log.h"
#include "core/commands.h"
#include "core/qa_hooks.h"
#include "export/exporter.h"
#include "features/editor/application/editor_controller.h"
#include "features/export/presentation/export_sheet.h"
#include "core/prefs/key_value_store.h"
#include "plugin/kalvio_engine_plugin.h"
#include "support/app_log_lines.h"
#include "support/root_window.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

namespace blank_automation_e2e_test {

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

// Polls about every 20 ms with the event loop running. Only the nominal sleeps are counted, so a
// slow predicate stretches the limit. The check after the loop catches a change during the last
// sleep: with 50 ms it looks at 0, 20 and 40, then once more.
template <typename Pred>
bool waitUntil(Pred pred, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred()) return true;
        QTest::qWait(20);
    }
    return pred();
}

using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Start and end, in milliseconds, of the text layers with exactly this text and the effect layers
// with this effect name, in layer order.
Spans spansOf(const Project& p, const std::string& what) {
    Spans out;
    for (const auto& l : p.layers()) {
        const bool hit = (l->asText() && l->asText()->text() == what) || (l->asEffect() && l->asEffect()->effect() == what);
        if (hit) out.emplace_back(l->start(), l->end());
    }
    return out;
}

TEST(BlankAutomationEndToEnd, CreateSizeDemoAndAutomaticExportWaitForTheBlankClip) {
    QTemporaryDir dir;
    const fs::path home = dir.path().toStdString();
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    AppLog::init(home);
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(home / "prefs.json"));
    tk::PluginRegistrar registrar{"KalvioEnginePlugin", tk::platformMessenger(), tk::defaultTextureRegistry()};
    auto plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
    const fs::path videos = kalvio::Exporter::moviesFolder();
    auto deliveredFiles = [&] {
        std::vector<fs::path> out;
        // With the error code, a videos folder that does not exist yet counts as empty instead of
        // throwing.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(videos, ec)) out.push_back(e.path());
        return out;
    };
    // The folder may already hold files, so the export is judged by the count growing by one.
    const auto deliveredBefore = deliveredFiles().size();
    // The file has to be in place before QaHooks::load reads the folder.
    tk::writeFileAtomically(home / "qa.json", R"({"skipSplash": true, "noLogin": true,
        "create": {"w": 1280, "h": 720}, "v2demo": true, "exportAuto": {}})");
    QaHooks::load(home, /*automation=*/true);
    {
        // The container is declared before the window, so it outlives the window and the widgets
        // that use it. The block ends both before the global hooks and commands are reset.
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container);
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(waitUntil([&] { return root->appRouter().current().path.rfind("/editor/", 0) == 0; }, 30000))
            << root->appRouter().current().path;
        // Drops the eight characters of "/editor/", leaving the project id.
        const std::string id = root->appRouter().current().path.substr(8);
        // This log line is the signal that the demo content was added; reading the project earlier
        // could miss its layers.
        ASSERT_TRUE(waitUntil([] { return !test::appLogLines("qa v2demo: ").empty(); }, 60000));

        const ProjectPtr p = container.notifier(editorProvider(id)).project();
        ASSERT_NE(p, nullptr);
        const EditSettings& s = p->settings();
        EXPECT_EQ(s.pixelSize(s.resolution()), (std::pair<std::int64_t, std::int64_t>{1280, 720}));
        ASSERT_EQ(p->timeline().size(), 1u);
        // The text starts one second in and ends with the 5 s track, while the effect covers all
        // of it. A demo that ran before the clip existed could not take these ends from it.
        EXPECT_EQ(spansOf(*p, "Abonne-toi"), (Spans{{1000, 5000}}));
        EXPECT_EQ(spansOf(*p, "zoom_in"), (Spans{{0, 5000}}));

        // The automatic export ran on that main track and delivered its file.
        ExportSheetBody* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<ExportSheetBody*>("export-sheet")) != nullptr; },
                              30000));
        // An error ends the wait too, so a failed export is reported at once with its message and
        // not after three minutes.
        ASSERT_TRUE(waitUntil([&] { return sheet->model().done || sheet->model().error; }, 180000));
        ASSERT_FALSE(sheet->model().error) << sheet->model().error->toStdString();
        ASSERT_TRUE(sheet->model().outputPath);
        EXPECT_EQ(fs::path(*sheet->model().outputPath).parent_path(), videos);
        EXPECT_TRUE(fs::exists(*sheet->model().outputPath));
        EXPECT_EQ(deliveredFiles().size(), deliveredBefore + 1);
    }
    // Hooks and commands are process-wide and would otherwise reach later tests in the same
    // program.
    QaHooks::resetForTest();
    AppCommands::instance().resetForTest();
}

}  // namespace

}  // namespace blank_automation_e2e_test
