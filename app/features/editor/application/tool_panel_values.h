// What the rail's tool panels show and write, without widgets: counts of the
// main track, the caption controls' shown values (unset settings fall back to
// the chosen style), the cut, format, speed and volume mappings and the
// highlighted catalog tab.
#pragma once

#include "features/catalog/domain/app_catalog.h"
#include "model/edit_settings.h"
#include "model/timeline.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessaro {

// ---- host ----
struct CutCounts {
    int kept = 0;     // enabled segments, gaps included
    int removed = 0;  // every other segment
};
CutCounts cutCounts(const Timeline& main);

// ---- captions ----
enum class CaptionBgChoice { fromStyle, none, dark, light };
inline constexpr Argb kCaptionBgNone = 0x00000000, kCaptionBgDark = 0xB3000000, kCaptionBgLight = 0xE6FFFFFF;
CaptionBgChoice captionBgChoice(const std::optional<Argb>& background);
// The background a choice writes; none for "from style" (which clears it).
std::optional<Argb> captionBgValue(CaptionBgChoice c);

// The vertical slider's value: y, else the position's default, in 0.06..0.94.
double captionShownY(const CaptionSettings& c);
// The outline slider's value: the setting, else the style's, in 0..8.
double captionShownStroke(const CaptionSettings& c, const CaptionStyle& style);
// "19 %" for 0.19.
QString percentLabel(double v);
// The distinct non-empty language tags of the words, ascending.
std::vector<std::string> captionLanguages(const CaptionWords& words);
// Whether any word carries a manual break or glue.
bool captionHasManualSplits(const CaptionWords& words);
// A keyword chip's font size: 12 × the word size within 0.8..1.4.
double keywordChipFontSize(double wordSize);
// The word-size slider's value: the size within 0.5..2.0.
double keywordSliderSize(double wordSize);

// One chip of the keyword list.
struct KeywordChip {
    std::int64_t index = 0;  // into the project's word list
    QString text;
    bool emphasised = false;
    std::optional<Argb> color;  // the word's own colour
    double fontSize = 12;
};
// The chips of every caption block, block by block; words are matched to
// their index by identity, so equal words in two places stay apart.
// `memo`, when given, keeps each block's emphasis flags by the identity of its
// words, so an edit of one word re-derives only that word's block.
struct KeywordFlagsMemo;
std::vector<std::vector<KeywordChip>> keywordRows(const CaptionWords& words, const CaptionSettings& settings,
                                                  KeywordFlagsMemo* memo = nullptr);
struct KeywordFlagsMemo {
    struct Key {
        // Held, so that no new word can take a remembered word's address.
        std::vector<CaptionWordPtr> words;
        bool autoKeywords = false;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, std::vector<bool>, Hash> flags;
};

// ---- cut ----
// "0.15 s" for 150 ms.
QString minSilenceLabel(std::int64_t ms);

// ---- format ----
// The highlighted frame-rate choice, none when the rate is not one of 24, 25, 30, 50, 60.
std::optional<int> fpsChoice(const EditSettings& s);
// A format tile is selected only while no custom size is set.
bool formatSelected(const EditSettings& s, AspectFormat f);
// The tile rectangle's size in logical pixels.
std::pair<double, double> formatTileBox(AspectFormat f);

// ---- speed ----
double speedFromT(double t);
double tFromSpeed(double speed);
// The speed a slider position commits: exactly 1 near 1, else two decimals.
double speedToCommit(double t);
// The volume a drag commits: exactly 1 near 1, else two decimals.
double volumeToCommit(double v);
// "2×", "0.25×".
QString speedPresetLabel(double preset);
// The target segment: the selection, else the enabled segment under the position.
struct SpeedTarget {
    std::int64_t index;
    bool selected;
};
std::optional<SpeedTarget> speedTarget(const Timeline& main, const std::optional<std::int64_t>& selected,
                                       Micros position);
// "6.0", "3.0": the source and output lengths in seconds with one decimal.
std::pair<QString, QString> speedDurationTexts(const Segment& s);

// ---- catalog tabs ----
// The highlighted tab: the selection when it names a category, else none ("All").
std::optional<std::string> catalogTabHighlight(const std::vector<CatalogCategory>& categories,
                                               const std::optional<std::string>& selected);

}  // namespace tessaro
