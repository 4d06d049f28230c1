#pragma once

#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace kalvio {

class CompositionAudio;

// The preview's sound on the default audio output, from its own thread so
// that mixing never waits on the UI thread. Without an output device it
// does nothing, which is a normal state (servers, CI).
class PreviewAudioOutput {
public:
    PreviewAudioOutput();
    ~PreviewAudioOutput();

    bool available() const { return available_; }

    // Plays `audio` from output time t (seconds); replaces what played before.
    // False when no sink could be opened (nothing plays, the clock stays empty).
    bool start(std::shared_ptr<CompositionAudio> audio, double t);
    void stop();

    // The output time heard last and the monotonic time it was measured at;
    // nothing before the device reported progress.
    struct Reading {
        double position = 0;
        double at = 0;
    };
    std::optional<Reading> clock() const;

private:
    class Pump;
    bool available_ = false;
    QThread thread_;
    Pump* pump_ = nullptr;  // lives on thread_
};

// Seconds of the process's monotonic clock.
double monotonicSeconds();

}  // namespace kalvio
