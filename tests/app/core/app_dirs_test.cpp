// The per-user folders after the XDG base directories, and the one-time move of the folders
// earlier versions used.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/app_dirs.h"
#include "core/app_folders.h"

namespace {

namespace fs = std::filesystem;

// Sets the variables for the life of the guard, then puts the old values back.
class EnvGuard {
public:
    // A null value asks for the variable to be removed. Whether it was set is saved beside the old
    // value, because qgetenv returns an empty array both for an unset variable and for an empty
    // one.
    explicit EnvGuard(std::vector<std::pair<const char*, QByteArray>> values) {
        for (auto& [name, value] : values) {
            saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
            if (value.isNull()) qunsetenv(name); else qputenv(name, value);
        }
    }
    ~EnvGuard() {
        for (auto& [name, value, set] : saved_) {
            // A variable that was not set before is removed again, not left behind as an empty
            // one.
            if (set) qputenv(name, value); else qunsetenv(name);
        }
    }

private:
    std::vector<std::tuple<const char*, QByteArray, bool>> saved_;
};

// Creates the parent folders first, as a stream does not. The temporary stream closes at the end
// of its statement, so the text is in the file on return.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A missing file reads as an empty string, so a comparison with expected text fails instead of
// throwing.
std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AppDirs, FollowTheXdgBaseDirectoriesAndTessaroHomeMovesThemAll) {
    QTemporaryDir root;
    const fs::path base = root.path().toStdString();
    {
        EnvGuard env({{"TESSARO_HOME", QByteArray()},
                      {"XDG_DATA_HOME", QByteArray((root.path() + "/d").toUtf8())},
                      {"XDG_CONFIG_HOME", QByteArray((root.path() + "/c").toUtf8())},
                      {"XDG_CACHE_HOME", QByteArray((root.path() + "/k").toUtf8())}});
        // With TESSARO_HOME unset, each kind of folder follows its own variable, with "tessaro"
        // added below it.
        EXPECT_EQ(tessaro::AppDirs::support(), base / "d" / "tessaro");
        EXPECT_EQ(tessaro::AppDirs::config(), base / "c" / "tessaro");
        EXPECT_EQ(tessaro::AppDirs::cache(), base / "k" / "tessaro");
    }
    {
        // Unset or relative XDG variables fall back to the defaults under home.
        EnvGuard env({{"TESSARO_HOME", QByteArray()},
                      {"HOME", QByteArray(root.path().toUtf8())},
                      {"XDG_DATA_HOME", QByteArray()},
                      {"XDG_CONFIG_HOME", QByteArray("relative/config")},
                      {"XDG_CACHE_HOME", QByteArray()}});
        EXPECT_EQ(tessaro::AppDirs::support(), base / ".local/share/tessaro");
        // The relative value is ignored altogether: the result lies under home and has no
        // "relative/config" in it.
        EXPECT_EQ(tessaro::AppDirs::config(), base / ".config/tessaro");
        EXPECT_EQ(tessaro::AppDirs::cache(), base / ".cache/tessaro");
    }
    {
        EnvGuard env({{"TESSARO_HOME", QByteArray((root.path() + "/t/").toUtf8())}});
        // The variable ends in a slash and the expected path does not. The two compare as
        // different paths, so the slash has to be dropped.
        EXPECT_EQ(tessaro::AppDirs::support(), base / "t");
        EXPECT_EQ(tessaro::AppDirs::config(), base / "t");
        // Support and config share the one folder here, so the cache gets a subfolder to stay
        // apart from them.
        EXPECT_EQ(tessaro::AppDirs::cache(), base / "t" / "cache");
    }
}

TEST(AppDirs, EarlierFoldersMoveOnceAndNothingIsOverwritten) {
    QTemporaryDir root;
    const fs::path base = root.path().toStdString();
    EnvGuard env({{"TESSARO_HOME", QByteArray()},
                  {"XDG_DATA_HOME", QByteArray((root.path() + "/d").toUtf8())},
                  {"XDG_CONFIG_HOME", QByteArray((root.path() + "/c").toUtf8())},
                  {"XDG_CACHE_HOME", QByteArray((root.path() + "/k").toUtf8())}});
    // Lays out the old folders: preferences, a project and a log in the data folder, and two
    // separate folders in the cache.
    write(base / "d/Tessaro/prefs.json", "{\"a\":1}");
    write(base / "d/Tessaro/projects/p1/project.json", "{}");
    write(base / "d/Tessaro/app.log", "line");
    write(base / "k/Tessaro/tessaro-share/x.tessaro", "zip");
    write(base / "k/kalvio/analysis-1.json", "[]");

    tessaro::AppDirs::migrateLegacyFolders();
    // The old and new names differ only in case, so these checks need a file system that tells the
    // two apart.
    EXPECT_FALSE(fs::exists(base / "d/Tessaro"));
    EXPECT_FALSE(fs::exists(base / "k/Tessaro"));
    EXPECT_FALSE(fs::exists(base / "k/kalvio"));
    // The old data folder is split: preferences go to the config folder, the rest to the new data
    // folder. In the cache, "kalvio" becomes the "engine" folder inside the new one.
    EXPECT_EQ(read(base / "c/tessaro/prefs.json"), "{\"a\":1}");
    EXPECT_FALSE(fs::exists(base / "d/tessaro/prefs.json"));
    EXPECT_EQ(read(base / "d/tessaro/projects/p1/project.json"), "{}");
    EXPECT_EQ(read(base / "d/tessaro/app.log"), "line");
    EXPECT_EQ(read(base / "k/tessaro/tessaro-share/x.tessaro"), "zip");
    EXPECT_EQ(read(base / "k/tessaro/engine/analysis-1.json"), "[]");

    // An old folder that turns up again later is not merged over the new ones.
    write(base / "d/Tessaro/prefs.json", "{\"old\":true}");
    write(base / "k/kalvio/analysis-2.json", "[]");
    tessaro::AppDirs::migrateLegacyFolders();
    // The second run keeps the preferences moved by the first, and leaves the late old file where
    // it is instead of deleting it.
    EXPECT_EQ(read(base / "c/tessaro/prefs.json"), "{\"a\":1}");
    EXPECT_TRUE(fs::exists(base / "d/Tessaro/prefs.json"));
    EXPECT_FALSE(fs::exists(base / "k/tessaro/engine/analysis-2.json"));
}

TEST(AppDirs, NothingMovesUnderTessaroHome) {
    QTemporaryDir root;
    const fs::path base = root.path().toStdString();
    EnvGuard env({{"TESSARO_HOME", QByteArray((root.path() + "/t").toUtf8())},
                  {"XDG_DATA_HOME", QByteArray((root.path() + "/d").toUtf8())},
                  {"XDG_CACHE_HOME", QByteArray((root.path() + "/k").toUtf8())}});
    // Old folders exist at both places the variables name, so there would be something to move if
    // TESSARO_HOME did not rule it out.
    write(base / "d/Tessaro/prefs.json", "{}");
    write(base / "k/kalvio/a.json", "[]");
    tessaro::AppDirs::migrateLegacyFolders();
    EXPECT_TRUE(fs::exists(base / "d/Tessaro/prefs.json"));
    EXPECT_TRUE(fs::exists(base / "k/kalvio/a.json"));
    // The call must not even create the folder TESSARO_HOME names.
    EXPECT_FALSE(fs::exists(base / "t"));
}

}  // namespace
