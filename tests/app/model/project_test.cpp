/*
 * Pins down how a Project is read from JSON, written back, copied and renamed, and which bad input
 * is refused instead of being replaced by a default. Several tests splice members into a minimal
 * valid document, so a result can be traced to the spliced text alone; others load whole documents
 * from disk. Output is often compared as dumped text, which makes key order and number form part
 * of the contract. Media sources, metadata and project ids are also checked on their own, without
 * a Project around them.
 */
#include "model/project.h"
#include "features/projects/domain/project_id.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace project_test {

using namespace tessaro;

namespace {

Json fixture(const std::string& name) {
    std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/tests/app/model/data/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
}

// Left without its closing brace so that doc() can add members before it closes the object.
const char* kMinimal = R"({"id":"prj_x","createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-01T00:00:00.000")";

// A minimal document with extra members spliced in.
Json doc(const std::string& members = "") {
    // The comma goes in only when there are members: an empty argument closes the object at once,
    // while "v":2 makes the text end in ,"v":2}.
    return Json::parse(std::string(kMinimal) + (members.empty() ? "" : "," + members) + "}");
}

// Callers compare the result with ordered lists, so they rely on Json iterating its members in
// stored order, not sorted by name.
std::vector<std::string> keysOf(const Json& o) {
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(ProjectJson, GoldenDocumentsRoundTripByteForByte) {
    for (const char* name : {"full_project.json", "minimal_project.json"}) {
        SCOPED_TRACE(name);
        const Json in = fixture(name);
        const ProjectPtr p = Project::fromJson(in);
        EXPECT_EQ(p->toJson().dump(), in.dump());
        // Reading the written form once more shows that the output is itself a readable document
        // and that a second save changes nothing.
        EXPECT_EQ(Project::fromJson(p->toJson())->toJson().dump(), in.dump());
    }
}

TEST(ProjectJson, FullDocumentReadsIntoItsFields) {
    const ProjectPtr p = Project::fromJson(fixture("full_project.json"));
    EXPECT_EQ(p->sources().size(), 2u);
    EXPECT_EQ(p->source("src_2")->kind, "audio");
    EXPECT_FALSE(p->source("src_3"));
    EXPECT_EQ(p->timeline().size(), 3u);
    EXPECT_EQ(p->captions().size(), 2u);
    // the caption settings cut the project's own word nodes into blocks ("sea" breaks before)
    const auto blocks = p->settings().captions().blocks(p->captions());
    // Two words with a break before the second give two blocks, so the second block opens with
    // captions()[1].
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].words()[0], p->captions()[1]);
    EXPECT_EQ(p->settings().format(), AspectFormat::square);
    EXPECT_EQ(p->settings().fps(), 25);
    EXPECT_EQ(p->stage(), ProjectStage::ready);
    ASSERT_EQ(p->subjectTracks().size(), 1u);
    EXPECT_EQ(p->subjectTracks()[0].second, (std::vector<double>{0.5, 0.25, 0.5, 0.75}));
    ASSERT_EQ(p->layers().size(), 7u);
    EXPECT_EQ(p->layer("lyr_fx")->kind(), LayerKind::effect);
    EXPECT_EQ(p->layer("lyr_new")->type(), "hologram");
    ASSERT_TRUE(p->brand());
    EXPECT_TRUE(p->brand()->applied);
    // the applied brand kit reaches the caption style
    EXPECT_EQ(p->settings().captions().effectiveStyle(p->brand())->strokeColor, p->brand()->stroke);
    ASSERT_EQ(p->tracks().size(), 2u);
    EXPECT_EQ(p->tracks()[0]->name, "Titles");
    EXPECT_EQ(keysOf(p->extra()), (std::vector<std::string>{"origin", "meta", "gapSrc", "montage"}));
    // The fixture mixes a UTC and a local stamp; each field has to keep its own kind, or the text
    // written back would differ.
    EXPECT_TRUE(p->updatedAt().isUtc());
    EXPECT_FALSE(p->createdAt().isUtc());

    // the muted voice lane hides its layer; the locked lane only locks
    const LayerList shown = p->renderLayers();
    // Hiding a layer does not remove it: all seven stay, so an index into this list still matches
    // layers(). Entry 4 comes back hidden, while layers the muting does not touch compare equal to
    // the project's own.
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_TRUE(shown[4]->hidden());
    EXPECT_EQ(shown[0], p->layers()[0]);
    EXPECT_EQ(shown[6], p->layers()[6]);
    EXPECT_TRUE(p->trackLayout().isLocked(*p->layers()[0]));
}

TEST(ProjectJson, VersionCheck) {
    const std::string plain = Project::fromJson(doc())->toJson().dump();
    EXPECT_EQ(Project::fromJson(doc(R"("v":2)"))->toJson().dump(), plain);
    // The fraction is cut, not rounded: 2.9 counts as 2 and is accepted, while 3.5 further down
    // counts as too new. Zero, negative and null versions do not block reading either.
    for (const char* v : {R"("v":2.9)", R"("v":1)", R"("v":0)", R"("v":-4)", R"("v":null)"}) {
        EXPECT_NO_THROW(Project::fromJson(doc(v))) << v;
    }
    try {
        Project::fromJson(doc(R"("v":3)"));
        FAIL() << "v3 was read";
    } catch (const UnsupportedProjectVersion& e) {
        EXPECT_EQ(e.version(), 3);
        EXPECT_STREQ(e.what(), "Project format v3 is newer than this app (v2).");
    }
    EXPECT_THROW(Project::fromJson(doc(R"("v":3.5)")), UnsupportedProjectVersion);
    // a version that is not a number is an unreadable document, not a newer one
    try {
        Project::fromJson(doc(R"("v":"3")"));
        FAIL() << "read";
    } catch (const UnsupportedProjectVersion&) {
        // This handler stands before the one for FormatError, so the newer-version error is told
        // apart even if it is itself a kind of FormatError.
        FAIL() << "reported as newer";
    } catch (const FormatError&) {
    }
}

TEST(ProjectJson, UnreadableDocuments) {
    // Each object lacks or spoils just one of id, createdAt and updatedAt, the members without a
    // fallback. Month 13 must be refused, not rolled over into the next year, and a number is not
    // taken as a time stamp.
    for (const char* bad : {
             R"({"createdAt":"2025-01-01","updatedAt":"2025-01-01"})",
             R"({"id":5,"createdAt":"2025-01-01","updatedAt":"2025-01-01"})",
             R"({"id":"p","updatedAt":"2025-01-01"})",
             R"({"id":"p","createdAt":"yesterday","updatedAt":"2025-01-01"})",
             R"({"id":"p","createdAt":"2025-13-01","updatedAt":"2025-01-01"})",
             R"({"id":"p","createdAt":1735689600,"updatedAt":"2025-01-01"})",
             "[]"}) {
        EXPECT_THROW(Project::fromJson(Json::parse(bad)), FormatError) << bad;
    }
    // The base document is valid, so only the spliced member can cause the throw. Compare
    // "settings":{"cut":"x"} here with "settings":"x" in the next test: a bad value inside the
    // object is an error, but a non-object as a whole gives the defaults.
    for (const char* bad : {R"("name":5)", R"("sources":{})", R"("sources":[1])", R"("sources":[{"path":"/a"}])",
                            R"("timeline":{})", R"("timeline":[{"src":"a","s":1.5,"e":2}])", R"("captions":{})",
                            R"("thumb":5)", R"("layers":[[]])", R"("layers":[{"type":"text","text":1}])",
                            R"("lanes":{})", R"("lanes":[{"id":"a","name":1}])",
                            R"("settings":{"cut":"x"})"}) {
        EXPECT_THROW(Project::fromJson(doc(bad)), FormatError) << bad;
    }
}

TEST(ProjectJson, UnknownValuesFallBack) {
    // Bad entries inside a well-formed container are skipped one by one: of three lanes only "ok"
    // has a text id, and track "a" keeps 1 and 2.5. Track "b" is not a list and disappears
    // altogether.
    const ProjectPtr p = Project::fromJson(
        doc(R"("stage":"done","settings":"x","brand":{},"lanes":[5,{"id":1},{"id":"ok"}],)"
            R"("tracks":{"a":[1,"x",null,2.5],"b":"no"},"by":"other","zz":true)"));
    EXPECT_EQ(p->stage(), ProjectStage::ready);
    EXPECT_EQ(p->settings(), EditSettings{});
    EXPECT_FALSE(p->brand());
    ASSERT_EQ(p->tracks().size(), 1u);
    EXPECT_EQ(p->tracks()[0]->id, "ok");
    ASSERT_EQ(p->subjectTracks().size(), 1u);
    EXPECT_EQ(p->subjectTracks()[0].second, (std::vector<double>{1, 2.5}));
    const Json out = p->toJson();
    // The stored "by" is not carried over; saving writes its own value. The unknown "zz" does
    // survive and is written ahead of the document's own keys.
    EXPECT_EQ(out["by"], "app");
    EXPECT_EQ(keysOf(out).front(), "zz");
    EXPECT_EQ(Project::fromJson(doc(R"("stage":5,"tracks":[1])"))->stage(), ProjectStage::ready);
    EXPECT_EQ(Project::fromJson(doc(R"("stage":"processing")"))->stage(), ProjectStage::processing);

    // optional keys are left out, "tracks" never
    const Json bare = Project::fromJson(doc())->toJson();
    EXPECT_EQ(keysOf(bare), (std::vector<std::string>{"v", "id", "name", "createdAt", "updatedAt", "sources", "timeline",
                                                      "captions", "settings", "stage", "tracks", "layers", "by"}));
    EXPECT_EQ(bare["tracks"].dump(), "{}");
}

TEST(ProjectCopies, CopiesStampTheTimeAndShareTheRest) {
    const ProjectPtr p = Project::fromJson(fixture("full_project.json"));
    // Must be taken before the copy. The checks use greater-or-equal because the clock may not
    // advance between the two calls.
    const tk::DateTime before = tk::DateTime::now();
    const ProjectPtr c = p->copyWith({});
    EXPECT_GE(c->updatedAt(), before);
    EXPECT_FALSE(c->updatedAt().isUtc());
    EXPECT_EQ(c->createdAt(), p->createdAt());
    // Comparing addresses, not contents, proves that the copy holds the same list object instead
    // of a duplicate.
    EXPECT_EQ(&c->layers(), &p->layers());
    EXPECT_EQ(&c->sources(), &p->sources());
    EXPECT_TRUE(c->timeline().isSameAs(p->timeline()));
    EXPECT_TRUE(c->captions().isSameAs(p->captions()));
    Json a = c->toJson(), b = p->toJson();
    // The time stamp is the one member that may differ, so it is taken out before the rest is
    // compared as text.
    a.erase("updatedAt");
    b.erase("updatedAt");
    EXPECT_EQ(a.dump(), b.dump());

    const tk::DateTime fixed = tk::DateTime::utc(2030, 1, 2);
    // A time given by the caller wins over the automatic stamp.
    EXPECT_EQ(p->copyWith({.updatedAt = fixed})->updatedAt(), fixed);
    EXPECT_GE(p->withExtra(Json::object())->updatedAt(), before);

    // a stored key that is also a document key keeps its place and takes the written value
    const Json out = p->withExtra(Json::parse(R"({"name":"stale","x":1})"))->toJson();
    EXPECT_EQ(keysOf(out)[0], "name");
    EXPECT_EQ(out["name"], "Trip");
    EXPECT_EQ(keysOf(out)[1], "x");
}

TEST(ProjectMetaData, FallbacksAndRenaming) {
    const ProjectPtr bare = Project::fromJson(doc(R"("name":"Holiday")"));
    const ProjectMeta m = bare->meta();
    // With no stored metadata, the title comes from the project name and the date from its
    // creation time.
    EXPECT_EQ(m.title, "Holiday");
    EXPECT_EQ(m.date, bare->createdAt());
    EXPECT_EQ(m.version, "1.0");

    const ProjectPtr renamed = bare->withMeta(m.copyWith({.title = "  Trip  "}));
    // Renaming trims the title for the project name but stores the metadata title as typed. A
    // title of blanks only leaves the old name in place.
    EXPECT_EQ(renamed->name(), "Trip");
    EXPECT_EQ(renamed->extra()["meta"]["title"], "  Trip  ");
    EXPECT_EQ(renamed->meta().title, "  Trip  ");
    EXPECT_EQ(bare->withMeta(m.copyWith({.title = "   "}))->name(), "Holiday");

    // Tags are trimmed, and empty or non-text ones are dropped. An unreadable date is treated as
    // absent here, unlike the project's own time stamps, and is then left out of the output.
    const ProjectMeta tags = ProjectMeta::fromJson(Json::parse(R"({"tags":["  sea ","",3,"sun"],"date":"soon","x":1})"));
    EXPECT_EQ(tags.tags, (std::vector<std::string>{"sea", "sun"}));
    EXPECT_FALSE(tags.date);
    EXPECT_EQ(tags.toJson().dump(),
              R"({"x":1,"title":"","author":"","description":"","tags":["sea","sun"],"rights":"","version":"1.0"})");
    EXPECT_EQ(ProjectMeta::fromJson(Json()), ProjectMeta{});
    EXPECT_THROW(ProjectMeta::fromJson(Json::parse(R"({"title":5})")), FormatError);
}

TEST(MediaSourceJson, RoundingAndOmittedDefaults) {
    // Reading rounds to whole milliseconds and pixels: 1500.7 ms becomes 1501 ms, held as
    // 1,501,000 microseconds, and 1919.5 becomes 1920. The kind "video" is a default, so it is not
    // written back.
    const auto s = MediaSource::fromJson(Json::parse(R"({"id":"a","durationMs":1500.7,"w":1919.5,"kind":"video"})"));
    EXPECT_EQ(s->duration, 1'501'000);
    EXPECT_EQ(s->width, 1920);
    EXPECT_EQ(s->toJson().dump(), R"({"id":"a","path":"","durationMs":1501,"w":1920,"h":0,"rot":0})");
    // Writing cuts instead of rounding: 2,500,900 microseconds is 2500.9 ms and is stored as 2500.
    EXPECT_EQ(s->copyWith({.duration = 2'500'900, .path = "/b"})->toJson().dump(),
              R"({"id":"a","path":"/b","durationMs":2500,"w":1920,"h":0,"rot":0})");
    EXPECT_EQ(MediaSource::fromJson(Json::parse(R"({"id":"a","hasAudio":true,"color":1})"))->toJson().dump(),
              R"({"color":1,"id":"a","path":"","durationMs":0,"w":0,"h":0,"rot":0})");
    // A 1 does not pass for true, and a duration too large for the integer field has to throw
    // instead of overflowing.
    for (const char* bad : {R"({"path":"/a"})", R"({"id":"a","w":"1"})", R"({"id":"a","hasAudio":1})",
                            R"({"id":"a","durationMs":1e300})"}) {
        EXPECT_THROW(MediaSource::fromJson(Json::parse(bad)), FormatError) << bad;
    }
}

TEST(ProjectIds, SecureAndWellFormed) {
    const std::regex form("prj_[a-z0-9]{14}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = newProjectId();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so 200 entries mean that no id came up twice. Fourteen characters
    // out of 36 make a chance repeat negligible if they are drawn evenly.
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace

}  // namespace project_test
