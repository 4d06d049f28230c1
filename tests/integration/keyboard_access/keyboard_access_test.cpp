// The program as a keyboard and a screen reader meet it, offscreen with the real engine:
// every acting control of home, settings, the editor (a clip, a text layer, a caption), its
// tool panels, the colour grading panel, the AI tabs, and the export, package and montage
// sheets is named, has a real role and an action and is reached by Tab, and every painted
// piece a tap acts on is among them; and a project is made, given a text layer and exported
// with keys alone.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <iostream>

#include "app/app_providers.h"
#include "app/tessaro_root.h"
#include "core/app_log.h"
#include "core/commands.h"
#include "core/ui/kv_overlay.h"
#include "export/exporter.h"
#include "core/ui/panel_controls.h"
#include "features/ai/presentation/ai_tool_panel.h"
#include "features/editor/application/editor_page_model.h"
#include "features/editor/application/inspector_clip.h"
#include "features/editor/application/inspector_text.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/editor_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/effects/presentation/color_grade_panel.h"
#include "l10n/l10n.h"
#include "features/export/presentation/export_sheet.h"
#include "model/layer.h"
#include "features/engine/data/media_engine.h"
#include "features/export/application/export_queue.h"
#include "features/projects/application/projects_controller.h"
#include "core/prefs/key_value_store.h"
#include "features/splash/presentation/splash_screen.h"
#include "plugin/kalvio_engine_plugin.h"
#include "support/a11y_walk.h"
#include "support/fixtures.h"
#include "support/root_window.h"
#include "support/task_runner.h"
#include "support/settled.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

namespace keyboard_access_test {

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

struct RealEngine {
    // Goes last: the plug-in, kept alive by its channel handler, uses it while disposed.
    tk::TextureRegistry textures;
    tk::LocalMessengerPair pair;
    tk::PluginRegistrar registrar{"KalvioEnginePlugin", pair.platform(), textures};
    std::shared_ptr<kalvio::KalvioEnginePlugin> plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
};

template <typename Pred>
bool waitUntil(Pred pred, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred()) return true;
        QTest::qWait(20);
    }
    return pred();
}

class KeyboardAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.path().toStdString();
        qputenv("TESSARO_HOME", dir_.path().toUtf8());
        qunsetenv("TESSARO_AUTH_URL");
        AppLog::init(home_);
        KeyValueStore::setShared(std::make_shared<KeyValueStore>(home_ / "prefs.json"));
        QAccessible::setActive(true);
        engine_ = std::make_shared<MethodChannelMediaEngine>(real_.pair.app());
        container_ = std::make_unique<tk::ProviderContainer>(
            std::vector<tk::ProviderOverride>{mediaEngineProvider.overrideWithValue(engine_),
                                      transcriptionServiceProvider.overrideWithValue(TranscriptionServicePtr{}),
                                      exportQueueProvider.overrideWith([this](tk::Ref&) {
                                          return std::make_shared<ExportQueue>(engine_, real_.pair.app());
                                      })});
    }
    void TearDown() override {
        delete window_;
        window_ = nullptr;
        QTest::qWait(300);  // the closing editor's last save lands before the folder goes
        container_.reset();
        AppCommands::instance().resetForTest();
    }

    // The program in its window, past the splash (which leaves by itself), on home.
    void startAtHome() {
        window_ = new QMainWindow;
        root_ = tessaro_test::mountRoot(*window_, *container_);
        ASSERT_NE(root_, nullptr);
        QApplication::setActiveWindow(window_);
        ASSERT_TRUE(waitUntil([&] { return root_->appRouter().current().path == "/"; }, 20000))
            << root_->appRouter().current().path;
        settle();
    }
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !root_->routerView().isAnimating(); }, 30000));
        ASSERT_TRUE(tessaro_test::waitOverlaysSettled(window_));
    }

    // Presses Tab until the focused widget is the one named `key`; false when it never comes.
    bool tabTo(const QString& key, int maxSteps = 400) {
        for (int i = 0; i < maxSteps; ++i) {
            QWidget* f = QApplication::focusWidget();
            if (f && f->objectName() == key) return true;
            QTest::keyClick(f ? f : window_, Qt::Key_Tab);
        }
        QWidget* f = QApplication::focusWidget();
        return f && f->objectName() == key;
    }
    // The page is no QObject subclass of its own: found by its name.
    EditorScreen* editorPage() const { return dynamic_cast<EditorScreen*>(root_->findChild<QWidget*>("editor")); }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QWidget* f = QApplication::focusWidget();
        QTest::keyClick(f ? f : window_, key, mods);
    }

    QTemporaryDir dir_;
    fs::path home_;
    RealEngine real_;
    std::shared_ptr<MethodChannelMediaEngine> engine_;
    std::unique_ptr<tk::ProviderContainer> container_;
    QMainWindow* window_ = nullptr;
    TessaroRoot* root_ = nullptr;
};

void report(const char* screen, const tessaro_test::A11yCounts& c) {
    std::cout << "[a11y] " << screen << ": " << c.summary() << std::endl;
    EXPECT_GT(c.acting, 0) << screen;
    EXPECT_TRUE(c.faults.empty()) << screen << ": " << c.faults.size() << " controls fall short\n" << c.faultList();
}

// The walk's project: two clips with sound (a cut between them), a text layer and two
// caption words.
ProjectPtr walkProject() {
    const std::string clip =
        test::Fixtures::video({.width = 320, .height = 180, .seconds = 3, .audio = true}).string();
    const auto source = std::make_shared<const MediaSource>(
        MediaSource{.id = "a", .path = clip, .duration = 3'000'000, .width = 320, .height = 180});
    const ProjectPtr project = Project::make(
        {.id = "prj_walkthrough001",
         .name = "Walk",
         .sources = {source},
         .timeline = Timeline({Segment::make({.src = "a", .start = 0, .end = 1'500'000}),
                               Segment::make({.src = "a", .start = 1'500'000, .end = 3'000'000})}),
         .captions = CaptionWords{makeCaptionWord({.sourceId = "a", .text = "Hello", .start = 200'000, .end = 700'000}),
                                  makeCaptionWord({.sourceId = "a", .text = "there", .start = 700'000, .end = 1'200'000})},
         .layers = LayerList{TextLayer::make({.id = "t1", .start = 0, .end = 2500}, {.text = "Title"})}});
    return project;
}

// Opens the tab labelled `label` of the first tab bar under `under` that has one, as the
// keyboard would; false when none has.
bool openTab(QWidget* under, const QString& label) {
    // The bar is no QObject subclass of its own: found by its type.
    for (QWidget* w : under->findChildren<QWidget*>()) {
        auto* bar = dynamic_cast<KvTabsBar*>(w);
        if (!bar || !bar->isVisible()) continue;
        const auto items = bar->accessItems();
        for (int i = 0; i < int(items.size()); ++i)
            if (items[std::size_t(i)].name.startsWith(label)) {
                bar->accessActivateItem(i);
                return true;
            }
    }
    return false;
}

TEST_F(KeyboardAccess, EveryActingControlOfTheMainScreensIsNamedPressableAndReachedByTab) {
    const ProjectPtr project = walkProject();
    test::runTask(container_->notifier(projectsProvider).upsert(project));
    startAtHome();
    if (HasFatalFailure()) return;

    auto* home = root_->findChild<QWidget*>("appShell");
    ASSERT_NE(home, nullptr);
    report("home", tessaro_test::walkAccessible(window_->centralWidget(), tessaro_test::tabReached(window_)));

    (void)root_->appRouter().push("/settings");
    ASSERT_TRUE(waitUntil([&] { return root_->appRouter().current().path == "/settings"; }, 30000));
    settle();
    report("settings", tessaro_test::walkAccessible(window_->centralWidget(), tessaro_test::tabReached(window_)));

    (void)root_->appRouter().push("/editor/prj_walkthrough001");
    EditorScreen* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = editorPage()) != nullptr && editor->controller().state(); },
                          20000));
    settle();
    ASSERT_TRUE(tessaro_test::waitEditorSettled(editor));
    // Tab belongs to the editor's keys on its body; F6 leads into the controls.
    press(Qt::Key_F6);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(editor->isAncestorOf(QApplication::focusWidget()));
    report("editor", tessaro_test::walkAccessible(window_->centralWidget(), tessaro_test::tabReached(window_)));

    // The export sheet, opened from the keyboard, keeps Tab to itself.
    press(Qt::Key_E, Qt::ControlModifier);
    KvSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window_->findChild<KvSheet*>()) != nullptr; }, 30000));
    ASSERT_TRUE(tessaro_test::waitSettled(sheet));
    const auto reached = tessaro_test::tabReached(sheet);
    for (QWidget* w : reached) EXPECT_TRUE(sheet->isAncestorOf(w)) << "Tab left the sheet for " << w->metaObject()->className();
    report("export sheet", tessaro_test::walkAccessible(sheet, reached));

    // Escape closes it and gives the focus back to where it was.
    QWidget* before = nullptr;
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return window_->findChild<KvSheet*>() == nullptr; }, 30000));
    before = QApplication::focusWidget();
    EXPECT_TRUE(before && editor->isAncestorOf(before));
}

// The panels and sheets that paint what they offer: each one opened as a user would reach it,
// walked with the window it sits in.
TEST_F(KeyboardAccess, EveryPanelExposesItsPaintedPiecesNamedPressableAndReachedByTab) {
    test::runTask(container_->notifier(projectsProvider).upsert(walkProject()));
    startAtHome();
    if (HasFatalFailure()) return;

    // The montage sheet, from home.
    ASSERT_TRUE(tabTo("hero-montage"));
    press(Qt::Key_Return);
    KvSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window_->findChild<KvSheet*>()) != nullptr; }, 5000));
    QTest::qWait(KvSheet::openMs + 300);
    report("montage sheet", tessaro_test::walkAccessible(sheet, tessaro_test::tabReached(sheet)));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return window_->findChild<KvSheet*>() == nullptr; }, 5000));

    (void)root_->appRouter().push("/editor/prj_walkthrough001");
    EditorScreen* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = editorPage()) != nullptr && editor->controller().state(); },
                          20000));
    settle();
    QTest::qWait(500);
    auto walkEditor = [&](const std::string& what) {
        QTest::qWait(400);  // the panel's opening
        QWidget* f = QApplication::focusWidget();
        if (!f || !editor->isAncestorOf(f) || f->objectName() == "editor-body") press(Qt::Key_F6);
        report(what.c_str(), tessaro_test::walkAccessible(window_->centralWidget(), tessaro_test::tabReached(window_)));
    };

    // The selected text layer on the canvas (under the playhead), its inspector's text tab,
    // then its style tab (fonts, colours) with a colour picker unfolded.
    editor->controller().selectLayer(std::string("t1"));
    editor->model().setOpenTool(EditorTool::text);
    walkEditor("text layer");
    {
        // The canvas names the selected layer by its words and edits it on Enter.
        auto* preview = editor->findChild<QWidget*>("preview-view");
        ASSERT_NE(preview, nullptr);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(preview);
        ASSERT_NE(a, nullptr);
        ASSERT_GE(a->childCount(), 1);
        EXPECT_TRUE(a->child(0)->text(QAccessible::Name).contains("Title"))
            << a->child(0)->text(QAccessible::Name).toStdString();
        EXPECT_TRUE(a->child(0)->state().selected);
        ASSERT_NE(a->child(0)->actionInterface(), nullptr);
        EXPECT_TRUE(a->child(0)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    ASSERT_TRUE(openTab(editor, textTabLabel(L10n::of(), TextTab::style)));
    QTest::qWait(300);
    for (QWidget* w : editor->findChildren<QWidget*>())
        if (auto* picker = dynamic_cast<KvColorPicker*>(w); picker && picker->isVisible()) {
            picker->toggleOpen();
            break;
        }
    walkEditor("text style");
    // Its animation tab, then its layer tab: the transform with the keyframe chips.
    ASSERT_TRUE(openTab(editor, textTabLabel(L10n::of(), TextTab::anim)));
    walkEditor("text animation");
    ASSERT_TRUE(openTab(editor, textTabLabel(L10n::of(), TextTab::layer)));
    walkEditor("text layer tab");
    editor->controller().selectLayer(std::nullopt);

    for (const EditorTool tool : {EditorTool::media, EditorTool::transitions, EditorTool::captions,
                                  EditorTool::effects, EditorTool::audio}) {
        editor->model().setOpenTool(tool);
        walkEditor("tool " + std::string(editorToolName(tool)));
    }

    // Every AI tab (the panel is found again each time: a rebuild may replace it).
    editor->model().setOpenTool(EditorTool::ai);
    for (const AiTab tab : aiTabs()) {
        AiToolPanel* ai = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (ai = window_->findChild<AiToolPanel*>()) != nullptr; }, 5000));
        ai->setTab(tab);
        walkEditor("ai " + aiTabName(tab));
    }
    editor->model().setOpenTool(std::nullopt);

    // The clip's sound (presets, equaliser), then its colour grading: each of its tabs.
    editor->controller().select(0);
    QTest::qWait(400);
    ASSERT_TRUE(openTab(editor, clipTabLabel(L10n::of(), ClipTab::sound)));
    walkEditor("clip sound");
    ASSERT_TRUE(openTab(editor, clipTabLabel(L10n::of(), ClipTab::color)));
    for (const auto& [tab, name] : std::vector<std::pair<GradeTab, std::string>>{{GradeTab::filters, "filters"},
                                                                                  {GradeTab::levels, "levels"},
                                                                                  {GradeTab::curves, "curves"},
                                                                                  {GradeTab::wheels, "wheels"}}) {
        ColorGradePanel* grade = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (grade = window_->findChild<ColorGradePanel*>()) != nullptr; }, 5000));
        grade->setTab(tab);
        walkEditor("colour " + name);
    }
    editor->controller().select(std::nullopt);

    // The package export sheet.
    editor->panels().packageExport(*editor);
    ASSERT_TRUE(waitUntil([&] { return (sheet = window_->findChild<KvSheet*>()) != nullptr; }, 5000));
    QTest::qWait(KvSheet::openMs + 300);
    report("package sheet", tessaro_test::walkAccessible(sheet, tessaro_test::tabReached(sheet)));
    press(Qt::Key_Escape);
}

TEST_F(KeyboardAccess, MakeAProjectAddTextAndExportWithKeysAlone) {
    startAtHome();
    if (HasFatalFailure()) return;

    // Home → New creation → Create.
    ASSERT_TRUE(tabTo("hero-new-creation"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return window_->findChild<QWidget*>("nc-create") != nullptr; }, 30000));
    ASSERT_TRUE(tessaro_test::waitOverlaysSettled(window_));
    ASSERT_TRUE(tabTo("nc-create"));
    press(Qt::Key_Space);
    EditorScreen* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = editorPage()) != nullptr && editor->controller().state(); },
                          20000));
    settle();
    // The blank set-up lays out its colour clip, which the export below needs.
    ASSERT_TRUE(tessaro_test::waitEditorSettled(editor));
    const std::string id = editor->controller().state()->project()->id();

    // The text tool from the tool rail, then "Add text" in its panel, each reached with Tab.
    press(Qt::Key_F6);
    ASSERT_TRUE(tabTo("rail-text"));
    press(Qt::Key_Space);  // the control's, not the editor's play
    ASSERT_TRUE(waitUntil([&] { return window_->findChild<QWidget*>("text-add") != nullptr; }, 30000));
    ASSERT_TRUE(tessaro_test::waitSettled(window_->findChild<QWidget*>("tool-panel-host")));  // the panel's opening
    ASSERT_TRUE(tabTo("text-add"));
    press(Qt::Key_Return);  // the control's, not the editor's "edit"
    // The new text layer (an automatic sound effect may come with it).
    LayerPtr text;
    ASSERT_TRUE(waitUntil([&] {
        for (const LayerPtr& l : editor->controller().state()->project()->layers())
            if (l->asText()) text = l;
        return text != nullptr;
    }, 30000));

    // The new layer's text field has the focus: Escape leaves it (F6 leads back into the
    // controls when the editor body took it), Tab to Export, then Start.
    press(Qt::Key_Escape);
    if (QWidget* f = QApplication::focusWidget(); !f || f->objectName() == "editor-body") press(Qt::Key_F6);
    ASSERT_TRUE(tabTo("tb-export"));
    press(Qt::Key_Return);
    ExportSheetBody* body = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (body = window_->findChild<ExportSheetBody*>("export-sheet")) != nullptr; }, 30000));
    ASSERT_TRUE(tessaro_test::waitOverlaysSettled(body));
    ASSERT_TRUE(tabTo("export-start"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return body->model().done || body->model().error; }, 180'000));
    ASSERT_FALSE(body->model().error) << body->model().error->toStdString();
    ASSERT_TRUE(body->model().outputPath);
    const fs::path out = *body->model().outputPath;
    ASSERT_TRUE(fs::exists(out)) << out;
    bool video = false;
    const auto info = test::Fixtures::probe(out);
    for (const auto& s : info.value("streams", nlohmann::json::array())) video |= s.value("codec_type", "") == "video";
    EXPECT_TRUE(video) << out << " " << info.dump();

    // The project on disk holds the text layer.
    const Json saved = Json::parse(tk::readFile(home_ / "projects" / id / "project.json"));
    bool hasText = false;
    for (const Json& l : saved.value("layers", Json::array())) hasText |= l.value("id", "") == text->id();
    EXPECT_TRUE(hasText);
}

}  // namespace

}  // namespace keyboard_access_test
