// The canvas tools the editor shares across pages: which tool is active, the
// brush settings, the drawing viewport's zoom and pan, and the pen commands
// by which toolbar buttons finish, close or cancel the path being drawn.
// Process-wide, made on first use and kept for the whole run.
#pragma once

#include "model/color_hex.h"
#include "toolkit/async/stream.h"
#include "toolkit/state/notifier.h"

#include <optional>

namespace tessaro {

enum class CanvasTool { select, pen, brush };
enum class PenCommand { finish, close, cancel };

// Zoom (1 = unzoomed) and pan of the drawing viewport.
struct CanvasView {
    double zoom = 1.0;
    double dx = 0, dy = 0;
    bool operator==(const CanvasView&) const = default;
};

struct BrushSettings {
    double width = 0.02;  // fraction of the frame width
    double smoothing = 0.5;
    bool pressure = true;
    Argb color = 0xFFFFD60A;
    double penStroke = 6.0;

    struct Patch {
        std::optional<double> width{}, smoothing{};
        std::optional<bool> pressure{};
        std::optional<Argb> color{};
        std::optional<double> penStroke{};
        std::optional<double> opacity{};  // replaces the colour's alpha, 0..1
    };
    BrushSettings copyWith(const Patch& p) const;
    bool operator==(const BrushSettings&) const = default;
};

// A value holder that tells its listeners only when the value changes.
template <typename T>
class ValueNotifier : public tk::Notifier<T> {
public:
    using tk::Notifier<T>::Notifier;
    const T& value() const { return this->state(); }
    void setValue(T v) { this->setState(std::move(v)); }
};

using CanvasToolNotifier = ValueNotifier<CanvasTool>;
using BrushSettingsNotifier = ValueNotifier<BrushSettings>;

CanvasToolNotifier& canvasToolNotifier();
BrushSettingsNotifier& brushSettingsNotifier();

struct DrawingTools {
    // The drawing viewport's zoom and pan.
    static CanvasView view;

    // `select` also brings the viewport back to zoom 1 and no pan.
    static void activate(CanvasTool tool);
    // Pen <-> brush; false (and nothing changes) while selecting.
    static bool togglePenBrush();
    static bool isDrawing();
    static CanvasView resetView();
    // Delivered after the sending call returns, to the listeners present then;
    // lost when nobody listens.
    static void finishPath();
    static void closePath();
    static void cancelPath();
    static tk::Stream<PenCommand> commands();
};

}  // namespace tessaro
