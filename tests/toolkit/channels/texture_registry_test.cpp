/*
 * Exercises a registry that hands out texture ids and keeps the newest frame of each, and a widget
 * that shows the frames of one id. Frames are published from worker threads, while notifications
 * and view changes arrive through the event loop. The tests therefore join the worker first and
 * pump events before they check. Comparing constBits() proves that a buffer was shared and not
 * copied.
 */
#include "toolkit/channels/texture_registry.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <thread>

#include "channel_test_util.h"
#include "toolkit/channels/texture_view.h"

namespace texture_registry_test {

using namespace tk;
using tk::testing::drainEvents;
using tk::testing::spinUntil;

namespace {

QImage solid(QColor c, int w = 16, int h = 9) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

TEST(TextureRegistry, IdsAndLifecycle) {
    TextureRegistry registry;
    TextureId a = registry.registerTexture();
    TextureId b = registry.registerTexture();
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_TRUE(registry.latestFrame(a).isNull());

    EXPECT_TRUE(registry.publishFrame(a, solid(Qt::red)));
    EXPECT_TRUE(registry.unregisterTexture(a));
    EXPECT_FALSE(registry.isRegistered(a));
    EXPECT_FALSE(registry.publishFrame(a, solid(Qt::red)));
    EXPECT_TRUE(registry.latestFrame(a).isNull());
    EXPECT_FALSE(registry.unregisterTexture(a));
    // Ids are never handed out twice.
    EXPECT_NE(registry.registerTexture(), a);
}

TEST(TextureRegistry, FramesFromWorkerAreSharedAndNotificationsCoalesced) {
    TextureRegistry registry;
    TextureId id = registry.registerTexture();
    QSignalSpy spy(&registry, &TextureRegistry::frameAvailable);

    QImage last;
    std::thread producer([&] {
        for (int i = 0; i < 200; ++i) {
            QImage frame = solid(QColor(i, 0, 0));
            // Copied before the move below empties frame. The copy shares the pixel buffer and
            // keeps it alive, so its address can be compared later.
            if (i == 199) last = frame;
            registry.publishFrame(id, std::move(frame));
        }
    });
    // No events run before this join, so all 200 publishes happen while the first notification is
    // still undelivered.
    producer.join();
    ASSERT_TRUE(spinUntil([&] { return spy.count() > 0; }));
    drainEvents();
    // One pending notification at a time, however fast frames come.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toLongLong(), id);
    EXPECT_EQ(registry.frameCount(id), 200u);
    // The newest frame is the very buffer the producer published.
    EXPECT_EQ(registry.latestFrame(id).constBits(), last.constBits());

    // Once the pending notification has been delivered, the next frame must raise a new one.
    registry.publishFrame(id, solid(Qt::blue));
    ASSERT_TRUE(spinUntil([&] { return spy.count() == 2; }));
}

TEST(TextureView, ShowsTheNewestFrameWithoutCopying) {
    TextureRegistry registry;
    TextureId id = registry.registerTexture();
    TextureView view(registry, id);
    // Twice the default 16 by 9 frame, so the shape matches and (16, 9) lies at the centre.
    view.resize(32, 18);

    QImage green = solid(Qt::green);
    std::thread([&registry, id, green] { registry.publishFrame(id, green); }).join();
    ASSERT_TRUE(spinUntil([&] { return !view.currentFrame().isNull(); }));
    EXPECT_EQ(view.currentFrame().constBits(), green.constBits());
    QImage shot = view.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(16, 9)), QColor(Qt::green));

    // Frames of other textures are ignored; unregistering clears the view.
    TextureId other = registry.registerTexture();
    registry.publishFrame(other, solid(Qt::red));
    // Lets the notification for the other id arrive; without this the check could pass before the
    // view had heard of it.
    drainEvents();
    EXPECT_EQ(view.currentFrame().constBits(), green.constBits());
    registry.unregisterTexture(id);
    ASSERT_TRUE(spinUntil([&] { return view.currentFrame().isNull(); }));
}

}  // namespace

}  // namespace texture_registry_test
