// A preview through a real sound server: a private PulseAudio daemon with a
// null sink, started before anything asks Qt for audio devices (the device
// list is read once per process, hence a program of its own).
#include <gtest/gtest.h>

#include "core/ui/kv_overlay.h"

#include "support/sound_server.h"
#include "features/sfx/data/qt_sound_preview_player.h"
#include "features/sfx/presentation/sound_library_panel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace tessaro;

namespace {

using tessaro_test::SoundServer;

// Records what the null sink plays, as 16-bit mono at 8 kHz; the loudest 100 ms window.
class SinkRecorder {
public:
    SinkRecorder() {
        rec_.start("parec", {"-d", "tessaro_null.monitor", "--raw", "--format=s16le", "--channels=1", "--rate=8000",
                             "--latency-msec=20"});
        rec_.waitForStarted(5000);
    }
    // The monitor streams even silence: the first bytes say the recording has begun.
    bool listening() { return rec_.bytesAvailable() > 0 || rec_.waitForReadyRead(30000); }
    double stop() {
        rec_.terminate();
        rec_.waitForFinished(5000);
        const QByteArray raw = rec_.readAllStandardOutput();
        const qsizetype n = raw.size() / 2, win = 800;
        double best = 0;
        for (qsizetype from = 0; from + win <= n; from += win / 2) {
            double sum = 0;
            for (qsizetype i = from; i < from + win; ++i) {
                int16_t s;
                std::memcpy(&s, raw.constData() + 2 * i, 2);
                sum += (s / 32768.0) * (s / 32768.0);
            }
            best = std::max(best, std::sqrt(sum / double(win)));
        }
        return best;
    }

private:
    QProcess rec_;
};

TEST(SoundPreviewAudio, ABuiltInRowsPlayButtonReachesTheSink) {
    SoundServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start here";
    ASSERT_FALSE(QMediaDevices::audioOutputs().isEmpty());

    SoundLibraryPanel::Deps deps;
    deps.catalog = [](std::string lang) -> QCoro::Task<SoundCatalogPtr> {
        co_return std::make_shared<const SoundCatalog>(SoundCatalog::offlineCatalog(lang));
    };
    deps.ensure = [](LibSoundPtr s) -> QCoro::Task<std::string> { co_return s->ref(); };
    deps.sources.isLocal = [](const std::string&) { return false; };
    deps.sources.resolve = [](const std::string&) { return std::optional<std::string>(); };
    deps.sources.fileUrl = [](const std::string& id) { return "https://127.0.0.1:1/v2/sounds/" + id + ".m4a"; };
    deps.players = QtSoundPreviewPlayer::factory();
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    auto* panel = new SoundLibraryPanel(std::move(deps), {}, &window);
    col->addWidget(panel);
    window.resize(360, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->list()->rows().empty(); }, 30000));
    panel->setQuery("riser");
    const auto rects = panel->list()->keyedRects();
    ASSERT_TRUE(rects.count("snd-play-riser"));

    SinkRecorder recorder;
    ASSERT_TRUE(recorder.listening());  // before the first sample
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, rects.at("snd-play-riser").center());
    EXPECT_EQ(panel->previews().playing(), "riser");
    // The 2.6 s riser plays, then its timer ends the preview.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->previews().playing(); }, 30000));
    const double level = recorder.stop();
    EXPECT_GT(level, 0.02);
    std::printf("loudest 100 ms at the sink: %.3f\n", level);
    EXPECT_EQ(window.findChild<KvToast*>("snd-toast"), nullptr);
}

}  // namespace
