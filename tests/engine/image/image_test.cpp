/*
 * Checks the float image type against known pixels: conversion from and to 8-bit BGRA and video
 * frames, geometry, edge handling, blur, compositing and the colour matrix. Pixels are held as
 * premultiplied linear light, while frames carry encoded values, so many tests go in through one
 * conversion and out through the other. pixel(x, y) counts y from the bottom, whereas mat() and
 * frame rows count from the top, and expectations switch between the two. The later tests fill
 * FFmpeg frames and compare them with the exact sRGB curve or with an unsubsampled conversion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "image/image.h"

using namespace kalvio;

namespace {

// Bytes are stored blue first, so callers can pass r, g, b in the usual order. Each row is reached
// through row(y), which leaves any padding between rows out of the arithmetic.
BgraFrame opaque(FramePool& pool, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    BgraFrame f = pool.acquire(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = f.row(y) + 4 * x;
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    return f;
}

// A transparent w x h image with one opaque white pixel at (x, y), y up.
Image dot(int w, int h, int x, int y) {
    Image img(w, h);
    // Matrix rows run downwards, hence the flip: dot(10, 10, 2, 7) writes row 10 - 1 - 7 = 2.
    img.mat().at<cv::Vec4f>(h - 1 - y, x) = cv::Vec4f(1, 1, 1, 1);
    return img;
}

}  // namespace

TEST(Image, EightBitValuesSurviveTheLinearRoundTrip) {
    FramePool pool;
    BgraFrame f = pool.acquire(256, 2);
    for (int x = 0; x < 256; ++x) {
        uint8_t* opaquePx = f.row(0) + 4 * x;
        opaquePx[0] = opaquePx[1] = opaquePx[2] = static_cast<uint8_t>(x);
        opaquePx[3] = 255;
        uint8_t* half = f.row(1) + 4 * x;  // premultiplied at alpha 128
        // Halving keeps the colour at 127 or less, below the alpha of 128, as premultiplied values
        // require.
        half[0] = half[1] = half[2] = static_cast<uint8_t>(x / 2);
        half[3] = 128;
    }
    Image img = Image::fromBgra(f);
    EXPECT_NEAR(img.pixel(255, 1)[0], 1.0f, 1e-6);      // top row is y = 1
    EXPECT_NEAR(img.pixel(128, 1)[0], 0.2158605f, 1e-4);  // sRGB 128 in linear light
    BgraFrame back = img.toBgra(pool);
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(back.row(0)[4 * x], x);
        // Opaque levels must come back exactly, but the half-transparent row may be one level off
        // in colour. Its alpha may not.
        EXPECT_NEAR(back.row(1)[4 * x], x / 2, 1);
        EXPECT_EQ(back.row(1)[4 * x + 3], 128);
    }
}

TEST(Image, CoordinatesRunFromTheBottomLeft) {
    Image img = dot(10, 10, 2, 7);
    // The crop origin is subtracted: the dot at (2, 7) lands at (2 - 1, 7 - 5) = (1, 2).
    Image crop = img.cropped(1, 5, 4, 4);
    EXPECT_EQ(crop.pixel(1, 2)[3], 1.f);
    Image outside = img.cropped(-5, -5, 8, 8);  // partly outside: transparent there
    EXPECT_EQ(outside.width(), 8);
    // This pixel is (-5, -5) in the source, well outside it.
    EXPECT_EQ(outside.pixel(0, 0)[3], 0.f);

    // A translation by (3, 1) moves the dot right and up.
    Image moved = img.transformed(Affine::translation(3, 1), 10, 10);
    EXPECT_NEAR(moved.pixel(5, 8)[3], 1.f, 1e-5);
    // A quarter turn counter-clockwise about the origin, then back into view.
    Image turned = img.transformed(Affine::translation(10, 0).after(Affine::rotation(M_PI / 2)), 10, 10);
    EXPECT_NEAR(turned.pixel(2, 2)[3], 1.f, 1e-4);  // (2.5, 7.5) -> (-7.5, 2.5) -> (2.5, 2.5)

    // A row-major 3 x 3 matrix with the same shift of (3, 1) as the translation above, so the dot
    // must arrive at the same pixel, (5, 8).
    const std::array<double, 9> shift{1, 0, 3, 0, 1, 1, 0, 0, 1};
    EXPECT_NEAR(img.perspective(shift, 10, 10).pixel(5, 8)[3], 1.f, 1e-5);
}

TEST(Image, EdgeModesDecideWhatLiesOutside) {
    Image full = Image::constant(4, 4, 1, 0, 0);
    // Moving right by 2 leaves columns 0 and 1 with no source pixels. The edge mode alone decides
    // whether they are empty or repeat the border.
    Image clear = full.transformed(Affine::translation(2, 0), 4, 4, Image::Edge::transparent);
    EXPECT_EQ(clear.pixel(0, 0)[3], 0.f);
    Image clamped = full.transformed(Affine::translation(2, 0), 4, 4, Image::Edge::clamp);
    EXPECT_EQ(clamped.pixel(0, 0)[3], 1.f);
    EXPECT_NEAR(full.blurred(2, Image::Edge::clamp).pixel(0, 0)[0], 1.f, 1e-5);
    // With a transparent surround the corner averages in empty pixels and loses light; with clamp
    // it keeps its full value.
    EXPECT_LT(full.blurred(2, Image::Edge::transparent).pixel(0, 0)[0], 0.9f);
}

TEST(Image, BlurSpreadsWithoutLosingLight) {
    // The dot sits in the centre with ten pixels on each side, so hardly any light can leave the
    // image and the alpha sum stays at the original 1.
    Image b = dot(21, 21, 10, 10).blurred(2);
    double sum = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) sum += b.pixel(x, y)[3];
    EXPECT_NEAR(sum, 1.0, 1e-3);
    // Two pixels up and two pixels right must match: the blur is equally wide both ways.
    EXPECT_NEAR(b.pixel(10, 12)[3], b.pixel(12, 10)[3], 1e-6);
}

TEST(Image, OverAndOpacity) {
    Image base = Image::constant(2, 2, 0, 0, 1);
    // Fading scales colour and alpha together, so the top layer is (0.25, 0, 0, 0.25). The base
    // then keeps 1 - 0.25 of itself: blue 0.75, alpha 0.25 + 0.75 = 1.
    base.over(Image::constant(2, 2, 1, 0, 0, 1).faded(0.25f));
    const cv::Vec4f p = base.pixel(0, 0);
    EXPECT_NEAR(p[0], 0.25f, 1e-6);
    EXPECT_NEAR(p[2], 0.75f, 1e-6);
    EXPECT_NEAR(p[3], 1.f, 1e-6);
}

TEST(Image, ColorMatrixWorksOnEncodedValues) {
    FramePool pool;
    Image img = Image::fromBgra(opaque(pool, 1, 1, 200, 100, 50));
    ColorMatrix identity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    BgraFrame same = img.colorMatrix(identity).toBgra(pool);
    EXPECT_EQ(same.row(0)[2], 200);
    EXPECT_EQ(same.row(0)[1], 100);
    EXPECT_EQ(same.row(0)[0], 50);
    // Invert in encoded space: 255 - v, offsets in 0..255 units.
    ColorMatrix invert{-1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0};
    BgraFrame inv = img.colorMatrix(invert).toBgra(pool);
    // 255 - 200 = 55 holds only for encoded values. Inverting in linear light would give about 174
    // instead.
    EXPECT_EQ(inv.row(0)[2], 55);
    EXPECT_EQ(inv.row(0)[1], 155);
    EXPECT_EQ(inv.row(0)[0], 205);
}

TEST(Image, DeepFramesKeepMoreThanEightBits) {
    // A grey ramp of 1024 encoded steps through a 10-bit 4:2:2 frame and back.
    Image ramp(1024, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 1024; ++x) {
            const float v = srgbToLinear(x / 1023.f);
            ramp.mat().at<cv::Vec4f>(y, x) = cv::Vec4f(v, v, v, 1);
        }
    av::FramePtr frame = av::makeFrame();
    frame->format = AV_PIX_FMT_YUV422P10LE;
    frame->width = 1024;
    frame->height = 2;
    // Format, width and height must be set before this call, as they determine the plane sizes. It
    // returns a negative value on failure.
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    // Range and colour space are set before toFrame, so that writing and reading back work from
    // the same description.
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    ramp.toFrame(frame.get());

    Image back = Image::fromFrame(frame.get());
    std::set<int> levels;
    double worst = 0;
    for (int x = 0; x < 1024; ++x) {
        const float encoded = linearToSrgb(back.pixel(x, 0)[0]);
        // Steps of 1/4095 are finer than the ramp itself, so counting distinct levels does not
        // merge neighbours. Limited-range 10-bit luma has 876 steps between 64 and 940, which
        // leaves room above the 600 asked for.
        levels.insert(static_cast<int>(std::lround(encoded * 4095)));
        worst = std::max(worst, std::abs(encoded - x / 1023.0));
    }
    EXPECT_GT(levels.size(), 600u);  // 8 bits could hold 256 at most
    // About one 8-bit step, 1 / 255 = 0.0039.
    EXPECT_LT(worst, 0.004);
    EXPECT_NEAR(back.pixel(10, 1)[3], 1.f, 1e-6);
}

TEST(Image, EightBitFramesConvertExactly) {
    // Into the texture format: straight alpha, each level the rounded exact curve.
    const float values[] = {0.f, 1e-4f, 0.0031308f, 0.01f, 0.2f, 0.5f, 0.99f, 1.f, 1.5f, -0.2f};
    // One row each for opaque, half and fully clear. Multiplying and dividing by 0.5 loses no
    // float precision, so exact levels can be demanded on the middle row as well.
    const float alphas[] = {1.f, 0.5f, 0.f};
    const int n = static_cast<int>(std::size(values));
    Image img(n, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < n; ++x) {
            const float a = alphas[y];
            // Green runs through the values backwards, so swapped channels would show: at x = 1
            // red is 0.0001 and green is 1.5, before alpha is multiplied in.
            img.mat().at<cv::Vec4f>(y, x) = cv::Vec4f(values[x] * a, values[n - 1 - x] * a, 0.25f * a, a);
        }
    for (AVPixelFormat format : {AV_PIX_FMT_BGRA, AV_PIX_FMT_RGBA}) {
        av::FramePtr frame = av::makeFrame();
        frame->format = format;
        frame->width = n;
        frame->height = 3;
        ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
        img.toFrame(frame.get());
        // Red is byte 2 in BGRA and byte 0 in RGBA, and blue takes the other place. Green and
        // alpha stay at 1 and 3 in both.
        const int r = format == AV_PIX_FMT_BGRA ? 2 : 0, b = 2 - r;
        // Clamping comes first, so 1.5 becomes level 255 and -0.2 becomes 0.
        auto level = [](float v) { return std::lround(linearToSrgb(std::clamp(v, 0.f, 1.f)) * 255.f); };
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < n; ++x) {
                const uint8_t* p = frame->data[0] + y * frame->linesize[0] + 4 * x;
                // At alpha 0 the premultiplied colour is zero and no straight colour can be
                // recovered, so zero bytes are expected.
                const bool clear = alphas[y] == 0.f;
                EXPECT_EQ(p[r], clear ? 0 : level(values[x])) << x << "," << y;
                EXPECT_EQ(p[1], clear ? 0 : level(values[n - 1 - x])) << x << "," << y;
                EXPECT_EQ(p[b], clear ? 0 : level(0.25f)) << x << "," << y;
                EXPECT_EQ(p[3], std::lround(alphas[y] * 255)) << x << "," << y;
            }
    }

    // From 8-bit video: a limited-range grey ramp decodes to its encoded levels.
    av::FramePtr yuv = av::makeFrame();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = 220;
    yuv->height = 2;
    ASSERT_GE(av_frame_get_buffer(yuv.get(), 0), 0);
    yuv->color_range = AVCOL_RANGE_MPEG;
    yuv->colorspace = AVCOL_SPC_BT709;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 220; ++x) yuv->data[0][y * yuv->linesize[0] + x] = static_cast<uint8_t>(16 + x);
    // Each chroma plane is a single row for a picture two rows high, so one linesize of bytes
    // fills it. 128 is neutral chroma.
    for (int p = 1; p < 3; ++p) std::memset(yuv->data[p], 128, yuv->linesize[p]);
    const Image grey = Image::fromFrame(yuv.get());
    for (int x = 0; x < 220; ++x) {
        const auto px = grey.pixel(x, 1);
        // Luma runs from 16 to 235, so (16 + x - 16) / 219 is the encoded grey, from black at x =
        // 0 to white at x = 219.
        EXPECT_NEAR(linearToSrgb(px[1]), std::min(x / 219.0, 1.0), 1.01 / 255) << x;
        EXPECT_NEAR(px[0], px[2], 1e-6) << x;
        EXPECT_EQ(px[3], 1.f);
    }
}

TEST(Image, Yuv420FramesMatchTheScalersColours) {
    // A picture with every kind of colour and some transparency, 9 x 7 so the
    // last chroma column and row cover single pixels.
    const int w = 9, h = 7;
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = (x + y) % 5 == 0 ? 0.5f : 1.f;
            img.mat().at<cv::Vec4f>(y, x) =
                cv::Vec4f(srgbToLinear(x / 8.f) * a, srgbToLinear(y / 6.f) * a, srgbToLinear(((x * 3 + y * 5) % 11) / 10.f) * a, a);
        }
    // Range and colour space are left unset, so both frames reach toFrame with the same defaults.
    // EXPECT is used because a fatal ASSERT cannot return from a lambda that yields a value.
    auto frameOf = [](AVPixelFormat format, int fw, int fh) {
        av::FramePtr f = av::makeFrame();
        f->format = format;
        f->width = fw;
        f->height = fh;
        EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
        return f;
    };
    av::FramePtr yuv = frameOf(AV_PIX_FMT_YUV420P, w, h);
    img.toFrame(yuv.get());
    // The reference: the scaler's BT.709 limited-range conversion of the same
    // picture without chroma subsampling (RGBA64 -> YUV444P).
    av::FramePtr full = frameOf(AV_PIX_FMT_YUV444P, w, h);
    img.toFrame(full.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_NEAR(yuv->data[0][y * yuv->linesize[0] + x], full->data[0][y * full->linesize[0] + x], 1) << x << "," << y;
    // Chroma sizes round up: 9 x 7 pixels give 5 x 4 samples.
    for (int p = 1; p < 3; ++p)
        for (int cy = 0; cy < (h + 1) / 2; ++cy)
            for (int cx = 0; cx < (w + 1) / 2; ++cx) {
                double sum = 0;
                int n = 0;
                // The bounds cut blocks at the right and bottom edges. The sample at cx = 4, cy =
                // 3 covers only pixel (8, 6), so n is 1 there instead of 4.
                for (int y = 2 * cy; y < std::min(h, 2 * cy + 2); ++y)
                    for (int x = 2 * cx; x < std::min(w, 2 * cx + 2); ++x, ++n) sum += full->data[p][y * full->linesize[p] + x];
                // Each subsampled value should be the mean of the full-resolution chroma it
                // covers, give or take one level.
                EXPECT_NEAR(yuv->data[p][cy * yuv->linesize[p] + cx], sum / n, 1.01) << p << ":" << cx << "," << cy;
            }
}
