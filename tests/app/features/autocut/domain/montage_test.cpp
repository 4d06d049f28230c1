/*
 * Pins how a project's shots and caption words become ready-made edits. Finding a shot's words,
 * scoring, splitting long shots and dropping repeated takes are tested alone first, then together
 * through propose, which answers with a project that has new shots, settings and effect layers.
 * Small builders make shots and words from milliseconds and turn results into strings, so a whole
 * timeline compares in one line. Shot and word times are in microseconds but layer times in
 * milliseconds, so expected numbers for the same moment differ by a factor of 1000.
 */
#include "features/autocut/domain/montage.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tessaro;

namespace {

// Takes milliseconds to keep the cases short; spans prints the same times in microseconds, so 3000
// here reads 3000000 there.
SegmentPtr seg(const std::string& src, std::int64_t s, std::int64_t e) {
    return Segment::make({.src = src, .start = fromMs(s), .end = fromMs(e)});
}

CaptionWordPtr word(const std::string& src, const std::string& t, std::int64_t s, std::int64_t e, bool x = false) {
    return makeCaptionWord({.sourceId = src, .text = t, .start = fromMs(s), .end = fromMs(e), .emphasis = x});
}

// Prints each shot as start and end, then the transition's k and d if it has one, then a space, as
// in "[21000000,24000000]slideLeft300 ". The blank at the end is part of the expected strings.
std::string spans(const std::vector<SegmentPtr>& segs) {
    std::ostringstream o;
    for (const auto& s : segs) {
        o << "[" << s->start() << "," << s->end() << "]";
        if (auto t = s->transition()) o << t->k << t->d;
        o << " ";
    }
    return o.str();
}

ProjectPtr projectOf(std::vector<SegmentPtr> segs, std::vector<CaptionWordPtr> words, LayerList layers = {}) {
    return Project::make({.id = "p", .timeline = Timeline(std::move(segs)), .captions = CaptionWords(std::move(words)),
                          .layers = std::move(layers)});
}

std::vector<std::string> layerIds(const ProjectPtr& p) {
    std::vector<std::string> ids;
    for (const auto& l : p->layers()) ids.push_back(l->id());
    return ids;
}

TEST(MontageTemplates, SevenInOrder) {
    std::string ids;
    for (const auto& t : MontageTemplate::all()) ids += std::string(t.id) + " ";
    EXPECT_EQ(ids, "vlog interview tutorial promo story event cinematic ");
    // byId answers null for an unknown id, so this stops the test before the lines below
    // dereference the pointer.
    ASSERT_NE(MontageTemplate::byId("cinematic"), nullptr);
    EXPECT_EQ(MontageTemplate::byId("cinematic")->look, "warm");
    EXPECT_EQ(MontageTemplate::byId("promo")->targetSeconds, 15);
    EXPECT_EQ(MontageTemplate::byId("nope"), nullptr);
}

TEST(MontageRequestJson, MissingFlagsAndBadValues) {
    // A flag that is not a bool falls back to its default instead of being converted: cutout 1
    // gives false and music 0 gives true. A template id that is not a string, or a document that
    // is not an object, gives no request at all.
    const struct {
        const char* in;
        const char* out;  // "" for none
    } cases[] = {
        {R"({"t":"vlog"})", R"({"t":"vlog","cutout":false,"music":true,"captions":true})"},
        {R"({"t":"promo","cutout":true,"music":false,"captions":false})",
         R"({"t":"promo","cutout":true,"music":false,"captions":false})"},
        {R"({"t":"promo","cutout":1,"music":0,"captions":null})",
         R"({"t":"promo","cutout":false,"music":true,"captions":true})"},
        {R"({"t":3})", ""},
        {R"(["vlog"])", ""},
        {"null", ""},
    };
    for (const auto& c : cases) {
        const auto r = MontageRequest::fromJson(Json::parse(c.in));
        EXPECT_EQ(r ? r->toJson().dump() : "", c.out) << c.in;
    }
}

TEST(MontageScore, WordsLengthAndEmphasis) {
    const auto two = seg("a", 1000, 3000);
    std::vector<CaptionWordPtr> words;
    // Six words start at 1000, 1300 and so on up to 2500, all inside the shot, and the first two
    // are emphasised.
    for (int i = 0; i < 6; ++i) words.push_back(word("a", "w" + std::to_string(i), 1000 + i * 300, 1200 + i * 300, i < 2));
    words.push_back(word("b", "other", 1500, 1600));  // another source
    words.push_back(word("a", "later", 3000, 3100));  // starts at the end: outside
    // Six of the eight words count: the source has to match, and the shot's end is exclusive, so a
    // word starting exactly at 3000 is out.
    EXPECT_EQ(MontagePlanner::wordsIn(*two, words).size(), 6u);
    EXPECT_DOUBLE_EQ(MontagePlanner::score(*two, words), 1.3);
    // Source c has no words in the list, so this is the score of a wordless shot; at 700 ms it
    // drops to 0.6 of that.
    EXPECT_DOUBLE_EQ(MontagePlanner::score(*seg("c", 0, 5000), words), 0.35);
    EXPECT_DOUBLE_EQ(MontagePlanner::score(*seg("c", 0, 700), words), 0.35 * 0.6);
}

TEST(MontageSplitLong, Table) {
    // maxMs is 4500, so only shots above 6300 ms are split. Gaps count between words, not before
    // the first or after the last: in the second row they are 100, 601 and 500 ms, and the cut
    // falls at 3000 + 601 / 2 = 3300.5 ms. In the third row both gaps are 400 ms and the earlier
    // one wins, at 2700. The wordless 10 s shot is cut once because the 5500 ms left over is
    // within 6300.
    const struct {
        const char* name;
        std::vector<CaptionWordPtr> words;
        std::int64_t length;
        const char* want;
    } cases[] = {
        {"wordless cut at maxMs once", {}, 10000, "[0,4500000] [4500000,10000000] "},
        {"middle of the largest gap",
         {word("a", "a", 1000, 2300), word("a", "b", 2400, 3000), word("a", "c", 3601, 4000),
          word("a", "d", 4500, 5200)},
         8000, "[0,3300500] [3300500,8000000] "},
        {"first of equal gaps",
         {word("a", "a", 1000, 2500), word("a", "b", 2900, 3000), word("a", "c", 3400, 3500)},
         8000, "[0,2700000] [2700000,8000000] "},
        {"words without a usable gap stay whole",
         {word("a", "a", 0, 2000), word("a", "b", 2000, 6000), word("a", "c", 6000, 8000)},
         8000, "[0,8000000] "},
        {"not over 1.4 x maxMs", {}, 6300, "[0,6300000] "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spans(MontagePlanner::splitLong({seg("a", 0, c.length)}, c.words, 4500)), c.want) << c.name;
    }
    // Pieces keep the segment's fields, only the earlier ones lose the transition.
    const auto withTr = Segment::make({.src = "a", .start = 0, .end = fromMs(10000), .enabled = false,
                                       .reason = "r", .volume = 0.4})
                            ->withTransition(ClipTransition{"dissolve", 500});
    // A transition leads from a shot into the next one, so after a split only the last piece still
    // meets that neighbour and may carry it.
    const auto pieces = MontagePlanner::splitLong({withTr}, {}, 4500);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FALSE(pieces[0]->transition());
    EXPECT_TRUE(pieces[1]->transition());
    for (const auto& p : pieces) {
        EXPECT_FALSE(p->enabled());
        EXPECT_EQ(p->reason(), "r");
        EXPECT_EQ(p->volume(), 0.4);
    }
}

TEST(MontageDropRetakes, SameSentenceKeepsTheLaterTake) {
    std::vector<CaptionWordPtr> words;
    const char* sentence[] = {"So,", "today", "we're", "making", "Crème", "brûlée"};
    // The first take lies at 100 to 1250 ms in the first shot, the second at 3100 to 4250 ms in
    // the next. They differ in case and punctuation, accented letters included, and must still
    // count as the same sentence.
    for (int i = 0; i < 6; ++i) words.push_back(word("a", sentence[i], 100 + i * 200, 250 + i * 200));
    const char* again[] = {"so", "TODAY", "we're", "making", "crème", "brûlée!"};
    for (int i = 0; i < 6; ++i) words.push_back(word("a", again[i], 3100 + i * 200, 3250 + i * 200));
    words.push_back(word("a", "hi", 6100, 6200));
    words.push_back(word("a", "there", 6300, 6400));
    words.push_back(word("a", "hi", 9100, 9200));
    words.push_back(word("a", "there", 9300, 9400));
    const auto first = seg("a", 0, 3000), second = seg("a", 3000, 6000), third = seg("a", 6000, 9000),
               fourth = seg("a", 9000, 12000);
    const auto [kept, dropped] = MontagePlanner::dropRetakes({first, second, third, fourth}, words);
    EXPECT_EQ(dropped, 1);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], second);  // the later take stays; two-word shots are never retakes
    EXPECT_EQ(kept[1], third);
}

// 20 shots of 3 s (60 s), each with its own words, scores rising with the
// number of words, shot 7 the best of all.
ProjectPtr sixtySeconds(LayerList layers = {}) {
    std::vector<SegmentPtr> segs;
    std::vector<CaptionWordPtr> words;
    for (int i = 0; i < 20; ++i) {
        segs.push_back(seg("a", i * 3000, i * 3000 + 3000));
        // i % 8 gives shot 15 seven words, shots 6 and 14 six each, and shots 0, 8 and 16 none.
        // Shot 7 would get seven as well; the 9 lifts it clear of shot 15.
        const int count = i == 7 ? 9 : i % 8;
        // Words start 300 ms apart, so even the ninth ends at 2600 ms and stays inside its 3 s
        // shot.
        for (int j = 0; j < count; ++j) {
            words.push_back(word("a", "s" + std::to_string(i) + "w" + std::to_string(j), i * 3000 + j * 300,
                                 i * 3000 + j * 300 + 200, i == 7 && j < 2));
        }
    }
    return projectOf(std::move(segs), std::move(words), std::move(layers));
}

TEST(MontagePropose, PromoKeepsTheBestShotsUpToItsLength) {
    const auto& promo = *MontageTemplate::byId("promo");
    const auto project = sixtySeconds();
    const MontageRequest req{.templateId = "promo"};
    const auto a = MontagePlanner::propose(project, promo, req, "Track", "lib:42", 0);
    // Ranking: shot 7 (9 words, 2 emphasised), 15 (7 words), then 6 and 14
    // (6 words; equal scores keep time order), then 5: 15 s reached.
    EXPECT_EQ(a.letter, "a");
    // Variant 0 leaves the shots in rank order, best first, so the source times jump about. The
    // last shot has no transition because nothing follows it.
    EXPECT_EQ(spans(a.project->timeline().segments()),
              "[21000000,24000000]slideLeft300 [45000000,48000000]slideLeft300 [18000000,21000000]slideLeft300 "
              "[42000000,45000000]slideLeft300 [15000000,18000000] ");
    EXPECT_EQ(a.segmentCount, 5);
    EXPECT_EQ(a.droppedRetakes, 0);
    // The same five shots as in the first proposal, now in time order and with another transition
    // and caption style.
    const auto c = MontagePlanner::propose(project, promo, req, "Track", "lib:42", 2);
    EXPECT_EQ(spans(c.project->timeline().segments()),
              "[15000000,18000000]zoomIn300 [18000000,21000000]zoomIn300 [21000000,24000000]zoomIn300 "
              "[42000000,45000000]zoomIn300 [45000000,48000000] ");
    EXPECT_EQ(c.project->settings().captions().styleId, "hype");
    const auto& settings = a.project->settings();
    EXPECT_EQ(settings.format(), AspectFormat::vertical);
    EXPECT_TRUE(settings.cut().jumpCuts);
    EXPECT_EQ(settings.music().trackPath, "lib:42");
    EXPECT_EQ(settings.music().name, "Track");
    EXPECT_DOUBLE_EQ(settings.music().volume, 0.3);
    EXPECT_TRUE(settings.music().ducking);
    EXPECT_EQ(settings.background().kind, BackgroundKind::none);
    EXPECT_EQ(settings.captions().styleId, "neon");
    EXPECT_TRUE(settings.captions().enabled);
    // Shorter B: shots over 1.4 x 1500 ms are cut where they can be, and the
    // best pieces are kept until 10.05 s is crossed.
    const auto b = MontagePlanner::propose(project, promo, req, std::nullopt, std::nullopt, 1);
    // 10.05 s is 67 % of the promo's 15 s. The two bounds below belong together: the total reaches
    // the target, and without the timeline's last shot it would not, so no more was kept than
    // needed.
    Micros total = 0;
    for (const auto& s : b.project->timeline().segments()) total += s->length();
    EXPECT_GE(total, fromMs(10050));
    EXPECT_LT(total - b.project->timeline().segments().back()->length(), fromMs(10050));
    EXPECT_GT(b.segmentCount, 5);
    EXPECT_FALSE(b.project->settings().music().trackPath);  // no track given
}

TEST(MontagePropose, VariantCStyleShortMaterialAndLayers) {
    const auto& interview = *MontageTemplate::byId("interview");
    const auto keep = EffectLayer::make({.id = "mine", .start = 0, .end = 500}, {.effect = "grain"});
    const auto project = sixtySeconds({keep});
    // cutout turns into the blurred background checked below. The switched-off flags win over what
    // else is supplied: the track path stays empty although a track is passed in, and captions are
    // disabled although a style is still set.
    const MontageRequest req{.templateId = "interview", .cutout = true, .music = false, .captions = false};
    const auto c = MontagePlanner::propose(project, interview, req, "T", "lib:1", 2);
    // No target: nothing dropped, the best shot moves to the front.
    ASSERT_EQ(c.project->timeline().size(), 20u);
    EXPECT_EQ(c.project->timeline()[0]->start(), fromMs(21000));
    EXPECT_EQ(c.project->timeline()[0]->transition()->k, "fadeBlack");  // far apart in the source
    EXPECT_FALSE(c.project->timeline()[1]->transition());               // back to back: a jump cut
    EXPECT_EQ(c.project->settings().captions().styleId, "kalvio");
    EXPECT_FALSE(c.project->settings().captions().enabled);
    EXPECT_FALSE(c.project->settings().music().trackPath);
    EXPECT_EQ(c.project->settings().background().kind, BackgroundKind::blur);

    // Cinematic: a look over the whole edit and fades; again on its own output
    // the montage layers are replaced, others kept.
    const auto& cinematic = *MontageTemplate::byId("cinematic");
    const auto once = MontagePlanner::propose(project, cinematic, req, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(layerIds(once.project), (std::vector<std::string>{"mine", "mlook", "mfin", "mfout"}));
    const auto& fadeOut = *once.project->layers()[3];
    // The fade covers the last 900 ms of the 60 s edit. The montage entry in extra marks a layer
    // the planner added; the layer called mine was made without it.
    EXPECT_EQ(fadeOut.start(), 59100);
    EXPECT_EQ(fadeOut.end(), 60000);
    EXPECT_EQ(fadeOut.extra(), Json({{"montage", true}}));
    const auto twice = MontagePlanner::propose(once.project, *MontageTemplate::byId("vlog"), req, std::nullopt,
                                               std::nullopt, 0);
    // vlog zooms on the emphasised words of shot 7, no look and no fades.
    EXPECT_EQ(layerIds(twice.project), (std::vector<std::string>{"mine", "mz1"}));
    // The emphasised words at 21000 and 21300 share one zoom, which starts with the first of them
    // and lasts 1200 ms.
    EXPECT_EQ(twice.project->layers()[1]->start(), 21000);
    EXPECT_EQ(twice.project->layers()[1]->end(), 22200);

    // A 2.5 s track never gets fades.
    const auto shortOne = projectOf({seg("a", 0, 2500)}, {});
    const auto event = MontagePlanner::propose(shortOne, *MontageTemplate::byId("event"), req, std::nullopt,
                                               std::nullopt, 0);
    EXPECT_TRUE(layerIds(event.project).empty());
    EXPECT_EQ(event.project->timeline().duration(), fromMs(2500));  // shorter than 60 s: not shortened
}

TEST(MontagePropose, ZoomsAtOddCutsWithoutEmphasis) {
    std::vector<SegmentPtr> segs;
    // The cuts fall at 4000, 8000, 12000 and 16000. Counted from 0 the odd ones are 1 and 3, hence
    // zooms at 8000 and 16000 with those numbers in their ids. Without words there is no emphasis
    // to place them by.
    for (int i = 0; i < 5; ++i) segs.push_back(seg("a", i * 4000, i * 4000 + 4000));
    const auto project = projectOf(segs, {});
    const auto a = MontagePlanner::propose(project, *MontageTemplate::byId("tutorial"), {.templateId = "tutorial"},
                                           std::nullopt, std::nullopt, 0);
    EXPECT_EQ(layerIds(a.project), (std::vector<std::string>{"mz1", "mz3"}));
    EXPECT_EQ(a.project->layers()[0]->start(), 8000);
    EXPECT_EQ(a.project->layers()[1]->start(), 16000);
}

}  // namespace
