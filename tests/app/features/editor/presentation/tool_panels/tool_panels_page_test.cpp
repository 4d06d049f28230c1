// The rail's panels inside the real editor page: a project on disk, the host
// following the page's tool, and what the panels' controls commit.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMainWindow>
#include <QMouseEvent>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_regions.h"
#include "features/editor/presentation/editor_screen.h"
#include "core/ui/kv_tween.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/editor/presentation/panels/tool_panels/transitions_panel.h"
#include "app_providers.h"
#include "l10n/l10n.h"
#include "core/qa_hooks.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/base/files.h"
#include "toolkit/input/drag_session.h"

#include "support/editor_page_rig.h"
#include "support/page_player.h"
#include "support/gallery_shot.h"
namespace tool_panels_page_test {

using namespace tessaro;
using tessaro_test::closeEditorPage;
using tessaro_test::openEditorPage;
using tessaro_test::LocalPlayer;
using tessaro_test::waitFor;

namespace page_test {

const std::string kId = "prj_toolpanels0001";

// TESSARO_HOME has to be set before these tests run. An unset variable gives an empty path, and
// the project would be written relative to the working directory.
std::filesystem::path home() { return std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString()); }

Json jsonWord(const std::string& t, int s, int e) { return {{"src", "src_1"}, {"t", t}, {"s", s}, {"e", e}}; }

// Two 4 s segments of one 8 s source give exactly one cut, at 4 s, which the transition and speed
// tests count on. Only the media folder is created, not a.mp4 itself. "world." is the second
// caption word, and the pause after it runs from 900 to 1200 ms.
void writeProject() {
    const auto dir = home() / "projects" / kId;
    std::filesystem::create_directories(dir / "media");
    Json p = {{"v", 2}, {"id", kId}, {"name", "Trip"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"},
              {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/a.mp4").string()}, {"durationMs", 8000},
                                        {"w", 1280}, {"h", 720}, {"rot", 0}}})},
              {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 4000}, {"on", true}},
                                        {{"src", "src_1"}, {"s", 4000}, {"e", 8000}, {"on", true}}})},
              {"captions", Json::array({jsonWord("hello", 100, 500), jsonWord("world.", 500, 900), jsonWord("one", 1200, 1500),
                                        jsonWord("two", 1500, 1800), jsonWord("three", 1800, 2100), jsonWord("four", 2100, 2500)})},
              {"settings", {{"format", "landscape"}}}, {"stage", "ready"}, {"tracks", Json::object()},
              {"layers", Json::array()}};
    // The file has to be in place before the page opens, since the page loads the project by its
    // id.
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

void click(QWidget* w, QPoint at) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
}

// Presses at the slider's left, moves through several values and lets go.
void dragSlider(KvSlider* s, double from = 0.2, double to = 0.7) {
    // Positions are fractions of the strip's width, not of the widget's, so they stay right if the
    // slider draws a label or value beside the strip.
    const QRect r = s->stripRect();
    auto at = [&](double f) { return QPoint(r.left() + int(r.width() * f), r.center().y()); };
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, at(from));
    // Each move is sent by hand so that it carries the held left button. Adding 0.1 repeatedly may
    // miss the last step by rounding; the release at `to` fixes the end point either way.
    for (double f = from; f <= to; f += 0.1) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at(f)), s->mapToGlobal(QPointF(at(f))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
    }
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, at(to));
}

// Finds the row through KvChoiceRowBase, which doesn't depend on the type of the choices. Returns
// null if there is no such row or no chip with that label, so callers have to check before
// clicking.
template <typename T>
KvChoiceChip* chipLabelled(QWidget* root, const QString& objectName, const QString& label) {
    auto* row = root->findChild<KvChoiceRowBase*>(objectName);
    if (!row) return nullptr;
    for (int i = 0; i < row->count(); ++i)
        if (row->chip(i)->label() == label) return row->chip(i);
    return nullptr;
}

// Opens a real editor page on a fresh copy of the project for every test. SetUp runs beforePage(),
// writes the project, makes the container from overrides() and then opens the page; subclasses
// change the first and third step. Panels are reached through the host, and edits are checked
// through the controller.
class ToolPanelsPage : public ::testing::Test {
protected:
    virtual void beforePage() {}
    void SetUp() override {
        // At scale 1.0 logical and widget pixels are the same, so the tests can click at keyed
        // rectangles without converting.
        KvScale::set(1.0);
        beforePage();
        KeyValueStore::setShared(std::make_shared<KeyValueStore>(home() / "prefs.json"));
        writeProject();
        // overrides() is virtual and called from SetUp, not from a constructor, so a subclass's
        // version is used and its members already exist.
        container = std::make_unique<tk::ProviderContainer>(overrides());
        ASSERT_TRUE(openEditorPage(window, page, *container, panels, kId, local, 8000));
        page->buildNow();
    }
    // The page is closed first. The save dialog is then put back because it is shared by all
    // tests, and a test's replacement may hold references to its own local variables.
    void TearDown() override {
        closeEditorPage(page);
        toolPanelDialogs().saveCaptions = systemCaptionSaveDialog();
    }
    ToolPanel* host() { return page->findChild<ToolPanel*>("tool-panel-host"); }
    template <typename P>
    P* open(EditorTool t) {
        page->model().setOpenTool(t);
        page->buildNow();
        QApplication::processEvents();
        return dynamic_cast<P*>(host()->panel());
    }
    EditorController& ctl() { return page->controller(); }
    std::size_t undos() { return ctl().state()->undo().size(); }
    const Timeline& tl() { return ctl().project()->timeline(); }

    virtual std::vector<tk::ProviderOverride> overrides() { return {}; }
    // The program's panels, but for a tool whose panel a test takes away.
    struct Panels : AppEditorPanels {
        Panels() : AppEditorPanels(nullptr) {}
        // Empty by default, and an empty optional equals no tool, so every panel is built until a
        // test names one.
        std::optional<EditorTool> missing;
        QWidget* toolPanel(EditorTool tool, EditorScreen& page, QWidget* parent) override {
            return tool == missing ? nullptr : AppEditorPanels::toolPanel(tool, page, parent);
        }
    };
    tessaro_test::ClosingSaveLands closingSave;  // first: it waits once the container has gone
    Panels panels;
    // Members are destroyed in reverse order: the window goes before the container, and the
    // container before the panels it was opened with.
    std::unique_ptr<tk::ProviderContainer> container;
    QMainWindow window;
    EditorScreen* page = nullptr;
    LocalPlayer* local = nullptr;
};

}  // namespace page_test

using namespace page_test;

TEST_F(ToolPanelsPage, HostShowsTheToolsPanelAndKeepsItWhileTheToolStays) {
    ASSERT_NE(host(), nullptr);
    auto* captions = open<CaptionsPanel>(EditorTool::captions);
    ASSERT_NE(captions, nullptr);
    // The same pointer must come back after the rebuild. A new panel on every project change would
    // lose scroll position, focus and any drag in progress.
    ctl().select(0);  // a change of the project state
    page->buildNow();
    EXPECT_EQ(host()->panel(), captions);
    EXPECT_NE(open<CutPanel>(EditorTool::cut), nullptr);
    // A tool whose panel nobody builds shows its placeholder.
    panels.missing = EditorTool::ai;
    open<QWidget>(EditorTool::ai);
    EXPECT_EQ(host()->panel()->objectName(), "slot-tool-ai");
    // The cut panel counts the main track.
    auto* cut = open<CutPanel>(EditorTool::cut);
    // Both segments of the written project are enabled, so two parts are kept and none is cut.
    EXPECT_EQ(cut->findChild<QLabel*>("cut-counts")->text(), "2 parts kept · 0 cut");
}

// A project whose transcription failed says why under "No captions for this video yet.".
TEST_F(ToolPanelsPage, CaptionsPanelSaysWhyTheTranscriptionFailed) {
    const std::string error = "transcribe: reader failed: unavailable: locale fr";
    page->container().notifier(transcriptionFailuresProvider).report(kId, error);
    auto* panel = open<CaptionsPanel>(EditorTool::captions);
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    auto* note = panel->findChild<QLabel*>("capTranscribeFailed");
    ASSERT_NE(note, nullptr);
    // isVisibleTo() asks whether the label would show if the panel did, so the answer doesn't
    // depend on the window being on screen.
    EXPECT_FALSE(note->isVisibleTo(panel)) << "the project has words";
    // With the words gone the panel has its empty state, the only one in which the reason may
    // show. The panel is looked up again afterwards because the rebuild may have replaced it.
    ctl().commitCaptions(CaptionWords{});
    page->buildNow();
    panel = dynamic_cast<CaptionsPanel*>(host()->panel());
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    note = panel->findChild<QLabel*>("capTranscribeFailed");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(panel->findChild<QLabel*>("capEmpty")->isVisibleTo(panel));
    EXPECT_TRUE(note->isVisibleTo(panel));
    EXPECT_EQ(note->text(), transcriptionFailureNote(error, L10n::of()));
    page->container().notifier(transcriptionFailuresProvider).clear(kId);
    // The words come back, so that what the page saves on closing is the project as written.
    ctl().undo();
    // The words must be back here, or the page would write an empty caption list when TearDown
    // closes it.
    ASSERT_FALSE(ctl().project()->captions().empty());
}

// The save dialog opens without a nested loop: the export call returns while it is open, and
// the panel may go away meanwhile; a location chosen afterwards writes nothing.
TEST_F(ToolPanelsPage, CaptionSaveDialogOutlivesItsPanel) {
    toolPanelDialogs().saveCaptions = systemCaptionSaveDialog();
    // A QPointer turns null when its widget is destroyed, which is how the test sees the panel go
    // while the dialog stays.
    QPointer<CaptionsPanel> panel = open<CaptionsPanel>(EditorTool::captions);
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(ctl().project()->captions().empty());
    panel->exportCaptions(CaptionFileFormat::srt);
    QPointer<QFileDialog> dialog;
    // The dialog may be a window of its own or a child of the main window, so both places are
    // searched until a visible one turns up.
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        for (QFileDialog* d : window.findChildren<QFileDialog*>())
            if (d->isVisible()) dialog = d;
        return dialog != nullptr;
    }));
    // The name offered is the project's name with the extension of the chosen format; only the
    // part after the last slash is compared.
    EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1), QString("Trip.srt"));

    // Another tool replaces the panel while the dialog is open.
    page->model().setOpenTool(EditorTool::transitions);
    page->buildNow();
    ASSERT_TRUE(waitFor([&] { return panel.isNull(); }));

    QTemporaryDir out;
    dialog->selectFile(out.filePath("late.srt"));
    // accept() is protected in QFileDialog but is a slot, so it can be called by name through the
    // meta object.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(waitFor([&] { return dialog.isNull(); }));
    // Anything still queued after the dialog has closed gets to run first; otherwise the missing
    // file would prove little.
    QApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(out.filePath("late.srt")));
}

TEST_F(ToolPanelsPage, CaptionBlockEditorOnlyWhereTheInspectorColumnIsMissing) {
    auto* panel = open<CaptionsPanel>(EditorTool::captions);
    ASSERT_NE(panel, nullptr);
    auto* section = panel->findChild<QWidget*>("capBlock");
    ASSERT_NE(section, nullptr);
    ctl().selectCaption(0);
    page->buildNow();
    panel->refresh();
    // isHidden() looks at the section's own flag, so this holds whether or not its parents are
    // shown.
    EXPECT_TRUE(section->isHidden()) << "three columns edit the block in the inspector";

    window.resize(1000, 860);
    // The narrow layout starts below a width of 1100. The resize reaches the page's model later,
    // so the test waits for the width before it builds.
    ASSERT_TRUE(waitFor([&] { return page->model().view().width < 1100; }));
    page->buildNow();
    // A change of layout may give the host a new panel, so the panel and its section are looked up
    // afresh.
    panel = dynamic_cast<CaptionsPanel*>(host()->panel());
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    section = panel->findChild<QWidget*>("capBlock");
    EXPECT_FALSE(section->isHidden());
    // The editor's object name holds the index of the selected caption: cap0 here and cap2 after
    // the next selection.
    QWidget* first = panel->findChild<QWidget*>("cap0");
    ASSERT_NE(first, nullptr);
    // Another block is a fresh editor under its own key; no selection hides the section.
    ctl().selectCaption(2);
    panel->refresh();
    EXPECT_NE(panel->findChild<QWidget*>("cap2"), nullptr);
    ctl().selectCaption(std::nullopt);
    panel->refresh();
    EXPECT_TRUE(section->isHidden());
}

TEST_F(ToolPanelsPage, CaptionsBackgroundSizeDragAndExport) {
    auto* panel = open<CaptionsPanel>(EditorTool::captions);
    ASSERT_NE(panel, nullptr);
    // Undo steps are compared with this count, so the test doesn't depend on how many steps
    // opening the page leaves behind.
    const std::size_t before = undos();
    KvChoiceChip* dark = chipLabelled<CaptionBgChoice>(panel, "capBackground", "Dark");
    ASSERT_NE(dark, nullptr);
    click(dark, dark->rect().center());
    // 3003121664 is 0xB3000000, black with an alpha of 179 out of 255.
    EXPECT_EQ(ctl().project()->settings().captions().background, 3003121664u);
    EXPECT_EQ(undos(), before + 1);

    auto* size = panel->findChild<KvSlider*>("capSize");
    ASSERT_NE(size, nullptr);
    dragSlider(size);
    EXPECT_EQ(undos(), before + 2);
    // The drag passes through several sizes but adds one step, so a single undo must go straight
    // back to 1.0 and not to a value in between.
    EXPECT_GT(ctl().project()->settings().captions().scale, 0.9);
    ctl().undo();
    EXPECT_DOUBLE_EQ(ctl().project()->settings().captions().scale, 1.0);

    // Export through the dialog seam: the file holds the words; a cancel writes nothing.
    QTemporaryDir out;
    std::optional<QString> suggested;
    // This replacement answers without suspending, so the export has finished by the time
    // exportCaptions() returns and the checks can follow directly.
    toolPanelDialogs().saveCaptions = [&](QWidget*, const QByteArray&, const QString& name,
                                          const QString&) -> QCoro::Task<std::optional<QUrl>> {
        suggested = name;
        // The location comes without an extension. The panel has to add the one of the format,
        // which is why the test reads caps.srt.
        co_return QUrl::fromLocalFile(out.filePath("caps"));
    };
    panel->exportCaptions(CaptionFileFormat::srt);
    EXPECT_EQ(suggested, QString("Trip.srt"));
    const std::string text = tk::readFile((out.path() + "/caps.srt").toStdString());
    EXPECT_NE(text.find("four"), std::string::npos);
    // An empty answer means the user cancelled; no file may then be written.
    toolPanelDialogs().saveCaptions = [](QWidget*, const QByteArray&, const QString&,
                                         const QString&) -> QCoro::Task<std::optional<QUrl>> { co_return std::nullopt; };
    panel->exportCaptions(CaptionFileFormat::vtt);
    EXPECT_FALSE(QFileInfo::exists(out.filePath("caps.vtt")));
}

TEST_F(ToolPanelsPage, TransitionTileAppliesOnceAndPlaysAroundTheCut) {
    auto* panel = open<TransitionsToolPanel>(EditorTool::transitions);
    ASSERT_NE(panel, nullptr);
    TransitionGrid* grid = panel->grid();
    // The tiles are laid out by the grid's width, so their rectangles are only of use once the
    // grid is visible and has one.
    ASSERT_TRUE(waitFor([&] { return grid->isVisible() && grid->width() > 0; }));
    const auto rects = grid->keyedRects();
    ASSERT_TRUE(rects.count("tr-tile-dissolve"));
    const std::size_t before = undos();
    click(grid, rects.at("tr-tile-dissolve").center());
    ASSERT_TRUE(tl()[0]->transition());
    // The tile brings no duration of its own and the cut had no transition, so the 600 ms default
    // is stored under "d".
    EXPECT_EQ(tl()[0]->extra().at("tr"), (Json{{"k", "dissolve"}, {"d", 600}}));
    EXPECT_EQ(undos(), before + 1);
    ASSERT_FALSE(local->seeks.empty());
    // The cut is at 4000 ms and the preview of a 600 ms transition starts 800 ms earlier, at 3200.
    EXPECT_EQ(local->seeks.back(), fromMs(3200));
    EXPECT_TRUE(local->isPlaying);

    // The same tile again changes nothing and records nothing, but still plays.
    local->seeks.clear();
    // The rectangles are asked for again because the panel may have been laid out anew after the
    // first click.
    click(grid, grid->keyedRects().at("tr-tile-dissolve").center());
    EXPECT_EQ(undos(), before + 1);
    EXPECT_EQ(local->seeks.size(), 1u);

    // A duration drag is one step.
    auto* duration = panel->findChild<KvSlider*>("trDuration");
    ASSERT_TRUE(duration && duration->isVisible());
    dragSlider(duration);
    EXPECT_EQ(undos(), before + 2);
    // Only the length changes in the drag; the kind must stay "dissolve".
    EXPECT_NE(tl()[0]->transition()->d, 600);
    EXPECT_EQ(tl()[0]->transition()->k, "dissolve");

    // "None" on the cut removes it.
    click(grid, grid->keyedRects().at("tr-tile-none").center());
    EXPECT_FALSE(tl()[0]->transition());
}

TEST_F(ToolPanelsPage, SpeedDragIsOneStepAndFollowsThePlayheadWithoutSelection) {
    auto* panel = open<SpeedToolPanel>(EditorTool::speed);
    ASSERT_NE(panel, nullptr);
    // 5 s lies in the second segment, which runs from 4 to 8 s. Nothing is selected, so the
    // playhead alone makes it the target.
    local->seek(fromMs(5000));
    EXPECT_EQ(panel->target(), 1);
    const std::size_t before = undos();
    // Speed 1 sits in the middle of the slider, so a drag from 0.6 to 0.9 stays on the fast side
    // and ends above 1.0.
    dragSlider(panel->findChild<KvSlider*>("speed-slider"), 0.6, 0.9);
    EXPECT_EQ(undos(), before + 1);
    EXPECT_GT(tl()[1]->speed(), 1.0);
    // The drag also selects the segment it changed, which had been the target only through the
    // playhead.
    EXPECT_EQ(ctl().state()->selectedSegment(), 1);
}

// The colour and size a long press opens for a caption word, reached without the pointer:
// the Menu key, Shift+F10 or the item's show-menu action opens it with the focus inside, and
// Escape closes it and puts the keyboard back on the word, leaving the editor's selection.
TEST_F(ToolPanelsPage, CaptionWordMenuOpensFromTheKeysAndEscapeReturnsToTheWord) {
    QAccessible::setActive(true);
    auto* panel = open<QWidget>(EditorTool::captions);
    ASSERT_NE(panel, nullptr);
    auto* chips = panel->findChild<QWidget*>("caption-keyword-chips");
    auto* wordColor = panel->findChild<QWidget*>("edCapWordColor");
    ASSERT_TRUE(chips && wordColor);
    // The colour control sits inside the menu, so its parent is the box whose visibility is
    // checked below.
    QWidget* box = wordColor->parentWidget();
    window.activateWindow();
    // Focus is only reported while a window is active. Without this QApplication::focusWidget()
    // would be null and the key presses would have no receiver.
    QApplication::setActiveWindow(&window);
    // A segment is selected on purpose: an Escape that got past the menu to the editor would have
    // a selection to clear, and the comparison in the loop would show it.
    ctl().select(1);
    const auto selected = ctl().state()->selectedSegment();
    const std::size_t before = undos();
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(chips);
    ASSERT_NE(view, nullptr);
    // The chips are one widget with several accessible items, so the focused word is read from
    // focusChild() and not from the widget focus. Without a focused item the name is empty.
    auto focusedName = [&] {
        QAccessibleInterface* f = view->focusChild();
        return f ? f->text(QAccessible::Name) : QString();
    };
    struct Way {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"Menu key", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Menu); }},
        {"Shift+F10", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier); }},
        {"show-menu action",
         [&] {
             // Child 1 is the second word, "world.", the same one the keys move to in the loop.
             QAccessibleInterface* word = view->child(1);
             ASSERT_NE(word, nullptr);
             ASSERT_NE(word->actionInterface(), nullptr);
             ASSERT_TRUE(word->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
             word->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way starts from the same place: Home goes to "hello" and Right to "world.". The
        // menu must be closed by then, so a way that left it open fails in the next round.
        chips->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chips, Qt::Key_Home);
        QTest::keyClick(chips, Qt::Key_Right);
        ASSERT_EQ(focusedName(), "world.");
        ASSERT_FALSE(box->isVisible());
        way.open();
        ASSERT_TRUE(box->isVisible());
        QWidget* focus = QApplication::focusWidget();
        // The focus has to move into the menu, because Escape is then sent to the focused widget
        // and not to the chips.
        ASSERT_TRUE(focus && box->isAncestorOf(focus)) << (focus ? focus->metaObject()->className() : "no focus");
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), chips);
        EXPECT_EQ(focusedName(), "world.");
        EXPECT_EQ(ctl().state()->selectedSegment(), selected) << "Escape stayed with the word's colour";
    }
    // Opening and closing the menu changes no word, so nothing is added to the undo history.
    EXPECT_EQ(undos(), before);
}

// Renders every panel of this area into <build>/gallery/panel_<name>_<theme>_<scale>.png for review.
TEST_F(ToolPanelsPage, Gallery) {
    // Pictures of the settled panels, not of their entrance.
    KvTween::reduceMotion = true;
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    const std::vector<std::pair<const char*, EditorTool>> tools{
        {"captions", EditorTool::captions}, {"keywords", EditorTool::captions}, {"cut", EditorTool::cut},
        {"format", EditorTool::format},     {"reframe", EditorTool::reframe},   {"background", EditorTool::background},
        {"speed", EditorTool::speed},       {"transitions", EditorTool::transitions}};
    ctl().select(0);
    // Two themes, two scales and eight entries make 32 pictures.
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            KvTheme::setLight(light);
            KvScale::set(scale);
            for (const auto& [name, tool] : tools) {
                // Closing the tool first keeps the host from going on with the panel it has, as it
                // does while a tool stays open. Each picture then shows a panel made under the
                // theme and scale just set.
                page->model().setOpenTool(std::nullopt);
                page->buildNow();
                QApplication::processEvents();
                QWidget* panel = open<QWidget>(tool);
                ASSERT_NE(panel, nullptr) << name;
                QWidget* shown = panel;
                // The keywords are a section of the captions panel, so that entry opens the same
                // tool and draws only the section, in a shorter picture.
                if (std::string(name) == "keywords") shown = panel->findChild<QWidget*>("captionsKeywords");
                ASSERT_NE(shown, nullptr);
                const QSize size(KvScale::ipx(340), KvScale::ipx(std::string(name) == "keywords" ? 420 : 760));
                QWidget frame;
                frame.resize(size);
                const QSize old = shown->size();
                QWidget* oldParent = shown->parentWidget();
                shown->resize(size);
                tessaro_test::gallerySettle(shown);
                QImage img(size, QImage::Format_ARGB32_Premultiplied);
                img.fill(KvColors::bg());
                // Only the widget and its children are drawn, without the window's background, so
                // the image is filled with the theme's background beforehand.
                shown->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
                // The panel still belongs to the page's layout and gets its old size back.
                shown->resize(old);
                (void)oldParent;
                // The scale is written with three decimals, which gives names such as
                // panel_cut_dark_0.850.png.
                const QString file = QString("%1/panel_%2_%3_%4.png")
                                         .arg(dir, name, light ? "light" : "dark")
                                         .arg(scale, 0, 'f', 3);
                EXPECT_TRUE(tessaro_test::galleryMatches(img, file)) << file.toStdString();
            }
        }
    }
    // Theme, scale and reduced motion are shared by the whole process, so they go back to their
    // usual values for the tests that follow.
    KvTheme::setLight(false);
    KvScale::set(1.0);
    KvTween::reduceMotion = false;
}

namespace page_test {

// Speech 0–2 s, a 1.5 s pause, speech 3.5–8 s, in 20 ms windows.
class PauseEngine : public MediaEngine {
public:
    // Counts the loudness requests, so a test can tell whether a second visit measures again.
    int measured = 0;
    QCoro::Task<std::string> thumbnail(std::string path, Micros, std::int64_t) override { co_return path; }
    QCoro::Task<MediaInfo> probe(std::string) override { throw std::runtime_error("unused"); }
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string, StillClipRequest) override { co_return std::nullopt; }
    QCoro::Task<LoudnessEnvelope> loudness(std::string id, std::string, std::int64_t windowMs) override {
        ++measured;
        LoudnessEnvelope e{.id = id, .windowMs = windowMs};
        // With 20 ms windows this makes 400 values; those from 100 to 174 are the pause at −80 and
        // the rest are speech at −18. The start of a window decides which side it is on.
        for (int i = 0; i < 8000 / int(windowMs); ++i) {
            const int ms = i * int(windowMs);
            e.values.push_back(ms >= 2000 && ms < 3500 ? -80.0 : -18.0);
        }
        co_return e;
    }
    tk::Stream<double> exportMedia(tk::EncodableMap, std::function<void(std::optional<std::string>)>) override {
        throw std::logic_error("unused");
    }
    QCoro::Task<bool> saveToLibrary(std::string) override { co_return false; }
    QCoro::Task<std::vector<double>> subjectTrack(std::string) override { co_return {}; }
    QCoro::Task<std::string> extractSpeechAudio(std::string) override { co_return {}; }
    QCoro::Task<std::vector<Micros>> scenes(std::string) override { co_return {}; }
    QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() override { co_return std::nullopt; }
    std::optional<std::string> lastExportPath() const override { return std::nullopt; }
};

class CutPanelAfterRestart : public ToolPanelsPage {
protected:
    std::shared_ptr<PauseEngine> engine = std::make_shared<PauseEngine>();
    std::vector<tk::ProviderOverride> overrides() override {
        // The lambda holds its own reference to the engine, so the container can use it for as
        // long as it needs while the test reads the counter from the same object.
        return {mediaEngineProvider.overrideWith([e = engine](tk::Ref&) -> std::shared_ptr<MediaEngine> { return e; })};
    }
};

}  // namespace page_test

// The loudness cache starts empty at every start: the cut panel measures what it
// lacks, so its controls re-plan instead of silently doing nothing.
TEST_F(CutPanelAfterRestart, MeasuresMissingSoundThenOneDragCutsThePause) {
    auto* panel = open<CutPanel>(EditorTool::cut);
    ASSERT_NE(panel, nullptr);
    // Measuring starts when the panel opens and runs on its own. The slider can only re-plan once
    // the loudness is there.
    ASSERT_TRUE(waitFor([&] { return !panel->measuring(); }));
    // The page's waveforms ask the engine too; the panel's own measuring fills the cache.
    const int measured = engine->measured;
    EXPECT_TRUE(ctl().services().loudness->count("src_1"));
    const std::size_t before = undos();
    // The drag ends at a short minimum silence, and the pause of 1.5 s has to be longer than that
    // to be cut.
    dragSlider(panel->findChild<KvSlider*>("cutMinSilence"), 0.05, 0.3);
    EXPECT_EQ(undos(), before + 1);
    bool pauseCut = false;
    for (std::size_t i = 0; i < tl().size(); ++i) {
        const SegmentPtr& s = tl()[i];
        // The plan splits the timeline, so the pause is searched for by its properties and not by
        // an index. It may be a little shorter than 2000 to 3500 ms but must not reach into the
        // speech.
        if (!s->enabled() && s->reason() == "silence" && s->start() >= fromMs(2000) && s->end() <= fromMs(3500))
            pauseCut = true;
    }
    EXPECT_TRUE(pauseCut) << tl().toJson().dump();
    // A second visit finds everything measured.
    open<QWidget>(EditorTool::speed);
    open<CutPanel>(EditorTool::cut);
    EXPECT_EQ(engine->measured, measured);
}

// The background picture is copied into the project like every other import;
// a picture that cannot be copied changes nothing and says why.
TEST_F(ToolPanelsPage, BackgroundPictureIsCopiedIntoTheProject) {
    auto* panel = open<BackgroundPanel>(EditorTool::background);
    ASSERT_NE(panel, nullptr);
    QTemporaryDir pics;
    const QString original = pics.filePath("sky.png");
    QImage(16, 16, QImage::Format_RGB32).save(original);
    // The picker is shared by all tests, so the old one is kept and put back at the end.
    const auto restore = toolPanelDialogs().pickImage;
    toolPanelDialogs().pickImage = [&](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return original; };
    panel->choose(BackgroundKind::image);
    // The import runs on after choose() has returned, so the test waits for the setting and not
    // for the call.
    ASSERT_TRUE(waitFor([&] { return ctl().project()->settings().background().kind == BackgroundKind::image; }));
    const auto stored = ctl().project()->settings().background().mediaPath;
    ASSERT_TRUE(stored);
    EXPECT_NE(QString::fromStdString(*stored), original);
    // The stored path contains the project's id, so the copy lies in the project's own folder and
    // remains if the original is deleted.
    EXPECT_NE(stored->find(kId), std::string::npos) << *stored;
    EXPECT_TRUE(std::filesystem::exists(*stored));

    // Cancelled: nothing changes. Unreadable: nothing changes and the panel says so.
    ctl().updateSettings([](const EditSettings& s) {
        return s.copyWith({.background = s.background().copyWith({.kind = BackgroundKind::blur})});
    });
    const std::size_t steps = undos();
    toolPanelDialogs().pickImage = [](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    panel->choose(BackgroundKind::image);
    // The picker names a file that was never written, so copying it fails.
    toolPanelDialogs().pickImage = [&](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return pics.filePath("gone.png");
    };
    panel->choose(BackgroundKind::image);
    auto* error = panel->findChild<QLabel*>("bgImportFailed");
    ASSERT_TRUE(waitFor([&] { return error->isVisible(); }));
    EXPECT_TRUE(error->text().startsWith("Could not use this picture: ")) << error->text().toStdString();
    // Checked once for both attempts: neither the cancelled nor the failed one may change the kind
    // or add an undo step.
    EXPECT_EQ(ctl().project()->settings().background().kind, BackgroundKind::blur);
    EXPECT_EQ(undos(), steps);
    toolPanelDialogs().pickImage = restore;
}

namespace page_test {

class ToolFromAutomation : public ToolPanelsPage {
protected:
    // The hooks have to be loaded before the page is made, because the page takes its first tool
    // from them.
    void beforePage() override {
        tk::writeFileAtomically(home() / "qa.json", R"({"tool": "captions"})");
        QaHooks::load(home(), /*automation=*/true);
    }
    void TearDown() override {
        // The page is closed while the hooks are still set; they are then cleared so that later
        // tests don't open on the captions tool.
        ToolPanelsPage::TearDown();
        QaHooks::resetForTest();
    }
};

}  // namespace page_test

// The page opens on the tool the automation file names; the panel comes once the project has loaded.
TEST_F(ToolFromAutomation, PanelShowsOnceLoaded) {
    ASSERT_NE(host(), nullptr);
    // The panel depends on the loaded project, so it is awaited and not expected at once.
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<CaptionsPanel*>(host()->panel()) != nullptr; }));
    EXPECT_TRUE(host()->isVisible());
    EXPECT_GT(host()->panel()->height(), 100);
}

TEST(CatalogTabsStrip, StaleSelectionHighlightsAllAndAllReportsNone) {
    const std::vector<CatalogCategory> cats{{.type = "transition", .id = "a"}, {.type = "transition", .id = "b"}};
    std::vector<std::optional<std::string>> chosen;
    // "z" is in neither category, so the strip highlights segment 0, which is "All".
    CatalogTabs tabs(cats, std::string("z"), [&](const std::optional<std::string>& id) { chosen.push_back(id); });
    EXPECT_EQ(tabs.objectName(), "catalog-tabs");
    EXPECT_FALSE(tabs.isExpanded());
    EXPECT_EQ(tabs.selected(), 0);
    // "All" comes before the categories: two of them make three values, and an empty list still
    // leaves one.
    EXPECT_EQ(CatalogTabs::valuesOf(cats).size(), 3u);
    EXPECT_EQ(CatalogTabs::valuesOf({}).size(), 1u);
    tabs.resize(400, 40);
    tabs.show();
    QApplication::processEvents();
    const QRect all = tabs.segmentRect(0);
    ASSERT_FALSE(all.isEmpty());
    // The press lands on the strip inside the scrolling form.
    QWidget* target = tabs.childAt(all.center());
    ASSERT_NE(target, nullptr);
    // The point is converted from the strip's coordinates to those of the child that gets the
    // click.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&tabs, all.center()));
    ASSERT_EQ(chosen.size(), 1u);
    // "All" is reported as no category. The click is reported although segment 0 was already
    // highlighted, which is how a stale choice gets cleared.
    EXPECT_EQ(chosen[0], std::nullopt);
}

// A press and a move on a tile carries the transition as a library drag; "none" is no drag source.
TEST_F(ToolPanelsPage, TransitionTileDragsItsDefinition) {
    auto* panel = open<TransitionsToolPanel>(EditorTool::transitions);
    ASSERT_NE(panel, nullptr);
    TransitionGrid* grid = panel->grid();
    ASSERT_TRUE(waitFor([&] { return grid->isVisible() && grid->width() > 0; }));
    auto moveTo = [&](QPoint at) {
        // Built by hand so that the move carries the held left button, without which it would be a
        // hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), grid->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid, &move);
    };
    const QPoint none = grid->keyedRects().at("tr-tile-none").center();
    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, none);
    // 30 px in both directions is far enough for a drag to begin, so the missing session is due to
    // the tile and not to a short move.
    moveTo(none + QPoint(30, 30));
    EXPECT_EQ(tk::input::DragSession::current(), nullptr);
    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, none + QPoint(30, 30));

    const QPoint tile = grid->keyedRects().at("tr-tile-dissolve").center();
    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, tile);
    moveTo(tile + QPoint(30, 30));
    auto* session = tk::input::DragSession::current();
    ASSERT_NE(session, nullptr);
    // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
    // payload fails the assertion on the next line.
    const auto* drag = std::any_cast<LibraryDrag>(&session->payload());
    ASSERT_NE(drag, nullptr);
    const auto* tr = std::get_if<TransitionDrag>(drag);
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->id, "dissolve");
    // Neither the tile nor the cut has a duration, so the drag carries the 600 ms default.
    EXPECT_EQ(tr->ms, 600);
    EXPECT_EQ(tr->label, "Dissolve");
    EXPECT_EQ(tr->icon, "compare_arrows");
    // Counted before the release, because a release that was taken for a click would apply the
    // transition and add a step.
    const std::size_t before = undos();
    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, tile + QPoint(30, 30));
    EXPECT_EQ(tk::input::DragSession::current(), nullptr);
    EXPECT_EQ(undos(), before);  // a drag is no tap
}

}  // namespace tool_panels_page_test
