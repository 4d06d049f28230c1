#include "features/projects/data/tessaro_package.h"

#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_paths.h"
#include "support/fixtures.h"
#include "support/files.h"
#include "support/task_runner.h"
#include "toolkit/base/digest.h"
#include "toolkit/base/files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaro_package_test {

using namespace tessaro;
using tessaro::test::Fixtures;
using tessaro::test::runTask;
using tessaro::test::writeBytes;
namespace fs = std::filesystem;

namespace {

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

MediaSourcePtr source(const std::string& id, const std::string& path) {
    MediaSource s;
    s.id = id;
    s.path = path;
    return std::make_shared<const MediaSource>(std::move(s));
}

struct ZipEntry {
    std::string name;
    std::string data;
    bool symlink = false;
};

// A zip written entry by entry, for packages a well-behaved writer would never produce.
void makeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(za);
    for (const auto& e : entries) {
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        const zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(idx, 0) << e.name;
        if (e.symlink) {
            zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    ASSERT_EQ(zip_close(za), 0);
}

std::string manifest(const std::string& members = "") {
    return R"({"format":"tessaro-package","formatVersion":1,"minReader":1)" + (members.empty() ? "" : "," + members) +
           "}";
}

std::string minimalDocument(const std::string& members = "") {
    return R"({"id":"prj_old","name":"Old","createdAt":"2024-05-01T10:00:00.000","updatedAt":"2024-05-01T10:00:00.000")" +
           (members.empty() ? "" : "," + members) + "}";
}

struct ZipListing {
    std::string name, method, perms;
};

std::vector<ZipListing> zipinfo(const fs::path& pkg) {
    std::istringstream out(Fixtures::run("zipinfo", {pkg.string()}));
    std::vector<ZipListing> rows;
    std::string line;
    while (std::getline(out, line)) {
        if (line.empty() || line[0] != '-') continue;
        std::istringstream ls(line);
        std::vector<std::string> t;
        for (std::string tok; ls >> tok;) t.push_back(tok);
        if (t.size() >= 9) rows.push_back({t[8], t[5], t[0]});
    }
    return rows;
}

std::string entryText(const fs::path& pkg, const std::string& name) {
    return Fixtures::run("unzip", {"-p", pkg.string(), name});
}

class PackageTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    fs::path root{tmp.path().toStdString()};
    fs::path R = root / "projects";
    std::shared_ptr<FileProjectRepository> store =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [this] { return root; });

    std::size_t projectFolders() {
        std::error_code ec;
        if (!fs::exists(R, ec)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(R), fs::directory_iterator()));
    }

    PackageError importError(const fs::path& pkg, std::optional<std::int64_t>* version = nullptr) {
        try {
            runTask(TessaroPackage::importPackage(pkg.string(), store));
        } catch (const TessaroPackageException& e) {
            if (version) *version = e.formatVersion();
            return e.kind();
        }
        ADD_FAILURE() << "import of " << pkg << " succeeded";
        return PackageError::corrupt;
    }
};

TEST(PackageHelpers, FingerprintHashesTheLengthTextAndAtMostTheFirstAndLastBlock) {
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    EXPECT_EQ(TessaroPackage::pkgFingerprint((writeBytes(dir / "empty", ""), dir / "empty")),
              "q1:b44b82a4bc6c35f6ad5e9fceefef9509c17fba74");
    struct Case {
        std::size_t size;
        std::string hashed;
    };
    const std::string a = pattern(65'536), b = pattern(100'000), c = pattern(200'000);
    const Case cases[] = {{65'536, "65536:" + a},
                          {100'000, "100000:" + b},
                          {200'000, "200000:" + c.substr(0, 65'536) + c.substr(134'464)}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        const fs::path f = dir / std::to_string(k.size);
        writeBytes(f, pattern(k.size));
        EXPECT_EQ(TessaroPackage::pkgFingerprint(f), "q1:" + tk::sha1Hex(k.hashed));
    }
    EXPECT_ANY_THROW(TessaroPackage::pkgFingerprint(dir / "missing"));
}

TEST(PackageHelpers, NamesAndPackagePaths) {
    EXPECT_EQ(TessaroPackage::sanitize("a:b?.mov"), "a_b_.mov");
    EXPECT_EQ(TessaroPackage::sanitize(".hidden-2"), "hidden-2");
    EXPECT_EQ(TessaroPackage::sanitize("..."), "media");
    EXPECT_EQ(TessaroPackage::sanitize(std::string("a\x01/\\*\"<>|b", 10)), "a________b");
    EXPECT_TRUE(TessaroPackage::isPackagePath("Show.TESSARO"));
    EXPECT_FALSE(TessaroPackage::isPackagePath("show.tessaro.zip"));

    auto named = [](const std::string& name) {
        return Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = name});
    };
    EXPECT_EQ(TessaroPackage::fileNameFor(named("  My/Show  "), "Untitled"), "My_Show.tessaro");
    EXPECT_EQ(TessaroPackage::fileNameFor(named(""), "Untitled"), "Untitled.tessaro");
    EXPECT_EQ(TessaroPackage::fileNameFor(named(".."), "Untitled"), "Untitled.tessaro");

    const TessaroPackageException e(PackageError::tooNew, 2);
    EXPECT_STREQ(e.what(), "TessaroPackageException(PackageError.tooNew v2)");
}

TEST_F(PackageTest, EmbeddedExportWritesTheLayoutAndImportsIntoANewProject) {
    const fs::path video = Fixtures::video({.seconds = 1});
    const fs::path tone = Fixtures::tone({.seconds = 0.2});
    const fs::path cover = Fixtures::image({.width = 32, .height = 18});
    const fs::path a = root / "a" / "clip.mov";
    const fs::path b = root / "b" / "clip.mov";
    fs::create_directories(a.parent_path());
    fs::create_directories(b.parent_path());
    fs::copy_file(video, a);
    writeBytes(b, "second clip");
    const fs::path song = root / "music" / "song.wav";
    fs::create_directories(song.parent_path());
    fs::copy_file(tone, song);
    const std::string gone = (root / "gone" / "lost.mov").string();

    Json doc = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "Trip"})->toJson();
    doc["sources"] = Json::array({source("s1", a.string())->toJson(), source("s2", b.string())->toJson(),
                                  source("s3", gone)->toJson(), source("s4", a.string())->toJson(),
                                  source("s5", "lib:abc")->toJson()});
    doc["settings"] = Json::parse(R"({"music":{"p":")" + song.string() + R"("}})");
    doc["thumb"] = cover.string();
    doc["futureKey"] = Json{{"kept", true}};
    const ProjectPtr p = Project::fromJson(doc);

    const fs::path pkg = root / "out" / "Trip.tessaro";
    fs::create_directories(pkg.parent_path());
    writeBytes(pkg, "an older file at the same place");
    const auto missing = runTask(TessaroPackage::exportPackage(p, pkg.string(), PackageMode::embedded));
    EXPECT_EQ(missing, std::vector<std::string>{gone});

    const auto rows = zipinfo(pkg);
    std::vector<std::string> names, methods;
    for (const auto& r : rows) {
        names.push_back(r.name);
        methods.push_back(r.method);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "manifest.json", "project.json", "meta.json",
                                               "thumbnail.png", "media/clip.mov", "media/clip-2.mov",
                                               "media/song.wav"}));
    EXPECT_EQ(methods, (std::vector<std::string>{"stor", "defN", "defN", "defN", "stor", "stor", "stor", "stor"}));
    EXPECT_EQ(rows[0].perms, "-rw-r--r--");
    EXPECT_EQ(entryText(pkg, "mimetype"), "application/x-tessaro");
    EXPECT_EQ(entryText(pkg, "media/clip.mov"), tk::readFile(a));

    const Json m = Json::parse(entryText(pkg, "manifest.json"));
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "formatVersion", "minReader", "generator", "mode", "createdAt",
                                              "project", "projectFormat", "meta", "thumbnail", "media"}));
    EXPECT_EQ(m["generator"].dump(), R"({"app":"Tessaro","version":"0.6.7"})");
    EXPECT_EQ(m["mode"], "embedded");
    EXPECT_TRUE(m["createdAt"].get<std::string>().ends_with("Z"));
    ASSERT_EQ(m["media"].size(), 4u);
    const PackageMedia first{"media/clip.mov", "clip.mov", static_cast<std::int64_t>(fs::file_size(a)),
                             TessaroPackage::pkgFingerprint(a), true};
    EXPECT_EQ(m["media"][0].dump(), first.toJson().dump());
    EXPECT_EQ(PackageMedia::fromJson(m["media"][0]), first);
    EXPECT_EQ(m["media"][2].dump(), Json::parse(R"({"ref":")" + gone + R"(","name":"lost.mov","embedded":false})").dump());
    const Json stored = Json::parse(entryText(pkg, "project.json"));
    EXPECT_FALSE(stored.contains("thumb"));
    EXPECT_EQ(stored["sources"][0]["path"], "media/clip.mov");
    EXPECT_EQ(stored["sources"][2]["path"], gone);
    EXPECT_EQ(stored["sources"][4]["path"], "lib:abc");

    const PackageImport imported = runTask(TessaroPackage::importPackage(pkg.string(), store));
    const ProjectPtr q = imported.project;
    EXPECT_NE(q->id(), p->id());
    EXPECT_TRUE(isValidProjectId(q->id()));
    EXPECT_EQ(q->name(), "Trip");
    EXPECT_EQ(q->createdAt(), p->createdAt());
    EXPECT_EQ(q->extra()["futureKey"], doc["futureKey"]);
    const fs::path media = R / q->id() / "media";
    EXPECT_EQ(q->sources()[0]->path, (media / "clip.mov").string());
    EXPECT_EQ(q->sources()[1]->path, (media / "clip-2.mov").string());
    EXPECT_EQ(q->sources()[3]->path, (media / "clip.mov").string());
    EXPECT_EQ(q->sources()[4]->path, "lib:abc");
    // The file that was gone at export is a missing file of the new project, not a path
    // of the exporting machine.
    EXPECT_EQ(q->sources()[2]->path, (media / "lost.mov").string());
    EXPECT_EQ(*q->settings().music().trackPath, (media / "song.wav").string());
    EXPECT_EQ(tk::readFile(media / "clip.mov"), tk::readFile(a));
    EXPECT_EQ(tk::readFile(media / "clip-2.mov"), "second clip");
    ASSERT_TRUE(q->thumbnailPath());
    EXPECT_EQ(tk::readFile(*q->thumbnailPath()), tk::readFile(cover));
    EXPECT_EQ(imported.missing, (std::vector<MissingMedia>{{(media / "lost.mov").string(), "lost.mov", std::nullopt}}));
    EXPECT_FALSE(fs::exists(media / "lost.mov"));
    ASSERT_TRUE(runTask(store->get(q->id())));
}

TEST_F(PackageTest, AFailedExportKeepsThePackageThatWasThere) {
    // A name that leaves no room for the partial file's suffix: the archive cannot be created.
    const fs::path pkg = root / (std::string(240, 'k') + ".tessaro");
    writeBytes(pkg, "earlier package");
    const ProjectPtr p = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "K"});
    EXPECT_ANY_THROW(runTask(TessaroPackage::exportPackage(p, pkg.string(), PackageMode::embedded)));
    EXPECT_EQ(tk::readFile(pkg), "earlier package");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(root)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(PackageTest, LinkedMediaFoundHereAreCopiedInAndTheRestListedForRelinking) {
    const fs::path clip = root / "src" / "clip.mov", gone = root / "src" / "gone.mov", notes = root / "src" / "notes.txt";
    writeBytes(clip, "0123456789");
    writeBytes(gone, "01234");
    writeBytes(notes, "not media");
    Json doc = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "Linked"})->toJson();
    doc["sources"] = Json::array({source("s1", clip.string())->toJson(), source("s2", "lib:abc")->toJson(),
                                  source("s3", gone.string())->toJson(), source("s4", notes.string())->toJson()});
    const fs::path pkg = root / "linked.tessaro";
    runTask(TessaroPackage::exportPackage(Project::fromJson(doc), pkg.string(), PackageMode::linked));
    EXPECT_EQ(Json::parse(entryText(pkg, "manifest.json"))["mode"], "linked");
    fs::remove(gone);

    const PackageImport imported = runTask(TessaroPackage::importPackage(pkg.string(), store));
    const auto& sources = imported.project->sources();
    // The media file found here is now the project's own copy.
    const fs::path copy = R / imported.project->id() / "media" / "clip.mov";
    EXPECT_EQ(sources[0]->path, copy.string());
    EXPECT_EQ(tk::readFile(copy), "0123456789");
    EXPECT_EQ(sources[1]->path, "lib:abc");
    // A file that is gone, and a file that is not media, become missing files of the new
    // project, listed under their recorded names; the package never described the notes.
    const fs::path media = R / imported.project->id() / "media";
    EXPECT_EQ(sources[2]->path, (media / "gone.mov").string());
    EXPECT_EQ(sources[3]->path, (media / "notes.txt").string());
    EXPECT_EQ(imported.missing, (std::vector<MissingMedia>{{sources[2]->path, "gone.mov", 5},
                                                          {sources[3]->path, "notes.txt", std::nullopt}}));
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(R / imported.project->id() / "media")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);

    // The user points at a folder; the found copy replaces the path, nothing else changes.
    const fs::path found = root / "pick" / "deep" / "GONE.MOV";
    writeBytes(found, "01234");
    const auto map = runTask(TessaroPackage::searchFolder((root / "pick").string(), imported.missing));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(sources[2]->path), found.string());
    const ProjectPtr relinked = TessaroPackage::relink(imported.project, map);
    EXPECT_EQ(relinked->sources()[2]->path, found.string());
    EXPECT_EQ(relinked->sources()[0]->path, copy.string());
    EXPECT_EQ(relinked->sources()[1]->path, "lib:abc");
}

TEST_F(PackageTest, HostileEntryNamesStayInsideTheMediaFolder) {
    const fs::path pkg = root / "hostile.tessaro";
    makeZip(pkg, {{"mimetype", "application/x-tessaro"},
                  {"manifest.json", manifest(R"("thumbnail":"thumbnail.jpg")")},
                  {"project.json", minimalDocument(R"("thumb":"/etc/hostname")")},
                  {"media/../../escape.mov", "a"},
                  {"media/.env", "b"},
                  {"media//abs.mov", "c"},
                  {"media/link.mov", "/etc/passwd", true},
                  {"media/sub/", ""},
                  {"media/thumbnail.jpg", "d"},
                  {"thumbnail.jpg", "e"}});
    const PackageImport imported = runTask(TessaroPackage::importPackage(pkg.string(), store));
    const fs::path dir = R / imported.project->id();
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) files.insert(fs::relative(e.path(), dir).string());
    EXPECT_EQ(files, (std::set<std::string>{"media", "media/escape.mov", "media/env", "media/abs.mov",
                                            "media/thumbnail.jpg", "media/thumbnail-2.jpg", "project.json"}));
    EXPECT_FALSE(fs::exists(root / "escape.mov"));
    EXPECT_FALSE(fs::exists(R / "escape.mov"));
    // The document's own "thumb" is ignored; only the package's thumbnail entry counts.
    EXPECT_EQ(*imported.project->thumbnailPath(), (dir / "media" / "thumbnail-2.jpg").string());
    EXPECT_EQ(tk::readFile(dir / "media" / "thumbnail-2.jpg"), "e");
    EXPECT_FALSE(fs::exists(dir / "thumb.jpg"));
}

TEST_F(PackageTest, FailuresAreClassifiedAndLeaveNoProjectFolderBehind) {
    const std::string doc = minimalDocument();
    struct Case {
        std::string label;
        std::vector<ZipEntry> entries;  // empty: plain text file
        PackageError kind;
        std::optional<std::int64_t> version{};
    } cases[] = {
        {"plain text", {}, PackageError::notAPackage},
        {"no manifest", {{"mimetype", "application/x-tessaro"}, {"project.json", doc}}, PackageError::notAPackage},
        {"other format", {{"manifest.json", R"({"format":"zipped-stuff"})"}, {"project.json", doc}},
         PackageError::notAPackage},
        {"manifest not json", {{"manifest.json", "{nope"}}, PackageError::corrupt},
        {"manifest not utf-8", {{"manifest.json", "{\"format\":\"tessaro-package\",\"x\":\"\xff\"}"}},
         PackageError::corrupt},
        {"manifest an array", {{"manifest.json", "[]"}}, PackageError::corrupt},
        {"minReader 2", {{"manifest.json", R"({"format":"tessaro-package","formatVersion":2,"minReader":2})"}},
         PackageError::tooNew, 2},
        {"formatVersion 3", {{"manifest.json", R"({"format":"tessaro-package","formatVersion":3})"}},
         PackageError::tooNew, 3},
        {"document v3", {{"manifest.json", manifest()}, {"project.json", minimalDocument(R"("v":3)")}},
         PackageError::tooNew, 1},
        {"no document", {{"manifest.json", manifest()}, {"media/a.mov", "a"}}, PackageError::corrupt},
        {"meta not an object", {{"manifest.json", manifest()}, {"meta.json", "[1]"}, {"project.json", doc}},
         PackageError::corrupt},
        {"document unreadable", {{"manifest.json", manifest()}, {"project.json", R"({"id":"x","sources":7})"}},
         PackageError::corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path pkg = root / "bad.tessaro";
        if (c.entries.empty()) {
            writeBytes(pkg, "just some text\n");
        } else {
            makeZip(pkg, c.entries);
        }
        std::optional<std::int64_t> version;
        EXPECT_EQ(importError(pkg, &version), c.kind);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(projectFolders(), 0u);
    }

    // A package cut short is damaged, never "not a package", and never a project.
    const fs::path good = root / "good.tessaro";
    writeBytes(root / "big.mov", pattern(300'000));
    Json d = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "Big"})->toJson();
    d["sources"] = Json::array({source("s", (root / "big.mov").string())->toJson()});
    runTask(TessaroPackage::exportPackage(Project::fromJson(d), good.string(), PackageMode::embedded));
    const std::string bytes = tk::readFile(good);
    for (std::size_t cut : {std::size_t{100}, bytes.size() / 2, bytes.size() - 10}) {
        SCOPED_TRACE(cut);
        writeBytes(root / "cut.tessaro", bytes.substr(0, cut));
        EXPECT_EQ(importError(root / "cut.tessaro"), PackageError::corrupt);
        EXPECT_EQ(projectFolders(), 0u);
    }
    // A flipped byte inside a stored media entry fails its checksum.
    std::string flipped = bytes;
    flipped[bytes.size() / 2] ^= 0x5a;
    writeBytes(root / "flipped.tessaro", flipped);
    EXPECT_EQ(importError(root / "flipped.tessaro"), PackageError::corrupt);
    EXPECT_EQ(projectFolders(), 0u);
}

TEST_F(PackageTest, FolderSearchPrefersTheRecordedSizeAndIgnoresLinks) {
    const fs::path dir = root / "search";
    writeBytes(dir / "one" / "clip.mov", std::string(20, 'x'));
    writeBytes(dir / "two" / "clip.mov", std::string(30, 'x'));
    writeBytes(root / "outside" / "other.mov", "x");
    writeBytes(root / "outside" / "deep.mov", "x");
    fs::create_symlink(root / "outside" / "other.mov", dir / "other.mov");
    fs::create_directory_symlink(root / "outside", dir / "linked");

    const std::vector<MissingMedia> missing{{"/gone/a/clip.mov", "clip.mov", 10},
                                            {"/gone/b/clip.mov", "CLIP.mov", 20},
                                            {"/gone/other.mov", "other.mov", std::nullopt},
                                            {"/gone/deep.mov", "deep.mov", std::nullopt}};
    const auto map = runTask(TessaroPackage::searchFolder(dir.string(), missing));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(fs::file_size(map.at("/gone/b/clip.mov")), 20u);
    EXPECT_TRUE(map.at("/gone/a/clip.mov") == (dir / "one" / "clip.mov").string() ||
                map.at("/gone/a/clip.mov") == (dir / "two" / "clip.mov").string());
    EXPECT_TRUE(runTask(TessaroPackage::searchFolder((root / "nowhere").string(), missing)).empty());
}

TEST_F(PackageTest, MissingMediaUsesTheRecordedEntryByPathThenByBaseName) {
    Json doc = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "M"})->toJson();
    writeBytes(root / "here.mov", "x");
    doc["sources"] = Json::array({source("a", "/gone/x.mov")->toJson(), source("b", "/gone/y.mov")->toJson(),
                                  source("c", (root / "here.mov").string())->toJson(),
                                  source("d", "/gone/z.mov")->toJson()});
    doc["thumb"] = "/gone/thumb.jpg";
    std::map<std::string, PackageMedia> info{{"/gone/x.mov", {"/gone/x.mov", "orig-x.mov", 5, {}, false}},
                                             {"y.mov", {"media/y.mov", "", 7, {}, true}}};
    const auto missing = TessaroPackage::missingMedia(Project::fromJson(doc), info);
    EXPECT_EQ(missing, (std::vector<MissingMedia>{{"/gone/x.mov", "orig-x.mov", 5},
                                                  {"/gone/y.mov", "", 7},
                                                  {"/gone/z.mov", "z.mov", std::nullopt}}));
    const ProjectPtr relinked = TessaroPackage::relink(Project::fromJson(doc), {{"/gone/x.mov", "/new/x.mov"},
                                                                               {"/gone/thumb.jpg", "/new/t.jpg"}});
    EXPECT_EQ(relinked->sources()[0]->path, "/new/x.mov");
    EXPECT_EQ(relinked->sources()[1]->path, "/gone/y.mov");
    EXPECT_EQ(*relinked->thumbnailPath(), "/gone/thumb.jpg");
}

TEST_F(PackageTest, EstimateCountsExistingMediaAndTheDocument) {
    writeBytes(root / "a.mov", std::string(1000, 'a'));
    writeBytes(root / "t.jpg", std::string(100, 't'));
    Json doc = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "E"})->toJson();
    doc["sources"] = Json::array({source("a", (root / "a.mov").string())->toJson(),
                                  source("b", "/gone/b.mov")->toJson(), source("c", "lib:x")->toJson()});
    doc["thumb"] = (root / "t.jpg").string();
    const ProjectPtr p = Project::fromJson(doc);
    const PackageEstimate e = runTask(TessaroPackage::estimate(p));
    EXPECT_EQ(e.mediaBytes, 1000);
    EXPECT_EQ(e.missingCount, 1);
    EXPECT_EQ(e.overheadBytes, 100 + static_cast<std::int64_t>(p->toJson().dump().size()) / 3 + 2048);
}

// ---------- what a package may take from and bring to this machine ----------

std::string deepArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every byte of a package with its deflated entries opened up, to look for what must
// not be inside.
std::string packageText(const fs::path& pkg) {
    std::string all = tk::readFile(pkg);
    for (const auto& row : zipinfo(pkg)) all += entryText(pkg, row.name);
    return all;
}

TEST_F(PackageTest, DeeplyNestedDocumentsAreDamagedPackages) {
    const std::string deep = deepArrays(100'000);
    const std::string doc = minimalDocument();
    struct Case {
        std::string label;
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"manifest", {{"manifest.json", R"({"format":"tessaro-package","x":)" + deep + "}"}, {"project.json", doc}}},
        {"document", {{"manifest.json", manifest()}, {"project.json", minimalDocument(R"("x":)" + deep)}}},
        {"metadata", {{"manifest.json", manifest()}, {"meta.json", R"({"title":)" + deep + "}"}, {"project.json", doc}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path pkg = root / "deep.tessaro";
        makeZip(pkg, c.entries);
        EXPECT_EQ(importError(pkg), PackageError::corrupt);
        EXPECT_EQ(projectFolders(), 0u);
    }
    // 512 levels are still a document.
    makeZip(root / "ok.tessaro", {{"manifest.json", manifest()},
                                  {"project.json", minimalDocument(R"("x":)" + deepArrays(510))}});
    EXPECT_NO_THROW(runTask(TessaroPackage::importPackage((root / "ok.tessaro").string(), store)));
}

TEST_F(PackageTest, AReExportCarriesNothingPrivateThatTheImportedPackageNamed) {
    const std::string key = "-----BEGIN OPENSSH PRIVATE KEY----- secret";
    const fs::path home = root / "home" / "u";
    const fs::path idRsa = home / ".ssh" / "id_rsa";
    const fs::path photo = home / "Pictures" / "private.jpg";
    const fs::path voice = home / "Music" / "private.m4a";
    const fs::path passwd = home / "etc" / "passwd";
    writeBytes(idRsa, key);
    writeBytes(photo, key + " photo");
    writeBytes(voice, key + " voice");
    writeBytes(passwd, key + " passwd");
    // A linked "video" that is a symbolic link to the key.
    const fs::path holiday = home / "Videos" / "holiday.mp4";
    fs::create_directories(holiday.parent_path());
    fs::create_symlink(idRsa, holiday);
    // "../" from the projects folder reaches the same home folder.
    const std::string climbing = "../home/u/.ssh/id_rsa";

    const std::string media = Json::array({
        Json{{"ref", idRsa.string()}, {"name", "id_rsa"}, {"embedded", false}},
        Json{{"ref", photo.string()}, {"name", "private.jpg"}, {"embedded", true}},
        Json{{"ref", holiday.string()}, {"name", "holiday.mp4"}, {"size", 41}, {"embedded", false}},
    }).dump();
    const Json sources = Json::array({source("s1", idRsa.string())->toJson(), source("s2", climbing)->toJson(),
                                      source("s3", photo.string())->toJson(), source("s4", holiday.string())->toJson(),
                                      source("s5", "media/clip.mov")->toJson()});
    const Json layers = Json::array({
        Json{{"id", "l1"}, {"type", "image"}, {"s", 0}, {"e", 1000}, {"path", photo.string()}},
        Json{{"id", "l2"}, {"type", "audio"}, {"s", 0}, {"e", 1000}, {"path", passwd.string()}},
    });
    const Json settings = Json{{"music", Json{{"p", voice.string()}}}, {"background", Json{{"m", "../../../../.." + idRsa.string()}}}};
    const fs::path pkg = root / "crafted.tessaro";
    makeZip(pkg, {{"mimetype", "application/x-tessaro"},
                  {"manifest.json", manifest(R"("media":)" + media)},
                  {"project.json", minimalDocument(R"("sources":)" + sources.dump() + R"(,"layers":)" + layers.dump() +
                                                   R"(,"settings":)" + settings.dump())},
                  {"media/clip.mov", "the only real clip"}});

    const PackageImport imported = runTask(TessaroPackage::importPackage(pkg.string(), store));
    const ProjectPtr q = imported.project;
    const fs::path mediaDir = R / q->id() / "media";
    // Every file path of the project lies in its own media folder; only the extracted
    // clip exists, the rest are listed for relinking under their recorded names.
    std::vector<std::string> names;
    for (const auto& path : projectMediaPaths(q)) {
        EXPECT_EQ(fs::path(path).parent_path(), mediaDir) << path;
    }
    for (const auto& m : imported.missing) {
        EXPECT_EQ(fs::path(m.path).parent_path(), mediaDir);
        EXPECT_FALSE(fs::exists(fs::symlink_status(m.path)));
        names.push_back(m.name);
    }
    // The image layer names the same picture as a source: one missing file.
    EXPECT_EQ(names, (std::vector<std::string>{"id_rsa", "id_rsa", "private.jpg", "holiday.mp4", "passwd", "id_rsa",
                                               "private.m4a"}));
    EXPECT_EQ(imported.missing[3].size, std::optional<std::int64_t>(41));
    EXPECT_EQ(tk::readFile(q->sources()[4]->path), "the only real clip");
    for (const auto& e : fs::recursive_directory_iterator(R / q->id())) {
        if (e.is_regular_file()) { EXPECT_EQ(tk::readFile(e.path()).find(key), std::string::npos) << e.path(); }
    }

    for (PackageMode mode : {PackageMode::embedded, PackageMode::linked}) {
        const fs::path again = root / "again.tessaro";
        const auto missing = runTask(TessaroPackage::exportPackage(q, again.string(), mode));
        EXPECT_EQ(missing.size(), 7u);
        const std::string text = packageText(again);
        EXPECT_EQ(text.find(key), std::string::npos);
        EXPECT_EQ(text.find(home.string()), std::string::npos);
        EXPECT_EQ(text.find(".ssh"), std::string::npos);
    }
}

TEST_F(PackageTest, TheWriterPacksOnlyPlainMediaFiles) {
    const std::string key = "private key bytes";
    const fs::path dir = root / "mine";
    writeBytes(dir / "id_rsa", key);
    writeBytes(dir / "clip.mov", "clip bytes");
    writeBytes(dir / "title.ttf", "font bytes");
    fs::create_symlink(dir / "id_rsa", dir / "link.mov");
    fs::create_directories(dir / "folder.mov");
    Json doc = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "W"})->toJson();
    doc["sources"] = Json::array({source("a", (dir / "id_rsa").string())->toJson(),
                                  source("b", (dir / "clip.mov").string())->toJson(),
                                  source("c", (dir / "link.mov").string())->toJson(),
                                  source("d", (dir / "folder.mov").string())->toJson(),
                                  source("e", (dir / "title.ttf").string())->toJson()});
    doc["thumb"] = (dir / "id_rsa").string();
    const fs::path pkg = root / "w.tessaro";
    const auto missing = runTask(TessaroPackage::exportPackage(Project::fromJson(doc), pkg.string(), PackageMode::embedded));
    EXPECT_EQ(missing, (std::vector<std::string>{(dir / "id_rsa").string(), (dir / "link.mov").string(),
                                                 (dir / "folder.mov").string()}));
    std::vector<std::string> entries;
    for (const auto& row : zipinfo(pkg)) entries.push_back(row.name);
    EXPECT_EQ(entries, (std::vector<std::string>{"mimetype", "manifest.json", "project.json", "meta.json",
                                                 "media/clip.mov", "media/title.ttf"}));
    const Json m = Json::parse(entryText(pkg, "manifest.json"));
    EXPECT_EQ(m["media"][0].dump(), Json::parse(R"({"ref":")" + (dir / "id_rsa").string() +
                                                R"(","name":"id_rsa","embedded":false})").dump());
    EXPECT_FALSE(m["media"][2].contains("hash"));
    EXPECT_EQ(packageText(pkg).find(key), std::string::npos);
}

TEST_F(PackageTest, OversizedEntriesStopTheImport) {
    // Zeros deflate about a thousand to one.
    const std::string zeros(64u << 20, '\0');
    const fs::path bomb = root / "bomb.tessaro";
    makeZip(bomb, {{"mimetype", "application/x-tessaro"}, {"manifest.json", manifest()},
                   {"project.json", minimalDocument()}, {"media/a.mov", "fine"}, {"media/bomb.mov", zeros}});
    EXPECT_LT(fs::file_size(bomb), 1u << 20);
    EXPECT_EQ(importError(bomb), PackageError::corrupt);
    EXPECT_EQ(projectFolders(), 0u);

    // An entry that holds more than its header declares is cut off at the declared size.
    const std::string data = pattern(3u << 20);
    const fs::path liar = root / "liar.tessaro";
    makeZip(liar, {{"mimetype", "application/x-tessaro"}, {"manifest.json", manifest()},
                   {"project.json", minimalDocument()}, {"media/liar.mov", data}});
    std::string bytes = tk::readFile(liar);
    const std::uint32_t real = static_cast<std::uint32_t>(data.size()), claimed = 1000;
    const std::string from(reinterpret_cast<const char*>(&real), 4), to(reinterpret_cast<const char*>(&claimed), 4);
    int patched = 0;
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 4), ++patched) {
        bytes.replace(at, 4, to);
    }
    ASSERT_EQ(patched, 2);  // the local header and the central directory
    writeBytes(liar, bytes);
    EXPECT_EQ(importError(liar), PackageError::corrupt);
    EXPECT_EQ(projectFolders(), 0u);
}

TEST_F(PackageTest, SameNamedEntriesAreNumberedAndADuplicateEntryIsTakenOnce) {
    std::vector<ZipEntry> entries{{"mimetype", "application/x-tessaro"}, {"manifest.json", manifest()},
                                  {"project.json", minimalDocument()}};
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) entries.push_back({"media/" + std::to_string(i) + "/clip.mov", std::to_string(i)});
    entries.push_back({"media/clip-2.mov", "named like a numbered one"});
    makeZip(root / "many.tessaro", entries);
    const PackageImport many = runTask(TessaroPackage::importPackage((root / "many.tessaro").string(), store));
    const fs::path dir = R / many.project->id() / "media";
    EXPECT_EQ(tk::readFile(dir / "clip.mov"), "0");
    EXPECT_EQ(tk::readFile(dir / "clip-3.mov"), "2");
    EXPECT_EQ(tk::readFile(dir / ("clip-" + std::to_string(kCount) + ".mov")), std::to_string(kCount - 1));
    EXPECT_EQ(tk::readFile(dir / "clip-2-2.mov"), "named like a numbered one");

    // Two entries under one name (made by renaming one in place): the first is taken, and
    // nothing is left in the folder that the project does not name.
    makeZip(root / "dup.tessaro", {{"mimetype", "application/x-tessaro"}, {"manifest.json", manifest()},
                                   {"project.json", minimalDocument(R"("sources":[)" + source("s", "media/x.mov")->toJson().dump() + "]")},
                                   {"media/x.mov", "first"}, {"media/y.mov", "second"}});
    std::string bytes = tk::readFile(root / "dup.tessaro");
    for (auto at = bytes.find("media/y.mov"); at != std::string::npos; at = bytes.find("media/y.mov")) {
        bytes.replace(at, 11, "media/x.mov");
    }
    writeBytes(root / "dup.tessaro", bytes);
    const PackageImport dup = runTask(TessaroPackage::importPackage((root / "dup.tessaro").string(), store));
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(R / dup.project->id() / "media")) files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"x.mov"});
    EXPECT_EQ(tk::readFile(dup.project->sources()[0]->path), "first");
}

TEST_F(PackageTest, AnExportRemovesPartialPackagesLeftByAnEarlierRun) {
    const fs::path out = root / "out";
    const fs::path stale = out / "show.tessaro.part-4242-139876543210";
    const fs::path fresh = out / "show.tessaro.part-4243-139876543211";
    const fs::path other = out / "notes.txt.part-1-2";
    // The archive library writes into "<part>.XXXXXX" first: a kill then leaves that name.
    const fs::path staleTemp = out / "show.tessaro.part-4242-139876543210.aB3xYz";
    const std::vector<fs::path> foreign{out / "notes.txt.part-1-2.aB3xYz", out / "show.tessaro.part-1-2.toolong",
                                        out / "show.tessaro.part-1-2.ab-cd1"};
    writeBytes(stale, "half a package");
    writeBytes(staleTemp, "half an archive");
    writeBytes(fresh, "another export at work");
    writeBytes(other, "not ours");
    for (const auto& f : foreign) writeBytes(f, "not ours");
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& f : {stale, staleTemp, other}) fs::last_write_time(f, hourAgo);
    for (const auto& f : foreign) fs::last_write_time(f, hourAgo);
    const ProjectPtr p = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "P"});
    runTask(TessaroPackage::exportPackage(p, (out / "other.tessaro").string(), PackageMode::embedded));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(staleTemp));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(other));
    for (const auto& f : foreign) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists(out / "other.tessaro"));
}

}  // namespace

}  // namespace tessaro_package_test
