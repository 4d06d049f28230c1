// The eyedropper: a still of the main-track media under the playhead, shown
// in a bottom sheet where a tap or drag samples a colour. It reads an engine
// still rather than the screen, so it works alike on X11 and Wayland.
#pragma once

#include "features/editor/application/layer_panel_ctx.h"
#include "model/color_hex.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaro {

struct EyedropperFrame {
    QImage image;                    // straight RGBA8888
    std::vector<std::uint8_t> rgba;  // the same pixels, rows without padding
};

// The still under the playhead; none for a gap, past the end, or any failure
// of the engine, the file or the decoder.
QCoro::Task<std::optional<EyedropperFrame>> loadEyedropperFrame(LayerPanelCtx ctx);

// The whole flow: none without a message when there is nothing to pick from,
// when `context` went away meanwhile, or when the sheet is cancelled.
QCoro::Task<std::optional<Argb>> pickColorFromFrame(QWidget* context, LayerPanelCtx ctx);

// The sheet's content: hint, frame area, and the row of colour, hex, Cancel and Done.
class EyedropperSheet : public QWidget {
public:
    EyedropperSheet(EyedropperFrame frame, double maxFrameHeight, std::function<void(std::optional<Argb>)> close,
                    QWidget* parent = nullptr);
    // Samples at a local position of the frame area.
    void at(QPointF p);
    std::optional<Argb> picked() const { return picked_; }
    QWidget* frameArea() const { return area_; }
    QWidget* doneButton() const { return done_; }

private:
    void refresh();
    EyedropperFrame frame_;
    std::optional<QPointF> pos_;
    std::optional<Argb> picked_;
    QWidget* area_ = nullptr;
    QWidget* swatch_ = nullptr;
    QLabel* hex_ = nullptr;
    QWidget* done_ = nullptr;
    std::function<void(std::optional<Argb>)> close_;
};

}  // namespace tessaro
