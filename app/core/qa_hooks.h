// The one-shot automation file "qa.json" in the application-support folder: read once
// at start-up into QaHooks::current(), then renamed to "qa.json.used" so it acts once.
// Screens read the hooks that concern them when they are created; without the file
// every hook keeps its neutral default.
#pragma once

#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_dirs.h"
#include "model/json.h"

namespace tessaro {

struct QaHooks {
    bool skipSplash = false;
    bool noLogin = false;
    std::optional<std::vector<std::string>> login;  // e-mail and password when exactly two
    std::optional<std::string> genPrompt;
    std::optional<std::vector<double>> viewport;  // w and h when exactly two
    std::optional<std::string> pkg;
    std::vector<std::pair<std::int64_t, std::string>> snaps;
    bool openLatest = false;
    std::optional<std::string> route;
    std::optional<Json> create;  // an object
    std::optional<std::string> sheet;
    std::optional<Json> montage;  // an object
    std::vector<std::string> demo;
    std::optional<std::string> tool;
    std::optional<std::int64_t> seekMs;
    bool tour = false;
    bool v2demo = false;
    std::optional<std::string> logo;
    bool kwdemo = false;
    std::optional<std::string> eddemo;
    bool v2tour = false;
    std::optional<std::string> edtab;
    std::vector<std::string> mtmedia;
    std::optional<std::string> mttransition;
    std::optional<std::pair<std::int64_t, std::int64_t>> wa;
    bool exportNow = false;  // the file's "export"
    std::vector<std::string> exportFormats;
    std::optional<Json> exportAuto;  // an object

    // Reads the decoded file strictly; FormatError when a key holds the wrong type (the
    // keys whose wrong shapes are ignored: "create", "montage", "exportAuto" when not
    // objects, "wa" when not a list of two).
    static QaHooks fromJson(const Json& file);

    // The hooks of this run: every default until load has read a file.
    static const QaHooks& current();

    // The file is honoured only in a run started for automation: TESSARO_AUTOMATION=1 in the
    // environment or "--automation" among the arguments (the test and demo scripts set
    // one). A normal run leaves the file alone and says so in app.log.
    static bool automationRequested(const std::vector<std::string>& arguments);

    // The automation viewport as laid out, in pixels: the wanted size at least 1×1 and no
    // larger than `bound` (the screen, or the window when that is larger).
    static QSize boundedViewport(QSizeF wanted, QSize bound);

    // Reads <supportDir>/qa.json when it exists, sets current(), moves the file to
    // qa.json.used and logs "qa hooks: …"; on failure logs "qa hooks error: …" and leaves
    // the file where it is. A sign-in password never reaches the ".used" copy, which only
    // its owner can read.
    // Only when `automation` holds (automationRequested); otherwise a file found is left
    // where it is and "qa hooks: qa.json ignored …" is logged.
    static void load(const std::filesystem::path& supportDir, bool automation);
    static void load(const std::filesystem::path& supportDir = AppDirs::support()) {
        load(supportDir, automationRequested({}));
    }

    // Changes each time current() is replaced (a load that read a file, a reset): what runs
    // once for a set of hooks keys on it, so a set loaded afresh runs again.
    static std::uint64_t generation();

    // Puts the defaults back (tests).
    static void resetForTest();
};

}  // namespace tessaro
