/*
 * Turns the choices made on a form into a concrete frame size, rate and CreationSpec. The size has
 * two sources, picked by custom: a ratio with a short side, or two typed texts. effectiveSize
 * resolves both, and the summary, the created spec, the swap, the ratio lock and the preset
 * highlight all read the size through it. Typed texts are kept as they are and parsed when a value
 * is needed, so half-typed input is a normal state. Saved presets come from parseSavedPresets,
 * live in saved and go back to text through storeSavedPresets; the form's own methods neither load
 * nor store them.
 */
#include "features/projects/application/new_creation.h"

#include "model/json.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace new_creation_impl {
namespace {

// Clears the lowest bit, so 1081 becomes 1080 and an even number stays as it is.
std::int64_t even(std::int64_t v) { return v & ~std::int64_t(1); }

std::int64_t roundAway(double v) { return static_cast<std::int64_t>(std::round(v)); }

// Text that gave no integer takes the fallback, while a number out of range moves to the nearest
// bound: 0 gives 16 and 20000 gives 8192. Both bounds are even, so rounding down to even cannot
// leave the range.
std::int64_t clampSide(std::optional<std::int64_t> v, std::int64_t fallback) {
    return even(std::clamp<std::int64_t>(v.value_or(fallback), 16, 8192));
}

// A string comes out without its JSON quotes; values that are neither strings nor numbers keep
// their JSON spelling, so true gives "true".
QString jsonText(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<std::int64_t>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Whole floats keep one decimal, so 5.0 reads "5.0" and not "5". From 1e15 up, and for
        // fractions, 17 significant digits are used, enough to tell any two doubles apart.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15) return QString::number(d, 'f', 1);
        return QString::number(d, 'g', 17);
    }
    return QString::fromStdString(v.dump());
}

}  // namespace
}  // namespace new_creation_impl

using namespace new_creation_impl;

// The order matters: NewCreationForm::ratioIndex is a position in this list, and its default 0
// means 9:16. The list is built on the first call and lives until the program ends, so callers may
// keep the reference.
const std::vector<FrameRatio>& creationRatios() {
    static const std::vector<FrameRatio> r{{"9:16", 9, 16, "ncUseVertical"},  {"16:9", 16, 9, "ncUseLandscape"},
                                           {"1:1", 1, 1, "ncUseSquare"},      {"4:5", 4, 5, "ncUsePortrait"},
                                           {"4:3", 4, 3, "ncUseClassic"},     {"21:9", 21, 9, "ncUseCinema"}};
    return r;
}
const std::vector<int>& creationShortSides() {
    static const std::vector<int> s{720, 1080, 1440, 2160};
    return s;
}
const std::vector<double>& creationFrameRates() {
    static const std::vector<double> f{23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
    return f;
}
const std::vector<Argb>& creationSwatches() {
    static const std::vector<Argb> s{0xFF000000, 0xFFFFFFFF, 0xFF14151A, 0xFFFF6B1A, 0xFF2747FF, 0xFFF4EFE6};
    return s;
}
const std::vector<std::string>& creationColorSpaces() {
    static const std::vector<std::string> c{"sdr", "hlg", "pq"};
    return c;
}
const std::vector<std::string>& creationTemplates() {
    static const std::vector<std::string> t{"blank", "title", "lowerThird", "endCard"};
    return t;
}

// The short side is the height for wide or square ratios and the width for tall ones. With 1080,
// 16:9 gives 1080 × 1.778 = 1920 wide, and 4:5 gives 1080 / 0.8 = 1350 high.
std::pair<std::int64_t, std::int64_t> frameSize(int rw, int rh, std::int64_t s) {
    const double x = double(rw) / double(rh);
    const std::int64_t e = even(s);
    if (x >= 1) return {even(roundAway(double(s) * x)), e};
    return {e, even(roundAway(double(s) / x))};
}

// Divides both sides by their greatest common divisor: 1920 × 1080 shares 120 and gives 16:9. 2048
// × 858 only reduces to 1024:429, so it takes the decimal form. A side of zero or less gives a
// dash, which also keeps the divisions below away from zero.
QString ratioLabel(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0) return QStringLiteral("—");
    const std::int64_t g = std::gcd(w, h);
    const std::int64_t a = w / g, b = h / g;
    if (a > 40 || b > 40) return fmtDecimal(double(w) / double(h), 2) + ":1";
    return QString::number(a) + ":" + QString::number(b);
}

QString fpsLabel(double v, const L10n& l10n) {
    if (v == std::round(v)) return QString::number(std::int64_t(std::round(v)));
    return fmtShortDecimal(v, 3, l10n);
}

QString shortSideLabel(int s) {
    if (s == 2160) return QStringLiteral("4K");
    if (s == 1440) return QStringLiteral("2K");
    return QString::number(s) + "p";
}

std::optional<std::int64_t> parseIntText(const QString& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::optional<double> parseNumberText(const QString& text) {
    QString t = text.trimmed();
    t.replace(',', '.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Entries show in this order within their group. Two entries may share a size, as the first two
// do; names tell them apart, sizes do not.
const std::vector<SizePreset>& builtInPresets() {
    static const std::vector<SizePreset> p{
        {"social", QStringLiteral("Reels · TikTok · Shorts"), 1080, 1920},
        {"social", QStringLiteral("Story"), 1080, 1920},
        {"social", QStringLiteral("Post Instagram"), 1080, 1350},
        {"social", QStringLiteral("Carré"), 1080, 1080},
        {"social", QStringLiteral("YouTube"), 1920, 1080},
        {"social", QStringLiteral("Miniature YouTube"), 1280, 720},
        {"social", QStringLiteral("LinkedIn"), 1200, 627},
        {"social", QStringLiteral("X (Twitter)"), 1600, 900},
        {"social", QStringLiteral("Couverture Facebook"), 1640, 859},
        {"social", QStringLiteral("Pinterest"), 1000, 1500},
        {"video", QStringLiteral("HD 720p"), 1280, 720},
        {"video", QStringLiteral("Full HD 1080p"), 1920, 1080},
        {"video", QStringLiteral("2K QHD"), 2560, 1440},
        {"video", QStringLiteral("DCI 2K"), 2048, 1080},
        {"video", QStringLiteral("4K UHD"), 3840, 2160},
        {"video", QStringLiteral("DCI 4K"), 4096, 2160},
        {"video", QStringLiteral("Cinéma 2.39:1"), 2048, 858},
        {"video", QStringLiteral("Vertical 4K"), 2160, 3840},
        {"web", QStringLiteral("Bannière 1920×600"), 1920, 600},
        {"web", QStringLiteral("Hero 1440×700"), 1440, 700},
        {"web", QStringLiteral("Open Graph 1200×630"), 1200, 630},
        {"web", QStringLiteral("Bannière carrée 600×600"), 600, 600},
        {"mobile", QStringLiteral("iPhone 17 Pro"), 1206, 2622},
        {"mobile", QStringLiteral("iPhone 17 Pro Max"), 1320, 2868},
        {"mobile", QStringLiteral("iPhone SE"), 750, 1334},
        {"mobile", QStringLiteral("iPad Pro 13″"), 2064, 2752},
        {"mobile", QStringLiteral("iPad 11″"), 1640, 2360},
        {"mobile", QStringLiteral("Android FHD+"), 1080, 2400},
        {"mobile", QStringLiteral("Android QHD+"), 1440, 3200},
    };
    return p;
}

// Entries that are not objects are skipped, while a missing or non-numeric side rejects the whole
// list. An empty array is a valid, empty result, distinct from nothing.
std::optional<std::vector<SizePreset>> parseSavedPresets(const std::string& text) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (...) {
        return std::nullopt;
    }
    if (!doc.is_array()) return std::nullopt;
    std::vector<SizePreset> out;
    for (const Json& e : doc) {
        if (!e.is_object()) continue;
        auto w = e.find("w");
        auto h = e.find("h");
        if (w == e.end() || h == e.end() || !w->is_number() || !h->is_number()) return std::nullopt;
        // Fractions are cut before the range check, so 1080.9 counts as 1080 and 0.5 becomes 0 and
        // is skipped.
        const double wd = std::trunc(w->get<double>()), hd = std::trunc(h->get<double>());
        // A size outside what the sheet can make would overflow or divide by zero later.
        if (!(wd >= 1 && wd <= 8192 && hd >= 1 && hd <= 8192)) continue;
        auto n = e.find("n");
        // An entry without a name is kept under the text "null", the same text jsonText gives for
        // a JSON null.
        out.push_back({"mine", n == e.end() ? QStringLiteral("null") : jsonText(*n), std::int64_t(wd),
                       std::int64_t(hd)});
    }
    return out;
}

// The group is not written, since parseSavedPresets puts every entry back in "mine". The three
// keys must stay the ones it reads.
std::string storeSavedPresets(const std::vector<SizePreset>& saved) {
    Json list = Json::array();
    for (const auto& p : saved) {
        Json o = Json::object();
        o["n"] = p.name.toStdString();
        o["w"] = p.width;
        o["h"] = p.height;
        list.push_back(std::move(o));
    }
    return list.dump();
}

std::vector<std::string> presetGroups(bool anySaved) {
    std::vector<std::string> g{"social", "video", "web", "mobile"};
    if (anySaved) g.push_back("mine");
    return g;
}

// 1920 × 1080 gives 213.3. 1080 × 2400 would give 54 and is raised to 60; 2520 × 1080 would give
// 280 and is cut to 260.
double previewBoxWidth(std::int64_t w, std::int64_t h) {
    if (h <= 0) return 260;
    return std::clamp(120.0 * double(w) / double(h), 60.0, 260.0);
}

Argb templateInk(Argb background) { return relativeLuminance(background) > 0.5 ? 0xFF111111 : 0xFFFFFFFF; }

std::pair<std::int64_t, std::int64_t> NewCreationForm::effectiveSize() const {
    if (!custom) {
        // The upper bound 5 is the last position in creationRatios; it has to change together with
        // that list.
        const FrameRatio& r = creationRatios()[std::size_t(std::clamp(ratioIndex, 0, 5))];
        return frameSize(r.w, r.h, shortSide);
    }
    return {clampSide(parseIntText(widthText), 1920), clampSide(parseIntText(heightText), 1080)};
}

// The typed text is stored even when it is no number, and the height then stays as it was. With
// the lock on 16:9, 1000 gives 562.5, which ends as 562. The derived height is not clamped here;
// effectiveSize does that when it reads the text.
bool NewCreationForm::onWidthEdited(const QString& text) {
    widthText = text;
    const auto w = parseIntText(text);
    if (!lock || !w || *w <= 0 || lockedRatio <= 0) return false;
    heightText = QString::number(even(roundAway(double(*w) / lockedRatio)));
    return true;
}

bool NewCreationForm::onHeightEdited(const QString& text) {
    heightText = text;
    const auto h = parseIntText(text);
    if (!lock || !h || *h <= 0) return false;
    widthText = QString::number(even(roundAway(double(*h) * lockedRatio)));
    return true;
}

void NewCreationForm::setMode(bool toCustom) {
    if (!toCustom) {
        custom = false;
        return;
    }
    custom = true;
    const auto [w, h] = effectiveSize();
    widthText = QString::number(w);
    heightText = QString::number(h);
    // In custom mode both sides are at least 16, so this cannot divide by zero.
    lockedRatio = double(w) / double(h);
}

// The ratio is taken anew on each toggle, so a lock holds the proportions in force at that moment
// and not those of an earlier lock.
void NewCreationForm::toggleLock() {
    lock = !lock;
    const auto [w, h] = effectiveSize();
    lockedRatio = double(w) / double(h);
}

// Works on the clamped, even size and not on the raw texts, so an unreadable field comes back as
// its fallback number on the other side.
void NewCreationForm::swap() {
    const auto [w, h] = effectiveSize();
    setSize(h, w);
}

// Leaves custom alone: effectiveSize follows these texts only while custom is on. A zero height
// keeps the former ratio.
void NewCreationForm::setSize(std::int64_t w, std::int64_t h) {
    widthText = QString::number(w);
    heightText = QString::number(h);
    if (h != 0) lockedRatio = double(w) / double(h);
}

void NewCreationForm::chooseSwatch(Argb c) {
    background = c;
    transparent = false;
}

void NewCreationForm::chooseFps(double v) {
    fps = v;
    customFps = false;
}

double NewCreationForm::summaryFps() const {
    if (!customFps) return fps;
    return parseNumberText(customFpsText).value_or(30);
}

// A typed 500 creates 240 while summaryFps still shows 500; unreadable text gives 30 in both. A
// rate from the list is passed on without clamping.
double NewCreationForm::createdFps() const {
    if (!customFps) return fps;
    return std::clamp(parseNumberText(customFpsText).value_or(30), 1.0, 240.0);
}

QString NewCreationForm::summary(const QString& fpsWord) const {
    const auto [w, h] = effectiveSize();
    return QString("%1 × %2 px · %3 %4 · %5 s")
        .arg(w)
        .arg(h)
        .arg(fpsLabel(summaryFps()), fpsWord.toLower())
        .arg(durationS);
}

CreationSpec NewCreationForm::create(const QString& untitled) const {
    CreationSpec s;
    const QString trimmed = name.trimmed();
    s.name = (trimmed.isEmpty() ? untitled : trimmed).toStdString();
    const auto [w, h] = effectiveSize();
    s.width = w;
    s.height = h;
    // A custom size has no chosen short side, so its smaller side stands in: 1920 × 1080 gives
    // 1080.
    s.resolution = custom ? std::min(w, h) : shortSide;
    s.fps = createdFps();
    s.background = background;
    s.transparent = transparent;
    s.durationMs = std::int64_t(durationS) * 1000;
    s.colorSpace = colorSpace;
    s.templateId = templateId;
    return s;
}

// presetGroup can still say "mine" after the last saved preset is removed; the first group is then
// shown, and presetGroup itself is not changed.
std::string NewCreationForm::shownGroup() const {
    const auto groups = presetGroups(!saved.empty());
    return std::find(groups.begin(), groups.end(), presetGroup) != groups.end() ? presetGroup : groups.front();
}

std::vector<SizePreset> NewCreationForm::shownPresets() const {
    const std::string g = shownGroup();
    if (g == "mine") return saved;
    std::vector<SizePreset> out;
    for (const auto& p : builtInPresets())
        if (p.group == g) out.push_back(p);
    return out;
}

// Compares sizes only, so presets of equal size are highlighted together, whatever their names or
// groups.
bool NewCreationForm::presetHighlighted(const SizePreset& p) const {
    return effectiveSize() == std::pair<std::int64_t, std::int64_t>{p.width, p.height};
}

bool NewCreationForm::savePreset(const QString& rawName, std::int64_t w, std::int64_t h) {
    const QString n = rawName.trimmed();
    if (n.isEmpty()) return false;
    // Removing the same name first keeps names unique, which removeSaved relies on to identify a
    // preset. A preset saved again moves to the end of the list.
    removeSaved(n);
    saved.push_back({"mine", n, w, h});
    presetGroup = "mine";
    return true;
}

void NewCreationForm::removeSaved(const QString& n) {
    std::erase_if(saved, [&](const SizePreset& p) { return p.name == n; });
}

}  // namespace tessaro
