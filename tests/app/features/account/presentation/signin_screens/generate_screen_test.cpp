/*
 * Drives the real settings panel and the generate screen's model under a fake clock, so that
 * delays, frames and coroutine steps run when a test asks for them. The panel tests click and
 * type, then read the outcome from the settings object that rig and panel share. The model tests
 * swap the service, storage and navigation for closures that record their calls. Work started with
 * unawaited moves on when microtasks are flushed, so checks on its results come after the flush. A
 * rig must outlive the panel or model it feeds, because the closures point back into it.
 */
#include <gtest/gtest.h>

#include "core/app_log.h"
#include "features/account/domain/api_error.h"
#include "features/ai/application/generate_screen_model.h"
#include "features/ai/presentation/gen_settings_panel.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/async/future.h"

#include <QApplication>
#include <QTest>

#include <map>

using namespace tessaro;

namespace {

// Gives nullptr when no pill of the group has exactly this label, so a caller that is unsure
// should assert before clicking.
GenPill* genPillLabelled(GenSettingsPanel& panel, const std::string& group, const QString& label) {
    for (GenPill* p : panel.pills(group))
        if (p->label() == label) return p;
    return nullptr;
}

// Selecting the old text first makes the first key replace it. The keys arrive one by one, so the
// field judges each partial text: "200" passes through "2" and "20" on the way.
void genTypeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

// The panel works directly on s, so a click shows up in rig.s. Members are destroyed in reverse
// order, which is why the panel stands last: it goes while the settings, the counters and the
// clock it may use are still alive.
struct GenPanelRig {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use{clock};
    GenSettings s;
    int changes = 0, reloads = 0;
    std::unique_ptr<GenSettingsPanel> panel;
    // Building is a separate step so that a test can fill s first and see how the panel opens with
    // those values.
    void make() {
        panel = std::make_unique<GenSettingsPanel>(
            s, GenSettingsPanel::Props{.onChanged = [this] { ++changes; }, .reloadVoices = [this] { ++reloads; }});
        panel->resize(360, 900);
        panel->show();
    }
};

}  // namespace

TEST(GenSettingsPanelView, CustomSizeFieldsReportClampedDigits) {
    GenPanelRig rig;
    rig.make();
    EXPECT_TRUE(rig.panel->isOpen("format"));
    EXPECT_TRUE(rig.panel->isOpen("lang"));
    EXPECT_FALSE(rig.panel->isOpen("voice"));

    QWidget* custom = rig.panel->findChild<QWidget*>("gen-format-custom");
    ASSERT_TRUE(custom);
    QTest::mouseClick(custom, Qt::LeftButton);
    EXPECT_EQ(rig.s.format, "custom");
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.panel->widthField()->text(), "1080");
    EXPECT_EQ(rig.panel->heightField()->text(), "1350");
    EXPECT_EQ(rig.panel->customTile()->label(), L10n::of().ncCustom() + " · 1080 × 1350");
    EXPECT_EQ(rig.panel->summary("format"), "1080 × 1350");

    // The rows share one field and one settings object, so their order matters. "0" reports
    // nothing and therefore still finds the 7680 left by the "8000" row. "12345" reports 1, 12,
    // 123 and 1234 in turn, and the last key is refused.
    struct Case {
        QString typed;
        std::int64_t width;
        QString shown;
    };
    const Case cases[] = {
        {"7", 64, "7"},         // reported and clamped up; the field keeps what was typed
        {"8000", 7680, "8000"}, // clamped down
        {"0", 7680, "0"},       // not above 0: nothing reported
        {"12345", 1234, "1234"} // a fifth digit cannot be typed
    };
    for (const Case& c : cases) {
        genTypeInto(rig.panel->widthField(), c.typed);
        EXPECT_EQ(rig.s.customW, c.width) << c.typed.toStdString();
        EXPECT_EQ(rig.panel->widthField()->text(), c.shown) << c.typed.toStdString();
    }
    EXPECT_EQ(rig.panel->customTile()->label(), L10n::of().ncCustom() + " · 1234 × 1350");
}

TEST(GenSettingsPanelView, DurationPillsAndTheFreeField) {
    GenPanelRig rig;
    rig.s.duration = 75;
    rig.make();
    EXPECT_EQ(rig.panel->durationField()->text(), "75");
    // 75 s matches none of the pills, so the length shows in the free field and no pill is lit.
    for (GenPill* p : rig.panel->pills("duration")) EXPECT_FALSE(p->isSelected()) << p->label().toStdString();

    GenPill* p45 = genPillLabelled(*rig.panel, "duration", "45 s");
    ASSERT_TRUE(p45);
    QTest::mouseClick(p45, Qt::LeftButton);
    EXPECT_EQ(rig.s.duration, 45);
    // Pill and free field exclude each other: picking 45 s empties the field that held 75.
    EXPECT_TRUE(rig.panel->durationField()->text().isEmpty());
    genTypeInto(rig.panel->durationField(), "200");
    // The stored length is the clamped one, and the summary below reads that stored value, not the
    // typed 200.
    EXPECT_EQ(rig.s.duration, 180);
    EXPECT_TRUE(rig.panel->summary("lang").endsWith("· 180 s"));
}

TEST(GenSettingsPanelView, VoicePillsReloadsAndLanguageChange) {
    GenPanelRig rig;
    rig.s.voice = "v3";
    rig.make();
    rig.panel->toggle("voice");
    // Opening the section is what asks for the voices; building the panel with the section closed
    // has asked for nothing.
    EXPECT_EQ(rig.reloads, 1);
    EXPECT_TRUE(rig.panel->pills("voice").empty());  // still loading
    Json voices = Json::array();
    for (int i = 0; i < 25; ++i)
        voices.push_back({{"id", "v" + std::to_string(i)}, {"name", "Voice " + std::to_string(i)},
                          {"gender", i % 2 ? "Male" : "female"}});
    rig.panel->setVoices(voices);
    const auto pills = rig.panel->pills("voice");
    // The 25 voices are cut to 18 and the pill for no voice goes in front, which makes 19. That
    // shift by one puts v3 at index 4.
    ASSERT_EQ(pills.size(), 19u);
    EXPECT_EQ(pills[0]->label(), st("gen2.voice.none"));
    EXPECT_EQ(pills[1]->label(), "Voice 0");
    EXPECT_TRUE(pills[4]->isSelected());  // v3
    EXPECT_TRUE(rig.panel->summary("voice").startsWith("Voice 3 · "));

    // The female filter keeps the chosen male voice and hides the other male ones.
    QTest::mouseClick(genPillLabelled(*rig.panel, "gender", L10n::of().gpVoiceFemale()), Qt::LeftButton);
    std::vector<QString> labels;
    for (GenPill* p : rig.panel->pills("voice")) labels.push_back(p->label());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Voice 3"), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "Voice 1"), labels.end());

    // A language change clears the voice and, with the section open, reloads.
    QTest::mouseClick(rig.panel->pills("lang").back(), Qt::LeftButton);
    EXPECT_EQ(rig.s.lang, "it");
    EXPECT_FALSE(rig.s.voice.has_value());
    EXPECT_EQ(rig.reloads, 2);
    EXPECT_TRUE(rig.panel->summary("voice").startsWith(st("gen2.voice.none")));
    rig.panel->toggle("voice");
    EXPECT_EQ(rig.reloads, 2);  // closing does not reload
}

TEST(GenSettingsPanelView, SummariesOfTheOtherSections) {
    GenPanelRig rig;
    rig.s.cta = "  Book now ";
    rig.s.tone = "weird";
    rig.make();
    EXPECT_EQ(rig.panel->summary("output"), "1 × · " + L10n::of().gpQualityStandard());
    EXPECT_EQ(rig.panel->summary("brand"), "Book now");  // no brand kit: the call to action alone
    // There is no string for this tone, so the summary shows the lookup key itself instead of
    // failing on an unknown stored value.
    EXPECT_TRUE(rig.panel->summary("voice").contains("gen2.tone.weird"));
    rig.panel->toggle("music");
    QTest::mouseClick(genPillLabelled(*rig.panel, "music", st("gen2.music.none")), Qt::LeftButton);
    EXPECT_EQ(rig.s.music, "none");
    // A widget handed to deleteLater can still be found until its deferred delete event is
    // delivered. No event loop runs here, so the event is sent by hand; without it the search
    // below could still find the old volume control.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old body goes
    EXPECT_FALSE(rig.panel->findChild<QWidget*>("gen-music-volume"));
}

namespace {

// Stands in for everything the model reaches outside itself and records what it was asked. The
// closures from deps capture this, so the rig has to stay in place and outlive the model, which
// may still write its settings while it is being destroyed.
struct GenScreenRig {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use{clock};
    std::vector<Json> bodies;
    std::set<int> refuse;  // variant numbers whose start fails
    std::vector<std::string> opened, seen, written;
    std::optional<std::string> stored;
    bool signedIn = true;
    // One pending answer per language, so a test can complete them in any order it likes.
    std::map<std::string, tk::Completer<Json>> voiceAnswers;
    std::vector<std::string> voiceAsks;

    GenerateDeps deps() {
        GenerateDeps d;
        d.signedIn = [this] { return signedIn; };
        d.signIn = []() -> QCoro::Task<bool> { co_return false; };
        d.start = [this](Json body) -> QCoro::Task<std::string> {
            // The body is recorded before the refusal check, so a refused start counts too. Its
            // number is the new size of the list: with refuse = {2} the first call returns "job1"
            // and the second throws.
            bodies.push_back(body);
            if (refuse.count(int(bodies.size()))) throw ApiError(429, "rate_limited");
            co_return "job" + std::to_string(bodies.size());
        };
        d.voices = [this](std::string lang) -> QCoro::Task<Json> {
            voiceAsks.push_back(lang);
            // The call stays suspended here until the test completes the answer for this language,
            // which makes late replies possible.
            tk::Future<Json> answer = voiceAnswers[lang].future();
            Json list = co_await answer;
            co_return list;
        };
        d.markSeen = [this](const std::string& j) { seen.push_back(j); };
        d.openEditor = [this](const std::string& id) { opened.push_back(id); };
        d.readStored = [this] { return stored; };
        d.writeStored = [this](const std::string& t) { written.push_back(t); };
        return d;
    }
};

}  // namespace

TEST(GenerateScreenLogic, StartChecksThePromptAndStopsAtTheFirstRefusal) {
    GenScreenRig rig;
    GenerateScreenModel m(rig.deps(), GenSettings{});
    // Seven characters once trimmed, one short of the eight that pass below. The check runs before
    // the first suspension, so the error can be read without a flush.
    m.prompt = "   1234567   ";
    unawaited(m.go());
    EXPECT_EQ(m.error, L10n::of().generatePromptTooShort());
    EXPECT_TRUE(rig.bodies.empty());
    EXPECT_FALSE(m.busy);

    m.prompt = "  A bakery  ";  // 8 after trimming
    m.settings().variants = 3;
    m.settings().format = "21:9";
    rig.refuse = {2};
    unawaited(m.go());
    rig.clock.flushMicrotasks();
    ASSERT_EQ(rig.bodies.size(), 2u);  // the third is never asked for
    EXPECT_EQ(rig.bodies[0]["prompt"], "A bakery");
    // The request carries 16:9 although the settings say 21:9, so the body is not a plain copy of
    // the settings.
    EXPECT_EQ(rig.bodies[0]["format"], "16:9");
    EXPECT_EQ(m.followedJob, "job1");
    EXPECT_TRUE(m.busy);  // the first job runs on
    ASSERT_TRUE(m.error);
    EXPECT_FALSE(m.error->isEmpty());
    EXPECT_FALSE(m.info);
    EXPECT_EQ(rig.written.size(), 1u);  // saved at once before sending

    // All three started: the count line, the first one followed.
    GenScreenRig ok;
    GenerateScreenModel all(ok.deps(), GenSettings{});
    all.prompt = "A bakery in Lyon";
    all.settings().variants = 3;
    unawaited(all.go());
    ok.clock.flushMicrotasks();
    EXPECT_EQ(ok.bodies.size(), 3u);
    EXPECT_EQ(all.info, L10n::of().gpVariantsStarted(3));
    EXPECT_EQ(all.followedJob, "job1");

    // Signed out and the sign-in refused: nothing sent, no message.
    GenScreenRig out;
    out.signedIn = false;
    GenerateScreenModel refused(out.deps(), GenSettings{});
    refused.prompt = "A bakery in Lyon";
    unawaited(refused.go());
    out.clock.flushMicrotasks();
    EXPECT_TRUE(out.bodies.empty());
    EXPECT_FALSE(refused.error);
    EXPECT_FALSE(refused.busy);

    // No service configured: the start says so and sends nothing.
    GenScreenRig none;
    GenerateDeps d = none.deps();
    d.serviceAvailable = false;
    GenerateScreenModel unavailable(std::move(d), GenSettings{});
    unavailable.prompt = "A bakery in Lyon";
    unawaited(unavailable.go());
    EXPECT_EQ(unavailable.error, L10n::of().errNotAvailable());
    EXPECT_TRUE(none.bodies.empty());
}

TEST(GenerateScreenLogic, SavesAfterQuietAndOnLeavingAndRestores) {
    GenScreenRig rig;
    {
        GenerateScreenModel m(rig.deps(), GenSettings{});
        m.styleId = "noir";
        m.settings().duration = 45;
        m.changed();
        rig.clock.advance(tk::Millis(200));
        // The save is still pending at 200 ms; the end of this scope destroys the model, and that
        // writes it.
        EXPECT_TRUE(rig.written.empty());
    }  // leaving 200 ms after the change
    ASSERT_EQ(rig.written.size(), 1u);
    const Json saved = Json::parse(rig.written[0]);
    EXPECT_EQ(saved["style"], "noir");
    EXPECT_EQ(saved["kind"], "motion");
    EXPECT_EQ(saved["duration"], 45);

    GenerateScreenModel quiet(rig.deps(), GenSettings{});
    quiet.changed();
    quiet.changed();
    // Two changes in a row share one write, 500 ms after they end: nothing new at 499 ms, the
    // second entry one millisecond later.
    rig.clock.advance(tk::Millis(499));
    EXPECT_EQ(rig.written.size(), 1u);
    rig.clock.advance(tk::Millis(1));
    EXPECT_EQ(rig.written.size(), 2u);

    // Restore: known values taken, a foreign kind and a non-text style ignored.
    Json stored = saved;
    stored["kind"] = "other";
    stored["style"] = 7;
    stored["voice"] = nullptr;
    rig.stored = stored.dump();
    GenerateScreenModel back(rig.deps(), GenSettings{});
    back.restore();
    EXPECT_EQ(back.settings().duration, 45);
    EXPECT_EQ(back.kind, "motion");
    // The stored style is a number, so the default style stays, while the valid duration from the
    // same text is still taken. Each value is judged by itself.
    EXPECT_EQ(back.styleId, "kalvio-motion");
    EXPECT_EQ(back.restoreCount, 1);
    rig.stored = "{not json";
    GenerateScreenModel broken(rig.deps(), GenSettings{});
    broken.restore();
    // Text that does not parse is dropped without an exception, and the count shows that no
    // restore took place.
    EXPECT_EQ(broken.restoreCount, 0);
}

TEST(GenerateScreenLogic, VoicesFollowTheLanguageAndLateAnswersAreDropped) {
    GenScreenRig rig;
    GenSettings s;
    s.lang = "fr";
    GenerateScreenModel m(rig.deps(), s);
    m.settings().lang = "en";
    m.panelChanged();  // no voices asked for yet: none requested
    EXPECT_TRUE(rig.voiceAsks.empty());

    unawaited(m.loadVoices());
    EXPECT_EQ(rig.voiceAsks, std::vector<std::string>{"en"});
    m.settings().lang = "nl";
    m.panelChanged();
    EXPECT_EQ(rig.voiceAsks, (std::vector<std::string>{"en", "nl"}));
    // The newer request is answered first and the older one after it. If the "en" reply were
    // accepted, the list would hold two voices instead of the single "n1".
    rig.voiceAnswers["nl"].complete(Json::array({{{"id", "n1"}}}));
    rig.clock.flushMicrotasks();
    rig.voiceAnswers["en"].complete(Json::array({{{"id", "e1"}}, {{"id", "e2"}}}));
    rig.clock.flushMicrotasks();
    ASSERT_TRUE(m.voices);
    EXPECT_EQ(m.voices->size(), 1u);
    EXPECT_EQ((*m.voices)[0]["id"], "n1");
}

TEST(GenerateScreenLogic, FollowingTheFirstJob) {
    GenScreenRig rig;
    GenerateScreenModel m(rig.deps(), GenSettings{});
    m.prompt = "A bakery in Lyon";
    unawaited(m.go());
    rig.clock.flushMicrotasks();
    ASSERT_EQ(m.followedJob, "job1");
    Generation g;
    g.job = "job1";
    g.status = GenStatus::running;
    g.progress = 0.4;
    g.step = "voice";
    m.follow(g);
    EXPECT_DOUBLE_EQ(m.progress, 0.4);
    EXPECT_EQ(m.stepLabel, L10n::of().aiStepVoice());
    g.step = "unknown";
    m.follow(g);
    EXPECT_EQ(m.stepLabel, L10n::of().aiStepVoice());  // the previous label stays
    g.status = GenStatus::importing;
    m.follow(g);
    // Importing counts as full progress, whatever fraction the job last reported; here that was
    // 0.4.
    EXPECT_DOUBLE_EQ(m.progress, 1);
    g.status = GenStatus::done;
    g.projectId = "p9";
    m.follow(g);
    EXPECT_FALSE(m.busy);
    EXPECT_EQ(rig.seen, std::vector<std::string>{"job1"});
    // The job is already marked as seen, but the editor opens one frame later, so the test has to
    // pump that frame itself.
    EXPECT_TRUE(rig.opened.empty());  // after the frame
    rig.clock.pumpFrame();
    EXPECT_EQ(rig.opened, std::vector<std::string>{"p9"});
}
