#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "image/buffer_pool.h"
#include "image/image.h"

using namespace kalvio;

TEST(BufferPool, FrameBuffersAreReusedAndSmallOnesAreNot) {
    BufferPool::install();
    const uchar* first = nullptr;
    {
        Image frame(1280, 720);
        first = frame.mat().data;
    }
    const size_t kept = BufferPool::keptBytes();
    EXPECT_GE(kept, size_t{1280} * 720 * 16);
    {
        // The next picture of that size gets the same memory, cleared as asked.
        Image again(1280, 720);
        EXPECT_EQ(again.mat().data, first);
        EXPECT_EQ(again.pixel(640, 360), cv::Vec4f(0, 0, 0, 0));
        EXPECT_EQ(BufferPool::keptBytes(), kept - size_t{1280} * 720 * 16);
        // Another size and a small matrix leave the kept buffer alone.
        Image other(640, 360);
        cv::Mat small(16, 16, CV_32FC4);
        EXPECT_NE(other.mat().data, first);
    }
    // Only so much is kept: the buffers released longest ago are freed.
    {
        std::vector<cv::Mat> many;
        for (size_t bytes = 0; bytes < 2 * BufferPool::kMaxKeptBytes; bytes += size_t{8} << 20)
            many.emplace_back(1024, 1024, CV_64F);
    }
    EXPECT_LE(BufferPool::keptBytes(), BufferPool::kMaxKeptBytes);
    EXPECT_GT(BufferPool::keptBytes(), BufferPool::kMaxKeptBytes / 2);
}
