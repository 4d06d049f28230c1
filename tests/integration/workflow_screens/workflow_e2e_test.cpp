// A montage project from two generated clips through the real program's widget tree and the
// real engine: "/process/<id>" analyses and cuts them, lands on "/montage/<id>", and choosing
// proposal B stores "montageDone" "b" and opens the editor.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_providers.h"
#include "app/tessaro_root.h"
#include "core/app_log.h"
#include "core/commands.h"
#include "features/autocut/presentation/montage_screens.h"
#include "features/projects/application/projects_controller.h"
#include "core/prefs/key_value_store.h"
#include "features/splash/presentation/splash_screen.h"
#include "plugin/kalvio_engine_plugin.h"
#include "support/fixtures.h"
#include "support/task_runner.h"
#include "support/root_window.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

namespace workflow_e2e_test {

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

// Drives the widget tree with mouse clicks and router pushes, and checks the outcome by the
// router's path and the project.json on disk. RealEngine joins the engine plug-in to the app's
// MethodChannelMediaEngine through an in-process messenger pair. The test overrides the
// container's engine with it, mounts the root on that container and spins the event loop in
// waitUntil between steps, as each step finishes some time after it is started.
struct RealEngine {
    // Goes last: the plug-in, kept alive by its channel handler, uses it while disposed.
    tk::TextureRegistry textures;
    tk::LocalMessengerPair pair;
    // Takes the pair's platform end and the textures by name, so both must be declared above it:
    // members are built in this order and destroyed in reverse.
    tk::PluginRegistrar registrar{"KalvioEnginePlugin", pair.platform(), textures};
    std::shared_ptr<kalvio::KalvioEnginePlugin> plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
};

template <typename Pred>
bool waitUntil(Pred pred, int ms) {
    // Counts only the 20 ms waits, not the time spent in pred or late events, so the real limit
    // can be longer than ms. qWait keeps events running, without which the awaited change could
    // not happen.
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred()) return true;
        QTest::qWait(20);
    }
    // One last look after the final wait; with ms of 0 it is the only one.
    return pred();
}

TEST(WorkflowEndToEnd, TwoClipsProcessToProposalsAndChoosingBOpensTheEditor) {
    QTemporaryDir dir;
    const fs::path home = dir.path().toStdString();
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    AppLog::init(home);
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(home / "prefs.json"));
    const std::string a = test::Fixtures::video({.width = 320, .height = 180, .seconds = 3, .audio = true}).string();
    const std::string b =
        test::Fixtures::video({.width = 320, .height = 180, .seconds = 2, .audio = true, .audioFrequency = 660}).string();
    RealEngine real;
    auto engine = std::make_shared<MethodChannelMediaEngine>(real.pair.app());
    {
        // No transcription: the run gathers no words, as on a machine without a service.
        tk::ProviderContainer container({mediaEngineProvider.overrideWithValue(engine),
                                         transcriptionServiceProvider.overrideWithValue(TranscriptionServicePtr{})});
        // Declared after the container, so the window and its widgets are destroyed first, while
        // the providers still exist.
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container);
        ASSERT_NE(root, nullptr);
        auto* splash = root->findChild<SplashScreen*>("splash");
        ASSERT_NE(splash, nullptr);
        QTest::mouseClick(splash, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return root->appRouter().current().path == "/"; }, 10000));

        auto& projects = container.notifier(projectsProvider);
        ProjectPtr created = test::runTask(projects.create({a, b}, "Dynamic vlog"));
        const MontageRequest request{.templateId = "vlog"};
        const ProjectPtr withRequest = withMontageRequest(created, *MontageTemplate::byId("vlog"), request);
        // The template request must be stored before "/process/" is pushed, since the route
        // carries nothing but the id.
        test::runTask(projects.upsert(withRequest));
        const std::string id = created->id();
        (void)root->appRouter().push("/process/" + id);
        ASSERT_TRUE(waitUntil([&] { return root->appRouter().current().path == "/montage/" + id; }, 180000));
        const Json processed = Json::parse(tk::readFile(home / "projects" / id / "project.json"));
        EXPECT_EQ(processed["stage"], "ready");
        EXPECT_FALSE(processed.contains("montageDone"));

        MontageProposalsScreen* proposals = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Looked up afresh on each poll, as the screen may not exist yet; planned() then holds
            // the test back until the proposals can be chosen from.
            proposals = root->findChild<MontageProposalsScreen*>("montage-proposals");
            return proposals && proposals->model().planned();
        }, 30000));
        auto* chooseB = proposals->findChild<QWidget*>("mt-choose-b");
        ASSERT_NE(chooseB, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !root->routerView().isAnimating(); }, 30000));  // the page transition
        QTest::mouseClick(chooseB, Qt::LeftButton, {}, chooseB->rect().center());
        ASSERT_TRUE(waitUntil([&] { return root->appRouter().current().path == "/editor/" + id; }, 30000));
        // Read at once, with no further wait: the choice has to be on disk by the time the
        // editor's path is current.
        const Json chosen = Json::parse(tk::readFile(home / "projects" / id / "project.json"));
        EXPECT_EQ(chosen["montageDone"], "b");
        EXPECT_EQ(chosen["montage"]["t"], "vlog");
    }
    AppCommands::instance().resetForTest();
}

}  // namespace

}  // namespace workflow_e2e_test
