// Localized names of built-in text presets and text animations that read poorly under their
// records' own names; every other item keeps its record's name.
#pragma once

#include <QString>
#include <string_view>

namespace tessaro {

class L10n;
class TextPreset;
struct TextAnimDef;

// The preset's French name for "fr", its English name otherwise, outside the table.
QString textPresetLabel(const L10n& l10n, const TextPreset& preset, std::string_view languageCode);
QString textAnimLabel(const L10n& l10n, const TextAnimDef& animation, std::string_view languageCode);

}  // namespace tessaro
