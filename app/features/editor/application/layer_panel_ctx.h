// What a layer panel works against: the project's controller, its current
// state and the playhead. The layer panels extend it with what they need.
#pragma once

#include "features/editor/application/editor_controller.h"

#include <cstdint>
#include <functional>

namespace tessaro {

class LayerPanelCtx {
public:
    // `positionUs` reports the preview player's position in microseconds.
    LayerPanelCtx(EditorController* ctl, std::function<std::int64_t()> positionUs)
        : ctl_(ctl), positionUs_(std::move(positionUs)) {}

    EditorController& ctl() const { return *ctl_; }
    EditorStatePtr st() const { return ctl_->state(); }
    // Whole milliseconds, truncated.
    std::int64_t pos() const { return positionUs_ ? positionUs_() / 1000 : 0; }

private:
    EditorController* ctl_;
    std::function<std::int64_t()> positionUs_;
};

}  // namespace tessaro
