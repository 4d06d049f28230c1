/*
 * Drives TimelineView with synthetic mouse, key and focus events and checks the callbacks it sends
 * and the rectangles it records under string keys. The usual path is to build Props, call
 * setProps, call grab() so that painting fills keyedRects, and then aim events at those
 * rectangles. Expected positions are in logical pixels, with lanes starting at x 148 and 60 px per
 * second, and qtPoint turns them into widget pixels. KvScale and KvTheme are process-wide, so the
 * tests that change them put the defaults back at their end.
 */
#include "features/editor/presentation/widgets/timeline_view.h"

#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "support/gallery_shot.h"
#include "features/editor/application/timeline_headers.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// The source range starts at 0, so ms is both the out point and the length of source used.
SegmentPtr clipOf(const std::string& src, std::int64_t ms, double speed = 1, double volume = 1, bool enabled = true) {
    return Segment::make({.src = src, .start = 0, .end = fromMs(ms), .enabled = enabled, .speed = speed, .volume = volume});
}

// The flags go by position: locked, hidden, solo. laneFor("image", "visual", false, true) is
// therefore a hidden lane. There is no parameter for muted; a muted lane needs its own TrackSpec.
TrackSpecPtr laneFor(std::string id, std::string kind, bool locked = false, bool hidden = false, bool solo = false) {
    return std::make_shared<const TrackSpec>(TrackSpec{
        .id = std::move(id), .kind = std::move(kind), .locked = locked, .hidden = hidden, .solo = solo});
}

// Layers are built through Layer::fromJson, so type-specific fields can be passed in more without
// a parameter for each.
LayerPtr layerAt(const std::string& id, const std::string& type, std::int64_t s, std::int64_t e, const std::string& track,
                 Json more = Json::object()) {
    Json j{{"id", id}, {"type", type}, {"s", s}, {"e", e}, {"track", track}};
    // Applied last, so an entry in more replaces a base field of the same name.
    for (auto it = more.begin(); it != more.end(); ++it) j[it.key()] = it.value();
    return Layer::fromJson(j);
}

// Two 4 s clips with a 600 ms transition between them, at 60 px/s.
TimelineView::Props twoClips() {
    TimelineView::Props p;
    // The transition hangs on the first clip, which is why it is addressed as index 0 by
    // selectedTransition and tr-block-0.
    p.timeline = Timeline({clipOf("a", 4000)->withTransition(ClipTransition{"fade", 600}), clipOf("b", 4000)});
    p.tracks = TrackLayout::of({}, {});
    p.label = [](const std::string& k) { return k == "clip:a" ? std::string("Clip A") : std::string(); };
    // Set by hand to the sum of both clips; the 600 ms transition is not subtracted.
    p.compositionMs = 8000;
    return p;
}

// Scales first and rounds last. It serves for offsets as well as points, so adding two converted
// values can differ by a pixel from converting their sum; the tests allow for that.
QPoint qtPoint(QPointF logical) { return (logical * KvScale::factor()).toPoint(); }

}  // namespace

TEST(TimelineViewTest, TransitionHandleDragReportsOnceOpened) {
    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(300));
    // Counts how often a drag opens an edit: once for a whole drag, and not at all for a press
    // that never moves.
    int editStarts = 0;
    std::vector<std::int64_t> lengths;
    auto props = twoClips();
    props.selectedTransition = 0;
    props.onTransitionEditStart = [&] { ++editStarts; };
    props.onTransitionMs = [&](std::size_t, std::int64_t ms) { lengths.push_back(ms); };
    view.setProps(props);
    view.grab();  // paints, filling keyedRects
    const auto keys = view.keyedRects();
    ASSERT_TRUE(keys.count("tr-block-0"));
    ASSERT_TRUE(keys.count("tr-handle-r"));
    // 600 ms at 60 px/s is 36 px, and the block is centred on the cut at 4 s, which is 240 px past
    // the lane start.
    EXPECT_NEAR(keys.at("tr-block-0").width(), 36, 1e-9);
    EXPECT_NEAR(keys.at("tr-block-0").center().x(), 148 + 240, 1e-9);

    // A grab let go without movement: nothing reported, no undo step.
    const QPoint handle = qtPoint(keys.at("tr-handle-r").center());
    QTest::mousePress(&view, Qt::LeftButton, {}, handle);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, handle);
    EXPECT_EQ(editStarts, 0);
    EXPECT_TRUE(lengths.empty());

    QTest::mousePress(&view, Qt::LeftButton, {}, handle);
    // Built by hand so that the event carries the left button as held, which makes it a drag and
    // not a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(handle + qtPoint({30, 0})), QPointF(), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, handle + qtPoint({30, 0}));
    EXPECT_EQ(editStarts, 1);
    ASSERT_FALSE(lengths.empty());
    // 30 px is 500 ms at 60 px/s. The block stays centred on the cut, so moving one side adds
    // twice that: 600 + 2 * 500 = 1600. The tolerance is the worth of one logical pixel, about 33
    // ms, times the scale, plus 1 ms for rounding.
    EXPECT_NEAR(double(lengths.back()), 1600, 1000.0 / 60 * 2 * KvScale::factor() + 1);
}

TEST(TimelineViewTest, PlaybackRepaintsOnlyThePlayheadStrips) {
    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(300));
    view.setProps(twoClips());
    view.show();
    // Lets the first full paint happen before the spy is installed; otherwise it would be counted
    // and its region would cover the whole view.
    QCoreApplication::processEvents();
    int paints = 0;
    QRegion painted;
    // A local struct cannot use the locals of the enclosing function, so the counters come in
    // through pointers.
    struct Spy : QObject {
        int* n;
        QRegion* r;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                ++*n;
                *r += static_cast<QPaintEvent*>(e)->region();
            }
            // False passes the event on, so the view still paints normally while being watched.
            return false;
        }
    } spy;
    spy.n = &paints;
    spy.r = &painted;
    view.installEventFilter(&spy);
    // Moving the playhead should dirty two places: the strip it leaves and the strip it enters.
    view.setPosition(fromMs(2000));
    QCoreApplication::processEvents();
    view.removeEventFilter(&spy);
    EXPECT_GE(paints, 1);
    EXPECT_LE(painted.rectCount(), 2);
    // 14 logical pixels is the playhead's strip width; the 4 extra widget pixels leave room for
    // rounding outward.
    for (const QRect& r : painted) EXPECT_LE(r.width(), KvScale::ipx(14) + 4) << r.x();
}

TEST(TimelineViewTest, RenameFieldReportsOnce) {
    // Declared before the host so that it outlives the fields, whose callbacks write into it.
    std::vector<std::string> reports;
    QWidget host;
    // Owned by the host through Qt's parent link, so it is not deleted here.
    auto* field = new RenameField("Voice", [&](const std::string& t) { reports.push_back(t); }, &host);
    host.show();
    field->setFocus();
    field->setText("Narration");
    // Return, the loss of focus and the direct finish call each end the edit. Only the first may
    // report, or one rename would be sent up to three times.
    QTest::keyClick(field, Qt::Key_Return);
    field->clearFocus();
    field->finish("late");
    ASSERT_EQ(reports, (std::vector<std::string>{"Narration"}));

    auto* empty = new RenameField("Voice", [&](const std::string& t) { reports.push_back(t); }, &host);
    empty->setText("");
    // Sent straight to the field, so the result does not depend on the field really holding the
    // window's focus.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(empty, &out);
    // If losing focus reported nothing, the last entry would still be Narration, so this also
    // proves that a report was made.
    EXPECT_EQ(reports.back(), "");
}

TEST(TimelineViewTest, NarrowViewAndZoomStayFinite) {
    // The controllers outlive the view: its destructor unbinds from them.
    TimelineZoomController zoom;
    TimelineDropController drop;
    TimelineView view;
    auto props = twoClips();
    props.zoom = &zoom;
    props.drop = &drop;
    view.resize(50, 100);  // narrower than the header column
    view.setProps(props);
    // The lanes have no room here, since 50 px is less than the 148 px header, so a fit computed
    // from the remaining width must not turn negative or infinite.
    zoom.fit();
    EXPECT_TRUE(std::isfinite(zoom.value()));
    EXPECT_EQ(zoom.value(), 4);
    // NaN compares false with everything, so an ordinary range clamp can let it through; the view
    // has to end up at 0.
    view.setScroll(std::nan(""), 0);
    EXPECT_EQ(view.viewport().scrollX, 0);
    view.grab();
    EXPECT_TRUE(drop.resolve({10, 10}).has_value());
}

// A realistic project, rendered for review: <build>/gallery/timeline_<theme>_<scale>.png.
TEST(TimelineViewGallery, RendersTheTimeline) {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    for (const bool light : {false, true}) {
        for (const double scale : {0.85, 1.105}) {
            // Each theme and scale pair starts from the reset theme, so nothing carries over from
            // the previous round.
            KvTheme::resetForTests();
            KvTheme::setLight(light);
            // Must come before the view is sized below, because ipx multiplies by the current
            // factor.
            KvScale::set(scale);
            TimelineView::Props p;
            // The clips vary one property each: a transition, double speed, zero volume, a gap, a
            // disabled clip and half speed.
            p.timeline = Timeline({clipOf("intro", 3000)->withTransition(ClipTransition{"fade", 800}),
                                   clipOf("talk", 5000, 2), clipOf("broll", 2500, 1, 0),
                                   Segment::gap(fromMs(1500)), clipOf("cut", 2000, 1, 1, false),
                                   clipOf("outro", 4000, 0.5)});
            // The track field of each layer names a lane declared below. The keys of t2 at 0 and
            // 1500 count from the layer's start, so they fall at 3000 and 4500 on the timeline.
            const LayerList layers{
                layerAt("t1", "text", 500, 2500, "text", {{"text", "Welcome"}}),
                layerAt("t2", "text", 3000, 6000, "titles", {{"text", "Chapter one"},
                                                           {"kf", Json::array({Json{{"t", 0}}, Json{{"t", 1500}}})}}),
                layerAt("e1", "effect", 1000, 4000, "effect", {{"effect", "glow"}}),
                layerAt("i1", "image", 2000, 5000, "image", {{"path", "/p/logo.png"}, {"hidden", true}}),
                layerAt("m1", "audio", 0, 9000, "music", {{"role", "music"}, {"name", "Theme"}}),
                layerAt("s1", "audio", 4200, 5200, "sfx", {{"role", "sfx"}, {"name", "Whoosh"}, {"auto", "w"}})};
            p.layers = layers;
            // Lane states are spread out so that each shows once: titles is locked, image is
            // hidden and music is solo.
            p.tracks = TrackLayout::of({laneFor("text", "visual"), laneFor("titles", "visual", true),
                                        laneFor("image", "visual", false, true), laneFor("effect", "effect"),
                                        laneFor("music", "audio", false, false, true), laneFor("sfx", "audio")},
                                       layers);
            auto word = [](std::string src, std::int64_t s, std::int64_t e, std::string t) {
                // Word times belong to the clip's source, named by sourceId, and not to the
                // timeline: the talk word starts at 1000 although that clip comes after the intro.
                return makeCaptionWord({.sourceId = std::move(src), .text = std::move(t), .start = fromMs(s), .end = fromMs(e)});
            };
            p.captions = {CaptionLine({word("intro", 200, 1400, "Hello"), word("intro", 1400, 2600, "there")}),
                          CaptionLine({word("talk", 1000, 3000, "Let's begin")})};
            p.selectedSegment = 1;
            p.selectedLayer = "t2";
            p.selectedTransition = 0;
            p.workArea = std::pair<std::int64_t, std::int64_t>{1000, 9000};
            p.compositionMs = 13000;
            p.markers = {2000, 7000};
            p.position = fromMs(4200);
            p.label = [](const std::string& k) -> std::string {
                // Drops the five characters of the prefix, so clip:talk is shown as talk.
                if (k.rfind("clip:", 0) == 0) return k.substr(5);
                if (k == "gap") return "Gap";
                if (k == "tracks") return "Tracks";
                if (k == "video") return "Video";
                if (k == "subs") return "Captions";
                if (k == "text" || k == "image" || k == "effect" || k == "music" || k == "sfx" || k == "voice") return k;
                // Keys without a text here give an empty string, so the view has to cope with
                // missing labels.
                return {};
            };
            TimelineView view;
            view.resize(KvScale::ipx(1600), KvScale::ipx(420));
            view.setProps(p);
            const QImage img = view.grab().toImage();
            // Three fixed decimals keep the names distinct and stable: dark_0.850 and light_1.105,
            // for instance.
            const QString tag = QStringLiteral("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            ASSERT_TRUE(tessaro_test::galleryMatches(img, dir + "/timeline_" + tag + ".png"));
            // Dark whatever the theme: the top-left of the header is the dark timeline background.
            EXPECT_LT(qGray(img.pixel(2, img.height() - 2)), 60) << tag.toStdString();
        }
    }
    // Theme and scale are shared by the whole test process, so later tests would otherwise run
    // with the last pair.
    KvTheme::resetForTests();
    KvScale::set(KvScale::defaultFactor);
}

TEST(TimelineViewTest, HeaderSwitchTapsSendTheLaneFlag) {
    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(300));
    auto props = twoClips();
    // Starts muted, so the tap has to ask for the opposite state.
    const auto lane = std::make_shared<const TrackSpec>(TrackSpec{.id = "au", .kind = "audio", .muted = true});
    props.tracks = TrackLayout::of({lane}, {});
    std::vector<std::pair<std::string, TrackStatePatch>> taps;
    props.onTrackState = [&](const std::string& id, const TrackStatePatch& p) { taps.emplace_back(id, p); };
    view.setProps(props);
    view.grab();
    // The mute button's centre is 31 px from the right edge: the 4 px inset, the 18 px of the last
    // button and half of the next one.
    const auto header = view.keyedRects().at("track-header-au");
    // The mute switch sits second from the right: 4 px inset, 18 px buttons.
    const QPointF mute(header.right() - 4 - 18 - 9, header.top() + 11);
    QTest::mouseClick(&view, Qt::LeftButton, {}, qtPoint(mute));
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].first, "au");
    // The patch carries the wanted state and not a toggle request: a muted lane sends false.
    EXPECT_EQ(taps[0].second.muted, false);
}

TEST(TimelineViewTest, LibraryHoverShowsKeyedOverlay) {
    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(300));
    auto props = twoClips();
    // Replaces the clips with a pair that has no transition, which leaves the cut free to take the
    // dragged one.
    props.timeline = Timeline({clipOf("a", 4000), clipOf("b", 4000)});
    props.label = [](const std::string& k) { return k == "dropTransition" ? std::string("Transition between these two clips") : std::string(); };
    view.setProps(props);
    const auto& g = view.viewport().geo;
    // The pointer is 10 px to the right of the cut, which is 240 px past the lane start; the
    // overlay must snap to the cut and not follow the pointer.
    view.libraryHover(TransitionDrag{.id = "fade", .ms = 600, .label = "Fade"}, {148 + 250, g.mainTop + 10});
    view.grab();
    const auto keys = view.keyedRects();
    ASSERT_TRUE(keys.count("library-drop-junction"));
    EXPECT_NEAR(keys.at("library-drop-junction").center().x(), 148 + 240, 1e-9);
    EXPECT_TRUE(keys.count("library-drop-label"));
    view.libraryLeave();
    // keyedRects reflects the last paint, so the view has to be painted again before the overlay's
    // key can be gone.
    view.grab();
    EXPECT_FALSE(view.keyedRects().count("library-drop-junction"));
}

TEST(TimelineViewTest, UnnamedLanesAreCalledByTheirPlaceAndRenameStartsFromThatName) {
    const std::function<std::string(const std::string&)> label = [](const std::string& k) {
        return k == "track" ? std::string("Track") : k == "music" ? std::string("Music") : std::string();
    };
    // The order of choice, row by row: a lane without a name is numbered by index + 1, so index 2
    // gives Track 3; an empty name counts as none; an id with a label of its own, such as music,
    // beats the number; a real name beats them all.
    struct Case {
        TrackSpec lane;
        std::size_t index;
        std::string shown;
    } cases[] = {
        {{.id = "trk_x", .kind = "visual"}, 2, "Track 3"},
        {{.id = "trk_y", .kind = "audio", .name = std::string()}, 0, "Track 1"},
        {{.id = "music", .kind = "audio"}, 4, "Music"},
        {{.id = "trk_z", .kind = "visual", .name = std::string("Titles")}, 1, "Titles"},
    };
    for (const auto& c : cases) EXPECT_EQ(timelineTrackName(c.lane, c.index, label), c.shown) << c.lane.id;

    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(360));
    auto props = twoClips();
    props.label = label;
    // trk_x is the third lane, index 2, so its header reads Track 3 while its spec has no name.
    props.tracks = TrackLayout::of({laneFor("t1", "visual"), laneFor("t2", "visual"), laneFor("trk_x", "visual")},
                                   {layerAt("a", "text", 0, 1000, "t1"), layerAt("b", "text", 0, 1000, "t2"),
                                    layerAt("c", "text", 0, 1000, "trk_x")});
    std::vector<std::pair<std::string, std::string>> renamed;
    props.onRenameTrack = [&](const std::string& id, const std::string& t) { renamed.emplace_back(id, t); };
    view.setProps(props);
    view.show();
    view.grab();
    const QPoint header = qtPoint(view.keyedRects().at("track-header-trk_x").center());
    // Two clicks in quick succession on the same spot open the rename field; a pause between them
    // would break the pair.
    QTest::mouseClick(&view, Qt::LeftButton, {}, header);
    QTest::mouseClick(&view, Qt::LeftButton, {}, header);
    QCoreApplication::processEvents();
    view.grab();
    auto* field = view.findChild<RenameField*>("track-rename");
    ASSERT_NE(field, nullptr);
    // The field is filled with the name on show, not with the missing name in the spec.
    EXPECT_EQ(field->text(), "Track 3");
    // Confirming without an edit still reports, which turns the name by place into a stored one.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0], (std::pair<std::string, std::string>{"trk_x", "Track 3"}));
}

TEST(TimelineViewTest, WorkAreaShadesBarEndLineAndMoveLabel) {
    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(300));
    auto props = twoClips();
    props.workArea = std::pair<std::int64_t, std::int64_t>{2000, 5000};
    std::vector<std::pair<std::int64_t, std::int64_t>> moves;
    // Plays the part of the owner: the view reports a new area and gets it back through setProps.
    // The copy includes this callback, so later moves in the same drag are still reported.
    props.callbacks.onWorkArea = [&](std::int64_t a, std::int64_t b) {
        moves.emplace_back(a, b);
        auto next = props;
        next.workArea = std::pair<std::int64_t, std::int64_t>{a, b};
        view.setProps(next);
    };
    view.setProps(props);
    view.show();
    view.grab();
    const auto& g = view.viewport().geo;
    auto keys = view.keyedRects();
    // At 60 px/s from the header edge at 148: in at 268, out at 448, the composition end (8 s) at 628.
    ASSERT_TRUE(keys.count("work-area-bar"));
    // The bar covers the full lane width, 1000 - 148 = 852 px, and not just the chosen area.
    EXPECT_EQ(keys.at("work-area-bar"), QRectF(148, g.rulerH, 1000 - 148, 12));
    ASSERT_TRUE(keys.count("work-area-shade-left"));
    EXPECT_NEAR(keys.at("work-area-shade-left").left(), 148, 1e-9);
    EXPECT_NEAR(keys.at("work-area-shade-left").right(), 268, 1e-9);
    EXPECT_NEAR(keys.at("work-area-shade-left").top(), g.rulerH + 12, 1e-9);
    ASSERT_TRUE(keys.count("work-area-shade-right"));
    EXPECT_NEAR(keys.at("work-area-shade-right").left(), 448, 1e-9);
    EXPECT_NEAR(keys.at("work-area-shade-right").right(), 1000, 1e-9);
    ASSERT_TRUE(keys.count("work-area-end"));
    // The line is 1 px wide and centred on 628, hence the half pixel.
    EXPECT_NEAR(keys.at("work-area-end").left(), 628 - 0.5, 1e-9);
    EXPECT_FALSE(keys.count("work-area-label"));
    // The shade over the lanes is black at 36 %: a pixel left of the in point, below the bar.
    const QImage img = view.grab().toImage();
    // Both samples lie 2 px below the 12 px bar. x 200 is before the in point at 268, and x 300 is
    // inside the area.
    const QColor over = img.pixelColor(qtPoint({200, g.rulerH + 14}));
    const QColor free = img.pixelColor(qtPoint({300, g.rulerH + 14}));
    EXPECT_LT(over.lightness(), free.lightness());

    // Moving the work area shows its times over the ruler while the drag runs.
    const QPoint from = qtPoint({358, g.rulerH + 6});
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    // Both offsets count from the press point, so the drag ends 60 px, or one second, to the
    // right.
    for (int dx : {20, 60}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from + qtPoint({double(dx), 0})), QPointF(), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
    ASSERT_FALSE(moves.empty());
    view.grab();
    // The earlier result is a copy taken before the drag and has to be fetched again.
    keys = view.keyedRects();
    ASSERT_TRUE(keys.count("work-area-label"));
    // The label is centred over the area last reported. An area of 3000 to 6000 would have its
    // middle at 4500 ms, giving 148 + 270 = 418.
    EXPECT_NEAR(keys.at("work-area-label").center().x(),
                148 + (moves.back().first + moves.back().second) / 2.0 * 60 / 1000, 1);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, from + qtPoint({60, 0}));
    view.grab();
    EXPECT_FALSE(view.keyedRects().count("work-area-label"));
}

TEST(TimelineViewTest, WorkAreaPiecesByDragAndEdge) {
    // Feeds workAreaPieces plain numbers, so the edge cases need no view, painting or pointer. In
    // the first row in sits on the lane start and out and end lie past the width of 1000, so no
    // shade and no end line remain.
    struct Case {
        const char* what;
        WorkAreaInputs in;
        // Whether each piece is expected at all; a piece that would fall outside the view is left
        // out.
        bool left, right, endLine;
        // Times are cut to tenths, so 33 ms reads 00:00.0 and 14033 ms reads 00:14.0. A move shows
        // both ends, an edge only its own time.
        std::string label;
        // The box is 120 px wide and centred on what is dragged: 358 - 60 = 298 for a move, 628 -
        // 60 = 568 for the end. It is then kept inside the lanes: 150 - 60 = 90 is raised to 148,
        // and 990 - 60 = 930 is lowered to 1000 - 120 = 880.
        double labelLeft;
    } cases[] = {
        {"from 0, out beyond the view", {.width = 1000, .inX = 148, .outX = 1200, .endX = 1300, .inMs = 0, .outMs = 9000},
         false, false, false, "", 0},
        {"move", {.width = 1000, .inX = 268, .outX = 448, .endX = 628, .dragKind = 15, .inMs = 2000, .outMs = 5000},
         true, true, true, "00:02.0 \u2192 00:05.0", 298},
        {"in edge near the header", {.width = 1000, .inX = 150, .outX = 448, .endX = 628, .dragKind = 16, .inMs = 33},
         true, true, true, "00:00.0", 148},
        {"out edge at the right", {.width = 1000, .inX = 268, .outX = 990, .endX = 990, .dragKind = 17, .outMs = 14033},
         true, true, true, "00:14.0", 880},
        {"composition end", {.width = 1000, .inX = 268, .outX = 448, .endX = 628, .dragKind = 18,
                             .compositionMs = 8000}, true, true, true, "00:08.0", 568},
    };
    for (const auto& c : cases) {
        const auto p = workAreaPieces(c.in, 300);
        EXPECT_EQ(p.shadeLeft.has_value(), c.left) << c.what;
        EXPECT_EQ(p.shadeRight.has_value(), c.right) << c.what;
        EXPECT_EQ(p.endLineX.has_value(), c.endLine) << c.what;
        EXPECT_EQ(p.label, c.label) << c.what;
        // Text and box come together or not at all, so the left edge is compared only where a box
        // exists.
        EXPECT_EQ(p.labelBox.has_value(), !c.label.empty()) << c.what;
        if (p.labelBox) EXPECT_NEAR(p.labelBox->left(), c.labelLeft, 1e-9) << c.what;
    }
}

// Clips, captions and layer bars are the view's accessible items: named with their place and
// time, placed where they are drawn (a click at an item's centre selects what pressing it
// selects), and the arrows and Enter reach them without a pointer.
TEST(TimelineViewTest, ItemsSpeakTheirTimesAndPressLikeAClick) {
    // A scale other than 1 makes logical and widget pixels differ, so an item rectangle given in
    // the wrong unit would miss its target.
    KvScale::set(1.25);
    TimelineView::Props p = twoClips();
    const LayerList layers{layerAt("t1", "text", 500, 2500, "text", {{"text", "Welcome"}})};
    p.layers = layers;
    p.tracks = TrackLayout::of({laneFor("text", "visual")}, layers);
    p.captions = {CaptionLine({makeCaptionWord({.sourceId = "b", .text = "Hi", .start = fromMs(1000), .end = fromMs(1500)})})};
    // Only the last part of the path is spoken, as in a-interview.mp4.
    p.sourcePath = [](const std::string& src) { return "/media/" + src + "-interview.mp4"; };
    std::vector<std::string> picked;
    // All three callbacks write to one list, so the press and the click on an item can be compared
    // whatever its kind. The picks are not fed back into the props.
    p.callbacks.onSelectSegment = [&](std::optional<std::size_t> i) { picked.push_back(i ? "clip " + std::to_string(*i) : "none"); };
    p.callbacks.onSelectLayer = [&](std::optional<std::string> id) { picked.push_back("layer " + id.value_or("")); };
    p.callbacks.onSelectCaption = [&](std::optional<std::size_t> i) { picked.push_back(i ? "caption " + std::to_string(*i) : "none"); };
    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(300));
    view.setProps(p);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(a11y, nullptr);
    // Found by what they say: the clip's place and file, the layer's kind and text, the
    // caption's words, each with its span on the output clock.
    auto find = [&](const QString& prefix) -> QAccessibleInterface* {
        // Matches by prefix and gives null when no child fits, so callers check the result before
        // using it.
        for (int i = 0; i < a11y->childCount(); ++i)
            if (a11y->child(i)->text(QAccessible::Name).startsWith(prefix)) return a11y->child(i);
        return nullptr;
    };
    ASSERT_NE(find("Clip 1, a-interview.mp4, 00:00.0 to 00:0"), nullptr);
    // The clip and caption prefixes stop inside the time, leaving the exact value open; the
    // layer's span is given in full, 500 ms reading as 00:00.5.
    const QString second = "Clip 2, b-interview.mp4, 00:0", text = "Welcome, 00:00.5 to 00:02.5",
                  caption = "Caption 1, Hi, 00:0";
    // Collected for the failure message, so a missing item shows what was announced in its place.
    QStringList said;
    for (int i = 0; i < a11y->childCount(); ++i) said << a11y->child(i)->text(QAccessible::Name);
    std::map<QString, QAccessibleInterface*> byName;
    for (const QString& name : {second, text, caption}) {
        byName[name] = find(name);
        ASSERT_NE(byName[name], nullptr) << name.toStdString() << " among " << said.join(" | ").toStdString();
    }

    // Pressed through assistive technology, and clicked at the centre it announces.
    for (const QString& name : {second, text, caption}) {
        QAccessibleInterface* item = byName[name];
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        ASSERT_NE(item->actionInterface(), nullptr);
        // Adds one entry to picked; the click below adds the second.
        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Accessible rectangles are in screen coordinates, while QTest expects a point inside the
        // widget.
        const QPoint at = view.mapFromGlobal(item->rect().center());
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
        // Waits out the double-click time, so the click on the next item is not paired with this
        // one.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        ASSERT_GE(picked.size(), 2u) << name.toStdString();
        // The last two entries are this item's press and click; equal entries mean that both
        // routes selected the same thing.
        EXPECT_EQ(picked[picked.size() - 2], picked.back()) << name.toStdString();
    }

    // Keys alone: Tab focus lands on an item, Right moves on, Enter selects.
    picked.clear();
    view.setFocus(Qt::TabFocusReason);
    ASSERT_NE(a11y->focusChild(), nullptr);
    EXPECT_EQ(a11y->focusChild()->text(QAccessible::Name).left(7), "Clip 1,");
    // Moves the focus without selecting: the list checked below holds just the entry made by
    // Return.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_TRUE(a11y->focusChild()->text(QAccessible::Name).startsWith(second));
    QTest::keyClick(&view, Qt::Key_Return);
    // The callback's index starts at 0, so clip 1 is the item spoken as Clip 2.
    EXPECT_EQ(picked, std::vector<std::string>{"clip 1"});
    KvScale::set(KvScale::defaultFactor);
}
