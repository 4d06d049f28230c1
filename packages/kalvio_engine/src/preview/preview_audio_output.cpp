#include "preview/preview_audio_output.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <chrono>
#include <cstring>
#include <mutex>

#include "audio/composition_audio.h"

namespace kalvio {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Feeds the sink from the composition's mix; owns the sink. Lives on the
// output thread.
class PreviewAudioOutput::Pump : public QIODevice {
public:
    void begin(std::shared_ptr<CompositionAudio> audio, double t) {
        end();
        audio_ = std::move(audio);
        audio_->seek(t);
        origin_ = t;
        QAudioFormat format;
        format.setSampleRate(CompositionAudio::kSampleRate);
        format.setChannelCount(CompositionAudio::kChannels);
        format.setSampleFormat(QAudioFormat::Float);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(format)) return;
        sink_ = std::make_unique<QAudioSink>(device, format);
        sink_->setBufferSize(CompositionAudio::kSampleRate / 10 * CompositionAudio::kChannels * sizeof(float));
        open(QIODevice::ReadOnly);
        sink_->start(this);
        if (sink_->error() != QAudio::NoError) end();
    }

    void end() {
        if (sink_) sink_->stop();
        sink_.reset();
        if (isOpen()) close();
        audio_.reset();
        heardAt_.store(0);
    }

    std::optional<Reading> reading() const {
        std::lock_guard lock(readingMutex_);
        if (heardAt_.load() <= 0) return std::nullopt;
        return reading_;
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return audio_ ? 1 << 16 : 0; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        if (!audio_ || !sink_) return 0;
        const size_t frameBytes = CompositionAudio::kChannels * sizeof(float);
        const size_t frames = static_cast<size_t>(maxlen) / frameBytes;
        auto* out = reinterpret_cast<float*>(data);
        const size_t got = audio_->render(out, frames);
        // Past the end of the mix the output keeps running on silence, so the
        // clock still drives the picture to the end of the timeline.
        std::memset(out + got * CompositionAudio::kChannels, 0, (frames - got) * frameBytes);
        const qint64 heard = sink_->processedUSecs();
        if (heard > 0) {
            std::lock_guard lock(readingMutex_);
            reading_ = {origin_ + static_cast<double>(heard) / 1e6, monotonicSeconds()};
            heardAt_.store(reading_.at);
        }
        return static_cast<qint64>(frames * frameBytes);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<CompositionAudio> audio_;
    std::unique_ptr<QAudioSink> sink_;
    double origin_ = 0;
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

void PreviewAudioOutput::start(std::shared_ptr<CompositionAudio> audio, double t) {
    if (!pump_ || !audio) return;
    QMetaObject::invokeMethod(pump_, [p = pump_, audio = std::move(audio), t]() mutable { p->begin(std::move(audio), t); },
                              Qt::BlockingQueuedConnection);
}

void PreviewAudioOutput::stop() {
    if (!pump_) return;
    QMetaObject::invokeMethod(pump_, [p = pump_] { p->end(); }, Qt::BlockingQueuedConnection);
}

std::optional<PreviewAudioOutput::Reading> PreviewAudioOutput::clock() const {
    return pump_ ? pump_->reading() : std::nullopt;
}

}  // namespace kalvio
