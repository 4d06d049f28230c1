// What the assistant, voice-over and translation tabs decide, apart from their widgets: the
// assistant's answer and cost line, the voice list's choice and row caption, the voice-over
// layer, the default content language and the translated project's id.
#pragma once

#include "model/json.h"
#include "features/account/domain/llm_provider.h"
#include "model/layer.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class L10n;

// ---- assistant -----------------------------------------------------------------------------

struct AiChatMsg {
    bool mine = false;
    QString text;
    std::optional<Json> needsFile{};  // the reply's "needs_file" map
};

// Reply "say" when it is a text, else aiDone or aiNoChange by whether anything was applied.
QString aiAnswerText(const L10n& l10n, const Json& reply, bool applied);
// Reply "needs_file" when it is a map.
std::optional<Json> aiNeedsFileOf(const Json& reply);
// The kind of file a request asks for: its "kind" when a text, else "image".
std::string aiNeedsFileKind(const Json& needsFile);

// The estimate of one request (6000 input and 1500 output tokens) with the provider's prices;
// 0 for the service's own.
double aiRequestCostEur(LlmProvider p);

struct AiCostLine {
    QString icon;  // Material name
    QString text;
};
// "Via your <label> key · estimated cost ≈ <cost>" when an own key serves the request, the
// missing-key line when the wanted provider has no key, else nothing.
std::optional<AiCostLine> aiCostLine(const L10n& l10n, LlmProvider effective, LlmProvider wanted);

// ---- voice-over ----------------------------------------------------------------------------

// The six content languages, in the chips' order.
const std::vector<std::string>& aiContentLangs();
// The default content language for an interface language and the system's preferred locales
// ("fr-CA", "en-US", … or "fr_CA").
std::string contentLangOf(const std::string& uiLang, const QStringList& preferredLocales);

// The voice to select in a new list: the kept one when listed, else the first "default", else
// the first; nothing for an empty list.
std::optional<std::string> aiChooseVoice(const Json& voices, const std::optional<std::string>& kept);
// "Female · Warm · news": gender label, "style_label" else "accent", first tag; blanks left out.
QString aiVoiceCaption(const L10n& l10n, const Json& voice);

// The audio layer of a finished voice-over: 0 to "duration_ms" (30000 ms without one),
// "Voix off IA", role "voice", asset = the result's "media_id".
LayerPtr aiVoiceLayer(const std::string& id, const Json& result, const std::string& path);
// The finished reply's "result" when a map, else {}.
Json aiResultOf(const Json& reply);

// ---- translation ---------------------------------------------------------------------------

// Reply "project_id", else "result"."project_id"; nothing when neither is a non-empty text.
std::optional<std::string> aiTranslatedProjectId(const Json& reply);

}  // namespace tessaro
