/*
 * Works out, as plain values, what the timeline's lane headers and work-area strip show; nothing
 * here paints or keeps state between calls. A lane's own flags and those of its layers are folded
 * into one row, the row is turned into placed switch buttons, and a pressed switch becomes a patch
 * built from the lane. The work-area part is separate: it takes x positions and times already
 * computed and returns the shading, bar, end line and drag label.
 */
#include "features/editor/application/timeline_headers.h"

#include "core/utils/timecode.h"

#include <algorithm>

namespace tessaro {

// The id is tried before the kind, so a lane with id "voice" gets "mic" even when its kind is
// "audio".
const char* timelineLaneIcon(const TrackSpec& lane) {
    static const std::pair<const char*, const char*> byId[] = {{"text", "title"},      {"image", "image"},
                                                               {"effect", "auto_awesome"}, {"voice", "mic"},
                                                               {"music", "music_note"}, {"sfx", "graphic_eq"}};
    for (const auto& [id, icon] : byId) {
        if (lane.id == id) return icon;
    }
    if (lane.kind == "audio") return "music_note";
    if (lane.kind == "effect") return "auto_awesome";
    return "layers";
}

QColor laneStripeColour(const TrackSpec& lane) {
    static const std::pair<const char*, unsigned int> byId[] = {
        {"text", 0xFF6B5A2A}, {"image", 0xFF345B52}, {"effect", 0xFF4B3F70},
        {"voice", 0xFF2F4A72}, {"music", 0xFF2F5E47}, {"sfx", 0xFF6C4B2A}};
    for (const auto& [id, c] : byId) {
        if (lane.id == id) return QColor::fromRgba(c);
    }
    // Lanes with other ids borrow a colour from the table by kind: audio takes that of "music",
    // effect that of "effect", and the rest that of "text".
    if (lane.kind == "audio") return QColor::fromRgba(0xFF2F5E47);
    if (lane.kind == "effect") return QColor::fromRgba(0xFF4B3F70);
    return QColor::fromRgba(0xFF6B5A2A);
}

std::string timelineTrackName(const TrackSpec& lane, std::size_t index,
                              const std::function<std::string(const std::string&)>& label) {
    // An empty name counts as no name and falls through to the generated ones.
    if (lane.name && !lane.name->empty()) return *lane.name;
    auto say = [&](const std::string& key) { return label ? label(key) : std::string(); };
    const bool defaultLane = std::find(TrackSpec::kDefaultIds.begin(), TrackSpec::kDefaultIds.end(), lane.id) !=
                             TrackSpec::kDefaultIds.end();
    if (defaultLane) return say(lane.id);
    // The index is zero-based, so index 2 ends in "3".
    return say("track") + " " + std::to_string(index + 1);
}

TrackRow laneRow(const TrackLayout& tracks, const TrackSpec& lane, std::string name) {
    const auto& layers = tracks.layersOf(lane.id);
    // all_of is true for an empty range; without this test a lane with no layers would show as
    // locked and hidden.
    const bool any = !layers.empty();
    const bool allLocked = any && std::all_of(layers.begin(), layers.end(), [](const LayerPtr& l) { return l->locked(); });
    const bool allHidden = any && std::all_of(layers.begin(), layers.end(), [](const LayerPtr& l) { return l->hidden(); });
    TrackRow row;
    row.laneId = lane.id;
    row.name = std::move(name);
    row.colour = laneStripeColour(lane);
    row.audio = lane.isAudio();
    row.locked = lane.locked || allLocked;
    row.hidden = !row.audio && (lane.hidden || allHidden);
    // An audio row never reports hidden; when all its layers are hidden it shows as muted instead.
    row.muted = row.audio && (lane.muted || allHidden);
    row.solo = lane.solo;
    return row;
}

bool mainTrackMuted(const Timeline& timeline) {
    // Without this check an empty timeline would skip the loop and count as muted.
    if (timeline.size() == 0) return false;
    for (const auto& s : timeline.segments()) {
        if (!s->isGap() && s->volume() != 0) return false;
    }
    return true;
}

std::vector<HeaderButton> headerButtons(const TrackRow& row, QRectF box) {
    std::vector<HeaderButton> out;
    out.push_back({HeaderSwitch::lock, {}, row.locked, false, "lockTrack"});
    if (row.audio) out.push_back({HeaderSwitch::mute, {}, row.muted, false, "muteTrack"});
    else out.push_back({HeaderSwitch::hide, {}, row.hidden, false, "hideTrack"});
    out.push_back({HeaderSwitch::solo, {}, row.solo, true, "soloTrack"});
    double right = box.right() - 4;
    const double top = box.center().y() - 9;
    // Placed from the right edge inwards, so the list order also reads left to right. With
    // box.right() at 200, solo spans 178 to 196, mute or hide 160 to 178, and lock 142 to 160.
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
        it->rect = QRectF(right - 18, top, 18, 18);
        right -= 18;
    }
    return out;
}

// Flips the lane's own flag, not the row's combined one, and sets just that field of the patch.
TrackStatePatch headerSwitchPatch(const TrackSpec& lane, HeaderSwitch which) {
    switch (which) {
        case HeaderSwitch::lock: return {.locked = !lane.locked};
        case HeaderSwitch::hide: return {.hidden = !lane.hidden};
        case HeaderSwitch::mute: return {.muted = !lane.muted};
        case HeaderSwitch::solo: return {.solo = !lane.solo};
    }
    return {};
}

WorkAreaPieces workAreaPieces(const WorkAreaInputs& in, double height) {
    WorkAreaPieces out;
    const double hw = in.headerW, w = in.width;
    const double top = in.rulerH + 12;
    // Points scrolled behind the header are held at its edge. With headerW 100, inX 40 gives a =
    // 100, so no left shade is made.
    const double a = std::max(hw, in.inX), b = std::max(hw, in.outX);
    if (a > hw) out.shadeLeft = QRectF(hw, top, a - hw, std::max(0.0, height - top));
    if (b < w) out.shadeRight = QRectF(b, top, w - b, std::max(0.0, height - top));
    if (hw <= in.endX && in.endX <= w) out.endLineX = in.endX - 0.5;
    out.bar = QRectF(hw, in.rulerH, std::max(0.0, w - hw), 12);

    auto tc = [](std::int64_t ms) { return formatTimecode(std::chrono::milliseconds(ms), true); };
    double centre = 0;
    switch (in.dragKind) {
        case 15:
            out.label = tc(in.inMs) + " \u2192 " + tc(in.outMs);
            centre = (in.inX + in.outX) / 2;
            break;
        case 16:
            out.label = tc(in.inMs);
            centre = in.inX;
            break;
        case 17:
            out.label = tc(in.outMs);
            centre = in.outX;
            break;
        case 18:
            out.label = tc(in.compositionMs);
            centre = in.endX;
            break;
        // Any other drag kind returns here, with the label and its box left unset.
        default: return out;
    }
    // The box is 120 wide and centred on the dragged point, but kept in view: with headerW 100,
    // width 800 and centre 780, left is 680 rather than 720. The inner max keeps the upper bound
    // from dropping below the lower one in a narrow view, which std::clamp requires.
    const double left = std::clamp(centre - 60, hw, std::max(hw, w - 120));
    out.labelBox = QRectF(left, 0, 120, in.rulerH);
    return out;
}

}  // namespace tessaro
