// A timeline's pointer logic with recorded callbacks, haptics and a fake clock:
// the free layout at 60 px/s, 1200 px wide, unless a test changes it.
#pragma once

#include "core/ui/haptics.h"
#include "features/editor/application/timeline_gestures.h"
#include "toolkit/async/fake_scheduler.h"

#include <memory>
#include <string>
#include <vector>

namespace timeline_rig {

using namespace tessaro;
using tk::input::PointerKind;

// The source range is scaled by the speed: clip(4000, "a", 2) spans 8000 ms of source. The
// fraction of a millisecond is cut off.
inline SegmentPtr clip(std::int64_t ms, std::string src = "a", double speed = 1, std::int64_t fromMs_ = 0) {
    return Segment::make(
        {.src = std::move(src), .start = fromMs(fromMs_), .end = fromMs(fromMs_ + std::int64_t(ms * speed)), .speed = speed});
}
inline SegmentPtr gapOf(std::int64_t ms) { return Segment::gap(fromMs(ms)); }

// Goes through the JSON reader, so s and e are plain milliseconds. Layers that keep the default
// track share the lane "text".
inline LayerPtr layer(const std::string& id, std::int64_t s, std::int64_t e, const std::string& track = "text",
                      bool locked = false) {
    Json j{{"id", id}, {"type", "text"}, {"s", s}, {"e", e}, {"track", track}};
    if (locked) j["locked"] = true;
    return Layer::fromJson(j);
}

// A single word spans the whole block, so the word's times are also the block's bounds. The times
// belong to the source named by src and match timeline times only for a clip that plays it from 0
// at speed 1.
inline CaptionLine captionBlock(const std::string& src, std::int64_t s, std::int64_t e) {
    auto w = std::make_shared<const CaptionWord>(CaptionWord{.sourceId = src, .text = "hi", .start = fromMs(s), .end = fromMs(e)});
    return CaptionLine({w});
}

// Member order matters: sched is built before the override that refers to it, and g comes after
// the data it works on, so it is destroyed before them. Hooks and callbacks capture this, which
// holds because a Rig can be neither copied nor moved.
struct Rig {
    tk::FakeScheduler sched;
    tk::SchedulerOverride override_{sched};
    TimelineInputs in;
    TimelineViewport vp;
    std::vector<LaneItem> items;
    std::vector<std::string> log;
    std::vector<HapticKind> haptics;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    std::unique_ptr<TimelineGestures> g;
    QPointF from;
    // The largest finger count seen since the last press; release() reports it.
    int pointers = 1;

    explicit Rig(std::vector<SegmentPtr> segs, LayerList layers = {}, TrackSpecList lanes = {}) {
        in.timeline = Timeline(std::move(segs));
        in.layers = std::move(layers);
        // Reads in.layers and not the parameter, which has just been moved from.
        in.tracks = TrackLayout::of(lanes, in.layers);
        in.compositionMs = toMs(in.timeline.duration());
        // Without snapping, the logged times follow from the pointer distance alone.
        in.snap = false;
        vp.zoom = 60;
        vp.viewW = 1200;
        Haptics::setSink([this](HapticKind k) { haptics.push_back(k); });
        // The gestures change vp in place, so tests read zoom and scroll straight from it. Held
        // modifiers are asked for through the hook, so setting mods takes effect at once.
        g = std::make_unique<TimelineGestures>(
            vp, TimelineGestures::Hooks{.repaint = [](bool) {}, .zoomChanged = {}, .heldModifiers = [this] { return mods; }});
        g->setCallbacks(recorder());
        g->setViewHeight(400);
        // Must come last, since it hands the inputs to g.
        layout();
    }
    // The sink is global and captures this; left in place, it would write into a destroyed Rig.
    ~Rig() { Haptics::setSink(nullptr); }

    // Rebuilds what is derived, in order of dependence: tracks from layers, items from tracks,
    // geometry from both. Call it again after changing captions, layers, the row height or the
    // desktop flag; a changed selection or position needs no rebuild.
    void layout() {
        in.tracks = TrackLayout::of(in.tracks.tracks(), in.layers);
        items = laneLayout(toMs(in.timeline.duration()), in.tracks);
        // Vertical scroll counts only in the desktop layout; the compact one is built as if
        // unscrolled.
        vp.geo = TimelineGeo::build(in.desktop, !in.captions.empty(), rowsOf(items, in.tracks), in.tracks, !in.desktop,
                                    in.rowHeight, in.desktop ? vp.scrollY : 0);
        vp.built = true;
        g->setInputs(&in, &items);
    }

    // Each callback adds one line to the log and changes nothing else. A logged "selectLayer a" or
    // "seek 1000" therefore leaves in.selectedLayer and in.position as they were, and a test that
    // needs the new state sets it itself. Micros arguments are logged in milliseconds, so a trim
    // of clip 0 to 0 and 1500000 µs reads "trim 0 0 1500".
    TimelineCallbacks recorder() {
        TimelineCallbacks c;
        auto ms = [](Micros t) { return std::to_string(toMs(t)); };
        c.onSeek = [this, ms](Micros t) { log.push_back("seek " + ms(t)); };
        c.onSelectSegment = [this](std::optional<std::size_t> i) {
            log.push_back("selectSegment " + (i ? std::to_string(*i) : std::string("none")));
        };
        c.onToggleSegment = [this](std::size_t i) { log.push_back("toggle " + std::to_string(i)); };
        c.onSelectLayer = [this](std::optional<std::string> id) { log.push_back("selectLayer " + id.value_or("none")); };
        c.onToggleLayer = [this](const std::string& id) { log.push_back("toggleLayer " + id); };
        c.onSelectLayers = [this](const std::vector<std::string>& ids) {
            // An empty selection leaves the bare word without a trailing space.
            std::string s = "selectLayers";
            for (const auto& id : ids) s += " " + id;
            log.push_back(s);
        };
        c.onSelectCaption = [this](std::optional<std::size_t> i) {
            log.push_back("selectCaption " + (i ? std::to_string(*i) : std::string("none")));
        };
        c.onEditStart = [this] { log.push_back("editStart"); };
        c.onCaptionEditStart = [this] { log.push_back("captionEditStart"); };
        c.onWorkAreaEditStart = [this] { log.push_back("workAreaEditStart"); };
        c.onTrimSegment = [this, ms](std::size_t i, Micros s, Micros e) {
            log.push_back("trim " + std::to_string(i) + " " + ms(s) + " " + ms(e));
        };
        c.onMoveSegment = [this, ms](std::size_t i, Micros at) { log.push_back("move " + std::to_string(i) + " " + ms(at)); };
        c.onMoveLayer = [this](const std::string& id, std::int64_t s, std::int64_t e) {
            log.push_back("moveLayer " + id + " " + std::to_string(s) + " " + std::to_string(e));
        };
        c.onTrimLayer = [this](const std::string& id, std::int64_t s, std::int64_t e) {
            log.push_back("trimLayer " + id + " " + std::to_string(s) + " " + std::to_string(e));
        };
        c.onRetimeCaption = [this](std::size_t i, std::int64_t s, std::int64_t e) {
            log.push_back("retime " + std::to_string(i) + " " + std::to_string(s) + " " + std::to_string(e));
        };
        c.onWorkArea = [this](std::int64_t a, std::int64_t b) {
            log.push_back("workArea " + std::to_string(a) + " " + std::to_string(b));
        };
        c.onCompositionMs = [this](std::int64_t v) { log.push_back("composition " + std::to_string(v)); };
        c.onMoveTrack = [this](const std::string& id, int i) { log.push_back("moveTrack " + id + " " + std::to_string(i)); };
        // Doubles are written with six decimals, so 20 is logged as "20.000000".
        c.onRowHeight = [this](double h) { log.push_back("rowHeight " + std::to_string(h)); };
        c.onClearWorkArea = [this] { log.push_back("clearWorkArea"); };
        c.onContextMenu = [this](QPointF, std::optional<std::size_t> seg, std::optional<std::string> l) {
            log.push_back("menu " + (seg ? std::to_string(*seg) : std::string("-")) + " " + l.value_or("-"));
        };
        c.onTrackMenu = [this](QPointF, const std::string& id) { log.push_back("trackMenu " + id); };
        c.onCaptionText = [this](std::size_t i, const std::string& t) { log.push_back("captionText " + std::to_string(i) + " " + t); };
        return c;
    }

    // Content x → view x, in the free layout.
    double vx(double contentX) const { return vp.geo.headerW - vp.scrollX + contentX; }
    // Uses the zoom and scroll of the moment: with a 148 px header, 60 px/s and no scroll, 1000 ms
    // is at 208. Points computed before a zoom or scroll are stale after it.
    double msX(std::int64_t ms) const { return vx(double(ms) / 1000.0 * vp.zoom); }
    double mainY() const { return vp.geo.mainTop + vp.geo.mainH / 2; }

    void down(QPointF p, PointerKind k = PointerKind::mouse, Qt::MouseButtons b = Qt::LeftButton) {
        tk::input::PointerEvent e;
        e.kind = k;
        e.position = p;
        e.buttons = b;
        e.time = sched.now();
        g->onPointerDown(e);
    }
    // Sends the raw pointer down before the gesture start and remembers the point, from which the
    // first drag step is measured.
    void press(QPointF p, PointerKind k = PointerKind::mouse, int count = 1) {
        down(p, k);
        from = p;
        pointers = count;
        g->onStart({.focalPoint = p, .globalFocalPoint = p, .downPosition = p, .pointerCount = count, .kind = k, .modifiers = mods});
    }
    // Takes an absolute target and derives the delta from the previous point, so a press must come
    // first. hScale also serves as the overall scale.
    void dragTo(QPointF f, int count = 1, double hScale = 1, double vScale = 1) {
        tk::input::ScaleUpdateDetails u;
        u.focalDelta = f - from;
        u.focalPoint = f;
        u.pointerCount = count;
        u.scale = hScale;
        u.horizontalScale = hScale;
        u.verticalScale = vScale;
        from = f;
        pointers = std::max(pointers, count);
        g->onUpdate(u);
    }
    void dragBy(double dx, double dy = 0, int count = 1) { dragTo(from + QPointF(dx, dy), count); }
    void release(QPointF velocity = {}) { g->onEnd({.velocity = velocity, .pointerCount = pointers}); }
    // Sends the down event as well, so whatever reacts to the press itself happens too. The drag
    // point and finger count stay untouched.
    void tap(QPointF p, PointerKind k = PointerKind::mouse) {
        down(p, k);
        g->onTap({.position = p, .globalPosition = p, .kind = k, .modifiers = mods});
    }
    int kind() const { return g->state().dragKind; }
    // Empties the log while returning it, so each check sees only what happened since the last
    // one.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

}  // namespace timeline_rig
