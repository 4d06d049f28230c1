// A host window with the look editor, the size editor and the composition
// section over a real controller and store: QTest drives them as a user
// would, project.json holds the result, and undo walks back exactly these steps.
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "model/work_area.h"
#include "features/editor/presentation/panels/composition_section.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_kit.h"
#include "features/editor/presentation/panels/size_editor.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"

#include "support/task_runner.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaro::test {
namespace kit2_e2e {
namespace {

namespace fs = std::filesystem;

Json readJson(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
}

// Wraps the future from saveNow in a coroutine so that runTask can drive it to its result.
QCoro::Task<bool> awaitSave(tk::Future<bool> f) { co_return co_await f; }

// Select-all comes first so the typed text replaces the field's old value instead of joining it;
// Return then commits the edit as one step.
void typeInto(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

TEST(Kit2EndToEnd, LookSizeAndCompositionOverARealStore) {
    QTemporaryDir tmp;
    // The variable belongs to the whole process, so it is set before the controllers are built and
    // removed again at the end of the test.
    qputenv("TESSARO_HOME", tmp.path().toUtf8());
    const fs::path root = tmp.path().toStdString();
    const QString picture = tmp.filePath("pic.png");
    QImage(64, 64, QImage::Format_RGB32).save(picture);
    auto repo = std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [root] { return root; });
    const std::string id = newProjectId();
    runTask(repo->save(Project::make({.id = id, .name = "Trip"})));
    // The container uses the repository rooted in the temporary folder, and the sync hook is
    // replaced by one that does nothing.
    tk::ProviderContainer c({projectRepositoryProvider.overrideWithValue(repo),
                             projectSyncProvider.overrideWithValue([](const ProjectPtr&) {})});
    runTask(c.notifier(projectsProvider).build());
    EditorController& ed = c.notifier(editorProvider(id));
    ASSERT_TRUE(ed.state());
    ed.addLayer(ImageLayer::make({.id = "p", .start = 0, .end = 5000}, {.path = picture.toStdString()}));
    ed.addLayer(TextLayer::make({.id = "t", .start = 0, .end = 5000}, {.text = "Hi"}));
    ed.setWorkArea(1000, 3000);
    // Taken after the layers and work area are in place. The last comparison relies on edits
    // producing new projects and leaving this one as it is.
    const ProjectPtr start = ed.project();
    // Setting up may have added undo steps of its own, so later checks count from this base and
    // not from zero.
    const auto base = ed.state()->undo().size();

    std::int64_t playheadUs = 0;
    // The context reads the playhead through a reference, so the variable has to outlive the
    // panels.
    const LayerPanelCtx ctx(&ed, [&] { return playheadUs; });
    QWidget host;
    auto* col = new QVBoxLayout(&host);
    // Adding the editors to the layout makes host their parent, and host deletes them. It is
    // declared after the container, so the widgets go before the controller they use.
    auto* look = new LookEditor(ctx, ed.project()->layer("p"));
    auto* size = new SizeEditor(ctx, ed.project()->layer("p"));
    auto* comp = new CompositionSection(ed);
    col->addWidget(look);
    col->addWidget(size);
    col->addWidget(comp);
    host.resize(380, 2600);
    host.show();
    // Keyboard focus needs an active window, and typeInto depends on that focus.
    QApplication::setActiveWindow(&host);

    // Fetches the layer anew at each call, because a pointer kept from before an edit would go on
    // showing the old look and scale.
    auto image = [&] { return std::static_pointer_cast<const ImageLayer>(ed.project()->layer("p")); };
    QTest::mouseClick(host.findChild<KvRowSwitch*>("look-shadow"), Qt::LeftButton);
    EXPECT_EQ(ed.state()->undo().size(), base + 1);

    auto* blur = host.findChild<KfSlider*>("look-blur")->slider();
    const QRect strip = blur->stripRect();
    // A press, two moves and a release make up one drag. The value changes along the way, yet the
    // undo list must grow by a single step.
    QTest::mousePress(blur, Qt::LeftButton, {}, QPoint(strip.left() + 2, strip.center().y()));
    QTest::mouseMove(blur, QPoint(strip.center().x(), strip.center().y()));
    QTest::mouseMove(blur, QPoint(strip.left() + strip.width() * 3 / 4, strip.center().y()));
    QTest::mouseRelease(blur, Qt::LeftButton, {}, QPoint(strip.left() + strip.width() * 3 / 4, strip.center().y()));
    EXPECT_EQ(ed.state()->undo().size(), base + 2);
    EXPECT_GT(image()->look().blur, 30);

    const double scaleBefore = image()->scale();
    typeInto(host.findChild<KvNumberField*>("size-w-field"), "540");
    EXPECT_EQ(ed.state()->undo().size(), base + 3);
    EXPECT_NE(image()->scale(), scaleBefore);

    // The field reads a plain 2 as seconds; the saved settings below hold 2000 ms.
    typeInto(host.findChild<KvTimecodeField*>("comp-duration"), "2");
    EXPECT_EQ(ed.state()->undo().size(), base + 4);
    // The button shows only while a work area is set, here the one from 1000 to 3000. Clicking it
    // clears the area, and the button hides itself.
    ASSERT_TRUE(host.findChild<QWidget*>("wa-whole")->isVisibleTo(&host));
    QTest::mouseClick(host.findChild<QWidget*>("wa-whole"), Qt::LeftButton);
    EXPECT_EQ(ed.state()->undo().size(), base + 5);
    EXPECT_FALSE(host.findChild<QWidget*>("wa-whole")->isVisibleTo(&host));

    // The save has to finish before the file is read, or the JSON could lack the last edits.
    EXPECT_TRUE(runTask(awaitSave(ed.saveNow())));
    const Json saved = readJson(root / "projects" / id / "project.json");
    // Finds the picture by id, so the order of layers in the file does not matter; the pointer
    // stays null if no layer matches.
    LayerPtr onDisk;
    for (const auto& l : saved.at("layers")) {
        if (l.value("id", "") == "p") onDisk = Layer::fromJson(l);
    }
    ASSERT_TRUE(onDisk);
    const auto& diskLook = onDisk->asImage()->look();
    ASSERT_TRUE(diskLook.shadow);
    // One click on the switch supplied all these values; 0x99 is an alpha of 153 / 255, or 60 %.
    EXPECT_EQ(*diskLook.shadow, (LookShadow{0x99000000, 18, 0, 8}));
    EXPECT_NEAR(diskLook.blur, image()->look().blur, 0.01);
    EXPECT_NEAR(onDisk->asImage()->scale(), image()->scale(), 1e-3);
    const auto settings = EditSettings::fromJson(saved.at("settings"));
    EXPECT_EQ(WorkAreaSettings::compositionMs(settings), std::optional<std::int64_t>(2000));
    EXPECT_FALSE(WorkAreaSettings::workAreaRaw(settings));

    // Undo walks back exactly these five steps.
    for (int i = 0; i < 5; ++i) ed.undo();
    EXPECT_EQ(ed.state()->undo().size(), base);
    // Compares content rather than pointers, since undo need not return the very same project
    // object.
    EXPECT_TRUE(sameProjectContent(*ed.project(), *start));
    qunsetenv("TESSARO_HOME");
}

}  // namespace
}  // namespace kit2_e2e
}  // namespace tessaro::test
