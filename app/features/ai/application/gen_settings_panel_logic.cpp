/*
 * Checks and limits typed numbers, filters the voice list and words the summary lines, all without
 * stored state. The field's value builds on the same test that governs typing, and the pills and
 * labels share one way of turning a voice id into text, so ids compare alike in both.
 */
#include "features/ai/application/gen_settings_panel_logic.h"

#include <algorithm>

namespace tessaro {

namespace gen_settings_panel_logic_impl {
namespace {

std::string idText(const Json& voice) {
    // Testing for the key first matters, as indexing a const object with a missing key is
    // undefined. A numeric id 42 becomes "42".
    if (!voice.is_object() || !voice.contains("id")) return {};
    const Json& id = voice["id"];
    return id.is_string() ? id.get<std::string>() : id.dump();
}

std::string lowerText(const Json& v) {
    std::string s = v.is_string() ? v.get<std::string>() : std::string();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes beyond ASCII can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace
}  // namespace gen_settings_panel_logic_impl

using namespace gen_settings_panel_logic_impl;

bool numFieldAccepts(const QString& text) {
    if (text.size() > 4) return false;
    // Empty text passes, so the field can be cleared while typing; numFieldValue is what turns it
    // into none.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> numFieldValue(const QString& text) {
    if (text.isEmpty() || !numFieldAccepts(text)) return std::nullopt;
    // Four digits at most means no overflow here: "0030" gives 30, while "0000" gives 0 and so
    // none.
    const std::int64_t v = text.toLongLong();
    if (v <= 0) return std::nullopt;
    return v;
}

QString freeDurationText(std::int64_t duration) {
    // A duration of 30 leaves the field blank, while 20 is not in this list and gives "20".
    for (std::int64_t pill : {15, 30, 45, 60, 90})
        if (duration == pill) return {};
    return QString::number(duration);
}

std::int64_t clampCustomSide(std::int64_t v) { return std::clamp<std::int64_t>(v, 64, 7680); }
std::int64_t clampDuration(std::int64_t v) { return std::clamp<std::int64_t>(v, 5, 180); }

std::vector<std::optional<std::string>> voicePills(const Json& voices, const std::string& gender,
                                                   const std::optional<std::string>& chosen) {
    std::vector<std::optional<std::string>> pills{std::nullopt};
    if (!voices.is_array()) return pills;
    const char want = gender == "female" ? 'f' : gender == "male" ? 'm' : 0;
    for (const Json& v : voices) {
        // The limit counts the leading none, so 18 voices fit at most. The chosen voice escapes
        // the gender test but not this limit.
        if (pills.size() >= 19) break;
        const std::string id = idText(v);
        if (want) {
            const std::string g = v.is_object() && v.contains("gender") ? lowerText(v["gender"]) : std::string();
            // The first letter decides, so "Female" and "f" both pass for female. With nothing
            // chosen the comparison is unequal for any id, and the filter applies in full.
            if ((g.empty() || g[0] != want) && chosen != id) continue;
        }
        pills.emplace_back(id);
    }
    return pills;
}

QString voiceLabel(const Json& voices, const std::string& id) {
    if (voices.is_array())
        for (const Json& v : voices)
            if (idText(v) == id && v.contains("name") && v["name"].is_string())
                return QString::fromStdString(v["name"].get<std::string>());
    return QString::fromStdString(id);
}

QString formatSummary(const GenSettings& s) {
    QString text = s.format == "custom" ? QString::number(s.customW) + " × " + QString::number(s.customH)
                                        : QString::fromStdString(s.format);
    if (s.safeZone != "none") {
        // Any zone other than "none", "tiktok" and "reels" is shown as Shorts, so a new zone needs
        // its own case here.
        const QString zone = s.safeZone == "tiktok" ? "TikTok" : s.safeZone == "reels" ? "Reels" : "Shorts";
        text += " · " + zone;
    }
    return text;
}

QString outputSummary(const GenSettings& s, const QString& qualityName) {
    return QString::number(s.variants) + " × · " + qualityName;
}

}  // namespace tessaro
