/*
 * Checks how the paths in a project are classified, shortened, collected and rewritten. The shape
 * of the string decides whether it names a file, and that choice carries through: collecting and
 * mapping both pass over a library reference such as lib:abc.
 */
#include "features/projects/domain/project_paths.h"

#include <gtest/gtest.h>

namespace project_paths_test {

using namespace tessaro;

namespace {

MediaSourcePtr source(const std::string& id, const std::string& path) {
    MediaSource s;
    s.id = id;
    s.path = path;
    return std::make_shared<const MediaSource>(std::move(s));
}

// One letter before the colon is a drive, so C:/x.mov is a file. A scheme must start with a
// letter, so 1ab:x is a file too, while a+b.c-d:x is not.
TEST(ProjectPaths, FilePathsAreThoseWithoutAUriScheme) {
    struct Case {
        const char* value;
        bool file;
    } cases[] = {{"/a/b.mov", true},  {"rel/b.mov", true},  {"C:/x.mov", true},  {"", false},
                 {"lib:abc", false},  {"sfx:whoosh", false}, {"https://x", false}, {"a+b.c-d:x", false},
                 {"1ab:x", true},     {"ab", true}};
    for (const auto& c : cases) EXPECT_EQ(isFilePath(c.value), c.file) << c.value;
}

TEST(ProjectPaths, BaseNamesSplitAtBothSlashKinds) {
    EXPECT_EQ(pathBaseName("/a/b/clip.mov"), "clip.mov");
    EXPECT_EQ(pathBaseName("C:\\x\\y.mov"), "y.mov");
    EXPECT_EQ(pathBaseName("dir/"), "dir");
    // Nothing is left once the slashes are gone, so a fixed name stands in.
    EXPECT_EQ(pathBaseName("//\\"), "media");
}

TEST(ProjectPaths, MapVisitsEveryPathFieldAndMediaPathsAreDistinctWithoutThumbnail) {
    Json doc = Json::parse(R"({"id":"prj_x","createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-01T00:00:00.000"})");
    // Sources a and b share one path, which must be collected once.
    doc["sources"] = Json::array({source("a", "/m/clip.mov")->toJson(), source("b", "/m/clip.mov")->toJson(),
                                  source("c", "lib:abc")->toJson()});
    doc["thumb"] = "/m/thumb.jpg";
    doc["settings"] = Json::parse(R"({"background":{"k":"image","m":"/m/bg.png"},"music":{"p":"/m/song.mp3"}})");
    ProjectPtr p = Project::fromJson(doc);
    const auto paths = projectMediaPaths(p);
    // The order is sources, then background, then music.
    EXPECT_EQ(paths, (std::vector<std::string>{"/m/clip.mov", "/m/bg.png", "/m/song.mp3"}));

    ProjectPtr mapped = mapProjectPaths(p, [](const std::string& s) { return "X" + s; });
    EXPECT_EQ(mapped->sources()[0]->path, "X/m/clip.mov");
    EXPECT_EQ(mapped->sources()[2]->path, "lib:abc");
    EXPECT_EQ(*mapped->thumbnailPath(), "X/m/thumb.jpg");
    EXPECT_EQ(*mapped->settings().background().mediaPath, "X/m/bg.png");
    EXPECT_EQ(*mapped->settings().music().trackPath, "X/m/song.mp3");
    // Rewriting paths does not count as an edit, so the time stamp stays.
    EXPECT_EQ(mapped->updatedAt(), p->updatedAt());
    // With false as the last argument the thumbnail path is left as it was.
    EXPECT_EQ(*mapProjectPaths(p, [](const std::string& s) { return "X" + s; }, false)->thumbnailPath(),
              "/m/thumb.jpg");
}

}  // namespace

}  // namespace project_paths_test
