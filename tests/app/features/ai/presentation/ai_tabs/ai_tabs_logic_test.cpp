// The decisions of the zoom, illustration, language, clean-up and replacement tools, without
// widgets: reply readers, the zoom loop on a fake clock, span matching and served media.
#include "features/ai/application/ai_tabs_logic.h"
#include "features/ai/application/ai_runner.h"

#include "features/account/domain/api_error.h"
#include "support/task_runner.h"
#include "toolkit/async/fake_scheduler.h"

#include "app/features/editor/application/editor_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace tessaro::test {
namespace {

// Builds a word on source "v" with a fixed text, as these tests look only at its times, its
// language and its identity.
CaptionWordPtr lw(std::int64_t sMs, std::int64_t eMs, std::optional<std::string> lang = std::nullopt) {
    return makeCaptionWord({.sourceId = "v", .text = "w", .start = fromMs(sMs), .end = fromMs(eMs), .lang = lang});
}

// The effect is "zoom" for every layer made here, so a test that tells them apart can do so only
// through the extra data.
LayerPtr effect(const std::string& id, Json extra) {
    return EffectLayer::make({.id = id, .extra = std::make_shared<const Json>(std::move(extra))}, {.effect = "zoom"});
}

// Turns the end of a task into plain variables: the value goes to out, an exception to err, and
// both stay empty while it is still waiting. The task is taken by value so that it lives as long
// as this coroutine, while out and err belong to the caller and must outlive it.
template <typename T>
QCoro::Task<> keep(QCoro::Task<T> t, std::optional<T>& out, std::exception_ptr& err) {
    try {
        out = co_await std::move(t);
    } catch (...) {
        err = std::current_exception();
    }
}

TEST(AiTabsLogic, ZoomRetryDelayTable) {
    struct Case {
        Json reply;
        long long seconds;
    };
    // A missing or null delay counts as 30 s. Fractions are cut, so 2.9 gives 2, and the result is
    // then held between 1 and 300 s: 0.4 and -12 both give 1, and 1e12 gives 300.
    const std::vector<Case> cases{
        {{{"status", "analyzing"}, {"retry_after", 5}}, 5},
        {{{"status", "analyzing"}}, 30},
        {{{"retry_after", nullptr}}, 30},
        {{{"retry_after", 2.9}}, 2},
        {{{"retry_after", 0}}, 1},
        {{{"retry_after", 0.4}}, 1},
        {{{"retry_after", -12}}, 1},
        {{{"retry_after", 1e12}}, 300},
    };
    for (const auto& c : cases) EXPECT_EQ(zoomRetryDelay(c.reply).count(), c.seconds) << c.reply.dump();
    // A number inside a string is refused; it does not fall back to the 30 s used for a missing
    // value.
    EXPECT_THROW(zoomRetryDelay({{"retry_after", "5"}}), FormatError);
}

// Drives one zoom loop on a fake clock and records when each request was made. The loop keeps
// pointers into this object, so the rig must stay in place until the loop has ended or the test is
// over.
struct ZoomLoopRig {
    tk::FakeScheduler clock;
    int requests = 0;
    int notices = 0;
    bool alive = true;
    std::vector<tk::Millis> askedAt;
    std::function<Json(int)> answer;
    // Two levels: the outer one is filled when the loop has ended, the inner one holds the last
    // reply, or nothing if the loop was given up. A test has to check the outer one first.
    std::optional<std::optional<Json>> out;
    std::exception_ptr err;
    // Stands for the tab's lifetime. Resetting it destroys the stop source, as happens when a
    // tab's members go.
    std::optional<tk::StopSource> tab{std::in_place};

    void start() {
        ZoomLoop loop;
        loop.request = [this]() -> QCoro::Task<Json> {
            askedAt.push_back(clock.now());
            // The count goes up before the call, so answer() sees 1 for the first request.
            co_return answer(++requests);
        };
        loop.alive = [this] { return alive; };
        loop.onAnalyzing = [this] { ++notices; };
        loop.scheduler = &clock;
        loop.stop = tab->token();
        // The returned task is not awaited; the results arrive through out and err as the clock is
        // moved.
        keep(runZoomLoop(std::move(loop)), out, err);
    }
};

TEST(AiTabsLogic, ZoomLoopWaitsThenAsksAgainAndStopsAtTwentyOneRequests) {
    {
        ZoomLoopRig rig;
        rig.answer = [](int n) {
            return n == 1 ? Json{{"status", "analyzing"}, {"retry_after", 2.9}} : Json{{"ops", Json::array()}};
        };
        rig.start();
        // The delay of 2.9 s is cut to 2 s, so at 1999 ms there is still one request and the next
        // millisecond brings the second.
        rig.clock.advance(tk::Millis(1999));
        EXPECT_EQ(rig.requests, 1);
        rig.clock.advance(tk::Millis(1));
        ASSERT_TRUE(rig.out && *rig.out);
        EXPECT_EQ(rig.requests, 2);
        EXPECT_EQ(rig.askedAt.back(), tk::Millis(2000));
        EXPECT_EQ(**rig.out, (Json{{"ops", Json::array()}}));
    }
    {
        ZoomLoopRig rig;
        rig.answer = [](int) { return Json{{"status", "analyzing"}}; };
        rig.start();
        // Two hours is far more than the loop needs, so a loop that went on past its limit would
        // show up as extra requests.
        rig.clock.advance(std::chrono::hours(2));
        ASSERT_TRUE(rig.out && *rig.out);
        EXPECT_EQ(rig.requests, kZoomMaxRequests);
        // Every request but the last is followed by a notice and a wait; after the last there is
        // nothing left to wait for.
        EXPECT_EQ(rig.notices, kZoomMaxRequests - 1);
        // The first request is made at 0 and each default wait is 30 s, so 20 waits put request 21
        // at 600000 ms.
        EXPECT_EQ(rig.askedAt.back(), tk::Millis(20 * 30000));
        // Running out of requests is not an error: the last "analyzing" reply is handed back, and
        // the caller has to recognise it.
        EXPECT_TRUE(zoomAnalyzing(**rig.out));
    }
}

TEST(AiTabsLogic, ZoomLoopEndsOnceTheTabIsGone) {
    {
        // The tab goes mid-wait. Its pointer still answers while its members go, so the
        // token alone must end the loop.
        ZoomLoopRig gone;
        gone.answer = [](int) { return Json{{"status", "analyzing"}, {"retry_after", 300}}; };
        gone.start();
        gone.tab.reset();
        ASSERT_TRUE(gone.out) << "ended with the tab, not 300 s later";
        // The loop ended but has no reply to give, which is how the caller tells an abandoned loop
        // from a finished one.
        EXPECT_FALSE(*gone.out);
        // The pending wait must be taken off the clock as well, or its timer would fire later for
        // a tab that no longer exists.
        EXPECT_EQ(gone.clock.pendingTimers(), 0);
        // Goes well past the 300 s wait, so a loop that had only seemed to stop would have asked
        // again.
        gone.clock.advance(std::chrono::minutes(10));
        EXPECT_EQ(gone.requests, 1);
    }

    ZoomLoopRig rig;
    rig.answer = [](int) { return Json{{"status", "analyzing"}, {"retry_after", 3}}; };
    rig.start();
    // Here the stop source stays and only the alive check turns false. The loop notices when its 3
    // s wait is over and ends without a second request.
    rig.alive = false;
    rig.clock.advance(std::chrono::minutes(5));
    ASSERT_TRUE(rig.out);
    EXPECT_FALSE(*rig.out);
    EXPECT_EQ(rig.requests, 1);

    ZoomLoopRig bad;
    bad.answer = [](int) { return Json{{"status", "analyzing"}, {"retry_after", "soon"}}; };
    bad.start();
    // The bad delay is found as soon as the first reply is read, so the error is there without
    // moving the clock, and it leaves the loop as an exception.
    EXPECT_TRUE(bad.err);
}

TEST(AiTabsLogic, TalkingPersonAndAutoZoomLayers) {
    const CaptionWords words({lw(0, 100)});
    auto project = [&](CaptionWords w, SubjectTracks t, LayerList layers = {}) {
        return Project::make({.id = "p", .captions = std::move(w), .subjectTracks = std::move(t), .layers = std::move(layers)});
    };
    // Caption words and at least one track with samples are both required. An empty track for "v"
    // does no harm as long as "w" has some, but alone it counts as no track.
    EXPECT_TRUE(hasTalkingPerson(*project(words, {{"v", {}}, {"w", {0.1, 0.2}}})));
    EXPECT_FALSE(hasTalkingPerson(*project(words, {{"v", {}}})));
    EXPECT_FALSE(hasTalkingPerson(*project(words, {})));
    EXPECT_FALSE(hasTalkingPerson(*project({}, {{"v", {0.5}}})));

    // Five layers, of which two count: "x" is marked "shake", "n" has no mark and "t" is a text
    // layer. The zoom effect itself is not enough, so a zoom without the mark is left alone.
    auto p = project(words, {}, {effect("z1", {{"auto", "zoom"}}), effect("x", {{"auto", "shake"}}), textLayer("t"),
                                 effect("z2", {{"auto", "zoom"}}), effect("n", Json::object())});
    EXPECT_EQ(autoZoomCount(*p), 2u);
    // The removals come in layer order and name the ids, so they do not depend on positions that
    // shift as layers go.
    EXPECT_EQ(autoZoomRemovalOps(*p), Json::parse(R"([{"op":"remove_layer","id":"z1"},{"op":"remove_layer","id":"z2"}])"));
}

TEST(AiTabsLogic, DetectionSpansMatchWordMidpointsInclusivelyFirstInReplyOrder) {
    const auto word = lw(1000, 1501, "nl");
    // Half of the 501 ms length is 250.5, cut to 250, so the midpoint is 1250. The cases below sit
    // exactly on and one beside this value.
    EXPECT_EQ(captionWordMidpointMs(*word), 1250);
    struct Case {
        const char* name;
        std::vector<LangSpan> spans;
        std::optional<std::string> lang;
    };
    // Both ends of a span count as inside. Where several spans hold the midpoint, the first in the
    // reply wins, even if another is shorter or starts earlier. The last case has two spans that
    // end before 1250 and must not hide the third.
    const std::vector<Case> cases{
        {"ends at the midpoint", {{0, 1250, "fr"}}, "fr"},
        {"starts at the midpoint", {{1250, 9000, "en"}}, "en"},
        {"starts after it", {{1251, 9000, "en"}}, std::nullopt},
        {"ends before it", {{0, 1249, "en"}}, std::nullopt},
        {"overlap: first in reply order", {{1200, 1300, "es"}, {0, 5000, "it"}}, "es"},
        {"overlap, reversed", {{0, 5000, "it"}, {1200, 1300, "es"}}, "it"},
        {"an earlier one that ended", {{0, 1100, "es"}, {1100, 1200, "de"}, {1240, 1260, "it"}}, "it"},
    };
    for (const auto& c : cases) EXPECT_EQ(matchLangSpans({word}, c.spans)[0], c.lang) << c.name;

    // Many words against many spans, checked against the plain scan.
    std::vector<CaptionWordPtr> words;
    std::vector<LangSpan> spans;
    // Words start 37 ms apart and last 0 to 120 ms, so some have no length and many overlap. Word
    // 3 runs from 111 to 171 and has its midpoint at 141.
    for (int i = 0; i < 400; ++i) words.push_back(lw(i * 37, i * 37 + (i % 7) * 20));
    // The multiplication scatters the starts over 0 to 13999 in no sorted order, with lengths of 0
    // to 600 ms. Each span has its own tag, so picking the wrong one of two overlapping spans is
    // noticed.
    for (int i = 0; i < 90; ++i) spans.push_back({(i * 7919) % 14000, (i * 7919) % 14000 + (i % 5) * 150, "t" + std::to_string(i)});
    const auto fast = matchLangSpans(words, spans);
    for (std::size_t w = 0; w < words.size(); ++w) {
        // The plain scan states the rule directly: the first span in reply order that holds the
        // midpoint, or none.
        const auto m = captionWordMidpointMs(*words[w]);
        std::optional<std::string> slow;
        for (const auto& s : spans)
            if (s.start <= m && m <= s.end) {
                slow = s.lang;
                break;
            }
        ASSERT_EQ(fast[w], slow) << "word " << w;
    }
}

TEST(AiTabsLogic, ReadingDetectionReplies) {
    // Each word becomes one span. Times are cut to whole milliseconds, so 0.9 to 400.7 becomes 0
    // to 400. The second word's own "en" goes before the segment's "fr", and a segment without
    // words adds nothing.
    const auto spans = readLangSpans(Json::parse(R"({"segments":[
        {"lang":"fr","words":[{"s":0.9,"e":400.7},{"s":500,"e":900,"lang":"en"}]},
        {"lang":"it","words":[]}]})"));
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, 0);
    EXPECT_EQ(spans[0].end, 400);
    EXPECT_EQ(spans[0].lang, "fr");
    EXPECT_EQ(spans[1].lang, "en");
    EXPECT_TRUE(readLangSpans(Json::object()).empty());
    // A reply without segments is simply empty, but a word with no language to take, a time given
    // as text, a language that is not text or segments that are not a list is an error.
    for (const char* bad : {R"({"segments":[{"words":[{"s":0,"e":1}]}]})",
                            R"({"segments":[{"lang":"fr","words":[{"s":"0","e":1}]}]})",
                            R"({"segments":[{"lang":3,"words":[{"s":0,"e":1}]}]})",
                            R"({"segments":{}})"})
        EXPECT_THROW(readLangSpans(Json::parse(bad)), FormatError) << bad;
}

TEST(AiTabsLogic, LanguageRulesGoByWordIdentity) {
    const auto a = lw(0, 100, "fr");
    // Same times, text and language as the first word but a separate object, so a rule that
    // compared content would wrongly treat both as picked.
    const auto twin = lw(0, 100, "fr");  // equal content, another word
    const auto c = lw(5000, 5100);
    const std::vector<CaptionWordPtr> words{a, twin, c};

    const auto picked = pickedLangRule({a}, std::string("fr-CA"));
    EXPECT_EQ(picked(*a), "fr-CA");
    // Only the picked object changes; its twin keeps the language it had.
    EXPECT_EQ(picked(*twin), "fr");
    EXPECT_EQ(pickedLangRule({a, c}, std::nullopt)(*c), std::nullopt);

    // Only the words given here are matched. The midpoint of c is 5050, inside 5000 to 6000, so it
    // becomes "en", while a lies outside the span.
    const auto detected = detectedLangRule({a, c}, {{5000, 6000, "en"}});
    EXPECT_EQ(detected(*a), "fr");  // no span: kept
    EXPECT_EQ(detected(*c), "en");
    EXPECT_EQ(detected(*twin), "fr");
}

TEST(AiTabsLogic, LanguageColoursAndBadges) {
    EXPECT_EQ(langColor("fr").rgba(), 0xFF4DA8FFu);
    EXPECT_EQ(langColor("fr-CA").rgba(), 0xFFE63946u);
    EXPECT_EQ(langColor("it").rgba(), 0xFF1FC8A9u);
    EXPECT_EQ(langColor("de").rgba(), 0xFF8B7BFFu);
    // A word without a language gets a half-transparent white; the languages checked above are
    // fully opaque, with 0xFF in the top byte.
    EXPECT_EQ(langColor(std::nullopt).rgba(), 0x66FFFFFFu);
    // Each line has just one word with a language. When that is the first word its code is shown
    // in capitals; when it is the second the badge shows two dots.
    EXPECT_EQ(captionLineBadge(CaptionLine({lw(0, 1, "fr-CA"), lw(1, 2)})), "FR-CA");
    EXPECT_EQ(captionLineBadge(CaptionLine({lw(0, 1), lw(1, 2, "en")})), QString::fromUtf8("··"));
}

TEST(AiTabsLogic, MediaIdsBecomeFileNamesOnlyWhenPlain) {
    EXPECT_EQ(aiMediaFilePath("/p/media", "img_01-A"), "/p/media/img_01-A.png");
    // 128 characters is the longest id accepted; the list below has one of 129.
    EXPECT_EQ(aiMediaFilePath("/p/media", std::string(128, 'a')), "/p/media/" + std::string(128, 'a') + ".png");
    // The id becomes part of a path, so separators and dots are refused, as are spaces, letters
    // outside ASCII and the empty id. The last entry is built with an explicit length because its
    // zero byte would otherwise end the string after "a".
    for (const std::string& bad : std::vector<std::string>{"", "../x", "a/b", "..", "a b", "é", std::string(129, 'a'), std::string("a\0b", 3)})
        EXPECT_THROW(aiMediaFilePath("/p/media", bad), FormatError) << bad;

    // An entry may be an object with a "url" or the address itself. An object without one, a
    // number or an unknown id gives no address instead of an error.
    const Json media = Json::parse(R"({"m1":{"url":"http://h/1"},"m2":"http://h/2","m3":{},"m4":7})");
    EXPECT_EQ(aiMediaUrl(media, "m1"), "http://h/1");
    EXPECT_EQ(aiMediaUrl(media, "m2"), "http://h/2");
    EXPECT_EQ(aiMediaUrl(media, "m3"), std::nullopt);
    EXPECT_EQ(aiMediaUrl(media, "m4"), std::nullopt);
    EXPECT_EQ(aiMediaUrl(media, "zz"), std::nullopt);
}

// Records every download asked for and can make one of them fail. The function from fn() points
// back to this object, so the object must outlive the calls.
struct Downloads {
    std::vector<std::pair<std::string, std::string>> calls;
    // Counts from 1, so 2 fails the second download; -1 never equals the count, so nothing fails.
    int failAt = -1;
    AiDownloader fn() {
        return [this](std::string url, std::string path) -> QCoro::Task<> {
            // The call is noted before the failure is thrown, so the failed download is part of
            // the count too.
            calls.emplace_back(url, path);
            if (static_cast<int>(calls.size()) == failAt) throw ApiError(0, "download_failed");
            co_return;
        };
    }
};

TEST(AiTabsLogic, IllustrationAssetsAreFetchedInOrderIntoTheLayers) {
    // The list mixes the cases: assets with an address, one asset used twice, an entry that is not
    // a map, a layer that already has a path, one without an asset and one whose asset has no
    // address.
    const Json reply = Json::parse(R"({"status":"done","result":{
        "ops":[{"op":"add_layer","layer":{"type":"image","asset":"a1"}},
               "not a map",
               {"op":"add_layer","layer":{"type":"image","asset":"a2","path":"/old.png"}},
               {"op":"add_layer","layer":{"type":"image"}},
               {"op":"add_layer","layer":{"type":"image","asset":"nourl"}},
               {"op":"add_layer","layer":{"type":"image","asset":"a1"}},
               {"op":"add_layer","layer":{"type":"image","asset":"a3"}}],
        "media":{"a1":{"url":"http://h/a1"},"a2":"http://h/a2","a3":"http://h/a3"}}})");
    Downloads d;
    Json out = runTask(fetchIllustrationAssets(reply, "/m", d.fn()));
    // Seven operations lead to three downloads, the first for a1 and the third for a3.
    ASSERT_EQ(d.calls.size(), 3u);
    EXPECT_EQ(d.calls[0], std::make_pair(std::string("http://h/a1"), std::string("/m/a1.png")));
    EXPECT_EQ(d.calls[2].second, "/m/a3.png");
    const Json& ops = out["result"]["ops"];
    EXPECT_EQ(ops[0]["layer"]["path"], "/m/a1.png");
    // A path that is already there is kept, and the two layers with nothing to fetch get no path
    // at all, not an empty one.
    EXPECT_EQ(ops[2]["layer"]["path"], "/old.png");
    EXPECT_FALSE(ops[3]["layer"].contains("path"));
    EXPECT_FALSE(ops[4]["layer"].contains("path"));
    EXPECT_EQ(ops[6]["layer"]["path"], "/m/a3.png");

    // The reply itself is the payload when "result" is not a map.
    Downloads flat;
    Json top = runTask(fetchIllustrationAssets(
        Json::parse(R"({"ops":[{"op":"add_layer","layer":{"asset":"x"}}],"media":{"x":"u"}})"), "/m", flat.fn()));
    EXPECT_EQ(top["ops"][0]["layer"]["path"], "/m/x.png");

    // A failure stops at that download.
    Downloads failing;
    failing.failAt = 2;
    EXPECT_THROW(runTask(fetchIllustrationAssets(reply, "/m", failing.fn())), ApiError);
    // The second download threw, so the third was not tried, and the error reached the caller
    // unchanged.
    EXPECT_EQ(failing.calls.size(), 2u);

    for (const char* bad : {R"({"ops":{},"media":{}})", R"({"ops":[],"media":[]})",
                            R"({"ops":[{"layer":{"asset":"../../etc"}}],"media":{"../../etc":"u"}})",
                            R"({"ops":[{"layer":{"asset":5}}],"media":{}})"}) {
        Downloads none;
        EXPECT_THROW(runTask(fetchIllustrationAssets(Json::parse(bad), "/m", none.fn())), FormatError) << bad;
        // A reply that cannot be read must be refused before anything is fetched, so no file is
        // written for it.
        EXPECT_TRUE(none.calls.empty()) << bad;
    }
}

TEST(AiTabsLogic, ReplacementPatchesGetTheDecodedDownload) {
    Downloads d;
    std::vector<std::string> loaded;
    int folderAsks = 0;
    // This lambda and load below are coroutines that use their captures by reference. They are
    // named locals, so the closures outlive the tasks that runTask() finishes within this
    // function.
    auto folder = [&]() -> QCoro::Task<std::string> {
        ++folderAsks;
        co_return std::string("/m");
    };
    auto load = [&](std::string path) -> QCoro::Task<> {
        loaded.push_back(path);
        co_return;
    };
    const Json ops = runTask(replacementOps(
        Json::parse(R"({"ops":[{"op":"update_layer","id":"l","patch":{"asset":"n1","x":0.2}},
                              {"op":"update_layer","id":"l","patch":{"asset":"gone"}},
                              {"op":"remove_layer","id":"q"}],
                        "media":{"n1":{"url":"http://h/n1"}}})"),
        folder, d.fn(), load));
    // The patch keeps what the service sent and gains the local path. The second one names an
    // asset that has no media entry, so it goes through without a path.
    EXPECT_EQ(ops[0]["patch"], Json::parse(R"({"asset":"n1","x":0.2,"path":"/m/n1.png"})"));
    EXPECT_FALSE(ops[1]["patch"].contains("path"));
    // The load step is given the saved file's path, once, for the one patch that had a download.
    EXPECT_EQ(loaded, std::vector<std::string>{"/m/n1.png"});
    EXPECT_EQ(folderAsks, 1);

    // A reply without operations gives an empty list, not null, so the caller can apply it as it
    // is.
    EXPECT_EQ(runTask(replacementOps(Json::object(), folder, d.fn(), load)), Json::array());
    EXPECT_THROW(runTask(replacementOps(Json::parse(R"({"ops":[],"media":"x"})"), folder, d.fn(), load)), FormatError);
    EXPECT_THROW(runTask(replacementOps(Json::parse(R"({"ops":[{"patch":{"asset":1}}]})"), folder, d.fn(), load)),
                 FormatError);
}

TEST(AiTabsLogic, JobsFailWithTheServicesSentence) {
    // When a reply has both names, "job_id" goes before "id"; with neither there is no job to
    // follow.
    EXPECT_EQ(aiJobId({{"job_id", "j1"}, {"id", "x"}}), "j1");
    EXPECT_EQ(aiJobId({{"id", "x"}}), "x");
    EXPECT_EQ(aiJobId(Json::object()), std::nullopt);
    try {
        aiThrowIfJobFailed({{"status", "failed"}, {"message", "No speech found"}});
        // Reached only if nothing was thrown, which would otherwise let the test pass without
        // checking the error.
        FAIL();
    } catch (const ApiError& e) {
        // The failed reply has no HTTP error of its own, so the helper supplies 500 and
        // "job_failed" and takes just the sentence from the service.
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.code(), "job_failed");
        EXPECT_EQ(e.message(), "No speech found");
    }
    EXPECT_NO_THROW(aiThrowIfJobFailed({{"status", "done"}}));
}

TEST(AiTabsLogic, CleanUpSourceResultAndLayer) {
    // Makes one source for each flag, named s0, s1 and so on, so the chosen id tells its position.
    auto withSources = [](std::vector<bool> sound) {
        MediaSourceList list;
        for (std::size_t i = 0; i < sound.size(); ++i)
            list.push_back(std::make_shared<const MediaSource>(
                MediaSource{.id = "s" + std::to_string(i), .path = "/s" + std::to_string(i), .hasAudio = sound[i]}));
        return Project::make({.id = "p", .sources = std::move(list)});
    };
    // The first source with sound is taken, even behind a silent one. If none has sound the first
    // source is used, and without sources the result is null.
    EXPECT_EQ(cleanAudioSource(*withSources({false, true}))->id, "s1");
    EXPECT_EQ(cleanAudioSource(*withSources({false}))->id, "s0");
    EXPECT_EQ(cleanAudioSource(*withSources({})), nullptr);

    const auto r = readCleanAudioResult(Json::parse(R"({"status":"done","result":{"preview_after_url":"http://a"}})"));
    EXPECT_EQ(r.afterUrl, "http://a");
    // The addresses and the media id are each optional; what the reply leaves out stays unset and
    // is no error.
    EXPECT_EQ(r.beforeUrl, std::nullopt);
    EXPECT_EQ(r.mediaId, std::nullopt);
    EXPECT_THROW(readCleanAudioResult({{"status", "failed"}}), ApiError);

    // The segments last 4000 and 2500 ms. The part from 4000 to 5000 is cut out of the source and
    // takes no time on the timeline, so the layer ends at 6500, not 7500.
    const auto p = makeProject({.segments = {clip("v", 0, 4000), clip("v", 5000, 7500)}});
    const auto layer = cleanedAudioLayer(*p, "/m/clean_1.m4a", "srv9", "Cleaned audio");
    const Json j = layer->toJson();
    EXPECT_EQ(layer->start(), 0);
    EXPECT_EQ(layer->end(), 6500);
    EXPECT_EQ(j["role"], "voice");
    EXPECT_EQ(j["asset"], "srv9");
    EXPECT_EQ(j["path"], "/m/clean_1.m4a");
    EXPECT_EQ(j["name"], "Cleaned audio");
    EXPECT_EQ(cleanedAudioFileName(1700000000123), "clean_1700000000123.m4a");
}

TEST(AiTabsLogic, GalleryReplacementDropsEmojiAndServerId) {
    // The layer starts with both an emoji and a server asset, so it shows that each of them goes
    // when a local picture comes in.
    const auto emoji = ImageLayer::make({.id = "e", .start = 100, .end = 900},
                                        {.asset = "old", .emoji = "🔥", .x = 0.2, .scale = 0.4});
    const auto out = std::static_pointer_cast<const ImageLayer>(galleryReplacedLayer(emoji, "/m/pic.png"));
    EXPECT_EQ(out->path(), "/m/pic.png");
    EXPECT_EQ(out->emoji(), std::nullopt);
    EXPECT_EQ(out->asset(), std::nullopt);
    // Position, size and times stay as they were, so the new picture takes the exact place of the
    // old one.
    EXPECT_EQ(out->x(), 0.2);
    EXPECT_EQ(out->scale(), 0.4);
    EXPECT_EQ(out->end(), 900);
    const auto text = textLayer("t");
    // A layer that is not an image comes back as the same object, so the caller can see by the
    // pointer that nothing was replaced.
    EXPECT_EQ(galleryReplacedLayer(text, "/m/pic.png"), text);
}

}  // namespace
}  // namespace tessaro::test
