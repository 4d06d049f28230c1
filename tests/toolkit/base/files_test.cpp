/*
 * Checks whole-file reading and atomic replacement on a real file system. Each test works in its
 * own temporary folder, writes through writeFileAtomically, reads the result back, and in several
 * cases lists the folder to show that nothing but the target remains. The failure cases also
 * require that the earlier content survives.
 */
#include "toolkit/base/files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(dir_.path().toStdString()); }
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    QTemporaryDir dir_;
};

TEST_F(FilesTest, WritesReplacesAndLeavesNoTemporaryFiles) {
    // Neither a nor b exists yet, so the first write also has to create the parent folders.
    const fs::path target = root() / "a" / "b" / "store.json";
    tk::writeFileAtomically(target, std::string_view("first"));
    EXPECT_EQ(tk::readFile(target), "first");

    // The length is given because the content starts with a NUL, where a plain literal would end.
    const std::string binary("\0\1\2\xff tail", 8);
    tk::writeFileAtomically(target, binary);
    EXPECT_EQ(tk::readFile(target), binary);

    const std::vector<std::uint8_t> raw{1, 2, 3};
    tk::writeFileAtomically(target, raw);
    EXPECT_EQ(tk::readFile(target), "\x01\x02\x03");

    // Empty content is a valid write: it leaves an empty file in place of the three bytes.
    tk::writeFileAtomically(target, std::string_view());
    EXPECT_EQ(tk::readFile(target), "");
    // A temporary file left beside the target by one of the four writes would show up here.
    EXPECT_EQ(entries(target.parent_path()), std::vector<std::string>{"store.json"});
}

TEST_F(FilesTest, ReplacementKeepsThePermissionBits) {
    const fs::path target = root() / "secret.json";
    tk::writeFileAtomically(target, std::string_view("v1"));
    // The replacement must take over this mode; a fresh file with default permissions could open
    // the content to other users.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    tk::writeFileAtomically(target, std::string_view("v2"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, FailureThrowsNamesThePathAndLeavesTheFolderAsItWas) {
    // The target is a folder that cannot be replaced by a file.
    const fs::path folderTarget = root() / "taken";
    fs::create_directories(folderTarget / "inner");
    try {
        tk::writeFileAtomically(folderTarget, std::string_view("x"));
        FAIL() << "no error";
    } catch (const tk::FileError& e) {
        EXPECT_EQ(e.path(), folderTarget);
        EXPECT_NE(std::string(e.what()).find(folderTarget.string()), std::string::npos);
        EXPECT_NE(e.errnoValue(), 0);
    }
    // A failed write has to remove whatever it created next to the target.
    EXPECT_EQ(entries(root()), std::vector<std::string>{"taken"});

    // A parent that is a file.
    tk::writeFileAtomically(root() / "plain", std::string_view("p"));
    EXPECT_THROW(tk::writeFileAtomically(root() / "plain" / "child.json", std::string_view("x")), tk::FileError);
    EXPECT_EQ(tk::readFile(root() / "plain"), "p");

    // Root is not bound by permission bits, so the write would succeed and the check would mean
    // nothing.
    if (::geteuid() != 0) {
        const fs::path locked = root() / "locked";
        tk::writeFileAtomically(locked / "data.json", std::string_view("old"));
        // Without write permission on the folder no new entry can be made in it, although
        // data.json itself stays writable. The mode is set back to 0700 before the folder is
        // listed and finally deleted.
        ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
        EXPECT_THROW(tk::writeFileAtomically(locked / "data.json", std::string_view("new")), tk::FileError);
        ::chmod(locked.c_str(), 0700);
        EXPECT_EQ(tk::readFile(locked / "data.json"), "old");
        EXPECT_EQ(entries(locked), std::vector<std::string>{"data.json"});
    }
}

TEST_F(FilesTest, ConcurrentWritersNeverMixTheirBytes) {
    const fs::path target = root() / "shared.bin";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The counter is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            const std::string body(64 * 1024, static_cast<char>('a' + t));
            for (int i = 0; i < 10; ++i) tk::writeFileAtomically(target, body);
        });
    }
    for (auto& th : threads) th.join();
    const std::string result = tk::readFile(target);
    // The size is asserted first because the next check reads result[0].
    ASSERT_EQ(result.size(), 64u * 1024);
    // Each writer uses one letter throughout, so a second letter in the file would prove that two
    // writes were mixed.
    EXPECT_EQ(result.find_first_not_of(result[0]), std::string::npos);
    EXPECT_EQ(entries(root()), std::vector<std::string>{"shared.bin"});
}

TEST_F(FilesTest, ReadingMissingFoldersAndFiles) {
    EXPECT_FALSE(tk::tryReadFile(root() / "missing").has_value());
    try {
        tk::readFile(root() / "missing");
        FAIL() << "no error";
    } catch (const tk::FileError& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
    // An empty optional stands for a missing file only; a path that exists but is a folder is an
    // error.
    EXPECT_THROW(tk::tryReadFile(root()), tk::FileError);
}

}  // namespace
