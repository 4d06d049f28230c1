// What the generate settings panel decides, apart from its widgets: the number fields, the
// voice pills and the summaries of the format, language, voice and output sections.
#pragma once

#include "model/json.h"
#include "features/ai/domain/gen_settings.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// A number field's report: digits only, at most four of them, and greater than 0; none otherwise.
std::optional<std::int64_t> numFieldValue(const QString& text);
// What a number field lets the user type: digits only, at most four.
bool numFieldAccepts(const QString& text);
// The free-duration field's text for a duration: empty when a pill shows it.
QString freeDurationText(std::int64_t duration);
std::int64_t clampCustomSide(std::int64_t v);  // 64..7680
std::int64_t clampDuration(std::int64_t v);    // 5..180

// The voice pills: none (no voice) first, then voice ids in list order that pass the gender
// filter (the chosen voice always does), at most 19 pills in all.
std::vector<std::optional<std::string>> voicePills(const Json& voices, const std::string& gender,
                                                   const std::optional<std::string>& chosen);
// A voice's label: its "name", else its id.
QString voiceLabel(const Json& voices, const std::string& id);

QString formatSummary(const GenSettings& s);
QString outputSummary(const GenSettings& s, const QString& qualityName);

}  // namespace tessaro
