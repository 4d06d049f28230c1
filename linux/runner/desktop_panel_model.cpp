/*
 * Turns loosely typed status and metrics maps into typed lists and figures, and formats those
 * figures as text. update() rebuilds jobs, projects and files on each call, but keeps the old
 * strings and locale when the new ones are unusable. Both setters call changed() last, so an
 * observer sees all the new values together. bytes() reads strings and locale, so its wording
 * follows the latest update().
 */
#include "runner/desktop_panel_model.h"

#include <cfenv>
#include <cmath>
#include <filesystem>

namespace runner {

namespace {

// The list when every element is a map, else nothing.
const tk::EncodableList* listOfMaps(const tk::EncodableValue& v) {
    if (!v.isList()) return nullptr;
    // One bad element rejects the whole list, so callers can look up keys on each element without
    // checking its type. An empty list passes.
    for (const auto& e : v.asList())
        if (!e.isMap()) return nullptr;
    return &v.asList();
}

std::string stringOr(const tk::EncodableValue& v, std::string fallback) {
    return v.isString() ? v.asString() : fallback;
}

std::optional<double> numberOf(const tk::EncodableValue& v) {
    if (!v.isNumber()) return std::nullopt;
    return v.asDouble();
}

std::vector<DesktopPanelModel::Entry> entriesOf(const tk::EncodableValue& v, const char* idKey, bool nameFromPath) {
    std::vector<DesktopPanelModel::Entry> out;
    const tk::EncodableList* list = listOfMaps(v);
    if (!list) return out;
    for (const auto& m : *list) {
        if (!m[idKey].isString()) continue;
        std::string id = m[idKey].asString();
        // Without a text name, a path such as "/a/b/clip.mov" shows as "clip.mov", while a project
        // shows its id.
        std::string fallback = nameFromPath ? std::filesystem::path(id).filename().string() : id;
        out.push_back({id, stringOr(m["name"], fallback)});
    }
    return out;
}

// Half to even at `digits` fraction digits, whatever the formatter would do.
double roundHalfEven(double v, int digits) {
    double scale = std::pow(10.0, digits);
    // nearbyint() follows the current rounding mode, so the mode is set here and put back
    // afterwards. With 0 digits, 2.5 gives 2 and 3.5 gives 4.
    int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    double r = std::nearbyint(v * scale) / scale;
    std::fesetround(previous);
    return r;
}

}  // namespace

void DesktopPanelModel::update(const tk::EncodableValue& status) {
    jobs.clear();
    if (const tk::EncodableList* list = listOfMaps(status["jobs"])) {
        // The id is just the position in this list, so a job's id shifts when one before it ends.
        int id = 0;
        for (const auto& m : *list) {
            jobs.push_back({id++, stringOr(m["kind"], "render"), stringOr(m["label"], ""), stringOr(m["title"], ""),
                            numberOf(m["progress"])});
        }
    }
    projects = entriesOf(status["projects"], "id", false);
    files = entriesOf(status["files"], "path", true);
    const tk::EncodableValue& texts = status["strings"];
    if (texts.isMap()) {
        // Filled aside, so one key or value that is not text leaves the old table whole. An empty
        // map passes and clears it.
        std::map<std::string, std::string> next;
        bool allText = true;
        for (const auto& [k, v] : texts.asMap()) {
            if (!k.isString() || !v.isString()) {
                allText = false;
                break;
            }
            next[k.asString()] = v.asString();
        }
        if (allText) strings = std::move(next);
    }
    if (status["locale"].isString()) locale = QLocale(QString::fromStdString(status["locale"].asString()));
    changed();
}

void DesktopPanelModel::setMetrics(const tk::EncodableValue& metrics) {
    if (auto v = numberOf(metrics["appCpu"])) appCpu = v;
    if (auto v = numberOf(metrics["sysCpu"])) sysCpu = v;
    // Unlike the CPU figures above, a missing memory figure erases the last one, and bytes() then
    // shows a dash.
    appMem = numberOf(metrics["appMem"]);
    sysMemUsed = numberOf(metrics["sysMemUsed"]);
    sysMemTotal = numberOf(metrics["sysMemTotal"]);
    changed();
}

QString DesktopPanelModel::text(const std::string& key, const char* fallback) const {
    auto it = strings.find(key);
    return it != strings.end() ? QString::fromStdString(it->second) : QString::fromUtf8(fallback);
}

QString DesktopPanelModel::bytes(std::optional<double> value) const {
    if (!value) return QStringLiteral("\u2013");
    int digits = 0;
    double number = 0;
    QString templ;
    if (*value < 1e9) {
        number = roundHalfEven(*value / 1e6, 0);
        templ = text("mb", "{v} MB");
    } else {
        // One decimal below 100 GB, none from there on: 17.24e9 becomes 17.2 and 256e9 becomes
        // 256.
        digits = *value < 1e11 ? 1 : 0;
        number = roundHalfEven(*value / 1e9, digits);
        templ = text("gb", "{v} GB");
    }
    return templ.replace(QStringLiteral("{v}"), locale.toString(number, 'f', digits));
}

QString DesktopPanelModel::percent(std::optional<double> value) {
    if (!value) return QStringLiteral("\u2013");
    return QString::number(static_cast<long long>(std::round(*value))) + QStringLiteral(" %");
}

}  // namespace runner
