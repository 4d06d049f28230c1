/*
 * Turns an English recording into timed words: audio blocks are cut into utterances at pauses,
 * each utterance is decoded in one go, and the decoder's frame numbers are shifted by the
 * utterance's start to give times in the whole file. Within one call the splitter hands each
 * utterance straight to the decoder through a callback, so splitting waits while a decode runs.
 * Background calls put a stop flag in a process-wide list before their thread starts and take it
 * out after their callback has returned, which is what a shutdown waits for.
 */
#include "transcribe/on_device_transcriber.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QLocale>
#include <QStringList>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include "analysis/speech_audio.h"
#include "media/engine_error.h"

namespace kalvio {

namespace {

constexpr int frameSamples = SpeechAudio::sampleRate / 100;  // 10 ms

int16_t toSample(float x) {
    if (std::isnan(x)) return 0;
    // Full scale is not symmetric: 1.0 scales to 32768 and is clamped to 32767, while -1.0 fits
    // exactly as -32768.
    return static_cast<int16_t>(std::clamp<long>(std::lround(x * 32768.0f), -32768, 32767));
}

// The prefix must be given in lower case, since only the characters of `s` are lowered.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

// The transcription threads still running, each with its stop flag. Never destroyed: a
// thread may still end while the program's exit handlers run.
struct RunningTranscriptions {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<std::atomic<bool>>> live;
};

RunningTranscriptions& runningTranscriptions() {
    static auto* running = new RunningTranscriptions;
    return *running;
}

struct DecoderDeleter {
    void operator()(ps_decoder_t* ps) const { ps_free(ps); }
};
struct ConfigDeleter {
    void operator()(cmd_ln_t* c) const { cmd_ln_free_r(c); }
};

}  // namespace

// ---------------------------------------------------------------------------

UtteranceSplitter::UtteranceSplitter(Sink sink, double maxSeconds)
    : sink_(std::move(sink)),
      maxSamples_(static_cast<size_t>(std::max(1.0, maxSeconds) * SpeechAudio::sampleRate)) {}

void UtteranceSplitter::add(const float* samples, size_t count) {
    // Blocks need not line up with frames: what is left over stays in pendingFrame_ and is
    // completed by the next call, or flushed by finish().
    for (size_t i = 0; i < count; ++i) {
        pendingFrame_.push_back(toSample(samples[i]));
        if (pendingFrame_.size() == frameSamples) {
            addFrame(pendingFrame_.data(), frameSamples);
            pendingFrame_.clear();
        }
    }
}

void UtteranceSplitter::addFrame(const int16_t* frame, int n) {
    if (current_.samples.empty()) current_.startSample = position_;
    double energy = 0;
    for (int i = 0; i < n; ++i) energy += double(frame[i]) * frame[i];
    // Level in decibels below full scale. The 1e-12 keeps the logarithm finite, so digital silence
    // reads as -120.
    const double level = 10 * std::log10(energy / n / (32768.0 * 32768.0) + 1e-12);
    // The background level follows quiet stretches at once and rises slowly,
    // so a long sentence does not become its own background.
    if (!haveFloor_) {
        floorDb_ = std::min(level, -60.0);
        haveFloor_ = true;
    } else if (level < floorDb_) {
        floorDb_ = level;
    } else {
        // At most 0.05 dB per 10 ms frame, or 5 dB a second. With the floor at -60, a steady sound
        // at -30 stops counting as speech after about 3.6 s, when the floor reaches -42.
        floorDb_ += std::min(level - floorDb_, 0.05);
    }
    // Speech must stand 12 dB above the background and also exceed -60: a floor of -50 asks for
    // more than -38, a floor of -90 still asks for more than -60.
    const bool speech = level > std::max(floorDb_ + 12, -60.0);

    current_.samples.insert(current_.samples.end(), frame, frame + n);
    position_ += n;
    if (speech) {
        ++speechFrames_;
        quietRun_ = 0;
    } else {
        ++quietRun_;
    }

    const size_t length = current_.samples.size();
    constexpr size_t lead = SpeechAudio::sampleRate * 3 / 10;  // silence kept before speech
    if (speechFrames_ == 0) {
        // Trimming waits until 0.6 s has gathered and then cuts back to 0.3 s, so the buffer is
        // not shifted on every quiet frame. startSample moves with the cut, or all word times in
        // this utterance would be early.
        if (length > 2 * lead) {
            current_.samples.erase(current_.samples.begin(), current_.samples.end() - lead);
            current_.startSample = position_ - static_cast<int64_t>(lead);
        }
        return;
    }
    const size_t second = SpeechAudio::sampleRate;
    // The longer the utterance, the shorter the pause that ends it: 1 s at any length, 0.3 s from
    // 3 s on, 50 ms from 20 s on. At maxSamples_ it is cut even in the middle of speech.
    if ((quietRun_ >= 30 && length >= 3 * second) || quietRun_ >= 100 || (quietRun_ >= 5 && length >= 20 * second) ||
        length >= maxSamples_) {
        closeUtterance();
    }
}

void UtteranceSplitter::closeUtterance() {
    // A click or a cough too short to be a word is not decoded.
    if (speechFrames_ >= 10) sink_(std::move(current_));
    // The samples may have been moved out, so the utterance is rebuilt from scratch. The
    // background level is kept on purpose of continuity: the next utterance is judged against the
    // same floor.
    current_ = Utterance{};
    current_.startSample = position_;
    speechFrames_ = 0;
    quietRun_ = 0;
}

void UtteranceSplitter::finish() {
    if (!pendingFrame_.empty()) {
        // The last frame may be shorter than 10 ms; addFrame divides the energy by the real count,
        // so its level stays comparable.
        addFrame(pendingFrame_.data(), static_cast<int>(pendingFrame_.size()));
        pendingFrame_.clear();
    }
    if (!current_.samples.empty()) closeUtterance();
}

// ---------------------------------------------------------------------------

OnDeviceTranscriber::OnDeviceTranscriber(std::string modelFolder) : model_(std::move(modelFolder)) {}

std::string OnDeviceTranscriber::defaultModelFolder() {
#ifdef KALVIO_POCKETSPHINX_MODEL
    return KALVIO_POCKETSPHINX_MODEL;
#else
    return "/usr/share/pocketsphinx/model/en-us";
#endif
}

bool OnDeviceTranscriber::available() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Checks presence only, using the error-code overload so that an unreadable path counts as
    // missing instead of throwing. The paths must match those runUntil builds for the decoder.
    for (const char* f : {"en-us/mdef", "en-us/means", "en-us/variances", "en-us/transition_matrices",
                          "en-us/feat.params", "en-us/noisedict", "en-us.lm.bin", "cmudict-en-us.dict"}) {
        if (!fs::is_regular_file(fs::path(model_) / f, ec)) return false;
    }
    return true;
}

std::string OnDeviceTranscriber::requestedLocale(const std::optional<std::string>& language,
                                                 const QStringList& systemLanguages) {
    if (language) return *language;
    // "C" and "POSIX" name no language.
    auto names = [](const QString& l) { return !l.isEmpty() && l != "C" && l != "POSIX"; };
    for (const QString& l : systemLanguages) {
        if (names(l)) return l.toStdString();
    }
    const QLocale own;
    if (own.language() != QLocale::C) return own.name().replace('_', '-').toStdString();
    return "en-US";
}

std::optional<std::string> OnDeviceTranscriber::supportedLocale(const std::string& requested) {
    if (requested.size() == 2 && startsWithNoCase(requested, "en")) return "en-US";
    // The separator check keeps out longer codes that merely begin with "en": "en-GB" and "EN_us"
    // pass, "eng" does not. The size test must come first, as it guards the access to the third
    // character.
    if (requested.size() > 2 && startsWithNoCase(requested, "en") && (requested[2] == '-' || requested[2] == '_')) {
        return "en-US";
    }
    return std::nullopt;
}

std::optional<std::string> OnDeviceTranscriber::cleanWord(const std::string& word) {
    if (word.empty() || word[0] == '<' || word[0] == '[' || word[0] == '+') return std::nullopt;
    std::string w = word;
    const size_t open = w.rfind('(');
    // For "read(2)" the bracket is at 4 and only digits lie between it and the end, so "read"
    // remains. A word such as "a(b)" is left whole.
    if (open != std::string::npos && open > 0 && w.back() == ')' &&
        std::all_of(w.begin() + open + 1, w.end() - 1, [](char c) { return c >= '0' && c <= '9'; })) {
        w.erase(open);
    }
    if (w.empty() || w.find(' ') != std::string::npos) return std::nullopt;
    return w;
}

std::vector<TranscribedWord> OnDeviceTranscriber::run(const std::string& audioPath,
                                                      const std::optional<std::string>& language) const {
    const std::atomic<bool> never{false};
    return runUntil(audioPath, language, never);
}

std::vector<TranscribedWord> OnDeviceTranscriber::runUntil(const std::string& audioPath,
                                                           const std::optional<std::string>& language,
                                                           const std::atomic<bool>& cancelled) const {
    // Polled before each audio block and each utterance, not inside a decode, so a stop can take
    // as long as the utterance being decoded.
    auto stopIfCancelled = [&cancelled] {
        if (cancelled.load(std::memory_order_relaxed)) throw EngineError::readerFailed("cancelled");
    };
    if (!available()) throw EngineError::readerFailed("unavailable");
    const std::string requested = requestedLocale(language);
    if (!supportedLocale(requested)) throw EngineError::readerFailed("unavailable: locale " + requested);

    {
        // The library logs to stderr by default; its chatter is not ours to show.
        static std::once_flag quiet;
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
    }
    const std::string hmm = model_ + "/en-us", lm = model_ + "/en-us.lm.bin", dict = model_ + "/cmudict-en-us.dict";
    // Utterances are cut by our own splitter; the library's voice detector
    // would drop frames and shift every time after the first pause.
    std::unique_ptr<cmd_ln_t, ConfigDeleter> config(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm",
                                                                lm.c_str(), "-dict", dict.c_str(), "-remove_silence",
                                                                "no", "-samprate", "16000", nullptr));
    if (!config) throw EngineError::readerFailed("speech model settings rejected");
    // Declared after the settings so that it is destroyed before them.
    std::unique_ptr<ps_decoder_t, DecoderDeleter> ps(ps_init(config.get()));
    if (!ps) throw EngineError::readerFailed("speech model cannot be loaded");
    const double frameRate = std::max(1, static_cast<int>(cmd_ln_int32_r(config.get(), "-frate")));

    std::vector<TranscribedWord> words;
    auto decode = [&](UtteranceSplitter::Utterance&& u) {
        stopIfCancelled();
        if (ps_start_utt(ps.get()) < 0) throw EngineError::readerFailed("speech decoder cannot start");
        // The last two arguments ask for the search to run now and say that this is the complete
        // utterance, not a piece of a longer one.
        ps_process_raw(ps.get(), u.samples.data(), u.samples.size(), FALSE, TRUE);
        ps_end_utt(ps.get());
        const double offset = double(u.startSample) / SpeechAudio::sampleRate;
        // ps_seg_next frees the iterator when it reaches the end; leaving the loop early would
        // require ps_seg_free.
        for (ps_seg_t* seg = ps_seg_iter(ps.get()); seg; seg = ps_seg_next(seg)) {
            const char* raw = ps_seg_word(seg);
            const std::optional<std::string> w = cleanWord(raw ? raw : "");
            if (!w) continue;
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            // The end frame is inclusive, hence the + 1. At 100 frames a second, an utterance
            // starting at sample 32000 with a word in frames 10 to 39 gives 2.10 to 2.40 s.
            words.push_back({*w, offset + sf / frameRate, offset + (ef + 1) / frameRate});
        }
    };
    UtteranceSplitter splitter(decode);
    SpeechAudio::readPcm16k(audioPath, [&](const float* s, size_t n) {
        stopIfCancelled();
        splitter.add(s, n);
    });
    // Without this, speech not yet followed by a long enough pause would never be decoded.
    splitter.finish();
    return words;
}

void OnDeviceTranscriber::transcribe(const std::string& audioPath, const std::optional<std::string>& language,
                                     Done done) const {
    // Decoders are not shareable: every call loads its own, on its own thread.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        RunningTranscriptions& r = runningTranscriptions();
        std::lock_guard lock(r.mutex);
        // Registered before the thread exists, so a finishAll right after this call returns
        // already sees it.
        r.live.push_back(cancelled);
    }
    // The thread works on copies, so neither this object nor the caller's strings need to outlive
    // the call.
    std::thread([self = *this, audioPath, language, done = std::move(done), cancelled]() mutable {
        Outcome outcome;
        try {
            outcome = self.runUntil(audioPath, language, *cancelled);
        } catch (...) {
            outcome = std::current_exception();
        }
        // Runs outside the try block, so an exception from `done` would end the program. The flag
        // is still listed here: a `done` that calls finishAll waits on its own entry until the
        // limit runs out.
        done(std::move(outcome));
        // What the call held goes before the thread says it has ended.
        done = nullptr;
        RunningTranscriptions& r = runningTranscriptions();
        std::lock_guard lock(r.mutex);
        // Pointers are compared, not flag values, so only this call's entry goes.
        r.live.erase(std::remove(r.live.begin(), r.live.end(), cancelled), r.live.end());
        r.ended.notify_all();
    }).detach();
}

bool OnDeviceTranscriber::finishAll(std::chrono::milliseconds limit) {
    RunningTranscriptions& r = runningTranscriptions();
    std::unique_lock lock(r.mutex);
    for (const auto& cancelled : r.live) cancelled->store(true);
    // The wait releases the mutex, which the ending threads need to remove themselves. A
    // transcription started meanwhile is waited for too, but its flag is not set.
    return r.ended.wait_for(lock, limit, [&r] { return r.live.empty(); });
}

int OnDeviceTranscriber::running() {
    RunningTranscriptions& r = runningTranscriptions();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(r.live.size());
}

}  // namespace kalvio
