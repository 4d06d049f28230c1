/*
 * Holds the main track as an ordered list of segments and works out where they fall in output
 * time. An edit copies the list of pointers, swaps in new segments and returns a new Timeline;
 * edits aimed at one segment return the timeline unchanged for an invalid index. Disabled segments
 * stay in the list but take no output time, so indexes refer to the full list while positions add
 * up enabled lengths. Gaps are segments too, and insertions, removals and moves finish in
 * mergeGaps to keep them in normal form. Source time divided by speed gives output time.
 */
#include "model/timeline.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tessaro {

// ---- transition and crop ------------------------------------------------

Json ClipTransition::toJson() const {
    Json o = Json::object();
    o["k"] = k;
    o["d"] = d;
    return o;
}

// A value that is not an object, or has no "k", gives no transition. "d" is forced into 100 to
// 4000, so 50 reads as 100 and a missing one as 600.
std::optional<ClipTransition> ClipTransition::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto k = json::tolerantOptString(value, "k");
    if (!k) return std::nullopt;
    // A "d" of another type counts as absent: the transition stays usable.
    const double d = std::clamp(json::tolerantNumber(value, "d", 600), 100.0, 4000.0);
    return ClipTransition{std::move(*k), json::roundHalfAway(d)};
}

std::size_t ClipTransition::hash() const {
    return std::hash<std::string>{}(k) * 31 + std::hash<std::int64_t>{}(d);
}

double ClipCrop::width() const { return std::clamp(1 - l - r, 0.02, 1.0); }
double ClipCrop::height() const { return std::clamp(1 - t - b, 0.02, 1.0); }

Json ClipCrop::toJson() const {
    Json o = Json::object();
    o["l"] = json::round4(l);
    o["t"] = json::round4(t);
    o["r"] = json::round4(r);
    o["b"] = json::round4(b);
    return o;
}

std::optional<ClipCrop> ClipCrop::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto side = [&](const char* key) {
        return std::clamp(json::tolerantNumber(value, key, 0), 0.0, 0.98);
    };
    return ClipCrop{side("l"), side("t"), side("r"), side("b")};
}

// ---- segment ------------------------------------------------------------

double Segment::sanitizeSpeed(double speed) {
    // NaN compares false with both limits, so the clamp alone would let it through. An infinite
    // speed also becomes 1 rather than the nearest limit.
    if (!std::isfinite(speed)) return 1;
    return std::clamp(speed, kMinSpeed, kMaxSpeed);
}

// Gaps and stored segments are both built here, which ensures a finite speed and volume and an
// extra_ that is non-null and holds an object. The copying methods and the readers of extra keys
// rely on that.
SegmentPtr Segment::make(Fields f) {
    auto* s = new Segment();
    s->src_ = std::move(f.src);
    s->start_ = f.start;
    s->end_ = f.end;
    s->enabled_ = f.enabled;
    s->reason_ = std::move(f.reason);
    s->speed_ = sanitizeSpeed(f.speed);
    s->volume_ = std::isfinite(f.volume) ? f.volume : 1;
    s->extra_ = std::make_shared<const Json>(f.extra.is_object() ? std::move(f.extra) : Json::object());
    return SegmentPtr(s);
}

SegmentPtr Segment::gap(Micros length) {
    return make({.src = std::string(kGapSource), .start = 0, .end = length});
}

Micros Segment::outLength() const {
    // At speed 1 the length stays exact integer arithmetic; otherwise it is rounded. Ten seconds
    // of source at speed 4 last 2.5 s.
    if (speed_ == 1) return end_ - start_;
    return roundMicros(static_cast<double>(end_ - start_) / speed_);
}

std::optional<ClipTransition> Segment::transition() const {
    const Json* v = json::find(*extra_, "tr");
    return v ? ClipTransition::fromJson(*v) : std::nullopt;
}

std::optional<ClipCrop> Segment::crop() const {
    const Json* v = json::find(*extra_, "crop");
    return v ? ClipCrop::fromJson(*v) : std::nullopt;
}

namespace {

// Fades are ms numbers kept among the extra keys; anything else is no fade.
std::int64_t fadeMs(const Json& extra, const char* key) {
    const auto v = json::tolerantOptNumber(extra, key);
    if (!v) return 0;
    // A fade of 12000 counts as 10000 and a negative one as 0.
    return json::roundHalfAway(std::clamp(*v, 0.0, 10000.0));
}

}  // namespace

std::int64_t Segment::fadeIn() const { return fadeMs(*extra_, "fadeIn"); }
std::int64_t Segment::fadeOut() const { return fadeMs(*extra_, "fadeOut"); }

SegmentPtr Segment::copyWith(const Patch& p) const {
    // The copy shares extra_ with the original, which works because that JSON is const. The new
    // range is not checked here, so callers test it first.
    auto* s = new Segment(*this);
    if (p.start) s->start_ = *p.start;
    if (p.end) s->end_ = *p.end;
    if (p.enabled) s->enabled_ = *p.enabled;
    if (p.speed) s->speed_ = sanitizeSpeed(*p.speed);
    if (p.volume) s->volume_ = std::isfinite(*p.volume) ? *p.volume : 1;
    return SegmentPtr(s);
}

SegmentPtr Segment::withExtraKey(std::string_view key, const Json& value) const {
    // Other segments may share extra_, so the change is made on a separate copy. A null value
    // removes the key, and removing an absent key does nothing.
    Json extra = *extra_;
    if (value.is_null()) {
        extra.erase(std::string(key));
    } else {
        extra[std::string(key)] = value;
    }
    auto* s = new Segment(*this);
    s->extra_ = std::make_shared<const Json>(std::move(extra));
    return SegmentPtr(s);
}

SegmentPtr Segment::withTransition(const std::optional<ClipTransition>& t) const {
    return withExtraKey("tr", t ? t->toJson() : Json(nullptr));
}

SegmentPtr Segment::withCrop(const std::optional<ClipCrop>& c) const {
    // Sides of at most 0.0005 count as uncropped, so a crop of 0.0003 on each side removes the
    // key.
    const bool any = c && (c->l > 0.0005 || c->t > 0.0005 || c->r > 0.0005 || c->b > 0.0005);
    return withExtraKey("crop", any ? c->toJson() : Json(nullptr));
}

SegmentPtr Segment::withGrade(const std::optional<ColorGrade>& g) const {
    return withExtraKey("grade", g && !g->isNeutral() ? g->toJson() : Json(nullptr));
}

Json Segment::toJson() const {
    // Extra keys go in first, so the segment's own fields win if a name clashes.
    Json o = json::objectFrom(*extra_);
    o["src"] = src_;
    // Saving drops the part below a millisecond: 1999 microseconds are stored as 1.
    o["s"] = toMs(start_);
    o["e"] = toMs(end_);
    o["on"] = enabled_;
    if (reason_) o["r"] = *reason_;
    if (speed_ != 1) o["sp"] = json::number(speed_);
    if (volume_ != 1) o["vol"] = json::number(volume_);
    return o;
}

SegmentPtr Segment::fromJson(const Json& obj) {
    json::requireObject(obj, "segment");
    // Keys outside this list go to the extras, where the transition, crop and fades are looked up.
    // A new stored field must be listed too, or it would also be kept as an extra.
    static constexpr std::string_view kKnown[] = {"src", "s", "e", "on", "r", "sp", "vol"};
    return make({.src = json::requireString(obj, "src"),
                 .start = json::requireMsAsUs(obj, "s"),
                 .end = json::requireMsAsUs(obj, "e"),
                 .enabled = json::readBool(obj, "on", true),
                 .reason = json::readOptString(obj, "r"),
                 .speed = json::readNumber(obj, "sp", 1),
                 .volume = json::readNumber(obj, "vol", 1),
                 .extra = json::extraKeys(obj, kKnown)});
}

// ---- timeline: questions ------------------------------------------------

Timeline::Timeline() : segments_(std::make_shared<const std::vector<SegmentPtr>>()) {}

Timeline::Timeline(std::vector<SegmentPtr> segments)
    : segments_(std::make_shared<const std::vector<SegmentPtr>>(std::move(segments))) {}

std::vector<SegmentPtr> Timeline::active() const {
    std::vector<SegmentPtr> out;
    for (const auto& s : segments()) {
        if (s->enabled()) out.push_back(s);
    }
    return out;
}

Micros Timeline::duration() const {
    Micros d = 0;
    for (const auto& s : segments()) {
        if (s->enabled()) d += s->outLength();
    }
    return d;
}

// Lengths of 2 s, 3 s and 1 s give cuts at 2 s and 5 s; the start and end of the track are not
// cuts.
std::vector<Micros> Timeline::cutPoints() const {
    std::vector<Micros> out;
    Micros p = 0;
    bool first = true;
    for (const auto& s : segments()) {
        if (!s->enabled()) continue;
        if (!first) out.push_back(p);
        first = false;
        p += s->outLength();
    }
    return out;
}

// An index at or past the end gives the full duration. A disabled segment gets the position it
// would take if enabled.
Micros Timeline::outputStartOf(std::size_t index) const {
    Micros p = 0;
    for (std::size_t i = 0; i < index && i < size(); ++i) {
        if ((*this)[i]->enabled()) p += (*this)[i]->outLength();
    }
    return p;
}

std::optional<Timeline::Location> Timeline::locate(Micros t) const {
    Micros p = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        const auto& s = (*this)[i];
        if (!s->enabled()) continue;
        const Micros len = s->outLength();
        // The end is excluded, so a time exactly on a cut belongs to the later segment and the
        // full duration finds nothing. After a clip of 1 s, a second one starting at source 10 s
        // with speed 2 maps output 3 s to 10 + 2 * 2 = 14 s.
        if (t < p + len) {
            return Location{i, s->start() + roundMicros(static_cast<double>(t - p) * s->speed())};
        }
        p += len;
    }
    return std::nullopt;
}

// The reverse of locate. The first enabled match wins, so a source moment used twice maps to its
// earlier appearance.
std::optional<Micros> Timeline::toOutput(std::string_view src, Micros time) const {
    Micros p = 0;
    for (const auto& s : segments()) {
        if (!s->enabled()) continue;
        if (s->src() == src && s->start() <= time && time < s->end()) {
            return p + roundMicros(static_cast<double>(time - s->start()) / s->speed());
        }
        p += s->outLength();
    }
    return std::nullopt;
}

bool Timeline::hasGaps() const {
    return std::any_of(segments().begin(), segments().end(), [](const auto& s) { return s->isGap(); });
}

bool Timeline::canTransition(std::int64_t index) const {
    if (!validIndex(index)) return false;
    const auto& s = (*this)[index];
    if (s->isGap() || !s->enabled()) return false;
    // Disabled segments in between are skipped because they are not in the output. Without a later
    // enabled segment the answer is false.
    for (std::size_t i = index + 1; i < size(); ++i) {
        if ((*this)[i]->enabled()) return !(*this)[i]->isGap();
    }
    return false;
}

std::size_t Timeline::insertionIndexAt(Micros at) const {
    Micros p = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        const auto& s = (*this)[i];
        if (!s->enabled()) continue;
        const Micros n = s->outLength();
        // The midpoint decides the side. With lengths of 2 s and 3 s, a time of 3 s lies before 2
        // + 1.5 and gives index 1, while 4 s gives index 2.
        if (at < p + n / 2) return i;
        p += n;
    }
    return size();
}

// ---- timeline: edits ----------------------------------------------------

std::vector<SegmentPtr> mergeGaps(const std::vector<SegmentPtr>& list) {
    // The result has no empty gap, no two gaps side by side and no gap at the end, where it would
    // hold nothing in place. Neighbouring gaps of 2 s and 3 s become one of 5 s.
    std::vector<SegmentPtr> out;
    out.reserve(list.size());
    for (const auto& s : list) {
        if (s->isGap()) {
            if (s->length() < 1) continue;
            if (!out.empty() && out.back()->isGap()) {
                // The gap is replaced by a longer copy, because the segment itself is shared with
                // the input list.
                out.back() = out.back()->copyWith({.end = out.back()->end() + s->length()});
                continue;
            }
        }
        out.push_back(s);
    }
    while (!out.empty() && out.back()->isGap()) out.pop_back();
    return out;
}

Timeline Timeline::insert(std::int64_t index, const std::vector<SegmentPtr>& segs) const {
    const auto at = std::clamp<std::int64_t>(index, 0, size());
    std::vector<SegmentPtr> list = segments();
    list.insert(list.begin() + at, segs.begin(), segs.end());
    return Timeline(mergeGaps(list));
}

Timeline Timeline::remove(std::int64_t index) const {
    if (!validIndex(index)) return *this;
    std::vector<SegmentPtr> list = segments();
    list.erase(list.begin() + index);
    return Timeline(mergeGaps(list));
}

Timeline Timeline::removeLeavingGap(std::int64_t index) const {
    if (!validIndex(index)) return *this;
    std::vector<SegmentPtr> list = segments();
    const auto& s = list[index];
    // An enabled segment leaves its output length behind, so later clips stay where they are. A
    // disabled one took no time; its gap is 0 long and mergeGaps drops it.
    list[index] = Segment::gap(s->enabled() ? s->outLength() : 0);
    return Timeline(mergeGaps(list));
}

// The list keeps its length and mergeGaps does not run, so the other indexes stay valid after a
// toggle or a change of speed, volume or transition.
Timeline Timeline::replace(std::int64_t index, SegmentPtr seg) const {
    if (!validIndex(index) || !seg) return *this;
    std::vector<SegmentPtr> list = segments();
    list[index] = std::move(seg);
    return Timeline(std::move(list));
}

Timeline Timeline::move(std::int64_t from, std::int64_t to) const {
    if (!validIndex(from)) return *this;
    std::vector<SegmentPtr> list = segments();
    SegmentPtr m = list[from];
    list.erase(list.begin() + from);
    // The target counts in the list after the removal: moving 0 to 2 in A B C D gives B C A D.
    const auto at = std::clamp<std::int64_t>(to, 0, list.size());
    list.insert(list.begin() + at, std::move(m));
    return Timeline(mergeGaps(list));
}

Timeline Timeline::moveTo(std::int64_t index, Micros at) const {
    if (!validIndex(index) || (*this)[index]->isGap()) return *this;
    const SegmentPtr m = (*this)[index];
    const Micros len = m->enabled() ? m->outLength() : 0;

    std::vector<SegmentPtr> work = segments();
    // A gap of the same length keeps the other clips in place while the target is sought. Merging
    // may join it with its neighbours, so index no longer applies afterwards and m carries the
    // clip.
    work[index] = Segment::gap(len);
    work = mergeGaps(work);

    const Micros t = std::max<Micros>(at, 0);
    Micros p = 0;
    for (std::size_t i = 0; i < work.size(); ++i) {
        const SegmentPtr x = work[i];
        const Micros n = x->enabled() ? x->outLength() : 0;
        if (n == 0) continue;
        if (t < p + n) {
            if (x->isGap()) {
                // The clip splits the gap it lands in. For a gap from 4 s to 10 s, a 2 s clip
                // dropped at 5 s gives a 1 s gap, the clip and a 3 s gap. If the clip is longer
                // than the rest, no gap follows and later segments are pushed back.
                std::vector<SegmentPtr> parts{Segment::gap(t - p), m};
                const Micros rest = p + n - t;
                if (rest > len) parts.push_back(Segment::gap(rest - len));
                work.erase(work.begin() + i);
                work.insert(work.begin() + i, parts.begin(), parts.end());
            } else if (t - p < p + n - t) {
                // On another clip, a drop in its first half goes before it and any other drop
                // after it.
                work.insert(work.begin() + i, m);
            } else {
                work.insert(work.begin() + i + 1, m);
            }
            return Timeline(mergeGaps(work));
        }
        p += n;
    }
    // Beyond the last segment a gap covers the distance. A drop exactly at the end makes it 0
    // long, and mergeGaps removes it.
    work.push_back(Segment::gap(t - p));
    work.push_back(m);
    return Timeline(mergeGaps(work));
}

// Later segments shift by the change in length, unlike in trimKeepPlace.
Timeline Timeline::trim(std::int64_t index, Micros start, Micros end) const {
    if (!validIndex(index) || end - start < kMinRange) return *this;
    return replace(index, (*this)[index]->copyWith({.start = start, .end = end}));
}

Timeline Timeline::trimKeepPlace(std::int64_t index, Micros start, Micros end) const {
    if (!validIndex(index) || (*this)[index]->isGap()) return *this;
    std::vector<SegmentPtr> list = segments();
    std::size_t i = index;
    const SegmentPtr seg = list[i];
    const Micros s0 = seg->start(), e0 = seg->end();
    const double sp = seg->speed();
    Micros S = start, E = end;
    // Too short a range is extended at its tail before any gap is adjusted.
    if (E - S < kMinRange) E = S + kMinRange;

    auto resizeGap = [](const SegmentPtr& g, Micros length) {
        return g->copyWith({.end = g->start() + length});
    };

    // Head: a shortened head leaves space before the clip; a longer head eats
    // into a gap before it, never into another clip.
    if (S != s0) {
        // The head's shift in output time: positive when the clip gets shorter, negative when it
        // grows.
        Micros c = roundMicros(static_cast<double>(S - s0) / sp);
        const SegmentPtr before = i > 0 ? list[i - 1] : nullptr;
        if (c > 0) {
            if (!before || !before->isGap()) {
                list.insert(list.begin() + i, Segment::gap(c));
                // The inserted gap pushed the clip one place on, and i must keep pointing at it.
                ++i;
            } else {
                list[i - 1] = resizeGap(before, before->length() + c);
            }
        } else if (c < 0) {
            if (!before || !before->isGap()) {
                S = s0;
            } else {
                const Micros g = before->length();
                // Growth stops at the gap's length. At speed 2, a head moved 4 s earlier needs 2 s
                // of output; with a gap of 1.5 s, S ends 3 s before s0 and the gap is used up.
                if (g < -c) {
                    c = -g;
                    S = s0 - roundMicros(static_cast<double>(g) * sp);
                }
                // A remainder of 1 ms or less goes together with its gap, and i steps back for the
                // erased entry.
                if (g + c > kMicrosPerMs) {
                    list[i - 1] = resizeGap(before, g + c);
                } else {
                    list.erase(list.begin() + (i - 1));
                    --i;
                }
            }
        }
    }

    // Tail: the same against the segment after the clip; the last segment
    // grows and shrinks freely.
    if (E != e0) {
        Micros d = roundMicros(static_cast<double>(e0 - E) / sp);
        // Looked up only now, because the head step may have changed both the list and i.
        const SegmentPtr after = i + 1 < list.size() ? list[i + 1] : nullptr;
        if (d > 0) {
            if (after && after->isGap()) {
                list[i + 1] = resizeGap(after, after->length() + d);
            } else if (after) {
                list.insert(list.begin() + i + 1, Segment::gap(d));
            }
        } else if (d < 0 && after) {
            if (!after->isGap()) {
                // Growing would push the next clip back, so the tail stays at its old end.
                E = e0;
            } else {
                const Micros g = after->length();
                // At speed 2, a gap of 1.5 s allows the tail 3 s more source.
                if (g < -d) {
                    d = -g;
                    E = e0 + roundMicros(static_cast<double>(g) * sp);
                }
                if (g + d > kMicrosPerMs) {
                    list[i + 1] = resizeGap(after, g + d);
                } else {
                    list.erase(list.begin() + i + 1);
                }
            }
        }
    }

    // The limits above may have moved S or E. A refused head returns to s0, for instance, while
    // the requested end may lie before it, so the range is tested again.
    if (E - S < kMinRange) return *this;
    list[i] = seg->copyWith({.start = S, .end = E});
    return Timeline(mergeGaps(list));
}

Timeline Timeline::splitAt(Micros at) const {
    const auto loc = locate(at);
    if (!loc) return *this;
    const SegmentPtr& s = (*this)[loc->index];
    if (s->isGap()) return *this;
    const Micros p = loc->source;
    // Both halves need at least kMinRange of source, so a cut too close to an edge changes
    // nothing.
    if (p - s->start() < kMinRange || s->end() - p < kMinRange) return *this;

    // The new cut gets no effects of its own: the transition and fade-out stay with the right
    // half, the fade-in with the left. Other extras, such as the crop, remain on both.
    const SegmentPtr left = s->copyWith({.end = p})->withExtraKey("tr", nullptr)->withExtraKey("fadeOut", nullptr);
    const SegmentPtr right = s->copyWith({.start = p})->withExtraKey("fadeIn", nullptr);
    std::vector<SegmentPtr> list = segments();
    list[loc->index] = left;
    list.insert(list.begin() + loc->index + 1, right);
    return Timeline(std::move(list));
}

Timeline Timeline::toggle(std::int64_t index) const {
    if (!validIndex(index)) return *this;
    return replace(index, (*this)[index]->copyWith({.enabled = !(*this)[index]->enabled()}));
}

Timeline Timeline::setSpeed(std::int64_t index, double speed) const {
    if (!validIndex(index)) return *this;
    return replace(index, (*this)[index]->copyWith({.speed = speed}));
}

Timeline Timeline::setVolume(std::int64_t index, double volume) const {
    if (!validIndex(index)) return *this;
    // The limit of 0 to 2 applies to this edit only; Segment::make and copyWith accept any finite
    // volume.
    const double v = std::isfinite(volume) ? std::clamp(volume, 0.0, 2.0) : 1.0;
    return replace(index, (*this)[index]->copyWith({.volume = v}));
}

Timeline Timeline::setTransition(std::int64_t index, const std::optional<ClipTransition>& t) const {
    if (!validIndex(index)) return *this;
    return replace(index, (*this)[index]->withTransition(t));
}

Timeline Timeline::closeGaps() const {
    std::vector<SegmentPtr> list;
    for (const auto& s : segments()) {
        // Disabled clips stay in the list; only gaps go.
        if (!s->isGap()) list.push_back(s);
    }
    return Timeline(std::move(list));
}

Json Timeline::toJson() const {
    Json a = Json::array();
    for (const auto& s : segments()) a.push_back(s->toJson());
    return a;
}

Timeline Timeline::fromJson(const Json& list) {
    json::requireList(list, "timeline");
    std::vector<SegmentPtr> segs;
    segs.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        try {
            segs.push_back(Segment::fromJson(list[i]));
        } catch (const FormatError& e) {
            // Rethrown with the index, so the message tells which segment of the list failed.
            throw FormatError("timeline segment " + std::to_string(i) + ": " + e.what());
        }
    }
    return Timeline(std::move(segs));
}

}  // namespace tessaro
