// Every test program starts here: a private home for all stores and caches,
// and Qt on the offscreen platform so widget tests need no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <fnmatch.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Whether `name` passes a gtest filter ("a*:b.*-c.d"): one of the positive patterns (all when
// there are none) and none of the negative ones.
bool passesFilter(const std::string& name, const std::string& filter) {
    const auto dash = filter.find('-');
    const std::string positive = filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    const auto anyMatches = [&](const std::string& patterns) {
        std::size_t from = 0;
        while (from <= patterns.size()) {
            const auto colon = std::min(patterns.find(':', from), patterns.size());
            const std::string pattern = patterns.substr(from, colon - from);
            if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
            from = colon + 1;
        }
        return false;
    };
    return (positive.empty() || anyMatches(positive)) && !anyMatches(negative);
}

// A program holds the tests of several folders, and each folder runs as a test of its own:
// `--tests-in=app/core/ui` keeps the tests whose source file sits in tests/app/core/ui (and
// still passes the --gtest_filter given). False when the folder holds no test at all.
bool keepTestsIn(const std::string& folder) {
    const std::string suffix = "tests/" + folder;
    const std::string filter = GTEST_FLAG_GET(filter);
    std::string kept;
    bool any = false;
    const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            const std::string_view file = test.file() ? test.file() : "";
            const auto slash = file.rfind('/');
            const std::string_view dir = slash == std::string_view::npos ? std::string_view() : file.substr(0, slash);
            const bool inFolder = dir == suffix || (dir.size() > suffix.size() && dir.ends_with(suffix) &&
                                                    dir[dir.size() - suffix.size() - 1] == '/');
            if (!inFolder) continue;
            any = true;
            const std::string name = std::string(suite.name()) + "." + test.name();
            if (!passesFilter(name, filter)) continue;
            if (!kept.empty()) kept += ':';
            kept += name;
        }
    }
    GTEST_FLAG_SET(filter, kept.empty() ? std::string("-*") : kept);
    return any;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    constexpr std::string_view kTestsIn = "--tests-in=";
    for (int i = 1; i < argc; ++i) {
        if (!std::string_view(argv[i]).starts_with(kTestsIn)) continue;
        const std::string folder(argv[i] + kTestsIn.size());
        if (!keepTestsIn(folder)) {
            std::cerr << "no tests in tests/" << folder << "\n";
            return 1;
        }
        std::memmove(argv + i, argv + i + 1, sizeof(char*) * (argc - i));
        --argc;
        --i;
    }

    QTemporaryDir home(QDir::tempPath() + "/tessaro-test-XXXXXX");
    home.setAutoRemove(std::getenv("TESSARO_KEEP_TEST_HOME") == nullptr);
    const QByteArray root = home.path().toUtf8();
    for (const char* sub : {"data", "cache", "config", "runtime", "videos", "home"}) {
        QDir().mkpath(home.path() + "/" + sub);
    }
    qputenv("TESSARO_TEST_ROOT", root);
    qputenv("TESSARO_HOME", root + "/data/Tessaro");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_VIDEOS_DIR", root + "/videos");
    qputenv("HOME", root + "/home");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No sound device unless a test starts its own server: a sound client must
    // not reach the user's server or spawn one.
    qputenv("PULSE_SERVER", "unix:" + root + "/runtime/no-sound-server");

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tessaro");
    return RUN_ALL_TESTS();
}
