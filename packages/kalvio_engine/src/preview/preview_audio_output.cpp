#include "preview/preview_audio_output.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/composition_audio.h"

namespace kalvio {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Feeds the sink from the composition's mix; owns the sink. Lives on the
// output thread. The sink is written to (push mode) from a short timer, as
// much as it has room for, so what waits in its buffer is exactly what was
// handed over and not yet played: the heard position is counted from that.
class PreviewAudioOutput::Pump : public QObject {
public:
    // Whether a sink now plays the mix.
    bool begin(std::shared_ptr<CompositionAudio> audio, double t) {
        end();
        audio_ = std::move(audio);
        audio_->seek(t);
        origin_ = t;
        QAudioFormat format;
        format.setSampleRate(CompositionAudio::kSampleRate);
        format.setChannelCount(CompositionAudio::kChannels);
        format.setSampleFormat(QAudioFormat::Float);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(format)) return false;
        sink_ = std::make_unique<QAudioSink>(device, format);
        sink_->setBufferSize(CompositionAudio::kSampleRate / 10 * kFrameBytes);
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            end();
            return false;
        }
        if (!timer_) {
            timer_ = new QTimer(this);
            timer_->setTimerType(Qt::PreciseTimer);
            connect(timer_, &QTimer::timeout, this, [this] { feed(); });
        }
        feed();
        timer_->start(10);
        return true;
    }

    void end() {
        if (timer_) timer_->stop();
        if (sink_) sink_->stop();
        sink_.reset();
        io_ = nullptr;
        audio_.reset();
        heardAt_.store(0);
        delivered_ = heardBytes_ = 0;
    }

    std::optional<Reading> reading() const {
        std::lock_guard lock(readingMutex_);
        if (heardAt_.load() <= 0) return std::nullopt;
        return reading_;
    }

private:
    static constexpr qint64 kFrameBytes = CompositionAudio::kChannels * sizeof(float);

    void feed() {
        if (!audio_ || !sink_ || !io_) return;
        const qint64 free = sink_->bytesFree();
        // What has been heard: everything handed over, less what still waits
        // in the device's buffer. Counted here rather than taken from the
        // sink's processed time, which the sound server may restart from zero.
        const qint64 queued = std::max<qint64>(0, sink_->bufferSize() - free);
        const qint64 played = std::max<qint64>(0, delivered_ - queued);
        if (played > heardBytes_ || (played > 0 && heardAt_.load() <= 0)) {
            heardBytes_ = played;
            std::lock_guard lock(readingMutex_);
            reading_ = {origin_ + static_cast<double>(played / kFrameBytes) / CompositionAudio::kSampleRate,
                        monotonicSeconds()};
            heardAt_.store(reading_.at);
        }
        const size_t frames = static_cast<size_t>(free / kFrameBytes);
        if (frames == 0) return;
        buffer_.resize(frames * CompositionAudio::kChannels);
        const size_t got = audio_->render(buffer_.data(), frames);
        // Past the end of the mix the output keeps running on silence, so the
        // clock still drives the picture to the end of the timeline.
        std::fill(buffer_.begin() + static_cast<ptrdiff_t>(got * CompositionAudio::kChannels), buffer_.end(), 0.f);
        const qint64 written =
            io_->write(reinterpret_cast<const char*>(buffer_.data()), static_cast<qint64>(frames) * kFrameBytes);
        if (written > 0) delivered_ += written;
    }

    std::shared_ptr<CompositionAudio> audio_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* io_ = nullptr;  // the sink's
    QTimer* timer_ = nullptr;
    std::vector<float> buffer_;
    double origin_ = 0;
    qint64 delivered_ = 0;   // bytes handed to the sink since begin()
    qint64 heardBytes_ = 0;  // of those, the most known to have been played
    mutable std::mutex readingMutex_;
    Reading reading_;
    std::atomic<double> heardAt_{0};
};

PreviewAudioOutput::PreviewAudioOutput() {
    available_ = !QMediaDevices::defaultAudioOutput().isNull();
    if (!available_) return;
    thread_.setObjectName("kalvio.audio");
    thread_.start();
    pump_ = new Pump;
    pump_->moveToThread(&thread_);
}

PreviewAudioOutput::~PreviewAudioOutput() {
    if (!pump_) return;
    QMetaObject::invokeMethod(pump_, [p = pump_] {
        p->end();
        delete p;
    }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool PreviewAudioOutput::start(std::shared_ptr<CompositionAudio> audio, double t) {
    if (!pump_ || !audio) return false;
    bool playing = false;
    QMetaObject::invokeMethod(
        pump_, [p = pump_, audio = std::move(audio), t, &playing]() mutable { playing = p->begin(std::move(audio), t); },
        Qt::BlockingQueuedConnection);
    return playing;
}

void PreviewAudioOutput::stop() {
    if (!pump_) return;
    QMetaObject::invokeMethod(pump_, [p = pump_] { p->end(); }, Qt::BlockingQueuedConnection);
}

std::optional<PreviewAudioOutput::Reading> PreviewAudioOutput::clock() const {
    return pump_ ? pump_->reading() : std::nullopt;
}

}  // namespace kalvio
