#include <gtest/gtest.h>

#include <QLocale>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "../engine_channel.h"
#include "media/engine_error.h"
#include "support/fixtures.h"
#include "transcribe/on_device_transcriber.h"

using namespace kalvio;
using kalvio::testing::EngineChannel;
using tessaro::test::Fixtures;
using tk::EncodableMap;
using tk::MethodResponse;

namespace {

std::string failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

std::vector<UtteranceSplitter::Utterance> split(const std::vector<float>& samples, double maxSeconds = 30) {
    std::vector<UtteranceSplitter::Utterance> out;
    UtteranceSplitter s([&](UtteranceSplitter::Utterance&& u) { out.push_back(std::move(u)); }, maxSeconds);
    // Odd block sizes: frames must be assembled across blocks.
    for (size_t i = 0; i < samples.size(); i += 999) s.add(samples.data() + i, std::min<size_t>(999, samples.size() - i));
    s.finish();
    return out;
}

// Seconds of a 0.3-amplitude 300 Hz tone ("speech") and digital silence, in turn.
std::vector<float> pattern(const std::vector<std::pair<bool, double>>& parts) {
    std::vector<float> out;
    for (const auto& [loud, seconds] : parts) {
        const size_t n = static_cast<size_t>(seconds * 16000);
        for (size_t i = 0; i < n; ++i) out.push_back(loud ? 0.3f * std::sin(2 * M_PI * 300 * i / 16000.0) : 0.0f);
    }
    return out;
}

}  // namespace

TEST(OnDeviceTranscriber, LocaleRules) {
    const struct {
        const char* requested;
        bool supported;
    } cases[] = {{"en", true},     {"en-US", true},  {"en-GB", true},  {"en_AU", true}, {"EN-us", true},
                 {"fr-FR", false}, {"eng", false},   {"de", false},    {"", false},     {"e", false}};
    for (const auto& c : cases) {
        const auto got = OnDeviceTranscriber::supportedLocale(c.requested);
        EXPECT_EQ(got.has_value(), c.supported) << c.requested;
        if (got) { EXPECT_EQ(*got, "en-US"); }
    }
    EXPECT_EQ(OnDeviceTranscriber::requestedLocale(std::string("it-IT")), "it-IT");
    EXPECT_FALSE(OnDeviceTranscriber::requestedLocale(std::nullopt).empty());
}

// With no language asked for: the system's first real language, else the program's own,
// else English; never a language nobody chose.
TEST(OnDeviceTranscriber, RequestedLocaleWithoutAChoice) {
    const QLocale before;
    EXPECT_EQ(OnDeviceTranscriber::requestedLocale(std::nullopt, {"C", "nl-BE", "en-US"}), "nl-BE");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(OnDeviceTranscriber::requestedLocale(std::nullopt, {"C"}), "en-US");
    EXPECT_EQ(OnDeviceTranscriber::requestedLocale(std::nullopt, {}), "en-US");
    EXPECT_EQ(OnDeviceTranscriber::requestedLocale(std::nullopt, {"POSIX", ""}), "en-US");
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    EXPECT_EQ(OnDeviceTranscriber::requestedLocale(std::nullopt, {"C"}), "it-IT");
    QLocale::setDefault(before);
}

TEST(OnDeviceTranscriber, WordCleaning) {
    const struct {
        const char* raw;
        std::optional<std::string> shown;
    } cases[] = {{"hello", "hello"}, {"read(2)", "read"}, {"the(10)", "the"}, {"<s>", std::nullopt},
                 {"</s>", std::nullopt}, {"<sil>", std::nullopt}, {"[NOISE]", std::nullopt},
                 {"++BREATH++", std::nullopt}, {"", std::nullopt}, {"a(b)", "a(b)"}};
    for (const auto& c : cases) EXPECT_EQ(OnDeviceTranscriber::cleanWord(c.raw), c.shown) << c.raw;
}

TEST(UtteranceSplitter, CutsAtPausesAndSkipsSilence) {
    // Leading silence is trimmed to 0.3..0.6 s before the speech; a 1 s pause cuts.
    const std::vector<float> stream = pattern({{false, 2}, {true, 1}, {false, 1.5}, {true, 0.5}, {false, 0.2}});
    auto u = split(stream);
    ASSERT_EQ(u.size(), 2u);
    EXPECT_GE(u[0].startSample, 1.4 * 16000);
    EXPECT_LE(u[0].startSample, 1.7 * 16000);
    EXPECT_GE(u[1].startSample, 3.9 * 16000);
    EXPECT_LE(u[1].startSample, 4.5 * 16000);
    EXPECT_EQ(u[1].startSample + static_cast<int64_t>(u[1].samples.size()), static_cast<int64_t>(stream.size()));
    // Each utterance holds the stream's own samples from its start on.
    for (const auto& x : u) {
        ASSERT_LE(x.startSample + x.samples.size(), stream.size());
        for (size_t i = 0; i < x.samples.size(); i += 97) {
            ASSERT_NEAR(x.samples[i], stream[x.startSample + i] * 32768, 1.0) << i;
        }
    }

    // Silence and very short clicks never reach the decoder.
    EXPECT_TRUE(split(pattern({{false, 5}})).empty());
    EXPECT_TRUE(split(pattern({{false, 1}, {true, 0.05}, {false, 1}})).empty());

    // Speech without pauses is cut at the longest allowed length.
    u = split(pattern({{true, 7}}), 3);
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(u[0].samples.size(), 48000u);
    EXPECT_EQ(u[1].startSample, 48000);
    EXPECT_EQ(u[2].startSample + static_cast<int64_t>(u[2].samples.size()), 7 * 16000);
}

TEST(OnDeviceTranscriber, TimesStayAbsoluteAcrossPauses) {
    // The same phrase twice with 2.5 s of silence between: decoded as separate
    // utterances, the second copy's words lie one phrase and one pause later.
    const auto phrase = Fixtures::speech({.text = "three four five", .wordsPerMinute = 160, .voice = "en-us+m1"});
    
    const std::string in = phrase.string();
    const std::string twice = Fixtures::ffmpeg(
        "twice.wav", {"-i", in, "-i", in, "-filter_complex",
                      "[0:a]apad=pad_dur=2.5[a];[a][1:a]concat=n=2:v=0:a=1[out]", "-map", "[out]", "-ar", "16000"}).string();
    const double phraseSeconds = std::filesystem::file_size(phrase) / 32000.0;  // 16 kHz mono 16-bit

    const auto words = OnDeviceTranscriber().run(twice, std::string("en"));
    std::vector<double> fours;
    for (const auto& w : words) {
        if (w.w == "four") fours.push_back(w.s);
    }
    ASSERT_EQ(fours.size(), 2u);
    EXPECT_NEAR(fours[1] - fours[0], phraseSeconds + 2.5, 0.1);
}

TEST(OnDeviceTranscriber, UnavailableCases) {
    const auto speech = Fixtures::speech({.text = "hello world"});
    EXPECT_EQ(failureOf([&] { OnDeviceTranscriber("/nonexistent").run(speech.string(), std::string("en-US")); }),
              "reader failed: unavailable");
    // The language is refused before anything is loaded or read.
    EXPECT_EQ(failureOf([&] { OnDeviceTranscriber().run("/nonexistent.wav", std::string("fr-FR")); }),
              "reader failed: unavailable: locale fr-FR");
    EXPECT_EQ(failureOf([&] { OnDeviceTranscriber().run("/nonexistent.wav", std::string("en")); }), "no audio track");
}

TEST(OnDeviceTranscriber, SpokenEnglishThroughTheChannel) {
    ASSERT_TRUE(OnDeviceTranscriber().available()) << "pocketsphinx-en-us is not installed";
    // The model hears this synthetic voice poorly: only the counted words come
    // back reliably, the greeting usually as other words.
    const auto speech = Fixtures::speech(
        {.text = "hello world. one two three four five six.", .wordsPerMinute = 160, .voice = "en-us+m1"});
    EngineChannel engine;

    MethodResponse r = engine.call("transcribe", EncodableMap{{"path", speech.string()}, {"language", "en-US"}});
    ASSERT_EQ(r.kind, MethodResponse::Kind::success) << r.errorMessage;
    const auto words = r.value.asListOf<EncodableMap>();
    ASSERT_TRUE(words) << r.value.toDebugString();
    std::vector<std::string> text;
    double previousStart = -1;
    for (const EncodableMap& w : *words) {
        const std::string word = w.find("w")->get<std::string>();
        const double s = w.find("s")->get<double>(), e = w.find("e")->get<double>();
        text.push_back(word);
        EXPECT_FALSE(word.empty());
        EXPECT_EQ(word.find(' '), std::string::npos);
        EXPECT_LT(s, e) << word;
        EXPECT_GE(s, previousStart) << word;
        EXPECT_LE(e, 8.0) << word;
        previousStart = s;
    }
    // Most of the expected words, in order.
    const std::vector<std::string> expected = {"two", "three", "four", "five"};
    size_t found = 0, at = 0;
    for (const std::string& want : expected) {
        const auto it = std::find(text.begin() + at, text.end(), want);
        if (it != text.end()) {
            ++found;
            at = static_cast<size_t>(it - text.begin()) + 1;
        }
    }
    std::string all;
    for (const auto& t : text) all += t + " ";
    EXPECT_GE(found, 3u) << all;

    r = engine.call("transcribe", EncodableMap{{"path", speech.string()}, {"language", "fr-FR"}});
    ASSERT_EQ(r.kind, MethodResponse::Kind::error);
    EXPECT_EQ(r.errorCode, "transcribe");
    EXPECT_EQ(r.errorMessage, "reader failed: unavailable: locale fr-FR");

    const auto silence = Fixtures::silence({.seconds = 2, .sampleRate = 16000, .channels = 1});
    r = engine.call("transcribe", EncodableMap{{"path", silence.string()}, {"language", "en"}});
    ASSERT_EQ(r.kind, MethodResponse::Kind::success) << r.errorMessage;
    EXPECT_TRUE(r.value.asList().empty());
}

TEST(OnDeviceTranscriber, EndOfRunStopsAndAwaitsATranscription) {
    ASSERT_TRUE(OnDeviceTranscriber().available()) << "pocketsphinx-en-us is not installed";
    const auto speech = Fixtures::speech(
        {.text = "one two three four five six seven eight nine ten", .wordsPerMinute = 160, .voice = "en-us+m1"});
    std::atomic<int> calls{0};
    std::string failure;
    OnDeviceTranscriber().transcribe(speech.string(), std::string("en"), [&](OnDeviceTranscriber::Outcome o) {
        if (auto* error = std::get_if<std::exception_ptr>(&o)) failure = failureOf([&] { std::rethrow_exception(*error); });
        ++calls;
    });
    // What the host does once its event loop has ended: no decoder may still run while the
    // exit handlers unload the libraries.
    ASSERT_TRUE(KalvioEnginePlugin::finishAll(std::chrono::seconds(60)));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(OnDeviceTranscriber::running(), 0);
    // Stopped part way, unless it had already finished.
    if (!failure.empty()) EXPECT_EQ(failure, "reader failed: cancelled");
}
