#pragma once

#include <stdexcept>

#include "composition/composition.h"
#include "compositor/preview_rows.h"
#include "compositor/row_frame.h"
#include "media/av_ptr.h"
#include "media/frame_converter.h"

namespace kalvio {

// A frame the compositor could not draw ("kalvio" error 1).
class CompositorError : public std::runtime_error {
public:
    CompositorError() : std::runtime_error("The operation couldn't be completed. (kalvio error 1.)") {}
};

// Draws output frames from an instruction and the decoded source frames of
// its tracks. One compositor draws one frame at a time.
class Compositor {
public:
    // Draws the frame at output time t into `out` (allocated in its format and
    // size; that size must be the renderer's). `first` is the frame of the
    // instruction's first track; `second` that of its second track or null.
    // Throws CompositorError when the instruction cannot be drawn.
    void render(const CompositionInstruction& ins, double t, SourcePicture first, SourcePicture second,
                AVFrame* out);
    void render(const CompositionInstruction& ins, double t, const AVFrame* first, const AVFrame* second,
                AVFrame* out) {
        render(ins, t, SourcePicture{first}, SourcePicture{second}, out);
    }

    // Transition progress at t: (t − start) / max(length, 0.001) within 0..1.
    static double progress(const CompositionInstruction& ins, double t);
    static double eased(double p) { return p * p * (3 - 2 * p); }

    // Frames drawn without the compositing image (for statistics and tests).
    int plainFrames() const { return plain_; }
    // Frames drawn row by row (RowFrame, PreviewRows), and whether that is allowed (on by
    // default; off draws every frame through the compositing image).
    int rowFrames() const { return rows_; }
    void setRowByRow(bool on) { rowByRow_ = on; }

private:
    FrameConverter converter_;
    av::FramePtr view_;  // the cropped view of a source frame
    int plain_ = 0;
    RowFrame rowFrame_;
    PreviewRows previewRows_;
    bool rowByRow_ = true;
    int rows_ = 0;
};

}  // namespace kalvio
