#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <QLocale>
#include <QStringList>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kalvio {

// One recognised word; times in seconds from the start of the file.
struct TranscribedWord {
    std::string w;
    double s = 0;
    double e = 0;
};

// Splits a 16 kHz sample stream into utterances at pauses, so that no single
// decode runs longer than maxSeconds and stretches without speech are never
// decoded at all. Fed in any block sizes; hands out whole utterances.
class UtteranceSplitter {
public:
    struct Utterance {
        int64_t startSample = 0;  // from the start of the stream
        std::vector<int16_t> samples;
    };
    using Sink = std::function<void(Utterance&&)>;

    explicit UtteranceSplitter(Sink sink, double maxSeconds = 30);
    void add(const float* samples, size_t count);
    void finish();

private:
    void addFrame(const int16_t* frame, int n);
    void closeUtterance();

    Sink sink_;
    size_t maxSamples_;
    std::vector<int16_t> pendingFrame_;
    Utterance current_;
    int speechFrames_ = 0;  // 10 ms frames above the speech level in current_
    int quietRun_ = 0;      // trailing quiet frames in current_
    double floorDb_ = -200; // background level estimate
    bool haveFloor_ = false;
    int64_t position_ = 0;  // samples seen
};

// English speech to timed words with pocketsphinx (the US English model).
// Other languages are not available on this device.
class OnDeviceTranscriber {
public:
    using Outcome = std::variant<std::vector<TranscribedWord>, std::exception_ptr>;
    using Done = std::function<void(Outcome)>;

    explicit OnDeviceTranscriber(std::string modelFolder = defaultModelFolder());

    // Whether the model files are installed.
    bool available() const;

    // Starts the work on its own thread and returns; `done` is called exactly
    // once, on that thread.
    void transcribe(const std::string& audioPath, const std::optional<std::string>& language, Done done) const;

    // The process's transcription threads, for a quit that must not leave one decoding
    // while the exit handlers unload the libraries it uses. `finishAll` asks each to stop
    // (its `done` then gets readerFailed("cancelled")) and waits up to `limit` for all of
    // them to end; false when some still run.
    static bool finishAll(std::chrono::milliseconds limit);
    static int running();

    // The work itself, on the calling thread. Throws
    // EngineError::readerFailed("unavailable") without the model,
    // readerFailed("unavailable: locale <id>") for a language other than
    // English (before any model loads), and the audio reader's errors.
    std::vector<TranscribedWord> run(const std::string& audioPath, const std::optional<std::string>& language) const;

    // The language asked for: `language` when given, else the first of the
    // system's preferred languages that names one, else the program's own
    // language (the default locale), English when that names none either.
    static std::string requestedLocale(const std::optional<std::string>& language,
                                       const QStringList& systemLanguages = QLocale::system().uiLanguages());
    // "en-US" for "en", "en-*" and "en_*"; nothing for any other language.
    static std::optional<std::string> supportedLocale(const std::string& requested);
    // The recogniser's word as shown: nothing for silence, sentence and
    // filler markers; a pronunciation variant "(2)" removed.
    static std::optional<std::string> cleanWord(const std::string& word);

    static std::string defaultModelFolder();

private:
    // `run`, stopping with readerFailed("cancelled") once `cancelled` is set.
    std::vector<TranscribedWord> runUntil(const std::string& audioPath, const std::optional<std::string>& language,
                                          const std::atomic<bool>& cancelled) const;

    std::string model_;
};

}  // namespace kalvio
