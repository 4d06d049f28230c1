// The main track: an ordered list of segments, each a source range of one
// media source (or an empty gap), played back to back. Times are signed
// 64-bit microseconds in memory and whole milliseconds in project.json.
//
// Segments are immutable nodes shared by pointer; a Timeline is a cheap value
// holding a shared, never-changed list of them. An edit that refuses returns
// the very timeline it was given (`isSameAs` tells), and segments an edit does
// not change are carried over as the same nodes.
#pragma once

#include "model/color_grade.h"
#include "model/json.h"
#include "model/time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// The transition from a segment into the next enabled one.
struct ClipTransition {
    std::string k;        // transition id
    std::int64_t d = 600; // length in ms

    ClipTransition copyWith(std::int64_t newD) const { return {k, newD}; }
    Json toJson() const;
    // Nothing unless an object whose "k" is a string; "d" rounded, 600 when
    // absent, clamped to 100..4000.
    static std::optional<ClipTransition> fromJson(const Json& value);
    bool operator==(const ClipTransition&) const = default;
    std::size_t hash() const;
};

// The part of the source picture cut away, as fractions of the frame.
struct ClipCrop {
    double l = 0, t = 0, r = 0, b = 0;

    double width() const;   // 1 - l - r, within 0.02..1
    double height() const;  // 1 - t - b, within 0.02..1
    Json toJson() const;
    // Nothing unless an object; sides clamped to 0..0.98.
    static std::optional<ClipCrop> fromJson(const Json& value);
    bool operator==(const ClipCrop&) const = default;
};

class Segment;
using SegmentPtr = std::shared_ptr<const Segment>;

class Segment {
public:
    static constexpr std::string_view kGapSource = "_gap";
    // Speeds outside this range (and non-finite ones) would make output
    // lengths meaningless; they are brought into it wherever a speed is set.
    static constexpr double kMinSpeed = 0.1;
    static constexpr double kMaxSpeed = 10;
    static double sanitizeSpeed(double speed);

    struct Fields {
        std::string src;
        Micros start = 0;
        Micros end = 0;
        bool enabled = true;
        std::optional<std::string> reason{};
        double speed = 1;
        double volume = 1;
        Json extra = Json::object();
    };
    static SegmentPtr make(Fields f);
    // An enabled empty stretch of the given output length.
    static SegmentPtr gap(Micros length);

    const std::string& src() const { return src_; }
    Micros start() const { return start_; }
    Micros end() const { return end_; }
    bool enabled() const { return enabled_; }
    const std::optional<std::string>& reason() const { return reason_; }
    double speed() const { return speed_; }
    double volume() const { return volume_; }
    const Json& extra() const { return *extra_; }

    Micros length() const { return end_ - start_; }
    Micros outLength() const;
    bool isGap() const { return src_ == kGapSource; }
    std::optional<ClipTransition> transition() const;
    std::optional<ClipCrop> crop() const;
    std::int64_t fadeIn() const;   // ms, 0..10000
    std::int64_t fadeOut() const;  // ms, 0..10000

    struct Patch {
        std::optional<Micros> start{}, end{};
        std::optional<bool> enabled{};
        std::optional<double> speed{}, volume{};
    };
    // src, reason and extra stay the same.
    SegmentPtr copyWith(const Patch& p) const;
    // A null value removes the key.
    SegmentPtr withExtraKey(std::string_view key, const Json& value) const;
    SegmentPtr withTransition(const std::optional<ClipTransition>& t) const;
    SegmentPtr withCrop(const std::optional<ClipCrop>& c) const;
    SegmentPtr withGrade(const std::optional<ColorGrade>& g) const;

    Json toJson() const;
    // Fails with a FormatError on a value of the wrong type.
    static SegmentPtr fromJson(const Json& obj);

private:
    Segment() = default;
    std::string src_;
    Micros start_ = 0;
    Micros end_ = 0;
    bool enabled_ = true;
    std::optional<std::string> reason_;
    double speed_ = 1;
    double volume_ = 1;
    std::shared_ptr<const Json> extra_;
};

class Timeline {
public:
    // The smallest source range of a clip that edits leave.
    static constexpr Micros kMinRange = 100 * kMicrosPerMs;

    struct Location {
        std::size_t index;  // in the full list
        Micros source;      // source time
        bool operator==(const Location&) const = default;
    };

    Timeline();
    explicit Timeline(std::vector<SegmentPtr> segments);

    const std::vector<SegmentPtr>& segments() const { return *segments_; }
    std::size_t size() const { return segments_->size(); }
    const SegmentPtr& operator[](std::size_t i) const { return (*segments_)[i]; }
    // True when both share one segment list: an edit that refused.
    bool isSameAs(const Timeline& o) const { return segments_ == o.segments_; }

    // ---- questions ----
    std::vector<SegmentPtr> active() const;
    Micros duration() const;
    std::vector<Micros> cutPoints() const;
    Micros outputStartOf(std::size_t index) const;
    std::optional<Location> locate(Micros t) const;
    std::optional<Micros> toOutput(std::string_view src, Micros time) const;
    bool hasGaps() const;
    bool canTransition(std::int64_t index) const;
    std::size_t insertionIndexAt(Micros at) const;

    // ---- edits: each returns a new timeline, or this one when it refuses ----
    Timeline insert(std::int64_t index, const std::vector<SegmentPtr>& segs) const;
    Timeline remove(std::int64_t index) const;
    Timeline removeLeavingGap(std::int64_t index) const;
    Timeline replace(std::int64_t index, SegmentPtr seg) const;
    Timeline move(std::int64_t from, std::int64_t to) const;
    Timeline moveTo(std::int64_t index, Micros at) const;
    Timeline trim(std::int64_t index, Micros start, Micros end) const;
    Timeline trimKeepPlace(std::int64_t index, Micros start, Micros end) const;
    Timeline splitAt(Micros at) const;
    Timeline toggle(std::int64_t index) const;
    Timeline setSpeed(std::int64_t index, double speed) const;
    Timeline setVolume(std::int64_t index, double volume) const;
    Timeline setTransition(std::int64_t index, const std::optional<ClipTransition>& t) const;
    Timeline closeGaps() const;

    Json toJson() const;
    // A list of segment objects; anything else fails with a FormatError.
    static Timeline fromJson(const Json& list);

private:
    bool validIndex(std::int64_t i) const { return i >= 0 && i < std::int64_t(size()); }
    std::shared_ptr<const std::vector<SegmentPtr>> segments_;
};

// Drops empty gaps, folds neighbouring gaps into one and drops trailing gaps.
std::vector<SegmentPtr> mergeGaps(const std::vector<SegmentPtr>& list);

}  // namespace tessaro
