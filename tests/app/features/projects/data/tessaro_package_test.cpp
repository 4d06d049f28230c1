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
    EXPECT_EQ(*q->settings().music().trackPath, (media / "song.wav").string());
    EXPECT_EQ(tk::readFile(media / "clip.mov"), tk::readFile(a));
    EXPECT_EQ(tk::readFile(media / "clip-2.mov"), "second clip");
    ASSERT_TRUE(q->thumbnailPath());
    EXPECT_EQ(tk::readFile(*q->thumbnailPath()), tk::readFile(cover));
    EXPECT_EQ(imported.missing, (std::vector<MissingMedia>{{gone, "lost.mov", std::nullopt}}));
    ASSERT_TRUE(runTask(store->get(q->id())));
}

TEST_F(PackageTest, AFailedExportKeepsThePackageThatWasThere) {
    const fs::path pkg = root / "keep.tessaro";
    writeBytes(pkg, "earlier package");
    fs::create_directories(root / "not-a-file.jpg");
    const ProjectPtr p = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "K",
                                        .thumbnailPath = (root / "not-a-file.jpg").string()});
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
    // A file that is gone, and a file that is not media, keep their paths and are listed.
    EXPECT_EQ(sources[2]->path, gone.string());
    EXPECT_EQ(sources[3]->path, notes.string());
    EXPECT_EQ(imported.missing, (std::vector<MissingMedia>{{gone.string(), "gone.mov", 5}, {notes.string(), "notes.txt", 9}}));
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(R / imported.project->id() / "media")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);

    // The user points at a folder; the found copy replaces the path, nothing else changes.
    const fs::path found = root / "pick" / "deep" / "GONE.MOV";
    writeBytes(found, "01234");
    const auto map = runTask(TessaroPackage::searchFolder((root / "pick").string(), imported.missing));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(gone.string()), found.string());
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

    // A package cut short: either no zip at all or damaged entries, never a project.
    const fs::path good = root / "good.tessaro";
    writeBytes(root / "big.bin", pattern(300'000));
    Json d = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "Big"})->toJson();
    d["sources"] = Json::array({source("s", (root / "big.bin").string())->toJson()});
    runTask(TessaroPackage::exportPackage(Project::fromJson(d), good.string(), PackageMode::embedded));
    const std::string bytes = tk::readFile(good);
    for (std::size_t cut : {bytes.size() / 2, bytes.size() - 10}) {
        SCOPED_TRACE(cut);
        writeBytes(root / "cut.tessaro", bytes.substr(0, cut));
        const PackageError k = importError(root / "cut.tessaro");
        EXPECT_TRUE(k == PackageError::notAPackage || k == PackageError::corrupt);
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

}  // namespace
