// What the editor's bars show and decide, without widgets: the toolbar's two
// entry lists, how the toolbar row fits its width, the zoom slider's scale,
// the top bar's metrics, shortcut hints and the transport's timecode.
#pragma once

#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/editor_state.h"
#include "model/timeline.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

class EditorController;
class L10n;

struct ToolbarAction {
    std::string icon;  // Material icon name
    QString label;
    std::optional<QString> shortcut{};
    std::function<void()> onTap{};  // absent: the entry is disabled
    bool active = false;
    bool danger = false;
    std::optional<std::string> key{};

    bool enabled() const { return static_cast<bool>(onTap); }
};

// An absent entry is a divider.
using ToolbarList = std::vector<std::optional<ToolbarAction>>;

// A hint written with the symbols of the key tables ("⌘Z", "⇧⌘Z") as this
// system names the keys ("Ctrl+Z", "Ctrl+Shift+Z"); hints without a modifier
// symbol are kept.
QString toolbarHint(std::string_view hint);
// "label" or "label  shortcut".
QString chromeTooltip(const QString& label, const std::optional<QString>& shortcut);

// What the two toolbar lists act on; the page fills it at each build.
struct ToolbarInputs {
    EditorStatePtr state;
    EditorController* controller = nullptr;
    CanvasTool canvasTool = CanvasTool::select;
    Micros playhead = 0;
    Micros duration = 0;
    bool snap = true;
    bool ripple = false;
    std::function<void(CanvasTool)> activate{};   // DrawingTools::activate when empty
    std::function<void()> split{};                // the registered split command, if any
    std::function<void()> deleteSelection{};
    std::function<void(std::int64_t)> showCrop{};  // crop editor of a segment
    std::function<void(Micros)> seek{};
    std::function<void()> toggleSnap{};
    std::function<void()> toggleRipple{};
};

ToolbarList canvasToolActions(const L10n& l10n, CanvasTool current,
                              const std::function<void(CanvasTool)>& activate = {});
ToolbarList toolbarLeftList(const L10n& l10n, const ToolbarInputs& in);
ToolbarList toolbarRightList(const L10n& l10n, const ToolbarInputs& in);

// ---- fitting ----
namespace toolbar_metrics {
inline constexpr double kButton = 28, kDivider = 9, kPlay = 42, kZoomGroup = 93, kSlider = 90, kMore = 28;
inline constexpr double kNarrow = 560;
}  // namespace toolbar_metrics

double toolbarListWidth(const ToolbarList& list);

struct ToolbarFit {
    bool showTime = false;
    bool showZoom = false;
    std::vector<std::size_t> kept;      // indices into the left list, dividers included
    std::vector<std::size_t> overflow;  // indices of cut entries, no dividers
};

// `timeTextW`: the laid-out width of the timecode text (monospace 11).
ToolbarFit fitToolbar(const ToolbarList& left, const ToolbarList& right, double width, double timeTextW);

// ---- zoom slider ----
// The slider's own truncated series: ten odd terms for the logarithm, 29 of e^v.
double zoomLog(double x);
double zoomPow(double a, double b);
inline constexpr double kZoomSliderMin = 4;
inline constexpr double kZoomSliderRange = 150;
// Knob position 0..1 for a zoom in pixels per second.
double zoomSliderT(double zoom);
double zoomForSliderT(double t);

// ---- top bar and transport ----
struct TopBarMetrics {
    bool narrow = false;
    double button = 38;
    double exportMaxW = 0;
};
TopBarMetrics topBarMetrics(double width, bool dense);

// "00:01.2 / 00:10"
QString transportTimecode(Micros position, Micros duration);

// The selected main-track segment, when the index names one.
SegmentPtr selectedSegmentOf(const EditorState& state);

}  // namespace tessaro
