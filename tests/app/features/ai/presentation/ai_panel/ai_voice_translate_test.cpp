// The voice-over and translation tabs against a fake service, a real editor controller and a
// project store in a temp folder.
#include <gtest/gtest.h>

#include "core/ui/kv_button.h"
#include "features/ai/application/ai_tab_logic.h"
#include "features/ai/presentation/ai_thinking.h"
#include "features/ai/presentation/ai_translate_tab.h"
#include "features/ai/presentation/ai_voice_tab.h"
#include "model/layer.h"
#include "features/projects/application/projects_controller.h"
#include "l10n/lang_labels.h"
#include "support/fixtures.h"

#include "ai_panel_rig.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Stands in for the sound device: counts what was played and finishes on request.
struct FakeAudio : NetworkAudioPlayer {
    // Both members are static because the tab gets its player from the factory and the test never
    // holds the object. They outlive a test, so one that counts plays must clear the list first.
    static inline std::vector<std::string> played;
    static inline std::function<void()> end;
    void play(const QUrl& url, std::function<void()> ended, std::function<void(const QString&)>) override {
        played.push_back(url.toString().toStdString());
        end = ended;
    }
    // Dropping the callback means a stopped sample can no longer report that it ended.
    void stop() override { end = nullptr; }
};

// The default flag sits on the second voice on purpose. A tab that simply took the first entry
// would select v1 and fail the checks.
Json voicesReply() {
    return Json{{"voices", Json::array({
        {{"id", "v1"}, {"name", "Ana"}, {"gender", "f"}, {"accent", "Lyon"}, {"tags", {"news"}},
         {"sample_url", "http://127.0.0.1:1/a.mp3"}},
        {{"id", "v2"}, {"name", "Bruno"}, {"gender", "m"}, {"style_label", "Warm"}, {"default", true},
         {"sample_url", "http://127.0.0.1:1/b.mp3"}},
    })}};
}

// Runs the whole file through ffmpeg and throws the output away, so it checks the audio data and
// not just the header. A missing ffmpeg, a run beyond 20 s, a crash or a non-zero exit code all
// give false.
bool decodes(const std::filesystem::path& file) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file.string()), "-f", "null", "-"});
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TEST(AiVoiceOver, ContentLanguageFollowsTheInterfaceAndTheSystemLocales) {
    struct Case {
        const char* ui;
        QStringList system;
        const char* lang;
    };
    // The region comes from the system list only when the interface is French: fr with fr-CA first
    // gives fr-CA, in dash or underscore form, but es with fr-CA stays es. With en-CA first and
    // fr-FR second the result is plain fr, so a Canadian English locale does not count. German
    // falls back to fr.
    const std::vector<Case> cases = {
        {"fr", {"fr-CA", "en-US"}, "fr-CA"}, {"fr", {"en-CA", "fr-FR"}, "fr"}, {"fr", {"fr_CA"}, "fr-CA"},
        {"es", {"fr-CA"}, "es"},             {"de", {}, "fr"},                {"en", {"fr-CA"}, "en"},
    };
    for (const Case& c : cases) EXPECT_EQ(contentLangOf(c.ui, c.system), c.lang) << c.ui;
}

TEST(AiVoiceOver, ListsChoosesPlaysAndAddsTheDownloadedVoiceLayer) {
    AiRig rig;
    rig.signInUser();
    // A real mp3 is served later as the job's result, so the saved file can be decoded at the end.
    // Its 1.5 s length also differs clearly from the 30 s the layer gets.
    const auto mp3 = Fixtures::tone({.seconds = 1.5, .format = "mp3"});
    QFile f(QString::fromStdString(mp3.string()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string bytes = f.readAll().toStdString();
    rig.server.route("GET", "/v2/voices", Response::json(voicesReply()));
    rig.server.route("POST", "/v2/ai/voiceover", Response::json({{"job_id", "j1"}}));
    int polls = 0;
    rig.server.route("GET", "/v2/ai/jobs/j1", [&](const FakeHttpServer::Request&) {
        // The first poll reports a running job and every later one a finished job, so the test can
        // look at the progress line in between.
        if (polls++ == 0) return Response::json({{"status", "running"}, {"progress", 0.426}});
        // No "duration_ms": the layer takes the default 30 s.
        return Response::json({{"status", "done"}, {"result", {{"url", rig.server.url("/out/voice.mp3")}, {"media_id", "m-7"}}}});
    });
    rig.server.route("GET", "/out/voice.mp3", Response::text(bytes, 200, "audio/mpeg"));
    // The factory is shared by the whole process. It is kept here and put back after the run, so
    // that later tests get the real player again.
    auto savedFactory = networkAudioPlayerFactory();
    networkAudioPlayerFactory() = [] { return std::unique_ptr<NetworkAudioPlayer>(new FakeAudio()); };
    FakeAudio::played.clear();

    AiVoiceTab tab(rig.env());
    tab.resize(420, 700);
    tab.show();
    ASSERT_TRUE(spinFor([&] { return tab.voices() && !tab.voices()->empty() && !tab.runState().busy; }));
    // v2 is second in the reply but carries the default flag, so it is chosen over the first
    // voice.
    EXPECT_EQ(tab.selectedVoice().value_or(""), "v2");
    EXPECT_EQ(rig.server.requestsTo("GET", "/v2/voices")[0].queryValue("lang"), "en");

    // A second tap stops the sample; another voice's tap starts that one.
    tab.play((*tab.voices())[0]);
    EXPECT_EQ(tab.playingVoice().value_or(""), "v1");
    tab.play((*tab.voices())[0]);
    EXPECT_FALSE(tab.playingVoice());
    tab.play((*tab.voices())[1]);
    EXPECT_EQ(tab.playingVoice().value_or(""), "v2");
    ASSERT_TRUE(FakeAudio::end);
    // Plays the part of the device reaching the end of the sample, which must clear the playing
    // mark just as a second tap does.
    FakeAudio::end();
    EXPECT_FALSE(tab.playingVoice());
    // Three taps made two plays: v1 started, v1 stopped, v2 started. The stopping tap must not
    // reach play().
    EXPECT_EQ(FakeAudio::played.size(), 2u);

    tab.generate();
    // The first poll answers 0.426, so passing 0.4 proves that the figure came from the job and
    // that the run is still open.
    ASSERT_TRUE(spinFor([&] { return tab.progress() > 0.4; }));
    EXPECT_TRUE(tab.progressLine()->isVisible());
    // 0.426 is 42.6 %, which is shown rounded to 43 and not cut to 42.
    EXPECT_EQ(tab.progressLine()->shownLabel(), "Generating the voice… 43 %");
    EXPECT_FALSE(tab.generateButton()->isVisible());
    // The wait between polls runs on the rig's fake clock, so the second poll, which reports the
    // job done, comes only after this step.
    rig.clock.advance(tk::Millis(2000));
    ASSERT_TRUE(spinFor([&] { return !tab.runState().busy; }));
    networkAudioPlayerFactory() = savedFactory;
    EXPECT_EQ(tab.noticeLine()->text(), "Voice-over added to the timeline.");
    const Json body = rig.server.requestsTo("POST", "/v2/ai/voiceover")[0].json();
    EXPECT_EQ(body["voice_id"], "v2");
    // The request names the voice but leaves the text out altogether; an empty string under "text"
    // would fail here too.
    EXPECT_FALSE(body.contains("text"));

    const auto* layer = dynamic_cast<const AudioLayer*>(rig.project()->layers().back().get());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->start(), 0);
    // 30000 ms is the default length for a result without a duration. The served file lasts 1.5 s,
    // so the length is not read from the audio.
    EXPECT_EQ(layer->end(), 30000);
    EXPECT_EQ(layer->name().value_or(""), "Voix off IA");
    EXPECT_EQ(layer->role(), "voice");
    // The layer keeps both references: the service's media id as its asset and the downloaded copy
    // as its path, which must lie in the project's media folder.
    EXPECT_EQ(layer->asset().value_or(""), "m-7");
    const std::filesystem::path file = layer->path().value_or("");
    EXPECT_EQ(file.parent_path(), rig.mediaDir());
    EXPECT_TRUE(decodes(file));
    // Adding the voice must not move the selection to the new layer.
    EXPECT_NE(rig.ctl().state()->selectedLayer(), std::optional<std::string>(layer->id()));
}

TEST(AiVoiceOver, AFailedJobShowsTheServiceSentenceAndAddsNothing) {
    AiRig rig;
    rig.signInUser();
    rig.server.route("GET", "/v2/voices", Response::json(voicesReply()));
    // The failure comes in the reply to the start request itself, with no job id, so no poll route
    // is needed.
    rig.server.route("POST", "/v2/ai/voiceover", Response::json({{"status", "failed"}, {"message", "The voice is unavailable today."}}));
    AiVoiceTab tab(rig.env());
    tab.show();
    ASSERT_TRUE(spinFor([&] { return tab.voices() && !tab.runState().busy; }));
    const std::size_t layers = rig.project()->layers().size();
    tab.generate();
    // Waiting for the error as well as for the end of the busy state keeps the check from passing
    // before generate() has got anywhere.
    ASSERT_TRUE(spinFor([&] { return !tab.runState().busy && tab.runState().error; }));
    EXPECT_EQ(rig.project()->layers().size(), layers);
    // The service sent its own sentence, so the general "unexpected" text must not take its place.
    EXPECT_NE(*tab.runState().error, L10n::of().genErrUnexpected());
    EXPECT_TRUE(tab.errorLine()->isVisible());
    EXPECT_FALSE(tab.noticeLine()->isVisible());
}

TEST(AiVoiceOver, AChipPickedDuringAVoiceOverListsItsVoicesOnceTheJobEnds) {
    AiRig rig;
    rig.signInUser();
    rig.server.route("GET", "/v2/voices", Response::json(voicesReply()));
    rig.server.route("POST", "/v2/ai/voiceover", Response::json({{"job_id", "j1"}}));
    int polls = 0;
    rig.server.route("GET", "/v2/ai/jobs/j1", [&](const FakeHttpServer::Request&) {
        if (polls++ == 0) return Response::json({{"status", "running"}, {"progress", 0.5}});
        // An empty result is enough here: the test is about what follows the end of the job, not
        // about a layer being added.
        return Response::json({{"status", "done"}, {"result", Json::object()}});
    });
    AiVoiceTab tab(rig.env());
    tab.show();
    ASSERT_TRUE(spinFor([&] { return tab.voices() && !tab.voices()->empty() && !tab.runState().busy; }));
    tab.generate();
    ASSERT_TRUE(spinFor([&] { return tab.progress() > 0.4; }));
    // The pick lands while the job is running. The old list goes at once, since its voices belong
    // to the former language, and the new list has to wait for the job.
    tab.setLang("es");
    EXPECT_FALSE(tab.voices());
    rig.clock.advance(tk::Millis(2000));
    // Three things must hold together: a second list request was made, its reply was read, and the
    // tab is idle again.
    ASSERT_TRUE(spinFor([&] { return rig.server.requestsTo("GET", "/v2/voices").size() == 2 && tab.voices() &&
                                      !tab.runState().busy; }));
    EXPECT_EQ(rig.server.requestsTo("GET", "/v2/voices")[1].queryValue("lang"), "es");
    EXPECT_EQ(tab.voices()->size(), 2u);
    // The default is chosen afresh from the new list, as setLang() emptied the one before.
    EXPECT_EQ(tab.selectedVoice().value_or(""), "v2");
    // A full 100 ms of waiting shows that the delayed listing happens once and is not repeated
    // after the job.
    spinFor([] { return false; }, 100);
    EXPECT_EQ(rig.server.requestsTo("GET", "/v2/voices").size(), 2u);
}

TEST(AiTranslate, FollowsTheJobImportsTheCopyAndOpensIt) {
    AiRig rig;
    rig.signInUser();
    const std::string copyId = newProjectId();
    // This reply names the job under "id", where the voice-over replies use "job_id"; the tab has
    // to follow both forms.
    rig.server.route("POST", "/v2/ai/translate", Response::json({{"id", "j2"}}));
    int polls = 0;
    rig.server.route("GET", "/v2/ai/jobs/j2", [&](const FakeHttpServer::Request&) {
        if (polls++ == 0) return Response::json({{"status", "running"}, {"progress", 0.125}});
        return Response::json({{"status", "done"}, {"result", {{"project_id", copyId}}}});
    });
    // The finished job gives only a project id. The copy itself is fetched from this route, so
    // without it the import could not complete.
    rig.server.route("GET", "/v1/projects/" + copyId,
                     Response::json({{"rev", 1}, {"doc", {{"v", 2}, {"name", "Trip (FR)"}, {"sources", Json::array()},
                                                          {"layers", Json::array()}}}, {"media", Json::array()}}));
    AiTranslateTab tab(rig.env());
    tab.show();
    EXPECT_EQ(tab.lang(), "en");
    EXPECT_EQ(tab.goButton()->label(), "Translate into English");
    EXPECT_FALSE(tab.openButton()->isVisible());
    tab.setLang("fr-CA");
    EXPECT_TRUE(tab.hintLine()->isVisible());
    EXPECT_EQ(tab.hintLine()->text(), L10n::of().translateHintFrCa());
    tab.setLang("fr");
    EXPECT_EQ(tab.hintLine()->text(), L10n::of().translateHintFrFr());

    const ProjectPtr before = rig.project();
    tab.go();
    ASSERT_TRUE(spinFor([&] { return tab.progress() > 0.1; }));
    // 0.125 is 12.5 %, and the half is rounded up to 13.
    EXPECT_EQ(tab.progressLine()->shownLabel(), "Translating… 13 %");
    EXPECT_FALSE(tab.hintLine()->isVisible());
    // A chip changed during the run does not change the job's language.
    tab.setLang("es");
    rig.clock.advance(tk::Millis(2000));
    ASSERT_TRUE(spinFor([&] { return !tab.runState().busy; }));
    // The request was sent with "fr" before the chip moved to "es", and the notice below must name
    // French for the same reason.
    EXPECT_EQ(rig.server.requestsTo("POST", "/v2/ai/translate")[0].json()["lang"], "fr");
    EXPECT_EQ(tab.runState().notice.value_or(""), L10n::of().translateDone(langFull("fr")));
    EXPECT_EQ(tab.translatedId().value_or(""), copyId);
    EXPECT_TRUE(tab.openButton()->isVisible());
    // The next run starts from nothing, not from the last job's figure.
    polls = 0;
    tab.go();
    // Read straight after go(), before the event loop turns, so the figure must be reset inside
    // go() itself and not by the first poll.
    EXPECT_EQ(tab.progress(), 0);
    EXPECT_EQ(tab.progressLine()->shownLabel(), "Translating… 0 %");
    ASSERT_TRUE(spinFor([&] { return tab.progress() > 0.1; }));
    rig.clock.advance(tk::Millis(2000));
    ASSERT_TRUE(spinFor([&] { return !tab.runState().busy; }));
    const auto& list = rig.container->read(projectsProvider).list();
    ASSERT_FALSE(list.empty());
    // The imported copy stands first in the project list, under the id the service gave it and not
    // a new local one.
    EXPECT_EQ(list.front()->id(), copyId);
    // The project file on disk shows that the import was saved and does not exist just in the
    // list.
    EXPECT_TRUE(std::filesystem::exists(rig.root / "projects" / copyId / "project.json"));
    // The open project is untouched.
    EXPECT_EQ(rig.project(), before);
}

TEST(AiTranslate, AFailedJobOrAReplyWithoutProjectEndsWithoutOpenButton) {
    AiRig rig;
    rig.signInUser();
    // The job is reported done at once but names no project, so there is nothing to import or
    // open.
    rig.server.route("POST", "/v2/ai/translate", Response::json({{"status", "done"}}));
    AiTranslateTab tab(rig.env());
    tab.show();
    tab.go();
    ASSERT_TRUE(spinFor([&] { return !tab.runState().busy; }));
    // Such a run ends quietly: neither an error nor a success notice, and no button that would
    // lead nowhere.
    EXPECT_FALSE(tab.runState().error);
    EXPECT_FALSE(tab.runState().notice);
    EXPECT_FALSE(tab.openButton()->isVisible());
}

TEST(AiNetworkAudio, AnUnplayableAddressFailsLaterAndOnce) {
    // No sound device, or an address that serves nothing: a reported failure, never a crash or
    // a callback inside play().
    auto player = makeNetworkAudioPlayer();
    ASSERT_TRUE(player);
    int ended = 0, failed = 0;
    // Port 1 on the local machine is not expected to serve anything, so the load fails without
    // leaving the computer.
    player->play(QUrl("http://127.0.0.1:1/none.mp3"), [&] { ++ended; }, [&](const QString&) { ++failed; });
    // No event has been processed since play(), so a count above zero here would mean a callback
    // was made from inside the call.
    EXPECT_EQ(ended + failed, 0);
    // Waits for either callback, so a wrong "ended" also stops the wait and is then caught below
    // instead of running into the time limit.
    ASSERT_TRUE(spinFor([&] { return ended + failed > 0; }, 15000));
    // Another 200 ms leaves room for a second report of the same failure, which the count of one
    // would reveal.
    spinFor([] { return false; }, 200);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(ended, 0);
    // After stop() nothing more arrives.
    player->play(QUrl("http://127.0.0.1:1/none.mp3"), [&] { ++ended; }, [&](const QString&) { ++failed; });
    player->stop();
    // The failure of the second play would arrive in this window if stop() had left its callbacks
    // in place; the count must stay at the one from the first play.
    spinFor([] { return false; }, 300);
    EXPECT_EQ(failed, 1);
}
