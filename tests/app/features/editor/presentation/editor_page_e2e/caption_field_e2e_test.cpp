// The inline caption editor of the timeline in the real editor page: Escape leaves the block as
// it was, Return writes the new text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/widgets/timeline_view.h"
#include "toolkit/base/files.h"

#include "support/editor_page_e2e.h"

using namespace tessaro;

namespace caption_field_e2e {

// Writes a one-clip project with two captions to disk, opens it in the real page, and edits the
// captions in place with mouse clicks and key presses. Both rounds run on the same page: the first
// is abandoned, the second committed. The step count read before the first round is the baseline
// for both, so the order of the rounds matters.
const std::string kCaptionProject = "prj_e2ecapfield001";

void writeCaptionProject() {
    const auto dir = tessaro_test::tessaroHome() / "projects" / kCaptionProject;
    std::filesystem::create_directories(dir / "media");
    // Times are milliseconds. The two captions touch at 2200, and the click at 1.2 s falls in the
    // middle of the first, which runs from 200 to 2200.
    Json p = {{"v", 2}, {"id", kCaptionProject}, {"name", "Talk"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"},
              {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/a.mp4").string()}, {"durationMs", 5000},
                                        {"w", 1280}, {"h", 720}, {"rot", 0}}})},
              {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 5000}, {"on", true}}})},
              {"captions", Json::array({{{"src", "src_1"}, {"t", "hello"}, {"s", 200}, {"e", 2200}},
                                        {{"src", "src_1"}, {"t", "world"}, {"s", 2200}, {"e", 4200}}})},
              {"settings", {{"format", "landscape"}}}, {"stage", "ready"}, {"tracks", Json::object()},
              {"layers", Json::array()}};
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

class CaptionFieldE2e : public tessaro_test::EditorPageE2e {};

TEST_F(CaptionFieldE2e, EscapeCancelsTheEditAndReturnCommitsIt) {
    writeCaptionProject();
    ASSERT_TRUE(openPage(kCaptionProject, 5000, 0));
    TimelineView* view = page->timeline();
    ASSERT_NE(view, nullptr);
    QApplication::setActiveWindow(&window);
    // Joins the captions with single spaces, so a check on the text holds however the words are
    // divided among captions.
    auto words = [&] {
        std::string out;
        for (const auto& w : page->controller().project()->captions()) out += (out.empty() ? "" : " ") + w->text;
        return out;
    };
    // Grabs the view first so that it is painted before its viewport geometry is read. Returns
    // null if the field never appears; the caller asserts on that, because ASSERT macros cannot be
    // used in a lambda that returns a value.
    auto openField = [&]() -> RenameField* {
        view->grab();
        const auto& vp = view->viewport();
        // 1.2 s into the clip, on the caption row.
        const double x = vp.geo.headerW - vp.scrollX + 1.2 * vp.zoom;
        // The geometry is in unscaled units, so the point is multiplied by the scale factor to get
        // widget pixels. With a header of 80, no scroll and a zoom of 100, x is 80 + 120 = 200
        // before scaling.
        const QPoint at = (QPointF(x, vp.geo.captionTop + 8) * KvScale::factor()).toPoint();
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        RenameField* field = nullptr;
        tessaro_test::waitFor([&] { return (field = view->findChild<RenameField*>("caption-edit")) != nullptr; });
        return field;
    };
    const std::size_t stepsBefore = steps();

    RenameField* field = openField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(tessaro_test::waitFor([&] { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClicks(field, "changed words");
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(tessaro_test::waitFor([&] { return view->findChild<RenameField*>("caption-edit") == nullptr; }));
    EXPECT_EQ(words(), "hello world");
    // A cancelled edit must not leave an undo step behind, even though text was typed.
    EXPECT_EQ(steps(), stepsBefore);

    field = openField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(tessaro_test::waitFor([&] { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClicks(field, "good day");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(tessaro_test::waitFor([&] { return view->findChild<RenameField*>("caption-edit") == nullptr; }));
    EXPECT_EQ(words(), "good day");
    EXPECT_EQ(steps(), stepsBefore + 1);
}

}  // namespace caption_field_e2e
