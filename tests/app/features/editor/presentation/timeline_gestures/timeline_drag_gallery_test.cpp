// Drags in progress, rendered for review: a marquee, a clip move with its
// insertion marker and snap guide, and a library drag over a valid and an
// invalid place: <build>/gallery/timeline_drag_<theme>_<scale>.png.
#include "core/ui/library_draggable.h"
#include "features/editor/presentation/widgets/timeline_view.h"

#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "toolkit/async/fake_scheduler.h"
#include "support/gallery_shot.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaro;
using namespace std::chrono_literals;

namespace {

// Times are in milliseconds, and the layer is built through the same JSON reader the other
// timeline tests use.
LayerPtr galleryLayer(const char* id, std::int64_t s, std::int64_t e, const char* track, const char* text) {
    return Layer::fromJson(Json{{"id", id}, {"type", "text"}, {"s", s}, {"e", e}, {"track", track}, {"text", text}});
}

// Takes logical pixels and applies the scale factor itself, so a caller holding real widget pixels
// must divide by the factor first.
void galleryMove(QWidget* w, QPointF logical) {
    const QPointF p = logical * KvScale::factor();
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

TEST(TimelineDragGallery, RendersDragsInProgress) {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    for (const bool light : {false, true}) {
        for (const double scale : {0.85, 1.105}) {
            // The clock, its override and the notifier are declared before the window, so they
            // outlive the widgets that use them in each pass.
            tk::FakeScheduler sched;
            tk::SchedulerOverride o(sched);
            // Theme and scale are process-wide, so each pass sets both before building a widget;
            // sizes below are computed from the scale just set.
            KvTheme::resetForTests();
            KvTheme::setLight(light);
            KvScale::set(scale);
            LibraryDropValidNotifier valid(std::nullopt);
            QWidget window;
            window.resize(KvScale::ipx(1100), KvScale::ipx(380));
            window.setStyleSheet(light ? "background:#F2F2F7;" : "background:#101012;");
            auto* view = new TimelineView(&window);
            view->setGeometry(0, KvScale::ipx(60), KvScale::ipx(1100), KvScale::ipx(320));
            auto* tile = new QLabel("  Whoosh", &window);
            tile->setStyleSheet("background:#2C2C2E;color:white;border-radius:6px;");
            auto* draggable = new LibraryDraggable(TransitionDrag{.id = "fade", .ms = 600, .label = "Cross fade"}, tile,
                                                   &valid, true, std::nullopt, &window);
            draggable->setGeometry(KvScale::ipx(12), KvScale::ipx(10), KvScale::ipx(140), KvScale::ipx(36));
            TimelineView::Props p;
            p.timeline = Timeline({Segment::make({.src = "intro", .start = 0, .end = fromMs(3000)}),
                                   Segment::make({.src = "talk", .start = 0, .end = fromMs(5000)}),
                                   Segment::make({.src = "outro", .start = 0, .end = fromMs(4000)})});
            p.layers = {galleryLayer("t1", 500, 2500, "text", "Welcome"), galleryLayer("t2", 3500, 6000, "text", "Part one"),
                        galleryLayer("t3", 1000, 4000, "titles", "Lower third")};
            // No track specs are given, so the lanes are derived from the track names on the
            // layers: "text" and "titles".
            p.tracks = TrackLayout::of({}, p.layers);
            p.position = fromMs(7000);
            // The three clips last 3, 5 and 4 s, which adds up to this length. At 60 px/s the cuts
            // lie 180 px and 480 px after the header.
            p.compositionMs = 12000;
            p.snap = true;
            p.libraryDropValid = &valid;
            // Drops the five characters of "clip:", so "clip:talk" gives "talk". A key that
            // matches nothing gives an empty string.
            p.label = [](const std::string& k) -> std::string {
                if (k.rfind("clip:", 0) == 0) return k.substr(5);
                if (k == "tracks") return "Tracks";
                if (k == "video") return "Video";
                if (k == "text" || k == "image" || k == "effect" || k == "music" || k == "sfx" || k == "voice") return k;
                return {};
            };
            view->setProps(p);
            window.show();
            // Painting once brings the layout up to date before the geometry is read for the
            // pointer positions below.
            view->grab();
            const auto& g = view->viewport().geo;
            std::vector<QImage> frames;
            // Grabs the whole window, not just the timeline, so the tile and the ghost drawn over
            // it are in the picture too.
            auto shot = [&] { frames.push_back(window.grab().toImage()); };

            // Marquee over two bars.
            const double laneY = g.laneTop.at(0).second;
            // 400 px is about 6667 ms, past the last bar's end at 6000 ms, so the press lands on
            // empty lane space. The rectangle is then drawn leftwards to 20 px, about 333 ms,
            // before the first bar starts.
            QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, (QPointF(g.headerW + 400, laneY + 4) * KvScale::factor()).toPoint());
            galleryMove(view, {g.headerW + 20, laneY + 50});
            // The state is checked before the shot, so a press that began another gesture fails
            // here and not only in the image comparison.
            EXPECT_EQ(view->gestures().state().dragKind, drag_kind::marquee);
            shot();
            QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, (QPointF(g.headerW + 20, laneY + 50) * KvScale::factor()).toPoint());

            // Clip 3 moved so its end meets clip 2's start: marker and guide.
            const double clip3 = g.headerW + 8 * 60 + 120;
            QTest::mousePress(view, Qt::LeftButton, {}, (QPointF(clip3, g.mainTop + 10) * KvScale::factor()).toPoint());
            // Thirty steps of 14 px add up to 420 px, or 7 s: the clip's proposed start goes from
            // 8000 to 1000 ms, where layer t3 also starts, and its end from 12000 to 5000 ms.
            for (int i = 1; i <= 30; ++i) galleryMove(view, {clip3 - i * 14.0, g.mainTop + 10});
            EXPECT_TRUE(view->gestures().state().snapAt.has_value());
            EXPECT_TRUE(view->gestures().state().moveSlot.has_value());
            shot();
            // This is the position of the last step. No move callback is set and the props are not
            // passed again, so the clips keep their order for the library drag below.
            QTest::mouseRelease(view, Qt::LeftButton, {}, (QPointF(clip3 - 420, g.mainTop + 10) * KvScale::factor()).toPoint());

            // A library transition over a cut (valid), then mid-clip (invalid).
            auto over = [&](double x, double y) {
                return tile->mapFromGlobal(view->mapToGlobal(QPointF(x, y) * KvScale::factor())).toPoint();
            };
            QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(10, 10));
            // The cut between clips 1 and 2 is at 180 px, and the pointer goes 4 px past it. The
            // division undoes the scaling that galleryMove applies, since the point is already in
            // widget pixels.
            galleryMove(tile, QPointF(over(g.headerW + 180 + 4, g.mainTop + 20)) / KvScale::factor());
            // Lets the ghost's colour change finish, so the shot shows a settled colour and not a
            // frame in between.
            sched.advance(200ms);
            EXPECT_EQ(valid.state(), std::optional<bool>(true));
            shot();
            // 90 px is 1500 ms, the middle of the 3 s first clip and far from both of its ends.
            galleryMove(tile, QPointF(over(g.headerW + 90, g.mainTop + 20)) / KvScale::factor());
            sched.advance(200ms);
            EXPECT_EQ(valid.state(), std::optional<bool>(false));
            shot();
            QTest::mouseRelease(tile, Qt::LeftButton, {}, over(g.headerW + 90, g.mainTop + 20));

            // The four shots are stacked in one column in the order they were taken. The window is
            // not resized between them, so the first frame's size holds for the others.
            QImage sheet(frames[0].width(), frames[0].height() * int(frames.size()), QImage::Format_ARGB32);
            sheet.fill(Qt::black);
            QPainter painter(&sheet);
            for (std::size_t i = 0; i < frames.size(); ++i) painter.drawImage(0, int(i) * frames[0].height(), frames[i]);
            // The painter must be finished before the image is handed on, since it is still
            // drawing on it until then.
            painter.end();
            // Three decimals keep 1.105 exact in the file name, giving tags such as "dark_0.850"
            // and "light_1.105".
            const QString tag = QStringLiteral("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            ASSERT_TRUE(tessaro_test::galleryMatches(sheet, dir + "/timeline_drag_" + tag + ".png"));
        }
    }
    // Puts the process-wide theme and scale back, so tests that run later in this process start
    // from the defaults.
    KvTheme::resetForTests();
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
