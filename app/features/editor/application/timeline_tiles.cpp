/*
 * Turns segments, layers, cuts and scroll offsets into plain sizes, flags, colours and rectangles.
 * Clip tiles and layer bars both start from tileHandleWidth, so one handle width decides the grips
 * as well as the room left for text. Transition blocks take their cuts from
 * TimelineLibraryDrop::junctions and let a length being dragged replace the stored one. For the
 * scrollbar, scrollbarFractions reduces the scroll to fractions, which TimelineScrollbar::of
 * stores with the bar's box. Apart from TransitionLengthDrag, nothing here keeps state between
 * calls.
 */
#include "features/editor/application/timeline_tiles.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include "l10n/l10n_format.h"

namespace tessaro {

// A 20 px box cuts a 12 px handle down to 9, which leaves 2 px between the pair. In a box under 6
// px the floor of 3 makes the two handles together wider than the box.
double tileHandleWidth(double handleWidth, double boxW) { return std::max(std::min(handleWidth, (boxW - 2) / 2), 3.0); }

std::optional<std::string> speedBadgeText(double speed) {
    if (speed == 1 || !std::isfinite(speed)) return std::nullopt;
    std::string out = speed >= 1 ? "» " : "◐ ";
    const QString number = fmtDecimal(speed, speed == std::floor(speed) ? 0 : 2);
    return out + number.toStdString() + "×";
}

SegmentTileLook segmentTileLook(const Segment& segment, double width, double height, double handleWidth, int handles,
                                double hiddenLeft, bool hasWaveLevels) {
    SegmentTileLook look;
    look.h = tileHandleWidth(handleWidth, width);
    // The strip is 13.2 px high in a 44 px tile and reaches its 16 px cap at about 54 px.
    look.waveStrip = hasWaveLevels && height >= 44 ? std::min(0.3 * height, 16.0) : 0;
    look.visibleW = width - hiddenLeft;
    // The text thresholds use the visible width, so a long tile scrolled mostly under the header
    // drops its texts just as a narrow one does.
    look.title = look.visibleW > 46;
    look.length = look.title && look.visibleW > 90;
    look.muteMark = segment.volume() == 0 && look.visibleW > 60;
    look.grips = handles > 0 && look.h >= 7;
    look.speedBadge = speedBadgeText(segment.speed());
    const double inset = 5 + (handles >= 1 ? look.h : 0);
    // Adding hiddenLeft keeps the title beside the header while the tile scrolls under it: with 10
    // px handles and 100 px hidden, the text starts at 115 and keeps a right inset of 15.
    look.textLeft = hiddenLeft + inset;
    look.textRight = inset;
    return look;
}

FilmstripPlan planFilmstrip(double tileW, double tileH, double aspect, double pixelsPerSecond, std::int64_t inPointMs,
                            double speed, double visibleFrom, double visibleTo) {
    FilmstripPlan plan;
    const double tw = std::clamp(tileH * aspect, 24.0, 120.0);
    // The fallback covers a NaN product, which the clamp's comparisons cannot bring into range.
    plan.thumbW = std::isfinite(tw) ? tw : 24;
    // The negated comparisons also catch NaN. The plan returned then has a usable thumbW but no
    // slots.
    if (!(tileW > 0) || !(pixelsPerSecond > 0) || !std::isfinite(tileW)) return plan;
    const auto total = std::int64_t(std::ceil(tileW / plan.thumbW));
    // With 100 px thumbs and 250 to 620 visible in a 1000 px tile, first is 2 and end is 7, so
    // slots 2 to 6 are made, including the partly visible ones at both ends.
    const auto first = std::max<std::int64_t>(0, std::int64_t(std::floor(std::max(0.0, visibleFrom) / plan.thumbW)));
    const auto end = std::min<std::int64_t>(total, std::int64_t(std::ceil(std::min(tileW, visibleTo) / plan.thumbW)));
    for (auto i = first; i < end && std::int64_t(plan.thumbs.size()) < kFilmstripMaxSlots; ++i) {
        // Samples the middle of the slot. Slot 2 at 100 px per thumb, 50 px per second and speed 2
        // lies 5 s into the output, so it shows the source 10 s after the in point.
        const auto t = inPointMs + std::llround((double(i) + 0.5) * plan.thumbW / pixelsPerSecond * 1000 * speed);
        plan.thumbs.push_back({int(i), double(i) * plan.thumbW, t});
    }
    return plan;
}

namespace {

const QColor kBarText = QColor::fromRgba(0xFFF5F5F5);

std::string lastPathPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LayerKindLook layerKindLook(const Layer& layer) {
    if (const auto* t = layer.asText()) {
        std::string name = t->text();
        // Line breaks become spaces so that the name stays on one line.
        std::replace(name.begin(), name.end(), '\n', ' ');
        return {"title", name, QColor::fromRgba(0xFF6B5A2A)};
    }
    if (const auto* img = layer.asImage()) {
        const QColor c = QColor::fromRgba(0xFF345B52);
        // A shape wins over an emoji, and an emoji over the path; a missing or empty path falls
        // back to "Image".
        if (img->shape()) return {"category", img->shape()->kind, c};
        if (img->emoji()) return {"emoji_emotions", *img->emoji(), c};
        return {"image", img->path() && !img->path()->empty() ? lastPathPart(*img->path()) : "Image", c};
    }
    if (const auto* e = layer.asEffect()) return {"auto_awesome", e->effect(), QColor::fromRgba(0xFF4B3F70)};
    if (const auto* a = layer.asAudio()) {
        // Missing and empty names both become "Audio", so the dereference is reached only when a
        // name exists.
        const std::string name = a->name().value_or("").empty() ? "Audio" : *a->name();
        if (a->role() == "sfx") return {"graphic_eq", name, QColor::fromRgba(0xFF6C4B2A)};
        if (a->role() == "voice") return {"mic_none", name, QColor::fromRgba(0xFF2F4A72)};
        return {"music_note", name, QColor::fromRgba(0xFF2F5E47)};
    }
    return {"layers", layer.type(), QColor::fromRgba(0xFF2C2C2E)};
}

std::string layerBarName(const Layer& layer) {
    std::string name;
    // Audio layers are named by their own field alone; the "name" extra is read for the other
    // kinds, and a value that is not a string is ignored. An empty result falls back to the kind's
    // name.
    if (const auto* a = layer.asAudio()) {
        name = a->name().value_or("");
    } else if (const auto it = layer.extra().find("name"); it != layer.extra().end() && it->is_string()) {
        name = it->get<std::string>();
    }
    return name.empty() ? layerKindLook(layer).fallbackName : name;
}

bool layerBarDimmed(const Layer& layer) {
    if (layer.hidden()) return true;
    const auto* a = layer.asAudio();
    return a != nullptr && a->autoKey().has_value();
}

LayerBarLook layerBarLook(const Layer& layer, double width, double handleWidth, int handles) {
    LayerBarLook look;
    look.h = tileHandleWidth(handleWidth, width);
    look.padding = handles == 0 ? 5 : 3 + look.h;
    // With 10 px handles the icon and name need a bar of 54 px, without handles 34.
    look.content = width >= 34 + (handles >= 1 ? 2 * look.h : 0);
    look.length = look.content && width > 110;
    // Ticks are placed as fractions of the layer's length. On a day-long layer a key at 5 s would
    // sit within the first 0.01 % of the bar, so open-ended layers show none.
    look.ticks = !layer.keyframes().empty() && layer.end() < kOpenEndedLayerMs;
    look.grips = handles > 0 && look.h >= 5;
    look.dimmed = layerBarDimmed(layer);
    return look;
}

std::vector<double> keyframeTickXs(const Layer& layer, double width) {
    std::vector<double> xs;
    const double len = double(layer.end() - layer.start());
    if (!(len > 0)) return xs;
    // Key times count from the layer's start: 500 ms into a 2000 ms layer is x = 50 on a 200 px
    // bar. Keys beyond either end are drawn at that edge.
    for (const auto& k : layer.keyframes()) xs.push_back(std::clamp(double(k.t) / len, 0.0, 1.0) * width);
    return xs;
}

// ---- transition blocks ----

QRectF TransitionBlock::handle(int side, bool touch) const {
    const double w = touch ? 14 : 8;
    return side < 0 ? QRectF(rect.left(), rect.top(), w, rect.height())
                    : QRectF(rect.right() - w, rect.top(), w, rect.height());
}

std::vector<TransitionBlock> transitionBlocks(const TimelineDropScene& scene, const TransitionBlockInput& in) {
    std::vector<TransitionBlock> out;
    const TimelineLibraryDrop drop(scene);
    for (const auto& j : drop.junctions(in.originX)) {
        const auto tr = scene.timeline[j.index]->transition();
        if (!tr) continue;
        // While this cut's length is dragged, the live value replaces the stored one, so the block
        // follows the pointer before the timeline changes.
        const bool live = in.trCut == j.index && in.trMs.has_value();
        const auto ms = live ? *in.trMs : tr->d;
        // At a zoom of 60, 600 ms is 36 px wide, while 200 ms would be 12 and is widened to 16.
        const double w = std::max(16.0, double(ms) / 1000 * scene.viewport.zoom);
        if (j.x + w / 2 < in.headerW - 4 || j.x - w / 2 > in.viewW + 4) continue;
        TransitionBlock b{.cut = j.index, .ms = ms, .rect = QRectF(j.x - w / 2, in.mainTop, w, in.mainH),
                          .selected = in.selectedTransition == j.index || in.trCut == j.index};
        if (w >= 34 && in.mainH >= 40) {
            b.text = fmtSeconds(double(ms) / 1000, 1).toStdString();
        }
        out.push_back(std::move(b));
    }
    return out;
}

TransitionLengthDrag::Step TransitionLengthDrag::move(double dx, int side, double zoom) {
    Step step;
    if (!(zoom > 0) || !std::isfinite(dx)) return step;
    // Each move builds on the previous result, so dx is the distance since the last call, not
    // since the grab.
    const auto base = live_.value_or(stored_);
    // The block is centred on its cut, so moving one edge changes the length twice over: 6 px
    // outwards at zoom 60 turns 600 ms into 800. The inner max keeps the clamp's bounds in order
    // when max_ is under 200.
    const auto next = std::clamp<std::int64_t>(std::llround(double(base) + 2.0 * side * dx / zoom * 1000), 200,
                                               std::max<std::int64_t>(200, max_));
    if (next == base) return step;
    // Must be read before started_ is set, so that only the first real change asks for an undo
    // step.
    step.editStart = !started_;
    started_ = true;
    live_ = next;
    step.ms = next;
    return step;
}

// ---- the scrollbar ----

std::optional<ScrollbarGeometry> scrollbarGeometry(QRectF box, double position, double visible, bool active) {
    if (!std::isfinite(position) || !std::isfinite(visible)) return std::nullopt;
    const double thickness = active ? box.height() - 1 : 3;
    const double trackLen = std::max(0.0, box.width() - 12);
    const QRectF track(box.left() + 6, box.center().y() - thickness / 2, trackLen, thickness);
    const double thumbLen = std::max(18.0, trackLen * visible);
    // Position tops out at 1 - visible, so it is rescaled to the thumb's free travel: 0.3 with 0.4
    // visible is halfway. A full view skips the division by zero.
    const double frac = visible >= 1 ? 0 : std::clamp(position / (1 - visible), 0.0, 1.0);
    const QRectF thumb(track.left() + (trackLen - thumbLen) * frac, track.top(), thumbLen, thickness);
    return ScrollbarGeometry{track, thumb};
}

std::optional<std::pair<double, double>> scrollbarFractions(double scrollX, double contentW, double visibleW) {
    // Half a view of extra room counts as content: 1000 px in a 400 px view totals 1200, so a
    // third is visible and a scroll of 300 gives 0.25.
    const double total = contentW + visibleW / 2;
    if (!(total > 0) || !std::isfinite(total)) return std::nullopt;
    const double position = std::clamp(scrollX / total, 0.0, 1.0);
    const double visible = visibleW / total;
    if (!std::isfinite(position) || !std::isfinite(visible)) return std::nullopt;
    return std::pair{position, visible};
}

std::optional<TimelineScrollbar> TimelineScrollbar::of(double headerW, QSizeF view, double scrollX, double contentW) {
    const double visibleW = view.width() - headerW;
    if (!(contentW > visibleW)) return std::nullopt;
    const auto f = scrollbarFractions(scrollX, contentW, visibleW);
    if (!f) return std::nullopt;
    return TimelineScrollbar{QRectF(headerW, view.height() - kHeight, visibleW, kHeight), f->first, f->second};
}

bool TimelineScrollbar::onThumb(double x) const {
    const double x0 = box.left() + position * box.width(), x1 = x0 + visible * box.width();
    return x >= x0 && x <= x1;
}

// Not clamped: x outside the box gives a value below 0 or above 1.
double TimelineScrollbar::fractionAt(double x) const { return (x - box.left()) / box.width(); }

}  // namespace tessaro
