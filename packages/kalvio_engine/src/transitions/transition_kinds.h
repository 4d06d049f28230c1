#pragma once
// Internal: the drawing of each group of transition kinds.

#include <string_view>
#include <vector>

#include <QImage>

#include "transitions/transition_ops.h"
#include "transitions/transitions.h"

namespace kalvio {

struct TransitionRenderer::State {
    transitions::ScratchPool pool;
    QImage mask;     // grey shape raster (alpha only)
    QImage overlay;  // premultiplied RGBA drawing raster
    std::vector<int> cols, rows;
    std::vector<cv::Vec4f> line;
    // The disintegration pattern depends only on the frame size.
    cv::Mat grain;
    cv::Size grainSize;
};

namespace transitions {

// One frame to draw: a and b are w x h, out is w x h.
struct Frame {
    const cv::Mat& a;
    const cv::Mat& b;
    cv::Mat& out;
    double p = 0;
    int w = 0, h = 0;
    double pk = 0;  // 0 at both ends of the window, 1 at its middle
    double k = 1;   // resolution scale, 1 for a 1080-wide portrait frame
    TransitionRenderer::State& st;
    cv::Mat& take(int type = CV_32FC4) { return st.pool.take(w, h, type); }
};

// Shape wipes, curtain, glitch and the two 3D kinds; false when `kind` is not
// one of them.
bool drawShapeKind(std::string_view kind, Frame& f);
// Kinds built on transition filters and the light kinds.
bool drawFilterKind(std::string_view kind, Frame& f);

}  // namespace transitions
}  // namespace kalvio
