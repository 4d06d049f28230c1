// The preview's sound through a real sound server: a private PulseAudio daemon
// with a null sink, started here before anything asks Qt for audio devices
// (the device list is read once per process, hence a program of its own).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

#include "support/sound_server.h"
#include "preview/preview_audio_output.h"
#include "preview/preview_session.h"
#include "support/fixtures.h"
#include "toolkit/channels/texture_registry.h"

using namespace kalvio;
using tessaro::test::Fixtures;
using tk::EncodableList;
using tk::EncodableMap;

namespace {

using tessaro_test::SoundServer;

SoundServer& server() {
    static SoundServer s;
    return s;
}

// Records what the null sink plays, as 16-bit mono at 8 kHz.
class SinkRecorder {
public:
    SinkRecorder() {
        rec_.start("parec", {"-d", "tessaro_null.monitor", "--raw", "--format=s16le", "--channels=1", "--rate=8000",
                             "--latency-msec=20"});
        rec_.waitForStarted(5000);
    }
    // The monitor streams even silence: the first bytes say the recording has begun.
    bool listening() { return rec_.bytesAvailable() > 0 || rec_.waitForReadyRead(30000); }
    // Root mean square of what was heard, 0..1.
    double stop() {
        rec_.terminate();
        rec_.waitForFinished(5000);
        const QByteArray raw = rec_.readAllStandardOutput();

        const auto n = raw.size() / 2;
        if (n == 0) return 0;
        double sum = 0;
        for (qsizetype i = 0; i < n; ++i) {
            int16_t s;
            std::memcpy(&s, raw.constData() + 2 * i, 2);
            sum += (s / 32768.0) * (s / 32768.0);
        }
        return std::sqrt(sum / static_cast<double>(n));
    }

private:
    QProcess rec_;
};

}  // namespace

TEST(PreviewAudio, SoundPlaysAndItsClockDrivesThePicture) {
    // scripts/setup installs the server; a machine that cannot run one at all
    // (no sound stack in its kernel or sandbox) has nothing here to test.
    if (!server().started()) GTEST_SKIP() << "pulseaudio could not start here";
    {
        PreviewAudioOutput probe;
        ASSERT_TRUE(probe.available());
    }
    const std::string clip = Fixtures::video({.seconds = 4, .audio = true}).string();
    const EncodableMap spec{{"width", 160},
                            {"height", 90},
                            {"sources", EncodableMap{{"a", clip}}},
                            {"segments", EncodableList{EncodableMap{{"src", "a"}, {"s", 0}, {"e", 4000}}}}};
    tk::TextureRegistry textures;
    PreviewSession session(textures);
    session.update(spec);
    EXPECT_TRUE(session.hasAudioDevice());

    SinkRecorder recorder;
    ASSERT_TRUE(recorder.listening());  // before the first sample
    session.play();
    EXPECT_TRUE(session.playing());
    // The picture waits for the device to play (a sound server may take a
    // moment to start a stream), then follows what it has played.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.position() > 0.05; }, 30000));
    const double from = session.position();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(1200);
    const double at = session.position();
    EXPECT_NEAR(at - from, wall.nsecsElapsed() / 1e9, 0.3);
    // The picture shown is the one of the position, never ahead of the sound.
    const int shown = Fixtures::frameIndexIn(textures.latestFrame(session.textureId()));
    EXPECT_NEAR(shown, at * 30, 6);

    session.pause();
    const double paused = session.position();
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(session.position(), paused);
    // The 440 Hz tone reached the sink (a sine at half scale has an RMS near 0.35).
    EXPECT_GT(recorder.stop(), 0.05);

    // Playing again after a seek starts the sound, and the picture, from there.
    session.seek(2.5);
    session.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.position() > 2.55; }, 30000));
    const double resumed = session.position();
    QElapsedTimer again;
    again.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.position() > 2.8; }, 30000));
    // Never faster than the time that passed, however long a busy machine took.
    EXPECT_LT(session.position() - resumed, again.nsecsElapsed() / 1e9 + 0.3);
    session.dispose();
}
