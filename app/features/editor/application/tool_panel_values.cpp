/*
 * Maps project state to the values the tool panels show and maps slider or drag positions back to
 * the values they commit. The functions read only their arguments and keep no state of their own.
 * What survives between calls is the memo a caller may pass to keywordRows, which reads it and
 * then replaces its contents. Speed goes both ways: tFromSpeed places the slider, while
 * speedToCommit turns a position back into a speed and snaps it near 1.
 */
#include "features/editor/application/tool_panel_values.h"

#include "model/color_hex.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace tool_panel_values_impl {
namespace {

double round2(double v) { return std::round(v * 100.0) / 100.0; }

QString oneDecimal(double v) { return fmtDecimal(v, 1); }

}  // namespace
}  // namespace tool_panel_values_impl

using namespace tool_panel_values_impl;

CutCounts cutCounts(const Timeline& main) {
    CutCounts c;
    for (const auto& s : main.segments())
        if (s->enabled()) ++c.kept;
    // Derived by subtraction, so the two counts add up to the size of the track.
    c.removed = int(main.size()) - c.kept;
    return c;
}

CaptionBgChoice captionBgChoice(const std::optional<Argb>& background) {
    if (!background) return CaptionBgChoice::fromStyle;
    // Alpha is tested before luminance, so a fully transparent colour counts as none whatever its
    // other channels hold: 0x00FFFFFF gives none, not light.
    if (((*background >> 24) & 0xFF) == 0) return CaptionBgChoice::none;
    // Custom colours fold into light or dark here, so a round trip through captionBgValue yields a
    // preset and loses the custom colour.
    return relativeLuminance(*background) >= 0.5 ? CaptionBgChoice::light : CaptionBgChoice::dark;
}

std::optional<Argb> captionBgValue(CaptionBgChoice c) {
    switch (c) {
        case CaptionBgChoice::fromStyle: return std::nullopt;
        case CaptionBgChoice::none: return kCaptionBgNone;
        case CaptionBgChoice::dark: return kCaptionBgDark;
        case CaptionBgChoice::light: return kCaptionBgLight;
    }
    return std::nullopt;
}

// An explicit y wins over the position, and 0.8 stands for a position that is neither top nor
// middle. The clamp covers both sources, so a stored 0.99 shows as 0.94.
double captionShownY(const CaptionSettings& c) {
    double y = 0.8;
    if (c.y)
        y = *c.y;
    else if (c.position == CaptionPosition::top)
        y = 0.19;
    else if (c.position == CaptionPosition::middle)
        y = 0.5;
    return std::clamp(y, 0.06, 0.94);
}

double captionShownStroke(const CaptionSettings& c, const CaptionStyle& style) {
    return std::clamp(c.strokeWidth.value_or(style.strokeWidth), 0.0, 8.0);
}

QString percentLabel(double v) { return QString::number(std::llround(v * 100.0)) + " %"; }

std::vector<std::string> captionLanguages(const CaptionWords& words) {
    std::set<std::string> tags;
    for (const auto& w : words)
        if (w->lang && !w->lang->empty()) tags.insert(*w->lang);
    return {tags.begin(), tags.end()};
}

bool captionHasManualSplits(const CaptionWords& words) {
    return std::any_of(words.begin(), words.end(), [](const CaptionWordPtr& w) { return w->breakBefore || w->glueBefore; });
}

double keywordChipFontSize(double wordSize) { return 12.0 * std::clamp(wordSize, 0.8, 1.4); }

double keywordSliderSize(double wordSize) { return std::clamp(wordSize, 0.5, 2.0); }

// Mixes the word addresses in order, so the same words in another order normally hash differently.
// It must use nothing that Key's equality ignores, or equal keys could land in different buckets.
std::size_t KeywordFlagsMemo::Hash::operator()(const Key& k) const {
    std::size_t h = k.autoKeywords ? 0x9e3779b97f4a7c15ULL : 0;
    for (const CaptionWordPtr& w : k.words) h ^= std::hash<const void*>{}(w.get()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::vector<std::vector<KeywordChip>> keywordRows(const CaptionWords& words, const CaptionSettings& settings,
                                                  KeywordFlagsMemo* memo) {
    std::unordered_map<const CaptionWord*, std::int64_t> indexOf;
    indexOf.reserve(words.size());
    // emplace keeps the first index if the same word object occurs twice in the list.
    for (std::size_t i = 0; i < words.size(); ++i) indexOf.emplace(words[i].get(), std::int64_t(i));
    const CaptionStylePtr style = settings.effectiveStyle(std::nullopt);
    std::vector<std::vector<KeywordChip>> rows;
    // Filled beside the old map, so that lookups still see the previous pass while this one is
    // collected.
    decltype(KeywordFlagsMemo::flags) kept;
    for (const CaptionLine& block : settings.blocks(words)) {
        std::vector<bool> flags;
        if (memo) {
            KeywordFlagsMemo::Key key{{}, style->autoKeywords};
            key.words = block.words();
            const auto hit = memo->flags.find(key);
            flags = hit != memo->flags.end() ? hit->second : captionKeywordFlags(block, *style);
            // The flags are copied, not moved, because the chips below still read them.
            kept.emplace(std::move(key), flags);
        } else {
            flags = captionKeywordFlags(block, *style);
        }
        std::vector<KeywordChip> row;
        row.reserve(block.words().size());
        for (std::size_t k = 0; k < block.words().size(); ++k) {
            const CaptionWordPtr& w = block.words()[k];
            const auto it = indexOf.find(w.get());
            // A block word that is not in the given list gets no chip, since it has no index to
            // report; a row left empty this way is dropped below.
            if (it == indexOf.end()) continue;
            row.push_back({it->second, QString::fromStdString(w->text), k < flags.size() && flags[k], w->color,
                           keywordChipFontSize(w->size)});
        }
        if (!row.empty()) rows.push_back(std::move(row));
    }
    // Only the current blocks stay remembered.
    if (memo) memo->flags = std::move(kept);
    return rows;
}

QString minSilenceLabel(std::int64_t ms) { return fmtSeconds(double(ms) / 1000.0, 2); }

std::optional<int> fpsChoice(const EditSettings& s) {
    const int f = s.fps();
    for (int c : {24, 25, 30, 50, 60})
        if (c == f) return c;
    return std::nullopt;
}

bool formatSelected(const EditSettings& s, AspectFormat f) { return s.format() == f && !s.customSize(); }

// Width grows and height shrinks with the ratio, around a base of 22 plus 10 on each side. A ratio
// of 1 gives 32 by 32, and 0.5 gives 21 by 54; the clamp keeps extreme formats from becoming
// slivers.
std::pair<double, double> formatTileBox(AspectFormat f) {
    const double r = std::clamp(aspectInfo(f).ratio(), 0.5, 1.8);
    return {22 * r + 10, 22 / r + 10};
}

// Logarithmic scale: t of 0, 0.5 and 1 give 0.1, 1 and 10, so equal slider steps multiply the
// speed equally.
double speedFromT(double t) { return std::pow(10.0, 2 * t - 1); }

// Inverse of speedFromT. The floor of 1e-6 keeps the logarithm finite for zero or negative speeds;
// the result is not clamped, so speeds below 0.1 give a negative t.
double tFromSpeed(double speed) { return (std::log10(std::max(speed, 1e-6)) + 1) / 2; }

double speedToCommit(double t) {
    const double s = speedFromT(t);
    // The snap tests the unrounded speed: t of 0.505 gives about 1.023 and commits 1, while 0.51
    // gives about 1.047 and commits 1.05.
    if (std::abs(s - 1) < 0.04) return 1.0;
    return round2(s);
}

double volumeToCommit(double v) {
    if (std::abs(v - 1) < 0.03) return 1.0;
    return round2(v);
}

QString speedPresetLabel(double preset) {
    if (preset == std::floor(preset)) return QString::number(std::int64_t(preset)) + "×";
    return QString::number(preset) + "×";
}

std::optional<SpeedTarget> speedTarget(const Timeline& main, const std::optional<std::int64_t>& selected,
                                       Micros position) {
    // A selected index outside the track falls through to the position. One inside it is taken as
    // it is, with no check that the segment is enabled.
    if (selected && *selected >= 0 && *selected < std::int64_t(main.size())) return SpeedTarget{*selected, true};
    if (const auto loc = main.locate(position)) return SpeedTarget{std::int64_t(loc->index), false};
    return std::nullopt;
}

std::pair<QString, QString> speedDurationTexts(const Segment& s) {
    return {oneDecimal(double(s.length()) / 1e6), oneDecimal(double(s.outLength()) / 1e6)};
}

std::optional<std::string> catalogTabHighlight(const std::vector<CatalogCategory>& categories,
                                               const std::optional<std::string>& selected) {
    if (!selected) return std::nullopt;
    for (const auto& c : categories)
        if (c.id == *selected) return selected;
    return std::nullopt;
}

}  // namespace tessaro
