// The real editor page offscreen on a project in a temp store, signed in to a fake service on
// 127.0.0.1: the AI tool's panel, its tabs, and what reached project.json.
#include <gtest/gtest.h>

#include "core/theme/kv_scale.h"
#include "features/ai/presentation/ai_assistant_tab.h"
#include "features/ai/presentation/ai_translate_tab.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_regions.h"
#include "features/editor/presentation/editor_screen.h"
#include "core/ui/panel_controls.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/base/files.h"
#include "toolkit/router/router.h"

#include "ai_panel_rig.h"
#include "support/editor_page_rig.h"
#include "support/page_player.h"

#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>

using namespace tessaro;
using tessaro_test::closeEditorPage;
using tessaro_test::openEditorPage;
using namespace tessaro::test;
using tessaro_test::LocalPlayer;
using tessaro_test::waitFor;

namespace {

const std::string kId = "prj_e2eaipanel0001";

// TESSARO_HOME has to be set by the test run. The project files, the preferences and the copy made
// by a translation are all looked up under it.
std::filesystem::path home() { return std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString()); }

// Writes the document straight to disk, so the page loads it as it would a project saved earlier.
// Its one layer, lyr_t, is what the tests later select, rename and expect to survive an undo.
void writeProject() {
    const auto dir = home() / "projects" / kId;
    std::filesystem::create_directories(dir / "media");
    Json p = {{"v", 2}, {"id", kId}, {"name", "Trip"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"}, {"sources", Json::array()}, {"timeline", Json::array()},
              {"captions", Json::array()}, {"settings", {{"format", "landscape"}}}, {"stage", "ready"},
              {"tracks", Json::object()},
              {"layers", Json::array({{{"id", "lyr_t"}, {"type", "text"}, {"s", 0}, {"e", 3000}, {"text", "Hello"}}})}};
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

// Parses the file afresh on each call, so it can be polled while a save is under way. A document
// without "layers" counts as having none.
bool layerOnDisk(const std::string& id) {
    const Json project = Json::parse(tk::readFile(home() / "projects" / kId / "project.json"));
    for (const Json& l : project.value("layers", Json::array()))
        if (l.is_object() && l.value("id", "") == id) return true;
    return false;
}

}  // namespace

class AiPanelE2e : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setCurrent(lookupL10n("en"));
        KvScale::set(1.0);
        // Replaces the shared preferences with a store in the test's home folder, so the page
        // reads its settings from there.
        KeyValueStore::setShared(std::make_shared<KeyValueStore>(home() / "prefs.json"));
        // The file has to exist before openEditorPage is asked for this id.
        writeProject();
        rig.signIn("a", "r");
        v2 = std::make_shared<TessaroV2>(rig.api, "en");
        // The page gets the same account, client and v2 object as the rig, so its requests end at
        // the fake service.
        container = std::make_unique<tk::ProviderContainer>(std::vector<tk::ProviderOverride>{
            accountProvider.overrideWith([a = rig.account](tk::Ref&) { return a; }),
            tessaroApiProvider.overrideWithValue(rig.api),
            tessaroV2Provider.overrideWithValue(v2),
        });
        drive(rig.account->restore());
        // Syncing the project is a PUT to this path; without a route, an AI action that syncs
        // first could not go on.
        rig.server.route("PUT", "/v1/projects/" + kId, Response::json({{"rev", 1}}));
        ASSERT_TRUE(openEditorPage(window, page, *container, panels, kId, local, 5000, &router));
        // The AI tool has to be chosen before the build, since the tests take the panel from the
        // page that buildNow() produces.
        page->model().setOpenTool(EditorTool::ai);
        page->buildNow();
        ASSERT_TRUE(waitFor([&] { return panel() != nullptr; }));
    }
    void TearDown() override {
        // The page works with the container and the panels, so it is closed here, before any
        // member is destroyed.
        closeEditorPage(page);
    }
    AiToolPanel* panel() const { return page->findChild<AiToolPanel*>(); }
    // Clicks where a user would: the middle of the tab's segment. The event goes to the child
    // widget at that point, with the position mapped into its coordinates, or to the bar itself
    // when no child is there. The tab must be in aiTabs(), otherwise the index lies one past the
    // last segment.
    void clickTab(AiTab t) {
        KvTabsBar* bar = panel()->bar();
        const int i = static_cast<int>(std::find(aiTabs().begin(), aiTabs().end(), t) - aiTabs().begin());
        QWidget* target = bar->childAt(bar->segmentRect(i).center());
        if (!target) target = bar;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(bar, bar->segmentRect(i).center()));
    }

    // Members are destroyed from last to first: window and router, then container and panels, then
    // closingSave, and the rig with its fake service at the very end. A save that is still
    // finishing therefore has a service to talk to, so keep this order.
    AccountRig rig;
    std::shared_ptr<TessaroV2> v2;
    tessaro_test::ClosingSaveLands closingSave;  // first: it waits once the container has gone
    AppEditorPanels panels{nullptr};
    std::unique_ptr<tk::ProviderContainer> container;
    tk::Router router{tk::RouterConfig{.routes = {{"/"}, {"/editor/:id"}}}};
    QMainWindow window;
    EditorScreen* page = nullptr;
    LocalPlayer* local = nullptr;
};

TEST_F(AiPanelE2e, TabsInOrderTheChosenOneSurvivesRebuildsAndSwitchingDiscardsState) {
    AiToolPanel* p = panel();
    EXPECT_EQ(p->tab(), AiTab::assistant);
    std::vector<QString> labels;
    for (AiTab t : aiTabs()) labels.push_back(aiTabLabel(t));
    EXPECT_EQ(labels, (std::vector<QString>{"Assistant", "Style", "Voice-over", "Translate", "Auto zooms",
                                            "Illustrations", "Languages", "Audio clean-up"}));
    EXPECT_TRUE(p->bar()->isExpanded() || p->bar()->scroller());
    EXPECT_NE(dynamic_cast<AiAssistantTab*>(p->body()), nullptr);

    clickTab(AiTab::translate);
    ASSERT_EQ(p->tab(), AiTab::translate);
    auto* translate = dynamic_cast<AiTranslateTab*>(p->body());
    ASSERT_TRUE(translate);
    // Differs from the "en" a new tab starts with, so a tab silently built again would be noticed
    // below.
    translate->setLang("it");
    // An edit rebuilds the editor's panels; the tab and its state stay.
    page->controller().selectLayer("lyr_t");
    page->controller().renameLayer("lyr_t", "Title");
    page->buildNow();
    // Runs the event loop for a moment, so that rebuilds the edit has queued happen before the
    // checks.
    QTest::qWait(50);
    // Comparing pointers shows that the panel itself was kept, not replaced by an equal one.
    ASSERT_EQ(panel(), p);
    EXPECT_EQ(p->tab(), AiTab::translate);
    EXPECT_EQ(dynamic_cast<AiTranslateTab*>(p->body()), translate);
    EXPECT_EQ(translate->lang(), "it");

    // Away and back: a fresh tab, the old one gone.
    QPointer<AiTranslateTab> old(translate);
    p->setTab(AiTab::assistant);
    p->setTab(AiTab::translate);
    auto* again = dynamic_cast<AiTranslateTab*>(p->body());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lang(), "en");
    // The old widget may be deleted later from the event loop, so its end is waited for. QPointer
    // turns null when that happens.
    EXPECT_TRUE(waitFor([&] { return old.isNull(); }));
}

TEST_F(AiPanelE2e, TheAssistantsAnswerAddsALayerAndOneUndoRemovesIt) {
    rig.server.route("POST", "/v2/ai/command", Response::json(
        {{"say", "Added."},
         {"ops", Json::array({{{"op", "add_layer"}, {"layer", {{"id", "lyr_ai"}, {"type", "text"}, {"text", "Hi"}}}}})}}));
    // The request takes its time from the player, so the seek has to come before the text is sent.
    local->seek(fromMs(1200));
    auto* tab = dynamic_cast<AiAssistantTab*>(panel()->body());
    ASSERT_TRUE(tab);
    QPlainTextEdit* field = tab->field();
    field->setFocus();
    QTest::keyClicks(field, "Add a title");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return tab->messages().size() == 2; }, 10000));
    EXPECT_EQ(tab->messages()[1].text, "Added.");
    EXPECT_EQ(rig.server.requestsTo("POST", "/v2/ai/command")[0].json()["at_ms"], 1200);
    // The test has not asked for a save, so the editor must write the new layer to disk by itself.
    ASSERT_TRUE(waitFor([&] { return layerOnDisk("lyr_ai"); }, 10000));

    // Ctrl+Z from the page takes the whole answer back.
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !page->controller().project()->layer("lyr_ai"); }));
    // The undo changes the project in memory; the file still holds the layer until a save, so one
    // is forced before looking at the disk.
    const auto saved = page->controller().saveNow();
    // A future that is not valid has nothing to wait for and counts as finished.
    waitFor([&] { return !saved.isValid() || saved.isCompleted(); });
    EXPECT_FALSE(layerOnDisk("lyr_ai"));
    // The undo must take back only the answer, not the layer that was there before it.
    EXPECT_TRUE(layerOnDisk("lyr_t"));
}

TEST_F(AiPanelE2e, TheTranslatedProjectLandsInTheStoreAndOpens) {
    const std::string copyId = newProjectId();
    // The first reply already says "done", so no job has to be polled. The client goes straight on
    // to fetch the project under copyId.
    rig.server.route("POST", "/v2/ai/translate", Response::json({{"status", "done"}, {"project_id", copyId}}));
    rig.server.route("GET", "/v1/projects/" + copyId,
                     Response::json({{"rev", 3}, {"doc", {{"v", 2}, {"name", "Trip (IT)"}, {"sources", Json::array()},
                                                          {"layers", Json::array()}}}, {"media", Json::array()}}));
    clickTab(AiTab::translate);
    auto* tab = dynamic_cast<AiTranslateTab*>(panel()->body());
    ASSERT_TRUE(tab);
    tab->setLang("it");
    QTest::mouseClick(tab->goButton(), Qt::LeftButton);
    // The open button shows up only after the copy has been fetched. On a timeout the run's error
    // and details are printed, since they tell which request failed.
    ASSERT_TRUE(waitFor([&] { return tab->openButton()->isVisible(); }, 10000))
        << tab->runState().error.value_or("").toStdString() << " " << tab->runState().details.value_or("");
    EXPECT_TRUE(std::filesystem::exists(home() / "projects" / copyId / "project.json"));
    const auto& list = container->read(projectsProvider).list();
    ASSERT_FALSE(list.empty());
    // The new copy is expected at the head of the project list, ahead of the one being edited.
    EXPECT_EQ(list.front()->id(), copyId);
    QTest::mouseClick(tab->openButton(), Qt::LeftButton);
    // Checks the route alone: this router is a plain object of the fixture, so the click changes
    // its location and the test does not look for a second page.
    EXPECT_EQ(router.location(), "/editor/" + copyId);
}
