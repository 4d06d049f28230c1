/*
 * Calls the renderer's finishing step directly on a black picture, with no decoding or encoding,
 * so the result can be read as float pixels. A grade run after the bars would turn them red, so
 * black bars on a red picture show that the effect comes last.
 */
#include <gtest/gtest.h>

#include "composition/segment_placement.h"
#include "render/frame_renderer.h"

using namespace kalvio;
using tk::EncodableList;
using tk::EncodableMap;

TEST(FramePasses, RendererAppliesTheTrackGradeThenTheEffects) {
    const EncodableList redOffset{1, 0, 0, 0, 255, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const EncodableMap spec{
        {"grade", EncodableMap{{"m", redOffset}, {"lut", tk::EncodableValue()}}},
        {"effects", EncodableList{EncodableMap{{"id", "letterbox"}, {"s", 1000}, {"e", 2000}, {"intensity", 1.0}}}},
    };
    FrameRenderer renderer(spec, 100, 200);
    SegmentPlacement seg;
    seg.srcId = "v";
    seg.duration = 3;
    const Image black = Image::constant(100, 200, 0, 0, 0);
    // A deep copy: plain cv::Mat assignment shares pixels, and the check at the end would compare
    // the picture with itself.
    const cv::Mat before = black.mat().clone();

    const Image plain = renderer.finish(black, seg, 0.5);
    EXPECT_NEAR(plain.mat().at<cv::Vec4f>(0, 50)[0], 1, 1e-4);  // graded red, no bars yet

    const Image barred = renderer.finish(black, seg, 1.5);
    EXPECT_NEAR(barred.mat().at<cv::Vec4f>(100, 50)[0], 1, 1e-4);
    EXPECT_NEAR(barred.mat().at<cv::Vec4f>(0, 50)[0], 0, 1e-6);    // 12 % bars: 24 rows
    EXPECT_NEAR(barred.mat().at<cv::Vec4f>(23, 50)[0], 0, 1e-6);
    EXPECT_NEAR(barred.mat().at<cv::Vec4f>(24, 50)[0], 1, 1e-4);
    EXPECT_NEAR(barred.mat().at<cv::Vec4f>(199, 50)[0], 0, 1e-6);
    EXPECT_EQ(cv::norm(black.mat(), before, cv::NORM_INF), 0);  // the source picture is untouched
    EXPECT_NEAR(plain.mat().at<cv::Vec4f>(0, 50)[0], 1, 1e-4);  // nor is the earlier frame
}
