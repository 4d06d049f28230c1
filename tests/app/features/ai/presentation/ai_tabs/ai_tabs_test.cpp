// The zoom, illustration, language and clean-up tabs and the element replacement against a
// fake service on 127.0.0.1, with a real editor controller over a project in a temp store.
#include "core/ui/kv_bottom_chooser.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/presentation/ai_audio_tab.h"
#include "features/ai/presentation/ai_illustrations_tab.h"
#include "features/ai/presentation/ai_languages_tab.h"
#include "features/ai/presentation/ai_zoom_tab.h"
#include "features/ai/presentation/network_audio_player.h"
#include "features/ai/presentation/replace_element_section.h"
#include "features/editor/application/editor_controller.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/data/project_repository_provider.h"
#include "support/fixtures.h"
#include "support/one_project_store.h"
#include "toolkit/async/fake_scheduler.h"

#include "core/app_log.h"
#include "core/ui/kv_button.h"
#include "l10n/l10n.h"

#include "ai_tabs_rig.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <fstream>

namespace tessaro::test {
namespace {

using Response = FakeHttpServer::Response;

// Drives each tab as a user or its own buttons would, then checks the result in up to three
// places: the requests the fake server logged, the tab's run state, and the project with its undo
// count. Work that ends by itself goes through runTask(), which returns once it is done; the
// polling test starts its run unawaited and moves a fake clock instead. The undo count shows
// whether an action was committed as one step, several or none. Server routes can be replaced
// midway, which is how a failure is followed by a retry on the same tab.
void tap(QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// ---- automatic zooms ----

TEST(AiZoomTab, WaitsWhatTheServiceSaysAndGivesUpAfterTwentyOneRequests) {
    // Polling runs on the rig's clock while HTTP runs in real time, so the test alternates between
    // the two: spin until a reply has started a wait, then advance the clock. The override is
    // declared after the rig and so ends before the clock is destroyed.
    TabsRig rig(talkingProject());
    tk::SchedulerOverride use(rig.clock);
    const std::string path = "/v2/ai/auto-zooms";
    auto asked = std::make_shared<std::atomic<int>>(0);
    // The counter is shared with the route handler and atomic, so handler calls may come from
    // another thread than the test's.
    rig.server.route("POST", path, [asked](const FakeHttpServer::Request&) {
        return ++*asked == 1 ? Response::json({{"status", "analyzing"}, {"retry_after", 2.9}})
                             : Response::json({{"status", "analyzing"}});
    });
    auto* tab = rig.show(new AiZoomTab(rig.env()));
    // Not awaited, because the run cannot finish until the clock is advanced further down.
    unawaited(tab->addZooms());
    unawaited(tab->addZooms());  // a second press while busy is ignored
    ASSERT_TRUE(spinFor([&] { return rig.server.requestsTo("POST", path).size() == 1 && tab->runState().notice; }));
    EXPECT_EQ(*tab->runState().notice, L10n::of().zoomsAnalyzing());
    const Json body = rig.server.requestsTo("POST", path)[0].json();
    EXPECT_EQ(body["frequency"], 0.5);
    EXPECT_TRUE(body["frequency"].is_number_float());
    EXPECT_EQ(body["intensity"], "medium");
    ASSERT_TRUE(spinFor([&] { return rig.clock.pendingTimers() > 0; }));
    // The 2.9 s in "retry_after" counts as 2 whole seconds: nothing may be sent at 1999 ms, and
    // the second request goes out at 2000 ms.
    rig.clock.advance(tk::Millis(1999));
    // A condition that never holds just runs the event loop for 50 ms, giving a request sent too
    // early time to reach the server and be counted.
    spinFor([] { return false; }, 50);
    EXPECT_EQ(rig.server.requestsTo("POST", path).size(), 1u);
    rig.clock.advance(tk::Millis(1));
    ASSERT_TRUE(spinFor([&] { return rig.server.requestsTo("POST", path).size() == 2; }));
    // No "retry_after": 30 s.
    ASSERT_TRUE(spinFor([&] { return rig.clock.pendingTimers() > 0; }));
    rig.clock.advance(tk::Millis(29999));
    spinFor([] { return false; }, 50);
    EXPECT_EQ(rig.server.requestsTo("POST", path).size(), 2u);
    // The wait for request 3 has 1 ms left after the 29999 above, so the first step is more than
    // enough; every later one needs its full 30000 ms. A step cannot skip a request, since the
    // next wait starts only after a real reply.
    for (std::size_t n = 3; n <= 21; ++n) {
        // The wait starts once the reply is in: advance only when it is pending.
        ASSERT_TRUE(spinFor([&] { return rig.clock.pendingTimers() > 0; })) << n;
        rig.clock.advance(tk::Millis(30000));
        ASSERT_TRUE(spinFor([&] { return rig.server.requestsTo("POST", path).size() == n; })) << n;
    }
    ASSERT_TRUE(spinFor([&] { return !tab->runState().busy; }));
    // Thirty minutes would cover sixty default waits, so a timer left behind after giving up would
    // show as a 22nd request.
    rig.clock.advance(std::chrono::minutes(30));
    spinFor([] { return false; }, 100);
    EXPECT_EQ(rig.server.requestsTo("POST", path).size(), 21u);
    // Giving up is quiet: the "analyzing" notice is cleared, no error takes its place, and the
    // project is untouched.
    EXPECT_FALSE(tab->runState().notice);
    EXPECT_FALSE(tab->runState().error);
    EXPECT_EQ(rig.undos(), 0u);
}

TEST(AiZoomTab, DimmedWithoutATalkingPersonAndRemovesEveryAutoZoomInOneStep) {
    // All four layers have the effect "zoom" and differ only in the "auto" tag. The one tagged
    // "shake" must survive, so removal has to go by the tag and not by the effect.
    auto zoom = [](const std::string& id, const char* a) {
        return EffectLayer::make({.id = id, .extra = std::make_shared<const Json>(Json{{"auto", a}})}, {.effect = "zoom"});
    };
    TabsRig rig(talkingProject({zoom("z1", "zoom"), zoom("z2", "zoom"), zoom("s", "shake"), zoom("z3", "zoom")}));
    auto* tab = rig.show(new AiZoomTab(rig.env()));
    EXPECT_TRUE(tab->talking());
    ASSERT_TRUE(tab->removeButton()->isVisible());
    EXPECT_EQ(tab->removeButton()->label(), L10n::of().zoomsRemove(3));
    tap(tab->removeButton());
    EXPECT_EQ(rig.project()->layers().size(), 1u);
    EXPECT_FALSE(tab->removeButton()->isVisible());
    // One undo brings back all three zooms, from 1 layer to 4, which proves that they were removed
    // in a single edit. The button follows the project and reappears.
    rig.ctl().undo();
    EXPECT_EQ(rig.project()->layers().size(), 4u);
    EXPECT_TRUE(tab->removeButton()->isVisible());

    // This project has a caption and a subject track entry for "v", but the track is empty.
    // Neither is enough for talking(), which needs points in the track.
    TabsRig silent(Project::make({.id = "prj_aitabs00000002", .captions = CaptionWords({cw("a", 0, 10)}), .subjectTracks = {{"v", {}}}}));
    auto* dim = silent.show(new AiZoomTab(silent.env()));
    EXPECT_FALSE(dim->talking());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(dim->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.55);
    EXPECT_TRUE(dim->controls()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The tap is aimed at the button itself, and the spin leaves time for a request to arrive
    // before the count is read.
    tap(dim->goButton());
    spinFor([] { return false; }, 100);
    EXPECT_EQ(silent.server.requestsTo("POST", "/v2/ai/auto-zooms").size(), 0u);
}

// ---- caption languages ----

TEST(AiLanguagesTab, WordChipThroughTheChooserWritesTheLanguage) {
    TabsRig rig(talkingProject());
    auto* tab = rig.show(new AiLanguagesTab(rig.env()));
    // The lines are drawn by one widget, so words and badges are found by key in its rectangles
    // and clicked by position, not as child widgets.
    const auto rects = tab->linesView()->keyedRects();
    ASSERT_TRUE(rects.count("ai-lang-word-1"));
    QTest::mouseClick(tab->linesView(), Qt::LeftButton, {}, rects.at("ai-lang-word-1").center());
    auto* chooser = rig.window.findChild<KvBottomChooser*>();
    ASSERT_TRUE(chooser);
    // Seven rows: index 1 is "fr-CA", 2 is "en" and the last, 6, is "Automatic". The taps below
    // depend on this order.
    ASSERT_EQ(chooser->rowCount(), 7);
    tap(chooser->rowAt(1));  // "fr-CA"
    EXPECT_FALSE(rig.window.findChild<KvBottomChooser*>());
    EXPECT_EQ(rig.project()->captions()[1]->lang, "fr-CA");
    EXPECT_EQ(rig.project()->captions()[0]->lang, std::nullopt);
    EXPECT_EQ(rig.undos(), 1u);
    // In the saved form the word's language is stored under the short key "l".
    EXPECT_EQ(rig.project()->captions().toJson()[1]["l"], "fr-CA");

    // The badge forces the line; "Automatic" (last) clears it; the barrier closes with no pick.
    QTest::mouseClick(tab->linesView(), Qt::LeftButton, {}, tab->linesView()->keyedRects().at("ai-lang-badge-0").center());
    tap(rig.window.findChild<KvBottomChooser*>()->rowAt(2));  // "en"
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.project()->captions()[i]->lang, "en") << i;
    EXPECT_EQ(rig.project()->captions()[4]->lang, std::nullopt);
    // The badge must remain after a language is forced, as it is the way back to "Automatic". Its
    // rectangle is read afresh before each click because the lines have been rebuilt since.
    EXPECT_EQ(tab->linesView()->keyedRects().count("ai-lang-badge-0"), 1u);
    QTest::mouseClick(tab->linesView(), Qt::LeftButton, {}, tab->linesView()->keyedRects().at("ai-lang-badge-0").center());
    chooser = rig.window.findChild<KvBottomChooser*>();
    // The corner of the chooser lies on the barrier, outside the rows. Closing that way must not
    // commit anything, so the undo count stays at 2.
    QTest::mouseClick(chooser, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(rig.undos(), 2u);
    QTest::mouseClick(tab->linesView(), Qt::LeftButton, {}, tab->linesView()->keyedRects().at("ai-lang-badge-0").center());
    tap(rig.window.findChild<KvBottomChooser*>()->rowAt(6));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.project()->captions()[i]->lang, std::nullopt) << i;

    // Lines are rebuilt for caption changes only, not for every editor change.
    const CaptionLine* built = tab->linesView()->lines().data();
    // Selecting a caption changes the editor state but not the captions, so the view must keep the
    // very same array; comparing addresses detects a rebuild even if the contents are equal.
    rig.ctl().selectCaption(2);
    EXPECT_EQ(tab->linesView()->lines().data(), built);
    rig.ctl().undo();
    EXPECT_NE(tab->linesView()->lines().data(), built);
    EXPECT_EQ(rig.project()->captions()[0]->lang, "en");
}

TEST(AiLanguagesTab, DetectionMatchesMidpointsAndAlwaysCommitsOnce) {
    TabsRig rig(talkingProject());
    // Queued replies are used up in order, one for each detect() below: no segments, a full
    // result, and a word that cannot be given a language.
    rig.server.enqueue(Response::json({{"segments", Json::array()}}));
    rig.server.enqueue(Response::json(Json::parse(
        R"({"segments":[{"lang":"nl","words":[{"s":0,"e":1250},{"s":1251,"e":5000,"lang":"it"}]}]})")));
    rig.server.enqueue(Response::json(Json::parse(R"({"segments":[{"words":[{"s":0,"e":1}]}]})")));
    auto* tab = rig.show(new AiLanguagesTab(rig.env()));
    runTask(tab->detect());
    // Even a reply with no segments is committed as one undo step and reported as a finished
    // detection.
    EXPECT_EQ(rig.undos(), 1u);
    EXPECT_EQ(tab->runState().notice, L10n::of().languageDetected());
    runTask(tab->detect());
    const auto& w = rig.project()->captions();
    // "monde." has its midpoint at 1250.5, cut to 1250, which the first range still includes. That
    // range has no "lang" of its own and takes "nl" from its segment. "hello" has its midpoint at
    // 3150, inside 1251 to 5000, where the word's own "it" wins over the segment.
    EXPECT_EQ(w[3]->lang, "nl");  // 1000..1501: midpoint 1250, inclusive end
    EXPECT_EQ(w[4]->lang, "it");
    runTask(tab->detect());  // a word without any language fails the whole reply
    EXPECT_TRUE(tab->runState().error);
    // The count stays at 2: a reply that cannot be read in full changes nothing, not even the
    // words it could have matched.
    EXPECT_EQ(rig.undos(), 2u);
}

// ---- audio clean-up ----

struct FakePlayer : NetworkAudioPlayer {
    static inline std::vector<std::string> played;
    static inline int stops = 0;
    void play(const QUrl& url, std::function<void()>, std::function<void(const QString&)>) override {
        played.push_back(url.toString().toStdString());
    }
    void stop() override { ++stops; }
};

TEST(AiAudioTab, CleansThenPreviewsThenAddsAVoiceLayerOverTheMainTrack) {
    const auto m4a = Fixtures::tone({.seconds = 1, .format = "m4a"});
    // The factory is shared by the whole process, so the original is kept here and put back at the
    // end; later tests would otherwise get the fake player.
    auto saved = networkAudioPlayerFactory();
    networkAudioPlayerFactory() = [] { return std::make_unique<FakePlayer>(); };
    FakePlayer::played.clear();
    ProjectPtr p = talkingProject();
    // The source needs an asset id: it is what the clean-up request sends as "media_id", here
    // "srv-v".
    p = p->copyWith({.sources = MediaSourceList{std::make_shared<const MediaSource>(
                         MediaSource{.id = "v", .path = "/tmp/v.mp4", .duration = fromMs(8000), .asset = "srv-v"})}});
    TabsRig rig(p);
    rig.server.route("POST", "/v2/audio/clean", Response::json({{"job_id", "j1"}}));
    // The job is done at the first poll, so the run needs no clock to be advanced. Only the
    // "after" file is routed below, because previews go to the fake player and just use()
    // downloads anything.
    rig.server.route("GET", "/v2/ai/jobs/j1",
                     Response::json({{"status", "done"},
                                     {"result", {{"preview_before_url", rig.server.url("/b.m4a")},
                                                 {"preview_after_url", rig.server.url("/a.m4a")},
                                                 {"media_id", "clean-9"}}}}));
    rig.server.route("GET", "/a.m4a", Response::text(fileBytes(m4a), 200, "audio/mp4"));
    auto* tab = rig.show(new AiAudioTab(rig.env()));
    runTask(tab->clean());
    EXPECT_FALSE(tab->runState().error) << tab->runState().error.value_or("").toStdString();
    const auto sent = rig.server.requestsTo("POST", "/v2/audio/clean");
    ASSERT_EQ(sent.size(), 1u);
    // Compares the raw text, so the order of the keys and the spelling of numbers such as -14.0
    // count too.
    EXPECT_EQ(sent[0].body,
              R"({"project_id":"prj_aitabs00000001","media_id":"srv-v","denoise":0.6,"isolate_voice":true,"normalize_lufs":-14.0,"remove_silences":false})");
    ASSERT_TRUE(tab->afterButton()->isVisible());

    tap(tab->afterButton());
    EXPECT_EQ(tab->afterButton()->label(), L10n::of().audioStop());
    // Starting the other preview switches over directly: "before" plays and the "after" button
    // loses its stop label. A second tap on the playing one stops it, so three taps give only two
    // plays.
    tap(tab->beforeButton());
    EXPECT_EQ(tab->playing(), "b");
    EXPECT_EQ(tab->afterButton()->label(), L10n::of().audioAfter());
    tap(tab->beforeButton());
    EXPECT_EQ(tab->playing(), std::nullopt);
    EXPECT_EQ(FakePlayer::played.size(), 2u);

    runTask(tab->use());
    const auto& layers = rig.project()->layers();
    ASSERT_EQ(layers.size(), 1u);
    const Json layer = layers[0]->toJson();
    EXPECT_EQ(layer["role"], "voice");
    EXPECT_EQ(layer["asset"], "clean-9");
    // The layer spans the edited timeline, 4000 + 2500 = 6500 ms, not the 8000 ms of the source or
    // the 1 s of the downloaded tone.
    EXPECT_EQ(layers[0]->end(), 6500);
    const std::filesystem::path file = layer["path"].get<std::string>();
    // The file must be in the project's own media folder; equivalent() compares the folders
    // themselves, so two spellings of one path still match.
    EXPECT_TRUE(std::filesystem::equivalent(file.parent_path(), rig.mediaDir()));
    EXPECT_TRUE(file.filename().string().starts_with("clean_"));
    EXPECT_NO_THROW(Fixtures::probe(file));
    EXPECT_EQ(tab->runState().notice, L10n::of().audioCleanUsed());

    // Normalisation off sends 0.0.
    tab->setNormalize(false);
    runTask(tab->clean());
    // Searched as text because parsed JSON treats 0 and 0.0 as equal. The field must stay in the
    // body when normalisation is off, not be left out.
    EXPECT_NE(rig.server.requestsTo("POST", "/v2/audio/clean").back().body.find(R"("normalize_lufs":0.0)"),
              std::string::npos);
    networkAudioPlayerFactory() = saved;
}

// ---- illustrations ----

TEST(AiIllustrationsTab, DownloadsServedPicturesThenAppliesInOneStep) {
    const auto png = Fixtures::image({.width = 64, .height = 64});
    TabsRig rig(talkingProject());
    auto add = [](const std::string& id, const std::string& asset) {
        return Json{{"op", "add_layer"}, {"layer", {{"id", id}, {"type", "image"}, {"start", 0}, {"end", 1000}, {"asset", asset}}}};
    };
    // The service may give a picture's address as a plain string, as for "a1", or as an object
    // with "url", as for "a2"; both forms are served here. The layers name only an asset, so the
    // local path has to come from the download.
    const Json result = {{"ops", {add("i1", "a1"), add("i2", "a2"), add("i3", "a3")}},
                         {"media", {{"a1", rig.server.url("/a1.png")}, {"a2", {{"url", rig.server.url("/a2.png")}}},
                                    {"a3", rig.server.url("/a3.png")}}}};
    rig.server.route("POST", "/v2/ai/illustrations", Response::json({{"status", "done"}, {"result", result}}));
    rig.server.route("GET", "/a1.png", Response::text(fileBytes(png), 200, "image/png"));
    rig.server.route("GET", "/a2.png", Response::text("gone", 404));
    rig.server.route("GET", "/a3.png", Response::text(fileBytes(png), 200, "image/png"));
    auto* tab = rig.show(new AiIllustrationsTab(rig.env()));
    runTask(tab->illustrate());
    EXPECT_TRUE(tab->runState().error) << tab->runState().details.value_or("");
    const std::string media = rig.mediaDir();
    // Downloads go in order and stop at the first failure: "a1" is already on disk, "a2" fails
    // with 404 and "a3" is not fetched. Since the ops are applied only after all downloads, the
    // project keeps its old state and there is nothing to undo.
    EXPECT_TRUE(std::filesystem::exists(media + "/a1.png"));
    EXPECT_FALSE(std::filesystem::exists(media + "/a3.png"));
    EXPECT_EQ(rig.undos(), 0u);
    EXPECT_TRUE(tab->runState().error);

    // Replacing the route lets the same tab try again. All three layers now arrive in one undo
    // step.
    rig.server.route("GET", "/a2.png", Response::text(fileBytes(png), 200, "image/png"));
    runTask(tab->illustrate());
    EXPECT_EQ(rig.undos(), 1u);
    const auto layer = rig.project()->layer("i3");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->toJson()["path"], media + "/a3.png");
    EXPECT_FALSE(QImage(QString::fromStdString(media + "/a3.png")).isNull());
    EXPECT_EQ(tab->runState().notice, L10n::of().illustrationsAdded());
}

// ---- element replacement ----

TEST(ReplaceElementSection, LibraryPutsTheServedPictureOnTheLayer) {
    const auto png = Fixtures::image({.width = 32, .height = 32});
    TabsRig rig(emojiProject());
    // The patch names only "asset". The path must be filled in from the downloaded file, and
    // fields it does not mention, such as x at 0.3, must keep their values.
    rig.server.route("POST", "/v2/ai/replace-element",
                     Response::json({{"ops", {{{"op", "update_layer"}, {"id", "e"}, {"patch", {{"asset", "n1"}}}}}},
                                     {"media", {{"n1", {{"url", rig.server.url("/n1.png")}}}}}}));
    rig.server.route("GET", "/n1.png", Response::text(fileBytes(png), 200, "image/png"));
    auto* section = rig.show(new ReplaceElementSection(*rig.c, rig.id, "e"));
    EXPECT_TRUE(rig.show(new ReplaceElementSection(*rig.c, rig.id, "sh"))->isEmptySection());
    // Opens the prompt, fills it with blanks and toggles it again. A prompt of spaces counts as
    // none, so the key is left out of the request instead of being sent empty.
    section->togglePrompt();
    section->promptField()->setText("   ");
    section->togglePrompt();
    runTask(section->fromServer("library"));
    const Json sent = rig.server.requestsTo("POST", "/v2/ai/replace-element")[0].json();
    EXPECT_EQ(sent["layer_id"], "e");
    EXPECT_EQ(sent["source"], "library");
    EXPECT_FALSE(sent.contains("prompt"));
    const auto layer = std::static_pointer_cast<const ImageLayer>(rig.project()->layer("e"));
    EXPECT_EQ(layer->path(), rig.mediaDir() + "/n1.png");
    EXPECT_EQ(layer->asset(), "n1");
    EXPECT_EQ(layer->x(), 0.3);
    EXPECT_EQ(rig.undos(), 1u);
    EXPECT_FALSE(section->error());

    // A refused sync does not stop the replacement: the service works on what it has.
    rig.server.route("PUT", "/v1/projects/" + rig.id, Response::json({{"error", "busy"}}, 503));
    // Empties the request log, so the counts below belong to the second replacement alone.
    rig.server.clearRequests();
    runTask(section->fromServer("library"));
    // The sync was really tried and answered with 503, and the replacement request still followed
    // exactly once.
    EXPECT_FALSE(rig.server.requestsTo("PUT", "/v1/projects/" + rig.id).empty());
    EXPECT_EQ(rig.server.requestsTo("POST", "/v2/ai/replace-element").size(), 1u);
    EXPECT_FALSE(section->error());
    EXPECT_FALSE(section->busy());

    rig.account->setState(AccountState::signedOutReady());
    rig.server.clearRequests();
    runTask(section->fromServer("library"));
    EXPECT_EQ(section->error(), L10n::of().errSignedOut());
    // Being signed out is noticed before anything is sent: not even the project sync goes out.
    EXPECT_EQ(rig.server.requestCount(), 0u);
}

TEST(ReplaceElementSection, GalleryPickReplacesTheEmojiAndDropsTheServerId) {
    const auto png = Fixtures::image({.width = 32, .height = 32});
    TabsRig rig(emojiProject());
    auto* section = rig.show(new ReplaceElementSection(*rig.c, rig.id, "e"));
    // Queued before fromGallery() because runTask() does not return while the dialog is open. The
    // timer fires from the event loop that runs meanwhile and answers the dialog from inside.
    QTimer::singleShot(0, [&] {
        auto* dialog = qApp->findChild<QFileDialog*>("pick-paths");
        // The name lookup covers only children of the application object, so a dialog owned by a
        // widget or by nobody is searched for among the top-level windows.
        if (!dialog)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w)) dialog = d;
        ASSERT_TRUE(dialog);
        dialog->selectFile(QString::fromStdString(png.string()));
        // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    runTask(section->fromGallery());
    const auto layer = std::static_pointer_cast<const ImageLayer>(rig.project()->layer("e"));
    ASSERT_TRUE(layer->path());
    // The picked file is brought into the project's media folder, so the layer does not depend on
    // the place it was picked from.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(*layer->path()).parent_path(), rig.mediaDir()));
    EXPECT_EQ(layer->emoji(), std::nullopt);
    // The old asset id must go along with the emoji, as it names a picture on the service that the
    // local file has replaced.
    EXPECT_EQ(layer->asset(), std::nullopt);
    EXPECT_EQ(rig.undos(), 1u);
}

}  // namespace
}  // namespace tessaro::test
