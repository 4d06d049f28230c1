// The panel's plain decisions: length text, peaks, where a preview plays from,
// how long it runs, the browse state and the row hit test.
#include <gtest/gtest.h>

#include "features/sfx/application/sound_panel_model.h"
#include "features/sfx/application/sound_preview_source.h"
#include "features/sfx/data/sound_library_repo.h"

#include <set>

using namespace tessaro;

namespace {

TEST(SoundPanelText, LengthRoundsHalvesUpAndNeverWrapsMinutes) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0:00"},       {499, "0:00"},     {500, "0:01"},          {30, "0:00"},
        {59499, "0:59"},   {59500, "1:00"},   {62 * 60000 + 3000, "62:03"}, {600000, "10:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(mmss(ms), text) << ms;
}

TEST(SoundPanelPeaks, LinesCentredInTheirShareWithAFloorOfFifteenPercent) {
    const auto lines = peakLines({0.0, 1.0, 2.0, -1.0}, QSizeF(40, 20));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_DOUBLE_EQ(lines[0].x1(), 5);
    EXPECT_DOUBLE_EQ(lines[3].x1(), 35);
    // Silent: 15 % of the height, around the middle.
    EXPECT_DOUBLE_EQ(lines[0].y1(), 10 - 1.5);
    EXPECT_DOUBLE_EQ(lines[0].y2(), 10 + 1.5);
    // Full: the whole height; values past the range are held to it.
    EXPECT_DOUBLE_EQ(lines[1].y1(), 0);
    EXPECT_DOUBLE_EQ(lines[1].y2(), 20);
    EXPECT_EQ(lines[2], lines[1].translated(10, 0));
    EXPECT_EQ(lines[3], lines[0].translated(30, 0));
    EXPECT_TRUE(peakLines({}, QSizeF(40, 20)).empty());
}

LibSound sound(std::string id, std::string type, bool builtin, std::optional<std::string> url,
               std::int64_t ms = 1000, std::string category = "") {
    LibSound s;
    s.id = std::move(id);
    s.type = std::move(type);
    s.builtin = builtin;
    s.url = std::move(url);
    s.durationMs = ms;
    s.category = std::move(category);
    s.title = s.id;
    return s;
}

TEST(SoundPreviewSource, ChoosesAssetFileOrAStreamThatIsSafeToFollow) {
    const std::set<std::string> local = {"sfx:pop", "lib:song", "lib:pop_music"};
    PreviewSourceEnv env;
    env.isLocal = [&](const std::string& ref) { return local.count(ref) > 0; };
    env.resolve = [](const std::string& ref) { return std::optional<std::string>("/files/" + ref.substr(4) + ".m4a"); };
    env.fileUrl = [](const std::string& id) { return "https://api.example.org/v2/sounds/" + id + ".m4a"; };
    using K = PreviewSource::Kind;
    const std::string service = "https://api.example.org/v2/sounds/far.m4a";
    struct Case {
        LibSound s;
        PreviewSource want;
    };
    const std::vector<Case> cases = {
        // A built-in effect whose copy exists plays the shipped asset.
        {sound("pop", "sfx", true, std::nullopt), {K::asset, "sfx/pop.m4a"}},
        // Music never plays an asset, even under a built-in id: its download is used.
        {sound("pop_music", "music", true, "https://cdn.example.net/x.m4a"), {K::file, "/files/pop_music.m4a"}},
        {sound("song", "music", false, "https://cdn.example.net/song.m4a"), {K::file, "/files/song.m4a"}},
        // Nothing local, no address: the asset of its id.
        {sound("whoosh", "sfx", true, std::nullopt), {K::asset, "sfx/whoosh.m4a"}},
        // Not yet downloaded: streamed from its own https address.
        {sound("far", "music", false, "https://cdn.example.net/far.m4a"), {K::stream, "https://cdn.example.net/far.m4a"}},
        // Addresses that are not safe to follow give way to the service's.
        {sound("far", "music", false, "http://cdn.example.net/far.m4a"), {K::stream, service}},
        {sound("far", "music", false, "file:///etc/passwd"), {K::stream, service}},
        {sound("far", "music", false, "ftp://cdn.example.net/far.m4a"), {K::stream, service}},
        {sound("far", "music", false, "not an address"), {K::stream, service}},
    };
    for (const auto& c : cases) EXPECT_EQ(previewSourceOf(c.s, env), c.want) << c.s.id << " " << c.s.url.value_or("-");
}

TEST(SoundPreviewSource, PlainHttpOnlyOnALoopbackServiceHost) {
    EXPECT_EQ(safeSoundUrl("http://127.0.0.1:8080/a.m4a", "http://127.0.0.1:8080/v2/sounds/a.m4a"),
              "http://127.0.0.1:8080/a.m4a");
    EXPECT_EQ(safeSoundUrl("http://localhost:8080/a.m4a", "http://LOCALHOST:8080/v2/sounds/a.m4a"),
              "http://localhost:8080/a.m4a");
    // Same loopback host, another port: another service.
    EXPECT_EQ(safeSoundUrl("http://127.0.0.1:9999/a.m4a", "http://127.0.0.1:8080/v2/sounds/a.m4a"),
              "http://127.0.0.1:8080/v2/sounds/a.m4a");
    // The service's own host, but in the clear over the network.
    EXPECT_EQ(safeSoundUrl("http://api.example.org/a.m4a", "https://api.example.org/v2/sounds/a.m4a"),
              "https://api.example.org/v2/sounds/a.m4a");
    // A loopback address that is not the service is not followed either.
    EXPECT_EQ(safeSoundUrl("http://127.0.0.1/a.m4a", "https://api.example.org/v2/sounds/a.m4a"),
              "https://api.example.org/v2/sounds/a.m4a");
}

TEST(SoundPreviewSource, StopDelays) {
    EXPECT_EQ(previewStopDelay(sound("pop", "sfx", true, std::nullopt, 320)), tk::Millis(470));
    EXPECT_EQ(previewStopDelay(sound("song", "music", false, std::nullopt, 180000)), tk::Millis(30000));
    EXPECT_EQ(previewStopDelay(sound("rain", "sfx", false, std::nullopt, 5000, "ambience")), tk::Millis(30000));
}

SoundCatalog browseCatalog() {
    SoundCatalog c;
    c.categories = {{"sfx", "whoosh", "Whoosh", 2}, {"sfx", "empty", "Empty", 0}, {"music", "chill", "Chill", 1}};
    auto add = [&c](std::string id, std::string type, std::string cat) {
        auto s = std::make_shared<LibSound>();
        s->id = id;
        s->title = id;
        s->type = std::move(type);
        s->category = std::move(cat);
        c.sounds.push_back(s);
    };
    add("w1", "sfx", "whoosh");
    add("w2", "sfx", "whoosh");
    add("hit", "sfx", "impact");
    add("calm", "music", "chill");
    return c;
}

TEST(SoundBrowse, SwitchingTheTypeShowsAllOfItsCategories) {
    const SoundCatalog c = browseCatalog();
    SoundBrowseState s;
    s.category = "whoosh";
    ASSERT_EQ(s.rows(c).size(), 2u);
    s.setType("music");
    EXPECT_FALSE(s.category.has_value());
    ASSERT_EQ(s.rows(c).size(), 1u);
    EXPECT_EQ(s.rows(c)[0]->id, "calm");
    // Categories without sounds are not offered.
    s.setType("sfx");
    const auto cats = s.categoriesShown(c);
    ASSERT_EQ(cats.size(), 1u);
    EXPECT_EQ(cats[0].id, "whoosh");
    // The offline note stands in for an empty music list only when the catalogue is the offline one.
    SoundCatalog offline = SoundCatalog::offlineCatalog("en");
    s.setType("music");
    EXPECT_TRUE(s.rows(offline).empty());
    EXPECT_EQ(s.emptyKind(offline), SoundBrowseState::Empty::offline);
    EXPECT_EQ(s.emptyKind(c), SoundBrowseState::Empty::noMatch);
    s.setType("sfx");
    EXPECT_EQ(s.emptyKind(offline), SoundBrowseState::Empty::noMatch);
}

TEST(SoundRows, ButtonsAnswerInsideTheirCirclesOnly) {
    const SoundRowGeometry g{.width = 300};
    using P = SoundRowGeometry::Part;
    const QRectF play = g.play(1), add = g.add(1);
    struct Case {
        QPointF at;
        SoundRowGeometry::Hit want;
    };
    const std::vector<Case> cases = {
        {play.center(), {1, P::play}},
        {add.center(), {1, P::add}},
        // The corner of a button's square is the row, not the button.
        {play.topLeft() + QPointF(1, 1), {1, P::row}},
        {QPointF(150, g.row(1).center().y()), {1, P::row}},
        // The gap between rows and past the last row hit nothing.
        {QPointF(150, g.row(0).bottom() + SoundRowGeometry::kGap / 2), {}},
        {QPointF(150, g.row(2).center().y()), {}},
        {QPointF(-1, g.row(0).center().y()), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(g.hit(c.at, 2), c.want) << c.at.x() << "," << c.at.y();
    // Rows in view only.
    EXPECT_EQ(g.visible(0, 100, 2000), std::make_pair(0, 2));
    EXPECT_EQ(g.visible(g.stride() * 1000 + 1, 100, 2000), std::make_pair(1000, 1002));
    EXPECT_EQ(g.visible(g.stride() * 1999, 500, 2000), std::make_pair(1999, 2000));
}

}  // namespace
