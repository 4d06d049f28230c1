// The panel in a test window of its own: loading per language, the painted
// list's keys, preview and add through real clicks, the type and category
// rows, the failed-add message, a drag carrying the sound, and the real
// player with no sound server.
#include <gtest/gtest.h>
#include <stdexcept>

#include "core/ui/kv_overlay.h"

#include "core/theme/kv_scale.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_theme.h"
#include "core/theme/kv_theme_data.h"
#include "core/ui/kv_choice_row.h"
#include "fake_preview_player.h"
#include "core/ui/panel_controls.h"
#include "features/sfx/data/qt_sound_preview_player.h"
#include "features/sfx/presentation/sound_library_panel.h"
#include "l10n/l10n.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/input/drag_session.h"
#include "support/gallery_shot.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace tessaro;
using sound_library_test::FakePlayers;

namespace {

// The id is copied rather than moved because the title and the address are built from it
// afterwards. Without peaks a sound has no waveform, which the drag test relies on.
LibSoundPtr mk(std::string id, std::string type, std::string category, std::int64_t ms, std::vector<double> peaks = {}) {
    auto s = std::make_shared<LibSound>();
    s->id = id;
    s->title = "Sound " + id;
    s->type = std::move(type);
    s->category = std::move(category);
    s->durationMs = ms;
    s->peaks = std::move(peaks);
    s->url = "https://cdn.example.net/" + id + ".m4a";
    return s;
}

// Three of the four fixed sounds are sfx, so a panel showing that type has 3 + extra rows. The
// extra ones go into "hits", but the count stored in that category stays 1.
SoundCatalogPtr serverCatalog(int extra = 0) {
    SoundCatalog c;
    c.categories = {{"sfx", "whoosh", "Whoosh", 2}, {"sfx", "hits", "Hits", 1}, {"music", "chill", "Chill", 1}};
    c.sounds = {mk("w1", "sfx", "whoosh", 750, {0.1, 0.9, 0.4}), mk("w2", "sfx", "whoosh", 1200),
                mk("h1", "sfx", "hits", 320), mk("calm", "music", "chill", 95000, {0.3, 0.5})};
    for (int i = 0; i < extra; ++i) c.sounds.push_back(mk("x" + std::to_string(i), "sfx", "hits", 500));
    c.catalogNote = "Sounds licensed for any use.";
    return std::make_shared<const SoundCatalog>(std::move(c));
}

// The panel's whole world: a catalogue that answers when told, downloads that answer when
// told, and the fake player.
struct World {
    std::vector<std::string> asked;
    // One completer per request, in the order asked; a test answers the newest through back(). The
    // panel stays in its loading state until then.
    std::vector<tk::Completer<SoundCatalogPtr>> catalogs;
    std::vector<std::pair<std::string, tk::Completer<std::string>>> downloads;
    // One "id=reference" entry per finished add, such as "w1=lib:w1".
    std::vector<std::string> added;
    FakePlayers players;
    // The panel receives the address of this member, and the callbacks below capture this World,
    // so a World must outlive the panels built from it and must not be moved.
    LibraryDropValidNotifier valid{std::nullopt};

    SoundLibraryPanel::Deps deps() {
        SoundLibraryPanel::Deps d;
        d.catalog = [this](std::string lang) -> QCoro::Task<SoundCatalogPtr> {
            asked.push_back(lang);
            catalogs.emplace_back();
            // The coroutine waits on a future of its own, not on the vector's element, which may
            // move in memory when a later request is appended.
            const auto f = catalogs.back().future();
            co_return co_await f;
        };
        d.ensure = [this](LibSoundPtr s) -> QCoro::Task<std::string> {
            downloads.emplace_back(s->id, tk::Completer<std::string>());
            const auto f = downloads.back().second.future();
            co_return co_await f;
        };
        // No sound counts as local, so previews have to stream. The sounds from mk carry an
        // address of their own, and the preview test expects that one rather than the one fileUrl
        // would build.
        d.sources.isLocal = [](const std::string&) { return false; };
        d.sources.resolve = [](const std::string& r) { return std::optional<std::string>(r); };
        d.sources.fileUrl = [](const std::string& id) { return "https://api.example.org/v2/sounds/" + id + ".m4a"; };
        d.players = players.factory();
        d.dropValid = &valid;
        return d;
    }
    // Fails whatever is still awaited, so every coroutine the panel started ends before the test does.
    void endOutstanding() {
        const auto over = std::make_exception_ptr(std::runtime_error("the test is over"));
        for (auto& c : catalogs) {
            // Completers that a test has already answered are skipped, so this can run after any
            // mix of answered and open requests.
            if (!c.isCompleted()) c.completeError(over);
        }
        for (auto& [id, c] : downloads) {
            if (!c.isCompleted()) c.completeError(over);
        }
    }
    SoundLibraryPanel::Options options() {
        return {.type = "sfx", .listHeight = 300, .onAdd = [this](const LibSound& s, const std::string& ref) {
                    added.push_back(s.id + "=" + ref);
                }};
    }
};

class PanelTest : public ::testing::Test {
protected:
    // The order of these members matters. The fake clock is in force before SetUp builds the
    // panel, and since members are destroyed in reverse, the window takes the panel down while the
    // world and the clock it uses still exist.
    tk::FakeScheduler clock;
    tk::SchedulerOverride use{clock};
    World world;
    QWidget window;
    SoundLibraryPanel* panel = nullptr;

    void SetUp() override {
        window.resize(360, 560);
        auto* col = new QVBoxLayout(&window);
        panel = new SoundLibraryPanel(world.deps(), world.options(), &window);
        col->addWidget(panel);
        col->addStretch();
        window.show();
        QApplication::processEvents();
    }
    // The failed waits must resume while the panel and the world are still alive, hence the settle
    // here rather than leaving it to the destructors.
    void TearDown() override {
        world.endOutstanding();
        settle();
    }
    // Microtasks go first because they resume the waiting coroutines, whose changes to the panel
    // then reach Qt's event queue. Fake time does not advance here, so delays run solely through
    // clock.advance.
    void settle() {
        clock.flushMicrotasks();
        QApplication::processEvents();
    }
    void answerCatalog(SoundCatalogPtr c) {
        world.catalogs.back().complete(std::move(c));
        settle();
    }
    // The rectangles are read afresh for each click because they depend on scrolling and on the
    // rows shown. A row out of view has no key, so the check comes before at(). A failed ASSERT
    // leaves this helper but not the calling test.
    void click(const std::string& key) {
        const auto rects = panel->list()->keyedRects();
        ASSERT_TRUE(rects.count(key)) << key;
        QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, rects.at(key).center());
        settle();
    }
    std::vector<std::string> shownIds() const {
        std::vector<std::string> ids;
        for (const auto& s : panel->list()->rows()) ids.push_back(s->id);
        return ids;
    }
};

TEST_F(PanelTest, LoadsTheInterfaceLanguageAndKeysOnlyRowsInView) {
    // The request was already made during SetUp, and it is still unanswered here, which is why the
    // list is loading and has no keys.
    ASSERT_EQ(world.asked, std::vector<std::string>{"en"});
    EXPECT_TRUE(panel->list()->loading());
    EXPECT_TRUE(panel->list()->keyedRects().empty());
    answerCatalog(serverCatalog(2000));
    EXPECT_FALSE(panel->list()->loading());
    // 2000 extra sounds and the three fixed sfx ones; the music sound is filtered out.
    EXPECT_EQ(panel->list()->rows().size(), 2003u);
    const auto rects = panel->list()->keyedRects();
    EXPECT_TRUE(rects.count("snd-w1") && rects.count("snd-play-w1") && rects.count("snd-add-w1"));
    // A row has three keys (itself, play and add), so fewer than 24 means that fewer than eight
    // full rows are keyed out of 2003.
    EXPECT_LT(rects.size(), 3u * 8);
    EXPECT_TRUE(rects.at("snd-w1").contains(rects.at("snd-play-w1")));
    // Scrolled to the end, the last row is keyed and the first is not.
    panel->list()->verticalScrollBar()->setValue(panel->list()->verticalScrollBar()->maximum());
    // The earlier map describes the old scroll position, so the keys have to be asked for again.
    const auto end = panel->list()->keyedRects();
    EXPECT_TRUE(end.count("snd-x1999"));
    EXPECT_FALSE(end.count("snd-w1"));
    auto* footer = panel->findChild<QLabel*>("snd-footer");
    EXPECT_EQ(footer->text(), L10n::of().sndHint());
    EXPECT_TRUE(panel->findChild<QWidget*>("snd-note")->isVisible());

    // Another interface language loads its own catalogue.
    auto previous = L10n::current();
    // The current language is shared by the whole process. sendEvent delivers the change before it
    // returns, so the panel has read "fr" by the time the previous language is put back. The
    // second request stays open until TearDown fails it.
    L10n::setCurrent(lookupL10n("fr"));
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(panel, &change);
    L10n::setCurrent(previous);
    EXPECT_EQ(world.asked, (std::vector<std::string>{"en", "fr"}));
}

TEST_F(PanelTest, PreviewButtonPlaysFromTheRightSourceAndToggles) {
    answerCatalog(serverCatalog());
    click("snd-play-w1");
    ASSERT_EQ(world.players.made.size(), 1u);
    EXPECT_EQ(world.players.last().opened,
              (PreviewSource{PreviewSource::Kind::stream, "https://cdn.example.net/w1.m4a"}));
    EXPECT_EQ(panel->previews().playing(), "w1");
    // Starting another sound stops the running one: the first player is released and a new one is
    // made for w2. The next click on the same button stops w2 without starting anything.
    click("snd-play-w2");
    EXPECT_TRUE(world.players.made[0]->released);
    EXPECT_EQ(panel->previews().playing(), "w2");
    click("snd-play-w2");
    EXPECT_EQ(panel->previews().playing(), std::nullopt);
    // The 750 ms sound: gone after 900 ms.
    click("snd-play-w1");
    // Stepping 899 ms and then 1 ms pins the end to 900 ms exactly, which is 150 ms more than the
    // sound's own length.
    clock.advance(tk::Millis(899));
    EXPECT_EQ(panel->previews().playing(), "w1");
    clock.advance(tk::Millis(1));
    EXPECT_EQ(panel->previews().playing(), std::nullopt);

    // A finger's tap works the same button.
    static QPointingDevice* finger = QTest::createTouchDevice();
    const QPoint at = panel->list()->keyedRects().at("snd-play-h1").center();
    // A touchEvent temporary sends its event when it is destroyed at the end of the statement, so
    // the press and the release arrive as two events, as from a real tap.
    QTest::touchEvent(panel->list()->viewport(), finger).press(0, at);
    QTest::touchEvent(panel->list()->viewport(), finger).release(0, at);
    settle();
    EXPECT_EQ(panel->previews().playing(), "h1");
}

TEST_F(PanelTest, RestingOnARowPlaysItAndLeavingStopsIt) {
    answerCatalog(serverCatalog());
    auto* vp = panel->list()->viewport();
    // Sends a move with no button held, which the list treats as hovering. The event goes straight
    // to the viewport, so the position of the real pointer plays no part.
    auto moveTo = [vp](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(vp, &move);
    };
    const auto rects = panel->list()->keyedRects();
    moveTo(rects.at("snd-w1").center());
    // One millisecond short of the 400 ms delay: no player may have been made yet.
    clock.advance(tk::Millis(399));
    EXPECT_TRUE(world.players.made.empty());
    // Moving within the row does not restart the delay.
    moveTo(rects.at("snd-w1").center() + QPoint(4, 0));
    // 399 + 1 reaches 400 counted from the first move. Had the second move restarted the delay,
    // 399 ms would still be left.
    clock.advance(tk::Millis(1));
    EXPECT_EQ(panel->previews().playing(), "w1");
    // Changing rows stops the sound at once, while the new row has to wait out a full 400 ms of
    // its own.
    moveTo(rects.at("snd-w2").center());
    EXPECT_EQ(panel->previews().playing(), std::nullopt);
    clock.advance(tk::Millis(400));
    EXPECT_EQ(panel->previews().playing(), "w2");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(vp, &leave);
    EXPECT_EQ(panel->previews().playing(), std::nullopt);
}

TEST_F(PanelTest, TypesAndCategories) {
    answerCatalog(serverCatalog());
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"w1", "w2", "h1"}));
    auto* cats = panel->findChild<KvChoiceRowBase*>("snd-categories");
    ASSERT_NE(cats, nullptr);
    ASSERT_EQ(cats->count(), 3);  // All, Whoosh, Hits
    EXPECT_EQ(cats->chip(0)->label(), L10n::of().sndAll());
    // Chip 0 is All, so chip 2 is the second category, Hits.
    QTest::mouseClick(cats->chip(2), Qt::LeftButton);
    settle();
    EXPECT_EQ(panel->browse().category, "hits");
    EXPECT_EQ(shownIds(), std::vector<std::string>{"h1"});

    auto* types = panel->findChild<KvChoiceRowBase*>("snd-types");
    QTest::mouseClick(types->chip(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(panel->browse().type, "music");
    // The category is dropped along with the type: "hits" does not exist for music, and keeping it
    // would leave the list empty.
    EXPECT_EQ(panel->browse().category, std::nullopt);
    EXPECT_EQ(shownIds(), std::vector<std::string>{"calm"});

    // A query that matches nothing.
    QTest::keyClicks(panel->search(), "zzz");
    settle();
    EXPECT_TRUE(shownIds().empty());
    // The server's catalogue is loaded, so an empty list reads as no match; the offline text
    // belongs to the test below.
    EXPECT_EQ(panel->list()->emptyText(), L10n::of().sndEmpty());
}

TEST(PanelOffline, MusicWithoutTheServerShowsTheOfflineText) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    World world;
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    auto* panel = new SoundLibraryPanel(world.deps(), world.options(), &window);
    col->addWidget(panel);
    window.show();
    // The panel asks for its catalogue before this point; back() on an empty vector would be
    // undefined.
    world.catalogs.back().complete(std::make_shared<const SoundCatalog>(SoundCatalog::offlineCatalog("en")));
    clock.flushMicrotasks();
    EXPECT_EQ(panel->list()->rows().size(), 24u);
    EXPECT_EQ(panel->findChild<QLabel*>("snd-footer")->text(), L10n::of().sndOffline());
    // The built-in list holds effects only, so music has no rows, and the empty text names the
    // missing server rather than a search without results.
    panel->setType("music");
    EXPECT_TRUE(panel->list()->rows().empty());
    EXPECT_EQ(panel->list()->emptyText(), L10n::of().sndOffline());
    // The offline catalogue has no music categories: the row is hidden.
    EXPECT_EQ(panel->findChild<KvChoiceRowBase*>("snd-categories"), nullptr);
}

TEST_F(PanelTest, OneAddAtATimeAndAFailedDownloadShowsTheMessageForThreeSeconds) {
    answerCatalog(serverCatalog());
    click("snd-add-w1");
    // w1 is still downloading, so this click is ignored and not queued: after w1 completes, w2 has
    // to be clicked again.
    click("snd-add-w2");
    ASSERT_EQ(world.downloads.size(), 1u);
    EXPECT_EQ(world.downloads[0].first, "w1");
    // The completed string is the reference handed on to onAdd along with the sound.
    world.downloads[0].second.complete("lib:w1");
    settle();
    EXPECT_EQ(world.added, std::vector<std::string>{"w1=lib:w1"});

    click("snd-add-w2");
    ASSERT_EQ(world.downloads.size(), 2u);
    world.downloads[1].second.completeError(std::make_exception_ptr(std::runtime_error("download_failed")));
    settle();
    EXPECT_EQ(world.added.size(), 1u);
    // The search starts at the window because the message is a child of the top-level window, not
    // of the panel.
    auto* toast = window.findChild<KvToast*>("snd-toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->lines().join(" "), L10n::of().sndDownloadFailed());
    EXPECT_EQ(toast->parentWidget(), &window);
    clock.advance(SoundLibraryPanel::kToastTime);
    // Qt holds back deleteLater requests until control returns to an event loop, and this test
    // never enters one. Without sending them by hand, findChild could still find the expired
    // message.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<KvToast*>("snd-toast"), nullptr);
    // A new add is possible again.
    click("snd-add-h1");
    // The failure has released the one-at-a-time lock. This third download stays open and is ended
    // in TearDown.
    EXPECT_EQ(world.downloads.size(), 3u);
}

TEST_F(PanelTest, PressAndDragCarriesTheSoundWithItsPeaks) {
    answerCatalog(serverCatalog());
    auto* vp = panel->list()->viewport();
    const QPoint from = panel->list()->keyedRects().at("snd-w1").center();
    QMouseEvent press(QEvent::MouseButtonPress, from, vp->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &press);
    const QPoint to = from + QPoint(0, 40);
    // A move is caused by no button, so the first button argument is NoButton; the held left
    // button goes in the second. Those 40 pixels with the button down turn the press into a drag.
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    auto* session = tk::input::DragSession::current();
    ASSERT_NE(session, nullptr);
    // The payload is a std::any, so the cast gives null unless it holds exactly a LibraryDrag; the
    // variant inside must then hold a SoundDrag. Both checks stop the test before a null pointer
    // is used.
    const auto* drag = std::any_cast<LibraryDrag>(&session->payload());
    ASSERT_NE(drag, nullptr);
    const auto* sound = std::get_if<SoundDrag>(drag);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->sound->id, "w1");
    EXPECT_EQ(sound->durationMs, 750);
    EXPECT_TRUE(panel->list()->dragging());
    EXPECT_NE(session->ghost(), nullptr);
    QMouseEvent release(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    // The session ends with the release, so the pointers taken from it above must not be used
    // after this line.
    QApplication::sendEvent(vp, &release);
    EXPECT_EQ(tk::input::DragSession::current(), nullptr);
    EXPECT_FALSE(panel->list()->dragging());
    // A drag is not a click: nothing previewed or added.
    EXPECT_TRUE(world.players.made.empty());
    EXPECT_TRUE(world.downloads.empty());
    // A drag preview needs peaks to draw, so a sound without them gives none.
    EXPECT_TRUE(SoundListView::dragPreviewOf(*mk("a", "sfx", "", 1, {0.5})).has_value());
    EXPECT_FALSE(SoundListView::dragPreviewOf(*mk("a", "sfx", "", 1)).has_value());
}

// The program's player on a machine without a sound server (the test main points the client
// at a socket that does not exist): the preview ends by itself, with nothing shown.
TEST(PanelRealPlayer, WithoutASoundServerThePreviewEndsSilently) {
    // No fake scheduler here: the real player needs real time and a running event loop, which
    // qWaitFor provides. The 30000 ms are upper limits, and each wait ends as soon as its
    // condition holds.
    World world;
    auto deps = world.deps();
    deps.players = QtSoundPreviewPlayer::factory();
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    auto* panel = new SoundLibraryPanel(std::move(deps), world.options(), &window);
    col->addWidget(panel);
    window.resize(360, 560);
    window.show();
    // The request must have arrived before back() is used below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.catalogs.empty(); }, 30000));
    world.catalogs.back().complete(std::make_shared<const SoundCatalog>(SoundCatalog::offlineCatalog("en")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->list()->rows().empty(); }, 30000));
    const QPoint at = panel->list()->keyedRects().at("snd-play-whoosh").center();
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, at);
    // No output can be opened, so the preview has to clear its own playing state, and it does so
    // without a message.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->previews().playing(); }, 30000));
    EXPECT_EQ(window.findChild<KvToast*>("snd-toast"), nullptr);
}

// Pictures for a reviewer: <build>/gallery/sound_library_<theme>_<scale>.png.
class SoundLibraryGallery : public ::testing::TestWithParam<std::tuple<bool, double>> {};

class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KvColors::bg()); }
};

TEST_P(SoundLibraryGallery, RendersTheList) {
    const auto [light, scale] = GetParam();
    // Theme and scale are shared by the whole process. They have to be set before the widgets are
    // built, and the last two lines of the test put them back for the tests that follow.
    KvTheme::resetForTests();
    KvTheme::setLight(light);
    KvScale::set(scale);
    applyKvTheme();
    {
        // This inner block destroys the panel and its window before the theme and scale are reset,
        // so no live widget sees them change.
        tk::FakeScheduler clock;
        tk::SchedulerOverride use(clock);
        World world;
        Backdrop window;
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(KvScale::ipx(12), KvScale::ipx(12), KvScale::ipx(12), KvScale::ipx(12));
        auto* panel = new SoundLibraryPanel(world.deps(), world.options(), &window);
        col->addWidget(panel);
        col->addStretch();
        window.resize(KvScale::ipx(340), KvScale::ipx(560));
        window.show();
        SoundCatalog c = *serverCatalog();
        std::vector<double> wave;
        // The sine is shifted and halved to keep the peaks between 0 and 1.
        for (int i = 0; i < 40; ++i) wave.push_back(0.5 + 0.5 * std::sin(i * 0.45));
        // 62 * 60000 + 3000 ms is 1 hour, 2 minutes and 3 seconds, which puts a duration of more
        // than an hour in the picture.
        auto looped = mk("rain", "sfx", "whoosh", 62 * 60000 + 3000, wave);
        // Removing const is allowed because mk creates the sound as a non-const object and const
        // is added just by the pointer type. It has to happen before the catalogue is shared with
        // the panel.
        const_cast<LibSound&>(*looped).loop = true;
        const_cast<LibSound&>(*looped).title = "Rain on a tin roof, very long title that is cut";
        // Second place keeps the row in view; further down it might have no key, and the click on
        // its add button below would throw in at().
        c.sounds.insert(c.sounds.begin() + 1, looped);
        world.catalogs.back().complete(std::make_shared<const SoundCatalog>(std::move(c)));
        clock.flushMicrotasks();
        QApplication::processEvents();
        // These two clicks put both busy states into one picture: w1 is previewing, and rain waits
        // for a download that is not answered before the grab.
        QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {},
                          panel->list()->keyedRects().at("snd-play-w1").center());
        QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {},
                          panel->list()->keyedRects().at("snd-add-rain").center());
        clock.flushMicrotasks();
        QApplication::processEvents();
        const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
        QDir().mkpath(dir);
        // Three decimals keep the scales apart in the file name, as in dark_0.850 and light_1.105.
        const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
        EXPECT_TRUE(tessaro_test::galleryMatches(window.grab().toImage(), dir + "/sound_library_" + tag + ".png"));
        // The open download must end while the clock, the world and the panel still exist, as
        // TearDown does for the other fixture.
        world.endOutstanding();
        clock.flushMicrotasks();
    }
    KvTheme::resetForTests();
    KvScale::set(KvScale::defaultFactor);
}

// Two themes times two scales give four pictures.
INSTANTIATE_TEST_SUITE_P(Looks, SoundLibraryGallery, ::testing::Combine(::testing::Bool(), ::testing::Values(0.85, 1.105)));

}  // namespace
