/*
 * Turns a JSON file of automation settings into one process-wide set of hooks and retires the file
 * once it has been used. Loading goes from reading the text, through the automation check, to
 * parsing and converting into a local value, and only then replaces the current set and raises the
 * generation. The file is retired last. A standard exception on the way is logged and ends the
 * load without reaching the caller.
 */
#include "core/qa_hooks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include <QtGlobal>

#include "core/app_log.h"
#include "toolkit/base/files.h"

namespace tessaro {

namespace {

QaHooks& currentSlot() {
    static QaHooks hooks;
    return hooks;
}

std::uint64_t& qaHooksGeneration() {
    static std::uint64_t generation = 0;
    return generation;
}

// A list item taken "as text": strings as they are, anything else in its JSON form.
std::string asText(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// A missing list gives nothing while an empty one gives an empty vector, so callers can tell the
// two apart. The item 5 becomes the text "5".
std::optional<std::vector<std::string>> optTextList(const Json& file, std::string_view key) {
    const Json* list = json::readList(file, key);
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const Json& item : *list) out.push_back(asText(item));
    return out;
}

std::optional<Json> optObject(const Json& file, std::string_view key) {
    const Json* v = json::tolerantObject(file, key);
    return v ? std::optional<Json>(*v) : std::nullopt;
}

std::string orNull(const std::optional<std::string>& v) { return v ? *v : "null"; }

}  // namespace

QaHooks QaHooks::fromJson(const Json& file) {
    json::requireObject(file, "qa.json");
    QaHooks h;
    h.skipSplash = json::readBool(file, "skipSplash", false);
    h.noLogin = json::readBool(file, "noLogin", false);
    h.login = optTextList(file, "login");
    h.genPrompt = json::readOptString(file, "genPrompt");
    // The length is not checked here: three numbers are kept as three, so a reader must test for
    // two before using them.
    if (const Json* list = json::readList(file, "viewport")) {
        std::vector<double> v;
        for (const Json& item : *list) v.push_back(json::asNumber(item, "viewport"));
        h.viewport = std::move(v);
    }
    h.pkg = json::readOptString(file, "pkg");
    if (const Json* list = json::readList(file, "snaps")) {
        for (const Json& pair : *list) {
            json::requireList(pair, "snaps item");
            // Items after the second are ignored: [1500, "home", 7] gives 1500 and "home".
            if (pair.size() < 2) throw FormatError("\"snaps\" items must hold a time and a name");
            h.snaps.emplace_back(json::asInt(pair[0], "snaps time"), json::asString(pair[1], "snaps name"));
        }
    }
    h.openLatest = json::readBool(file, "openLatest", false);
    h.route = json::readOptString(file, "route");
    h.create = optObject(file, "create");
    h.sheet = json::readOptString(file, "sheet");
    h.montage = optObject(file, "montage");
    if (const Json* list = json::readList(file, "demo")) {
        for (const Json& item : *list) h.demo.push_back(json::asString(item, "demo"));
    }
    h.tool = json::readOptString(file, "tool");
    h.seekMs = json::readOptInt(file, "seekMs");
    h.tour = json::readBool(file, "tour", false);
    h.v2demo = json::readBool(file, "v2demo", false);
    h.logo = json::readOptString(file, "logo");
    h.kwdemo = json::readBool(file, "kwdemo", false);
    h.eddemo = json::readOptString(file, "eddemo");
    h.v2tour = json::readBool(file, "v2tour", false);
    h.edtab = json::readOptString(file, "edtab");
    // Unlike "login", a missing list ends up the same as an empty one.
    h.mtmedia = optTextList(file, "mtmedia").value_or(std::vector<std::string>{});
    h.mttransition = json::readOptString(file, "mttransition");
    // A list of three, say, leaves the hook unset instead of failing the whole file.
    if (const Json* wa = json::tolerantList(file, "wa"); wa && wa->size() == 2) {
        h.wa = std::make_pair(json::asRounded((*wa)[0], "wa"), json::asRounded((*wa)[1], "wa"));
    }
    h.exportNow = json::readBool(file, "export", false);
    h.exportFormats = optTextList(file, "exportFormats").value_or(std::vector<std::string>{});
    h.exportAuto = optObject(file, "exportAuto");
    return h;
}

// Refers to the one slot that load and resetForTest assign in place: a reference kept across a
// load shows the new hooks, but pointers into the old strings or lists must not be kept.
const QaHooks& QaHooks::current() { return currentSlot(); }

std::uint64_t QaHooks::generation() { return qaHooksGeneration(); }

void QaHooks::resetForTest() {
    currentSlot() = QaHooks{};
    ++qaHooksGeneration();
}

// Both tests are exact: a value of "true" does not count. The load overload without an automation
// flag passes no arguments, so there only the environment variable can switch it on.
bool QaHooks::automationRequested(const std::vector<std::string>& arguments) {
    if (qEnvironmentVariable("TESSARO_AUTOMATION") == QLatin1String("1")) return true;
    return std::find(arguments.begin(), arguments.end(), "--automation") != arguments.end();
}

// Each side is clamped on its own, so the proportions can change: 390.6×5000 within 1440×900 gives
// 391×900. NaN fails the comparison with 1 and becomes 1, and a bound below 1 counts as 1.
QSize QaHooks::boundedViewport(QSizeF wanted, QSize bound) {
    auto side = [](double v, int most) {
        // Also keeps a huge or odd number away from the conversion to int.
        if (!(v >= 1)) return 1;
        return static_cast<int>(std::lround(std::min<double>(v, std::max(most, 1))));
    };
    return QSize(side(wanted.width(), bound.width()), side(wanted.height(), bound.height()));
}

void QaHooks::load(const std::filesystem::path& supportDir, bool automation) {
    const auto file = supportDir / "qa.json";
    auto used = file;
    used += ".used";
    try {
        const std::optional<std::string> text = tk::tryReadFile(file);
        if (!text) return;
        if (!automation) {
            // It can sign in, copy files and start work: only a run started for it acts on it.
            AppLog::write("qa hooks: qa.json ignored: automation is off (TESSARO_AUTOMATION=1 or --automation)");
            return;
        }
        // The file may hold a sign-in password: a fault is reported by position only.
        Json decoded = json::parseDocument(*text);
        // Converted into a local first, so a wrong type throws while the hooks in force are still
        // untouched.
        QaHooks hooks = fromJson(decoded);
        AppLog::write("automation: acting on qa.json (the run was started with TESSARO_AUTOMATION=1 or --automation)");
        currentSlot() = std::move(hooks);
        ++qaHooksGeneration();

        if (decoded.contains("login")) {
            // The consumed copy is kept for reference, but not with an account password in it.
            decoded.erase("login");
            // Written before the original is removed, so a failed write leaves the original in
            // place.
            tk::writeFileAtomically(used, decoded.dump(2) + "\n");
            std::filesystem::remove(file);
        } else {
            // Replaces a ".used" file left by an earlier run.
            std::filesystem::rename(file, used);
        }
        ::chmod(used.c_str(), 0600);
    } catch (const std::exception& e) {
        AppLog::write(std::string("qa hooks error: ") + e.what());
        return;
    }
    const QaHooks& h = current();
    AppLog::write("qa hooks: demo=" + std::to_string(h.demo.size()) + " tool=" + orNull(h.tool) +
                  " seek=" + (h.seekMs ? std::to_string(*h.seekMs) : "null") +
                  " open=" + (h.openLatest ? "true" : "false") + " tour=" + (h.tour ? "true" : "false"));
}

}  // namespace tessaro
