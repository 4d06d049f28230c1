// What the new-creation sheet decides: frame sizes, labels, the form's state and its edit
// rules, the size presets (built-in and saved) and the preview box. No widgets here.
#pragma once

#include "model/color_hex.h"
#include "l10n/l10n.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// The sheet's result.
struct CreationSpec {
    std::string name;
    std::int64_t width = 1080;
    std::int64_t height = 1920;
    std::int64_t resolution = 1080;
    double fps = 30;
    Argb background = 0xFF000000;
    bool transparent = false;
    std::int64_t durationMs = 5000;
    std::string colorSpace = "sdr";
    std::string templateId = "blank";
    bool operator==(const CreationSpec&) const = default;
};

struct FrameRatio {
    const char* label;
    int w, h;
    const char* use;  // message key of the use caption
};

const std::vector<FrameRatio>& creationRatios();
const std::vector<int>& creationShortSides();
const std::vector<double>& creationFrameRates();
const std::vector<Argb>& creationSwatches();
const std::vector<std::string>& creationColorSpaces();
const std::vector<std::string>& creationTemplates();

// (width, height): the short side made even, the long side rounded half away from zero, even.
std::pair<std::int64_t, std::int64_t> frameSize(int ratioW, int ratioH, std::int64_t shortSide);
// "16:9", or "2.39:1" when the reduced terms pass 40.
QString ratioLabel(std::int64_t w, std::int64_t h);
// "30", "29.97", "23.976", "12.5".
QString fpsLabel(double v, const L10n& l10n = L10n::of());
// "720p", "1080p", "2K" (1440), "4K" (2160).
QString shortSideLabel(int s);
// An integer text ("1920", " 720 ") or nothing.
std::optional<std::int64_t> parseIntText(const QString& text);
// A number text with commas read as points, or nothing.
std::optional<double> parseNumberText(const QString& text);

struct SizePreset {
    std::string group;  // social, video, web, mobile, mine
    QString name;
    std::int64_t width, height;
    bool operator==(const SizePreset&) const = default;
};

const std::vector<SizePreset>& builtInPresets();
// The saved list from the stored text: nothing when the text is not a list or an object's "w"
// or "h" is not a number. Objects whose sizes fall outside 1..8192 are skipped.
std::optional<std::vector<SizePreset>> parseSavedPresets(const std::string& text);
// Compact JSON [{"n":…,"w":…,"h":…}].
std::string storeSavedPresets(const std::vector<SizePreset>& saved);
// "social", "video", "web", "mobile" and "mine" while something is saved.
std::vector<std::string> presetGroups(bool anySaved);

// Preview box width for the effective size: 120 × w / h within 60..260.
double previewBoxWidth(std::int64_t w, std::int64_t h);
// Dark ink on light backgrounds, else white.
Argb templateInk(Argb background);

// The state of the form and its rules.
class NewCreationForm {
public:
    static constexpr const char* kPresetsKey = "nc.presets";

    QString name;
    bool custom = false;
    int ratioIndex = 0;
    int shortSide = 1080;
    double fps = 30;
    bool customFps = false;
    QString customFpsText = "30";
    QString widthText = "1920", heightText = "1080";
    bool lock = false;
    double lockedRatio = 16.0 / 9.0;
    Argb background = 0xFF000000;
    bool transparent = false;
    int durationS = 5;
    std::string colorSpace = "sdr";
    std::string templateId = "blank";
    std::string presetGroup = "social";
    std::vector<SizePreset> saved;

    std::pair<std::int64_t, std::int64_t> effectiveSize() const;
    // The user typed into a size field; answers whether the other text changed.
    bool onWidthEdited(const QString& text);
    bool onHeightEdited(const QString& text);
    void setMode(bool toCustom);
    void toggleLock();
    void swap();
    void setSize(std::int64_t w, std::int64_t h);
    void chooseSwatch(Argb c);
    void toggleTransparent() { transparent = !transparent; }
    void chooseFps(double v);

    // The rate shown in the summary (not clamped) and the one created (1..240).
    double summaryFps() const;
    double createdFps() const;
    // "<w> × <h> px · <rate> <word> · <s> s"
    QString summary(const QString& fpsWord) const;
    CreationSpec create(const QString& untitled) const;

    // Presets: the highlighted group and its list; save (name trimmed) and remove by name.
    std::string shownGroup() const;
    std::vector<SizePreset> shownPresets() const;
    bool presetHighlighted(const SizePreset& p) const;
    // False (nothing changed) for a blank name.
    bool savePreset(const QString& name, std::int64_t w, std::int64_t h);
    void removeSaved(const QString& name);
};

}  // namespace tessaro
