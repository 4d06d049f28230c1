// What the zoom, illustration, caption-language and audio clean-up tabs and the element
// replacement decide, without widgets: reading the service's replies, the zoom loop, matching
// detected language spans to caption words, writing served media into the project folder and
// building the layers these tools add.
#pragma once

#include "model/json.h"
#include "model/caption.h"
#include "model/media_source.h"
#include "model/layer.h"
#include "model/project.h"
#include "toolkit/async/delay.h"
#include "toolkit/async/scheduler.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// ---- served media written into the project ----

// "<folder>/<id>.png". A server id becomes a file name only when it is 1..128 of
// [A-Za-z0-9_-]; anything else fails with a FormatError, like a malformed "media".
std::string aiMediaFilePath(const std::string& folder, const std::string& mediaId);
// The URL of `asset` in a reply's "media" table: an entry's "url" when it is a map, else the
// entry itself when it is a text; none when absent or of another shape.
std::optional<std::string> aiMediaUrl(const Json& media, const std::string& asset);

using AiDownloader = std::function<QCoro::Task<>(std::string url, std::string path)>;
using AiImageLoader = std::function<QCoro::Task<>(std::string path)>;

// The illustration reply with local paths written into the layers of its operations. The
// payload is "result" when that is a map, else the reply. An operation is completed only when
// its "layer" has an "asset" and no "path"; an asset without a URL is left alone. Downloads run
// one after another; the first failure ends the whole call (files before it stay). A payload
// whose "ops" is not a list or whose "media" is not a map fails with a FormatError.
QCoro::Task<Json> fetchIllustrationAssets(Json reply, std::string folder, AiDownloader download);

// The operations of a replacement reply, each "patch" that names a served "asset" completed
// with the downloaded file's "path" (decoded once through `load` before it is shown). The
// folder is asked for only when something is downloaded.
QCoro::Task<Json> replacementOps(Json reply, std::function<QCoro::Task<std::string>()> folder,
                                 AiDownloader download, AiImageLoader load);

// ---- automatic zooms ----

// At least one caption word and one non-empty subject-tracking list.
bool hasTalkingPerson(const Project& project);
// An effect layer whose extra "auto" is "zoom".
bool isAutoZoomLayer(const Layer& layer);
// One "remove_layer" operation per automatic zoom layer, in layer order.
Json autoZoomRemovalOps(const Project& project);
std::size_t autoZoomCount(const Project& project);

inline constexpr int kZoomMaxRequests = 21;
bool zoomAnalyzing(const Json& reply);
// "retry_after" in whole seconds (fraction dropped), 30 when absent, kept within 1..300 so a
// zero cannot fire every request at once and a huge value cannot block the tab; a value that
// is not a number fails with a FormatError.
std::chrono::seconds zoomRetryDelay(const Json& reply);

struct ZoomLoop {
    std::function<QCoro::Task<Json>()> request;  // one POST with the tab's current values
    std::function<bool()> alive;                 // the tab is still shown
    std::function<void()> onAnalyzing;           // show the analysing notice
    tk::Scheduler* scheduler = nullptr;
    tk::StopToken stop;  // the tab's: its going ends a wait at once
};
// Asks, then while the service is analysing waits and asks again, at most kZoomMaxRequests
// requests. None when the tab went away during a wait (nothing more sent or applied, and
// nothing of the loop but the token is touched once it is stopped).
QCoro::Task<std::optional<Json>> runZoomLoop(ZoomLoop loop);

// ---- caption languages ----

inline const std::vector<std::string>& captionLangTags() {
    static const std::vector<std::string> tags{"fr", "fr-CA", "en", "nl", "es", "it"};
    return tags;
}

// The chip colour of a language tag (none = automatic), alpha included.
QColor langColor(const std::optional<std::string>& tag);
// The first word's tag upper-cased, or "··".
QString captionLineBadge(const CaptionLine& line);

struct LangSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string lang;
};
// Spans of a detection reply in reply order; a word whose "s"/"e" is not a number or whose
// language (own or its segment's) is not a text fails the whole reply (FormatError).
std::vector<LangSpan> readLangSpans(const Json& reply);
// (start + end) / 2 in whole milliseconds, halves dropped.
std::int64_t captionWordMidpointMs(const CaptionWord& word);
// For each word, the language of the first span in reply order that holds its midpoint (both
// ends included), or none when no span holds it.
std::vector<std::optional<std::string>> matchLangSpans(const std::vector<CaptionWordPtr>& words,
                                                       const std::vector<LangSpan>& spans);
// The rule for setCaptionLangs: matched words get their span's language, the others keep
// theirs. Words are told apart by identity.
std::function<std::optional<std::string>(const CaptionWord&)> detectedLangRule(
    const std::vector<CaptionWordPtr>& words, const std::vector<LangSpan>& spans);
// The rule of a pick: `tag` (none = automatic) for the given words, the current language for
// every other word.
std::function<std::optional<std::string>(const CaptionWord&)> pickedLangRule(
    const std::vector<CaptionWordPtr>& targets, std::optional<std::string> tag);

// ---- audio clean-up ----

// The first source with sound, else the first source; null for a project without sources.
MediaSourcePtr cleanAudioSource(const Project& project);

struct CleanAudioResult {
    std::optional<std::string> beforeUrl;
    std::optional<std::string> afterUrl;
    std::optional<std::string> mediaId;
};
// The final reply's "result"; an absent (or non-text) key gives none. A "failed" job fails.
CleanAudioResult readCleanAudioResult(const Json& reply);
// "clean_<ms since the epoch>.m4a"
std::string cleanedAudioFileName(std::int64_t nowMs);
// The voice layer of a cleaned file: 0 .. the main track's end in whole ms.
LayerPtr cleanedAudioLayer(const Project& project, std::string path, std::optional<std::string> mediaId,
                           QString name);

// ---- element replacement ----

// The gallery pick: a copy of an image layer with the new path, without its emoji, and
// without the old server id, so server work and other machines do not show the old picture.
LayerPtr galleryReplacedLayer(const LayerPtr& layer, const std::string& path);

}  // namespace tessaro
