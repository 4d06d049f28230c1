// Planning, music choice, facts and the choice of a proposal, without widgets; the
// proposals screen's layout switch and its failure message over fakes.
#include "features/autocut/application/montage_workflow.h"
#include "features/autocut/presentation/montage_screens.h"

#include "core/app_log.h"
#include "core/ui/haptics.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_overlay.h"
#include "l10n/l10n.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/async/future.h"
#include "support/settled.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace montage_workflow_test {

using namespace tessaro;

namespace {

// One source, three enabled 3 s shots, no words; the montage request in extra.
ProjectPtr rushes(Json extra = Json::parse(R"({"montage":{"t":"vlog"}})"), std::string name = "Dynamic vlog") {
    // Portrait footage of 9 s, exactly as long as the three shots together.
    MediaSourceList sources{std::make_shared<const MediaSource>(
        MediaSource{.id = "s", .path = "/m/s.mp4", .duration = fromMs(9000), .width = 1080, .height = 1920})};
    std::vector<SegmentPtr> shots;
    // Gives the ranges 0 to 3000, 3000 to 6000 and 6000 to 9000 ms, without gaps or overlaps.
    for (int i = 0; i < 3; ++i) shots.push_back(Segment::make({.src = "s", .start = fromMs(i * 3000), .end = fromMs(i * 3000 + 3000)}));
    return Project::make({.id = "p1", .name = std::move(name), .sources = sources, .timeline = Timeline(shots),
                          .extra = std::move(extra)});
}

LibSoundPtr sound(std::string id, std::string type, std::string category, std::vector<std::string> tags) {
    // The title is left empty on purpose, so the music title shown has to fall back to the id.
    return std::make_shared<const LibSound>(
        LibSound{.id = std::move(id), .type = std::move(type), .category = std::move(category), .title = "", .tags = std::move(tags)});
}

// A sound library that answers from a list, or never (fake time then runs the limit out).
struct Library {
    std::vector<LibSoundPtr> sounds;
    bool catalogHangs = false;
    bool ensureFails = false;
    int catalogCalls = 0;
    std::vector<std::string> ensured;
    // Held here so that plan() can end a hanging catalogue call after the planner has given up on
    // it.
    tk::Completer<SoundCatalogPtr> never;

    // Both functions capture this Library by address, so it must outlive the planning or the
    // screen that uses the source.
    MontageMusicSource source() {
        MontageMusicSource s;
        // A coroutine lambda keeps its captures in the lambda object and not in the coroutine
        // frame. The stored function therefore has to live until its task has finished.
        s.catalog = [this](std::string) -> QCoro::Task<SoundCatalogPtr> {
            // Counted before the possible hang, so a call that never answers is counted too.
            ++catalogCalls;
            if (catalogHangs) {
                auto f = never.future();
                co_return co_await f;
            }
            auto c = std::make_shared<SoundCatalog>();
            c->sounds = sounds;
            co_return c;
        };
        s.ensure = [this](LibSoundPtr sound) -> QCoro::Task<std::string> {
            // Noted before the failure is thrown, so `ensured` lists attempts and not successes.
            ensured.push_back(sound->id);
            if (ensureFails) throw std::runtime_error("offline");
            co_return sound->ref();
        };
        return s;
    }
};

// Saves and duplicates in memory, optionally failing the next n upserts.
struct CountingStore {
    std::vector<ProjectPtr> upserts;
    std::vector<ProjectPtr> duplicates;
    int fail = 0;
    MontageStore store() {
        MontageStore s;
        s.upsert = [this](ProjectPtr p) -> QCoro::Task<> {
            // Uses up one failure per call. With fail = 1 the first save throws and the next one
            // succeeds, and failed saves never reach `upserts`.
            if (fail > 0) {
                --fail;
                throw std::runtime_error("read-only folder");
            }
            upserts.push_back(p);
            co_return;
        };
        s.duplicateOf = [this](ProjectPtr p, std::string name) -> QCoro::Task<ProjectPtr> {
            // Ids count up from "dup0". The extra data is copied as it was passed in, so a mark
            // set by the caller would be visible in the copy.
            auto copy = Project::make({.id = "dup" + std::to_string(duplicates.size()), .name = std::move(name),
                                       .timeline = p->timeline(), .settings = p->settings(), .extra = p->extra()});
            duplicates.push_back(copy);
            co_return copy;
        };
        return s;
    }
};

class MontageFlow : public ::testing::Test {
protected:
    void SetUp() override {
        AppLog::init(std::filesystem::path(dir_.path().toStdString()));
        // Adds 1 for a medium haptic and 0 for other kinds.
        Haptics::setSink([this](HapticKind k) { medium_ += k == HapticKind::medium; });
    }
    // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override { Haptics::setSink(nullptr); }
    std::string log() const {
        std::ifstream in(std::filesystem::path(dir_.path().toStdString()) / "app.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the planner to its end on fake time and returns its plan. On a timeout it reports the
    // failure and returns an empty plan, so callers should assert the number of proposals before
    // indexing.
    MontagePlan plan(ProjectPtr p, Library& lib) {
        std::optional<MontagePlan> out;
        // The lambda captures nothing and takes its inputs as parameters, which are copied into
        // the coroutine frame. Captures would dangle, because the lambda itself is a temporary
        // that dies after this statement.
        auto task = [](ProjectPtr p, MontageMusicSource m, std::optional<MontagePlan>* out) -> QCoro::Task<> {
            auto planning = planMontage(std::move(p), std::move(m), "en");
            *out = co_await std::move(planning);
        }(std::move(p), lib.source(), &out);
        unawaited(std::move(task));
        // Moves on by up to 40 fake seconds in steps of one, well past the 10000 ms catalogue
        // limit, and stops as soon as a plan is there.
        for (int i = 0; i < 40 && !out; ++i) sched.advance(tk::Millis{1000});
        // The catalogue given up on still ends here, so no frame is left waiting for it.
        if (!lib.never.isCompleted()) lib.never.completeError(std::make_exception_ptr(std::runtime_error("gone")));
        sched.flushMicrotasks();
        EXPECT_TRUE(out.has_value());
        return out ? *out : MontagePlan{};
    }
    QTemporaryDir dir_;
    tk::FakeScheduler sched;
    // Declared after the scheduler and so destroyed before it, which means the override never
    // points to a dead scheduler.
    tk::SchedulerOverride use{sched};
    int medium_ = 0;
};

TEST_F(MontageFlow, RequestDefaultsAndMusicChoice) {
    // The last three rows are malformed or missing requests: a string where an object belongs, a
    // number as the template, and nothing at all. They must give the defaults, which are "vlog"
    // with music and captions on and the cutout off.
    const struct {
        const char* extra;
        const char* t;
        bool music, captions, cutout;
    } cases[] = {
        {R"({"montage":{"t":"promo"}})", "promo", true, true, false},
        {R"({"montage":{"t":"story","music":false,"captions":false,"cutout":true}})", "story", false, false, true},
        {R"({"montage":"vlog"})", "vlog", true, true, false},
        {R"({"montage":{"t":7}})", "vlog", true, true, false},
        {R"({})", "vlog", true, true, false},
    };
    for (const auto& c : cases) {
        const MontageRequest r = montageRequestOf(*rushes(Json::parse(c.extra)));
        EXPECT_EQ(r.templateId, c.t) << c.extra;
        EXPECT_EQ(r.music, c.music) << c.extra;
        EXPECT_EQ(r.captions, c.captions) << c.extra;
        EXPECT_EQ(r.cutout, c.cutout) << c.extra;
    }

    const auto pop = sound("pop1", "music", "pop", {});
    const auto upbeat = sound("up1", "music", "chill", {"upbeat"});
    const auto effect = sound("fx", "sfx", "upbeat", {"upbeat"});
    const std::vector<std::string_view> moods{"upbeat", "pop", "happy"};
    // The pop track comes earlier in the list, yet "upbeat" is the earlier mood and wins through a
    // tag. The effect matches that mood as well but is skipped because its type is not music.
    EXPECT_EQ(chooseMontageMusic({effect, pop, upbeat}, moods), upbeat);  // the first mood decides
    EXPECT_EQ(chooseMontageMusic({effect, pop}, moods), pop);             // by category
    // No track matches "epic", so the first entry of type music is taken, which is "m" and not the
    // effect in front of it.
    EXPECT_EQ(chooseMontageMusic({effect, sound("m", "music", "jazz", {}), pop}, {"epic"})->id, "m");  // none named: the first
    EXPECT_EQ(chooseMontageMusic({effect}, moods), nullptr);
}

TEST_F(MontageFlow, PlansWithTheChosenMusicAndLogsTheProposals) {
    Library lib;
    lib.sounds = {sound("calm1", "music", "calm", {}), sound("up1", "music", "x", {"upbeat"})};
    const MontagePlan p = plan(rushes(), lib);
    // Only the chosen sound is fetched. The calm one, listed first, must not be requested.
    EXPECT_EQ(lib.ensured, std::vector<std::string>{"up1"});
    EXPECT_EQ(p.musicRef, "lib:up1");
    EXPECT_EQ(p.musicTitle, "up1");  // no title: the id
    ASSERT_EQ(p.proposals.size(), 3u);
    EXPECT_EQ(p.proposals[0].letter, "a");
    EXPECT_EQ(p.proposals[2].letter, "c");
    // Proposal a uses the full material, three shots of 3 s, which the log shortens to 9s/3.
    EXPECT_NE(log().find("montage vlog: a=9s/3 b="), std::string::npos) << log();
    EXPECT_NE(log().find("music=lib:up1"), std::string::npos);

    const auto facts = proposalFacts(L10n::of(), p.proposals[0], p.musicTitle, [](std::string_view id) {
        // A string_view need not end in a zero byte, so its length is passed along explicitly.
        return id == "none" ? QString("None") : QString::fromUtf8(id.data(), int(id.size()));
    });
    ASSERT_GE(facts.size(), 4u);
    EXPECT_EQ(facts[0].text, "3 shots");
    EXPECT_EQ(facts.back().text, "up1");
}

TEST_F(MontageFlow, NoMusicWhenTheTemplateHasNoMoodsOrTheLibraryFails) {
    {
        Library lib;
        lib.sounds = {sound("up1", "music", "x", {"upbeat"})};
        const MontagePlan p = plan(rushes(Json::parse(R"({"montage":{"t":"tutorial"}})")), lib);
        // A template without moods must not even ask for the catalogue, although a matching track
        // is available.
        EXPECT_EQ(lib.catalogCalls, 0);
        EXPECT_FALSE(p.musicRef);
        const auto facts = proposalFacts(L10n::of(), p.proposals[0], p.musicTitle, [](std::string_view) { return QString(); });
        bool noMusic = false;
        // Looks through all facts, so the check does not depend on where the music entry stands.
        for (const auto& f : facts) noMusic |= f.text == "No music";
        EXPECT_TRUE(noMusic);
        EXPECT_NE(log().find("montage tutorial: "), std::string::npos);
        EXPECT_NE(log().find("music=null"), std::string::npos);
    }
    {
        Library lib;
        // The catalogue never answers, so planning can go on only through its own time limit,
        // which plan() reaches on fake time.
        lib.catalogHangs = true;
        const MontagePlan p = plan(rushes(), lib);
        EXPECT_FALSE(p.musicRef);
        EXPECT_NE(log().find("montage: no music (the sound catalogue took longer than 10000 ms)"), std::string::npos) << log();
    }
    {
        Library lib;
        lib.sounds = {sound("up1", "music", "x", {"upbeat"})};
        // The track is found and chosen here, but fetching it fails. The plan must then carry no
        // music reference instead of one that cannot be played.
        lib.ensureFails = true;
        const MontagePlan p = plan(rushes(), lib);
        EXPECT_FALSE(p.musicRef);
        EXPECT_NE(log().find("montage: no music (offline)"), std::string::npos) << log();
    }
}

TEST_F(MontageFlow, KeepAllKeepsAUnderItsIdAndAddsTheOthersAsNamedCopies) {
    Library lib;
    const MontagePlan p = plan(rushes(), lib);
    CountingStore store;
    std::optional<std::string> opened;
    // Index 0 picks proposal a, and true asks for the others to be kept as well. As in plan(),
    // parameters are used because the lambda does not outlive the statement.
    unawaited([](MontageStore s, std::vector<MontageProposal> props, std::optional<std::string>* out) -> QCoro::Task<> {
        auto storing = storeMontageChoice(std::move(s), std::move(props), 0, true);
        *out = co_await std::move(storing);
    }(store.store(), p.proposals, &opened));
    sched.flushMicrotasks();
    ASSERT_EQ(opened, "p1");
    // The chosen proposal is saved once under the original id. The other two go through
    // duplicateOf, so the project is not overwritten by them.
    ASSERT_EQ(store.upserts.size(), 1u);
    EXPECT_EQ(store.upserts[0]->id(), "p1");
    EXPECT_EQ(store.upserts[0]->extra()["montageDone"], "a");
    ASSERT_EQ(store.duplicates.size(), 2u);
    EXPECT_EQ(store.duplicates[0]->name(), "Dynamic vlog (B)");
    EXPECT_EQ(store.duplicates[1]->name(), "Dynamic vlog (C)");
    // The copies take over the extra data they were given, so this shows that the mark was not set
    // on b and c before they were duplicated.
    for (const auto& d : store.duplicates) EXPECT_FALSE(d->extra().contains("montageDone"));
    EXPECT_NE(log().find("montage: kept proposal b as dup0"), std::string::npos);
}

TEST_F(MontageFlow, ASecondChoiceIsIgnoredAndAFailedSaveReportsAndFreesTheButtons) {
    Library lib;
    CountingStore store;
    // The first save, caused by the mouse click, fails. The second one, from the direct call to
    // choose(), goes through.
    store.fail = 1;
    std::vector<std::string> opened;
    MontageProposalsModel::Deps deps;
    const ProjectPtr p = rushes();
    deps.load = [p](std::string) -> QCoro::Task<ProjectPtr> { co_return p; };
    deps.music = lib.source();
    deps.store = store.store();
    deps.lang = "en";
    deps.open = [&](const std::string& id) { opened.push_back(id); };
    MontageProposalsScreen screen("p1", std::move(deps), {}, {});
    screen.resize(1200, 800);
    screen.show();
    // Loading and planning finish within one flush, because the fake library answers at once and
    // no time has to pass.
    sched.flushMicrotasks();
    MontageProposalsModel& model = screen.model();
    ASSERT_TRUE(model.planned());

    auto* choose = screen.findChild<QWidget*>("mt-choose-b");
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton, {}, choose->rect().center());
    sched.flushMicrotasks();
    // The save failed: a message, and the buttons work again.
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(opened.empty());
    // Searched from the window, since the toast need not be a child of the screen widget itself.
    auto* toast = screen.window()->findChild<KvToast*>();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->lines().join(" ").startsWith("The edit couldn’t be saved: "));

    // A choice in flight: a second tap does nothing.
    EXPECT_TRUE(model.choose(1));
    EXPECT_TRUE(model.busy());
    EXPECT_FALSE(model.choose(2));
    EXPECT_FALSE(model.choose(0, true));
    sched.flushMicrotasks();
    EXPECT_EQ(opened, std::vector<std::string>{"p1"});
    ASSERT_EQ(store.upserts.size(), 1u);
    EXPECT_EQ(store.upserts[0]->extra()["montageDone"], "b");
    // One for the click whose save failed and one for the accepted choice. The two refused calls
    // must not give any feedback.
    EXPECT_EQ(medium_, 2);
}

// A project that cannot be read says so instead of planning for ever; nothing is offered.
TEST_F(MontageFlow, AnUnreadableProjectSaysSoInsteadOfPlanning) {
    Library lib;
    CountingStore store;
    MontageProposalsModel::Deps deps;
    deps.load = [](std::string) -> QCoro::Task<ProjectPtr> {
        throw std::runtime_error("no such project");
        // Never reached, but a co_return has to appear in the body to make this lambda a
        // coroutine. It is what places the exception in the returned task rather than throwing it
        // out of the call.
        co_return ProjectPtr{};
    };
    deps.music = lib.source();
    deps.store = store.store();
    deps.lang = "en";
    MontageProposalsScreen screen("p1", std::move(deps), {}, {});
    screen.resize(1200, 800);
    screen.show();
    sched.flushMicrotasks();
    EXPECT_TRUE(screen.model().openFailed());
    EXPECT_FALSE(screen.model().planned());
    // Without a plan there is nothing to choose from, so the call is refused and no save is
    // started.
    EXPECT_FALSE(screen.model().choose(0));
    // The label that normally shows the planning note is reused for the failure message.
    auto* note = screen.findChild<QLabel*>("mt-computing");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "This project can’t be opened.");
    EXPECT_TRUE(store.upserts.empty());
}

TEST_F(MontageFlow, CardsStackUpTo760AndStandSideBySideBeyond) {
    // The boundary itself still stacks: 760 gives one column and 761 is the first width with cards
    // side by side.
    EXPECT_FALSE(proposalsSideBySide(760));
    EXPECT_TRUE(proposalsSideBySide(761));
    Library lib;
    MontageProposalsModel::Deps deps;
    const ProjectPtr p = rushes();
    deps.load = [p](std::string) -> QCoro::Task<ProjectPtr> { co_return p; };
    deps.music = lib.source();
    MontageProposalsScreen screen("p1", std::move(deps), {}, {});
    screen.resize(KvScale::ipx(700), 800);
    screen.show();
    sched.flushMicrotasks();
    EXPECT_FALSE(screen.sideBySide());
    screen.resize(KvScale::ipx(1360), 800);
    // Checked right after the resize, without a flush, so the layout has to switch within the
    // resize itself.
    EXPECT_TRUE(screen.sideBySide());
    auto* a = screen.findChild<QWidget*>("mt-card-a");
    auto* b = screen.findChild<QWidget*>("mt-card-b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->y(), b->y());
    // QRect::right() is x + width - 1, hence the extra 1. A card at x 0 and 400 wide has right()
    // 399, so a neighbour at 412 gives 412 - 399 - 1 = 12.
    EXPECT_EQ(b->x() - a->geometry().right() - 1, KvScale::ipx(12));
}

}  // namespace

namespace {

TEST(MontageSheet, StaysOpenUntilFootageIsPickedThenGivesTheRequestAndPaths) {
    QTemporaryDir dir;
    // A one-byte file is enough, because the sheet hands back the path and the expected result
    // involves no decoding.
    const QString clip = dir.path() + "/rush.mp4";
    {
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QWidget window;
    window.resize(1200, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The outer optional tells whether the sheet has closed, the inner one whether it closed with
    // a result. A single optional could not tell "still open" from "dismissed".
    std::optional<std::optional<MontageSheetResult>> out;
    unawaited([](QWidget* w, std::optional<std::optional<MontageSheetResult>>* out) -> QCoro::Task<> {
        auto showing = showMontageSheet(w);
        *out = co_await std::move(showing);
    }(&window, &out));
    MontageSheetBody* body = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (body = window.findChild<MontageSheetBody*>("montage-sheet")) != nullptr; },
                                30000));
    ASSERT_TRUE(tessaro_test::waitOverlaysSettled(body));  // the sheet slides in before it takes clicks
    // ASSERT inside this lambda leaves only the lambda. A missing widget is reported, but the test
    // body goes on.
    auto click = [](QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QTest::qWait(20);
    };
    click(body->findChild<QWidget*>("mt-tpl-promo"));
    click(body->findChild<QWidget*>("mt-cutout"));
    EXPECT_EQ(body->selected(), "promo");

    // Cancelled panel: the sheet stays.
    click(body->findChild<QWidget*>("mt-pick"));
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = window.findChild<QFileDialog*>("pick-paths")) != nullptr; }, 30000));
    panel->reject();
    QTest::qWait(100);  // short on purpose: only gives a wrong close its chance to start
    // Had the cancelled panel closed the sheet, the outer optional would now be set.
    EXPECT_FALSE(out.has_value());
    ASSERT_NE(window.findChild<MontageSheetBody*>("montage-sheet"), nullptr);

    click(body->findChild<QWidget*>("mt-pick"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The rejected panel may still exist as a child under the same name, so the search takes
        // one that is visible instead of the first match.
        for (auto* d : window.findChildren<QFileDialog*>("pick-paths"))
            if (d->isVisible()) return (panel = d) != nullptr;
        return false;
    }, 30000));
    // Typed into the panel's name field, as a user may.
    auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
    // "fileNameEdit" is the object name Qt gives the name field in its own widget dialog. A native
    // dialog would have no such child.
    ASSERT_NE(name, nullptr);
    name->setText(clip);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the cast
    // still runs the file dialog's own version with its check of the typed name.
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 30000));
    ASSERT_TRUE(out->has_value());
    const MontageSheetResult& r = **out;
    // The template and the cutout come from the two clicks above, while music and captions keep
    // their defaults.
    EXPECT_EQ(r.first, (MontageRequest{.templateId = "promo", .cutout = true, .music = true, .captions = true}));
    EXPECT_EQ(r.second, std::vector<std::string>{clip.toStdString()});
}

}  // namespace

}  // namespace montage_workflow_test
