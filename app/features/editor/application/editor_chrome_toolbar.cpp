/*
 * The two list builders turn ToolbarInputs into entries whose callbacks hold copies of the ids,
 * indices and times they act on, so the lists must be rebuilt when the selection, history or
 * playhead changes. fitToolbar then works on those lists by index, giving up the time, then the
 * slider, and last moving left entries to the overflow. The zoom functions convert between a zoom
 * and a knob position on a logarithmic scale. No state is kept here between calls, and the
 * controller must outlive the callbacks that point to it.
 */
#include "features/editor/application/editor_chrome_toolbar.h"

#include "core/utils/timecode.h"
#include "features/editor/application/editor_controller.h"
#include "core/shortcuts/key_combo.h"
#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace editor_chrome_toolbar_impl {
namespace {

constexpr double kLn2 = 0.6931471805599453;

// Steps 2 to 4 of the slider's logarithm: halve or double into [0.5, 2], then
// the odd series of atanh.
double seriesLog(double x) {
    double acc = 0;
    // x must be above 0, since doubling 0 or a negative number never reaches 0.5. Each halving is
    // paid back with one ln 2: 150 is halved 7 times to 1.171875, so acc is 7 ln 2, about 4.852,
    // and the series adds about 0.159 for a result of 5.011.
    while (x > 2) {
        x /= 2;
        acc += kLn2;
    }
    while (x < 0.5) {
        x *= 2;
        acc -= kLn2;
    }
    const double y = (x - 1) / (x + 1);
    const double y2 = y * y;
    double term = y;
    double s = 0;
    // term holds y to the power n. With x in [0.5, 2], y stays within a third of 0, so the terms
    // shrink at least ninefold per step.
    for (int n = 1; n <= 19; n += 2) {
        s += term / n;
        term *= y2;
    }
    return acc + 2 * s;
}

double seriesExp(double v) {
    double sum = 1;
    double term = 1;
    // Each term comes from the one before, so no factorial is computed. The slider needs v up to
    // ln 150, about 5.01, where the terms left out are tiny; a much larger v would need more of
    // them.
    for (int j = 1; j <= 29; ++j) {
        term *= v / j;
        sum += term;
    }
    return sum;
}

void activateWith(const std::function<void(CanvasTool)>& activate, CanvasTool tool) {
    if (activate) {
        activate(tool);
    } else {
        DrawingTools::activate(tool);
    }
}

// An empty tap stays an empty onTap, which makes enabled() false; callers disable an entry by
// leaving its function unset.
ToolbarAction entry(const char* icon, QString label, std::optional<QString> shortcut, std::function<void()> tap,
                    std::optional<std::string> key, bool active = false) {
    ToolbarAction a;
    a.icon = icon;
    a.label = std::move(label);
    a.shortcut = std::move(shortcut);
    a.onTap = std::move(tap);
    a.key = std::move(key);
    a.active = active;
    return a;
}

}  // namespace
}  // namespace editor_chrome_toolbar_impl

using namespace editor_chrome_toolbar_impl;

QString toolbarHint(std::string_view hint) {
    QString text = QString::fromUtf8(hint.data(), static_cast<qsizetype>(hint.size()));
    KeyCombo combo;
    bool modified = false;
    // Modifier symbols are taken off the front in whatever order they come: "⇧⌘Z" sets shift, then
    // meta, and leaves "Z" as the key.
    while (!text.isEmpty()) {
        const QChar c = text.front();
        if (c == QChar(0x2318)) {
            combo.meta = true;
        } else if (c == QChar(0x21E7)) {
            combo.shift = true;
        } else if (c == QChar(0x2325)) {
            combo.alt = true;
        } else if (c == QChar(0x2303)) {
            combo.control = true;
        } else {
            break;
        }
        modified = true;
        text.remove(0, 1);
    }
    // The text has been eaten by now, so the unchanged hint is built again from the argument. A
    // hint of modifiers alone also comes back as written.
    if (!modified || text.isEmpty()) return QString::fromUtf8(hint.data(), static_cast<qsizetype>(hint.size()));
    if (text == QStringLiteral("⌫")) {
        combo.key = keys::kBackspace;
    } else if (text == QStringLiteral(",")) {
        combo.key = 0x2c;
    } else {
        // The key is stored as a lower-case code point, so "Z" becomes the code of "z".
        combo.key = text.toLower().toUcs4().value(0);
    }
    return combo.label();
}

QString chromeTooltip(const QString& label, const std::optional<QString>& shortcut) {
    if (!shortcut || shortcut->isEmpty()) return label;
    return label + QStringLiteral("  ") + *shortcut;
}

SegmentPtr selectedSegmentOf(const EditorState& state) {
    if (!state.project() || !state.selectedSegment()) return nullptr;
    const auto& tl = state.project()->timeline();
    const std::int64_t i = *state.selectedSegment();
    // An index outside the timeline gives null, so callers can treat it like no selection.
    if (i < 0 || i >= static_cast<std::int64_t>(tl.size())) return nullptr;
    return tl[static_cast<std::size_t>(i)];
}

ToolbarList canvasToolActions(const L10n& l10n, CanvasTool current, const std::function<void(CanvasTool)>& activate) {
    ToolbarList out;
    out.push_back(entry("near_me", l10n.tbSelect(), QStringLiteral("V"),
                        [activate] { activateWith(activate, CanvasTool::select); }, "tb-select",
                        current == CanvasTool::select));
    out.push_back(entry("gesture", l10n.tbPen(), QStringLiteral("P"),
                        [activate, current] {
                            activateWith(activate, current == CanvasTool::pen ? CanvasTool::select : CanvasTool::pen);
                        },
                        "tb-pen", current == CanvasTool::pen));
    out.push_back(entry("brush", l10n.tbBrush(), QStringLiteral("B"),
                        [activate, current] {
                            activateWith(activate,
                                         current == CanvasTool::brush ? CanvasTool::select : CanvasTool::brush);
                        },
                        "tb-brush", current == CanvasTool::brush));
    return out;
}

ToolbarList toolbarLeftList(const L10n& l10n, const ToolbarInputs& in) {
    ToolbarList out = canvasToolActions(l10n, in.canvasTool, in.activate);
    EditorController* c = in.controller;
    const EditorState* st = in.state.get();
    const std::vector<std::string> sel = st ? st->selection() : std::vector<std::string>{};
    const bool hasLayer = !sel.empty();
    const SegmentPtr seg = st ? selectedSegmentOf(*st) : nullptr;
    // A selected gap still counts for delete below, but it cannot be duplicated, muted or cropped.
    const bool clip = seg && !seg->isGap();
    // The -1 never reaches a callback, because those that use segIndex are set only when clip
    // holds.
    const std::int64_t segIndex = seg ? *st->selectedSegment() : -1;

    out.push_back(std::nullopt);
    std::function<void()> undo, redo;
    if (c && st && st->canUndo()) undo = [c] { c->undo(); };
    if (c && st && st->canRedo()) redo = [c] { c->redo(); };
    out.push_back(entry("undo", l10n.tbUndo(), toolbarHint("⌘Z"), undo, "tb-undo"));
    out.push_back(entry("redo", l10n.tbRedo(), toolbarHint("⇧⌘Z"), redo, "tb-redo"));
    out.push_back(std::nullopt);

    auto split = in.split;
    out.push_back(entry("content_cut", l10n.tbSplit(), QStringLiteral("S"),
                        [split] {
                            if (split) split();
                        },
                        "tb-split"));
    std::function<void()> del;
    if ((hasLayer || seg) && in.deleteSelection) del = in.deleteSelection;
    out.push_back(entry("delete", l10n.tbDelete(), KeyCombo{.key = keys::kBackspace}.label(), del, "tb-delete"));
    std::function<void()> cut, copy, paste, dup;
    // Selected layers take precedence over a selected clip. Cut and copy take the whole selection,
    // duplicate takes its first layer, and a clip offers only duplicate.
    if (c && hasLayer) {
        cut = [c, sel] { c->cutLayers(sel); };
        copy = [c, sel] { c->copyLayers(sel); };
        dup = [c, first = sel.front()] { c->duplicateLayer(first); };
    } else if (c && clip) {
        dup = [c, segIndex] { c->duplicateSegment(segIndex); };
    }
    if (c && c->hasClipboard()) {
        // The paste time is fixed when the list is built, and whole milliseconds are kept: 1234567
        // microseconds pastes at 1234 ms.
        const std::int64_t atMs = in.playhead / kMicrosPerMs;
        paste = [c, atMs] { c->pasteLayers(atMs); };
    }
    out.push_back(entry("content_cut", l10n.tbCutLayers(), toolbarHint("⌘X"), cut, std::nullopt));
    out.push_back(entry("content_copy", l10n.tbCopy(), toolbarHint("⌘C"), copy, std::nullopt));
    out.push_back(entry("content_paste", l10n.tbPaste(), toolbarHint("⌘V"), paste, std::nullopt));
    out.push_back(entry("library_add", l10n.tbDuplicate(), toolbarHint("⌘D"), dup, std::nullopt));
    out.push_back(std::nullopt);

    // Mute is read from the volume and has no flag of its own: a tap writes 0 to a sounding clip
    // and 1.0 to a muted one, whatever its earlier volume was.
    const bool muted = clip && seg->volume() == 0;
    std::function<void()> mute, crop;
    if (c && clip) mute = [c, segIndex, muted] { c->setClipVolume(segIndex, muted ? 1.0 : 0.0); };
    if (clip && in.showCrop) crop = [f = in.showCrop, segIndex] { f(segIndex); };
    out.push_back(entry(muted ? "volume_off" : "volume_up", l10n.tbMute(), QStringLiteral("M"), mute, std::nullopt,
                        muted));
    out.push_back(entry("crop", l10n.tbCrop(), std::nullopt, crop, "tb-crop"));
    return out;
}

ToolbarList toolbarRightList(const L10n& l10n, const ToolbarInputs& in) {
    ToolbarList out;
    auto seek = in.seek;
    const Micros end = in.duration;
    std::function<void()> toStart, toEnd;
    // Without a seek function both jumps stay empty and so show as disabled.
    if (seek) {
        toStart = [seek] { seek(0); };
        toEnd = [seek, end] { seek(end); };
    }
    out.push_back(entry("first_page", l10n.tbStart(), QStringLiteral("Home"), toStart, std::nullopt));
    out.push_back(entry("last_page", l10n.tbEnd(), QStringLiteral("End"), toEnd, std::nullopt));
    out.push_back(std::nullopt);
    out.push_back(entry("straighten", l10n.tbSnap(), toolbarHint("⇧N"), in.toggleSnap, "tb-snap", in.snap));
    out.push_back(entry("view_week", l10n.edRipple(), QStringLiteral("R"), in.toggleRipple, "tb-ripple", in.ripple));
    return out;
}

double toolbarListWidth(const ToolbarList& list) {
    double w = 0;
    for (const auto& e : list) w += e ? toolbar_metrics::kButton : toolbar_metrics::kDivider;
    return w;
}

ToolbarFit fitToolbar(const ToolbarList& left, const ToolbarList& right, double width, double timeTextW) {
    using namespace toolbar_metrics;
    ToolbarFit fit;
    const bool narrow = width < kNarrow;
    const double rightW = toolbarListWidth(right) + kZoomGroup + kPlay;
    const double leftW = toolbarListWidth(left);
    fit.showTime = fit.showZoom = !narrow;
    const double timeW = fit.showTime ? timeTextW + 10 : 0;
    const double avail = width - 12;
    // The 8 is part of the row's fixed width, so the same amount is taken off the overflow budget
    // below.
    auto need = [&](bool t, bool z) { return leftW + rightW + (t ? timeW : 0) + (z ? kSlider : 0) + 8; };
    // The time goes before the slider. With a left list of 391, a right list of 121 and a time
    // text of 110 the full row needs 865: width 800 (788 usable) drops only the time to reach 745,
    // and width 700 (688 usable) drops the slider too to reach 655.
    if (need(fit.showTime, fit.showZoom) > avail) fit.showTime = false;
    if (need(fit.showTime, fit.showZoom) > avail) fit.showZoom = false;

    std::size_t cut = left.size();
    if (need(fit.showTime, fit.showZoom) > avail) {
        // Room for the overflow button is taken only once something must move there. At width 600
        // the lists above leave 588 - 256 - 8 - 28 = 296, and the first entry whose running sum
        // passes that starts the overflow.
        const double budget = avail - rightW - 8 - kMore;
        double sum = 0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            sum += left[i] ? kButton : kDivider;
            if (sum > budget) {
                cut = i;
                break;
            }
        }
    }
    // A divider at the end of the kept part would separate nothing, so it is dropped from kept and
    // is not put in overflow either.
    std::size_t keptEnd = cut;
    while (keptEnd > 0 && !left[keptEnd - 1]) --keptEnd;
    for (std::size_t i = 0; i < keptEnd; ++i) fit.kept.push_back(i);
    for (std::size_t i = cut; i < left.size(); ++i) {
        if (left[i]) fit.overflow.push_back(i);
    }
    return fit;
}

double zoomLog(double x) {
    // Values of 0 or less must not reach seriesLog, whose doubling loop would not end for them.
    if (x <= 0 || x == 1) return 0;
    return seriesLog(x);
}

// Computes a to the power b as e to the b ln a, so a must be above 0; the slider passes its range
// of 150.
double zoomPow(double a, double b) { return seriesExp(b * seriesLog(a)); }

double zoomSliderT(double zoom) {
    // Zoom 4 gives 0, 600 gives 1 and about 49 gives 0.5, since 4 times the square root of 150 is
    // 48.99. A zoom outside that span is held at the nearer end.
    return std::clamp(zoomLog(zoom / kZoomSliderMin) / zoomLog(kZoomSliderRange), 0.0, 1.0);
}

// The inverse of zoomSliderT within the range: equal knob steps multiply the zoom by equal
// factors, where a linear scale would crowd the low zooms together.
double zoomForSliderT(double t) { return zoomPow(kZoomSliderRange, std::clamp(t, 0.0, 1.0)) * kZoomSliderMin; }

TopBarMetrics topBarMetrics(double width, bool dense) {
    TopBarMetrics m;
    m.narrow = width < 360;
    m.button = (m.narrow || dense) ? 32 : 38;
    // The export control gets what four buttons and 30 of spacing leave: width 400 with 38 buttons
    // gives 400 - 152 - 30 = 218. A very small width gives 0, not a negative size.
    m.exportMaxW = std::max(0.0, width - 4 * m.button - 30);
    return m;
}

QString transportTimecode(Micros position, Micros duration) {
    return QString::fromStdString(formatTimecode(std::chrono::microseconds(position), true) + " / " +
                                  formatTimecode(std::chrono::microseconds(duration)));
}

}  // namespace tessaro
