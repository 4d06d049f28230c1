/*
 * Turns service replies and settings into what the AI panel shows or adds: an answer, a cost line,
 * a content language, a voice and its caption, an audio layer. textAt() and nonEmptyText() give
 * nothing for a missing or wrongly typed field, and the reply readers build on them, so odd JSON
 * leads to a fallback. Nothing is remembered between calls.
 */
#include "features/ai/application/ai_tab_logic.h"

#include "l10n/l10n.h"

#include <cmath>

namespace tessaro {

namespace ai_tab_logic_impl {
namespace {

std::optional<std::string> textAt(const Json& m, const char* key) {
    if (!m.is_object()) return std::nullopt;
    const auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> nonEmptyText(const Json& m, const char* key) {
    auto t = textAt(m, key);
    if (t && t->empty()) return std::nullopt;
    return t;
}

}  // namespace
}  // namespace ai_tab_logic_impl

using namespace ai_tab_logic_impl;

QString aiAnswerText(const L10n& l10n, const Json& reply, bool applied) {
    // An empty "say" still counts as the answer; the stock lines appear only when the field is
    // missing or not text.
    if (auto say = textAt(reply, "say")) return QString::fromStdString(*say);
    return applied ? l10n.aiDone() : l10n.aiNoChange();
}

std::optional<Json> aiNeedsFileOf(const Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find("needs_file");
    if (it == reply.end() || !it->is_object()) return std::nullopt;
    return *it;
}

std::string aiNeedsFileKind(const Json& needsFile) { return textAt(needsFile, "kind").value_or("image"); }

double aiRequestCostEur(LlmProvider p) {
    double in = 0, out = 0;
    switch (p) {
        case LlmProvider::anthropic: in = 4.0, out = 20.0; break;
        case LlmProvider::openai: in = 1.25, out = 10.0; break;
        case LlmProvider::tessaro: return 0;
    }
    // Weighs the two rates by 6000 and 1500, then divides by a million. For anthropic: (4 x 6000 +
    // 20 x 1500) / 1000000 = 0.054; for openai: 0.0225.
    return (in * 6000 + out * 1500) / 1000000.0;
}

// The effective provider decides first. A missing key is mentioned only when tessaro is in effect
// although another provider was wanted; with tessaro for both there is no line.
std::optional<AiCostLine> aiCostLine(const L10n& l10n, LlmProvider effective, LlmProvider wanted) {
    if (effective != LlmProvider::tessaro) {
        const QString label = QString::fromUtf8(llmProviderLabel(effective).data(),
                                                static_cast<int>(llmProviderLabel(effective).size()));
        const QString cost = QString::fromStdString(formatCostEur(aiRequestCostEur(effective)));
        return AiCostLine{"vpn_key", l10n.aiViaKey(label, cost)};
    }
    if (wanted != LlmProvider::tessaro) {
        const QString label =
            QString::fromUtf8(llmProviderLabel(wanted).data(), static_cast<int>(llmProviderLabel(wanted).size()));
        return AiCostLine{"bolt", l10n.aiKeyMissing(label)};
    }
    return std::nullopt;
}

const std::vector<std::string>& aiContentLangs() {
    static const std::vector<std::string> langs = {"fr", "fr-CA", "en", "nl", "es", "it"};
    return langs;
}

// The region of `uiLang` is cut off, so even "fr-CA" becomes "fr" and only the preferred locales
// can bring Canada back. "fr_CA" and "fr-Latn-CA" both match, as the first and last parts are
// compared. "nl_BE" gives "nl", and an unlisted "de" falls back to "fr".
std::string contentLangOf(const std::string& uiLang, const QStringList& preferredLocales) {
    std::string code = uiLang.substr(0, uiLang.find_first_of("-_"));
    if (code == "fr") {
        for (const QString& loc : preferredLocales) {
            const QStringList parts = QString(loc).replace('_', '-').split('-');
            if (parts.size() >= 2 && parts.first() == "fr" && parts.last().toUpper() == "CA") return "fr-CA";
        }
        return "fr";
    }
    for (const auto& tag : aiContentLangs()) {
        if (tag == code) return code;
    }
    return "fr";
}

std::optional<std::string> aiChooseVoice(const Json& voices, const std::optional<std::string>& kept) {
    if (!voices.is_array() || voices.empty()) return std::nullopt;
    if (kept) {
        for (const auto& v : voices) {
            // `kept` holds a value here, so a voice without a text id can never match it.
            if (textAt(v, "id") == kept) return kept;
        }
    }
    for (const auto& v : voices) {
        // value() throws on anything but an object, hence the check before it. Only a real true
        // counts, and a default voice without a text id gives nothing instead of moving on to the
        // first voice.
        if (v.is_object() && v.value("default", Json(false)) == Json(true)) return textAt(v, "id");
    }
    return textAt(voices.front(), "id");
}

QString aiVoiceCaption(const L10n& l10n, const Json& voice) {
    QStringList parts;
    const auto gender = textAt(voice, "gender");
    if (gender == "f") parts << l10n.voiceFemale();
    if (gender == "m") parts << l10n.voiceMale();
    // The accent is used only when there is no style label, and of the tags only the first is
    // added.
    if (auto s = nonEmptyText(voice, "style_label")) {
        parts << QString::fromStdString(*s);
    } else if (auto a = nonEmptyText(voice, "accent")) {
        parts << QString::fromStdString(*a);
    }
    if (voice.is_object()) {
        const auto tags = voice.find("tags");
        if (tags != voice.end() && tags->is_array() && !tags->empty() && tags->front().is_string() &&
            !tags->front().get_ref<const std::string&>().empty())
            parts << QString::fromStdString(tags->front().get<std::string>());
    }
    return parts.join(QStringLiteral(" · "));
}

// Builds the layer from time 0 with a length of 30000 ms unless the result gives a usable one. A
// missing "media_id" leaves `asset` empty, while `path` is set regardless.
LayerPtr aiVoiceLayer(const std::string& id, const Json& result, const std::string& path) {
    std::int64_t end = 30000;
    if (result.is_object()) {
        const auto d = result.find("duration_ms");
        if (d != result.end() && d->is_number()) {
            // Truncated before the test, so 1500.9 gives 1500, while 0.4 becomes 0 and is refused.
            // The range check must precede the cast, which is undefined for NaN or a value too
            // large for the integer.
            const double v = std::trunc(d->get<double>());
            // A nonsensical length keeps the default rather than an empty or endless layer.
            if (std::isfinite(v) && v > 0 && v < 24.0 * 3600 * 1000) end = static_cast<std::int64_t>(v);
        }
    }
    Layer::Common c{.id = id, .start = 0, .end = end, .z = 0};
    AudioLayer::Fields f;
    f.asset = textAt(result, "media_id");
    f.path = path;
    f.name = "Voix off IA";
    f.role = "voice";
    f.volume = 1.0;
    return AudioLayer::make(std::move(c), std::move(f));
}

Json aiResultOf(const Json& reply) {
    if (reply.is_object()) {
        const auto r = reply.find("result");
        if (r != reply.end() && r->is_object()) return *r;
    }
    // An empty object lets callers look up fields without a separate null check.
    return Json::object();
}

std::optional<std::string> aiTranslatedProjectId(const Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find("project_id");
    // A non-null top-level id decides alone, even when unusable: an empty text or a number gives
    // nothing, and "result" is not consulted.
    if (it != reply.end() && !it->is_null()) return nonEmptyText(reply, "project_id");
    return nonEmptyText(aiResultOf(reply), "project_id");
}

}  // namespace tessaro
