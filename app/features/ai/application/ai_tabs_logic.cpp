/*
 * Turns the service's JSON replies into downloaded files, completed layer operations, language
 * rules and new layers. The two coroutines that fetch media take the same path: an asset id is
 * looked up in the media table, turned into a file path and downloaded, and the path goes into the
 * operation once that has succeeded. Detected languages pass from spans to matched words to a rule
 * that finds words by address. No function keeps changing state between calls, so whatever must
 * survive a suspension lives in the coroutine's own parameters and locals.
 */
#include "features/ai/application/ai_tabs_logic.h"

#include "features/account/domain/api_error.h"
#include "features/ai/application/ai_runner.h"
#include "features/editor/application/editor_controller.h"
#include "toolkit/async/delay.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace tessaro {
namespace ai_tabs_logic_impl {
namespace {

// A media table: absent or null counts as empty, another shape fails.
Json mediaTable(const Json& payload) {
    // The table is returned as a copy, so it stays valid while the caller edits operations of the
    // same payload across its awaits.
    const Json* media = json::readObject(payload, "media");
    return media ? *media : Json::object();
}

}  // namespace
}  // namespace ai_tabs_logic_impl


// ---- served media ----

std::string aiMediaFilePath(const std::string& folder, const std::string& mediaId) {
    // Joined by hand, never normalised: with the id's characters limited there is no way out
    // of the folder.
    if (!aiSafeMediaId(mediaId)) throw FormatError("media id is not a plain name");
    // The extension is fixed whatever the URL ends in: folder "/p" and id "abc" give "/p/abc.png".
    return folder + "/" + mediaId + ".png";
}

std::optional<std::string> aiMediaUrl(const Json& media, const std::string& asset) {
    // Both callers take none as "leave this operation as it is", so an entry of an unexpected
    // shape skips one download instead of failing the reply.
    const Json* entry = json::find(media, asset);
    if (!entry) return std::nullopt;
    if (entry->is_object()) return json::tolerantOptString(*entry, "url");
    if (entry->is_string()) return entry->get<std::string>();
    return std::nullopt;
}

// The arguments come by value because they must live in the coroutine frame; references to a
// caller's temporaries could dangle after the first suspension.
QCoro::Task<Json> fetchIllustrationAssets(Json reply, std::string folder, AiDownloader download) {
    const bool inResult = reply.is_object() && reply.contains("result") && reply["result"].is_object();
    // A reference into the reply, not a copy: paths written through it show up in the whole reply
    // that is returned, wrapper included.
    Json& payload = inResult ? reply["result"] : reply;
    const Json media = ai_tabs_logic_impl::mediaTable(payload);
    // This must come before the indexing below, which would add a null "ops" to a payload that has
    // none.
    if (!json::readList(payload, "ops")) co_return reply;
    Json& ops = payload["ops"];
    for (auto& op : ops) {
        if (!op.is_object() || !op.contains("layer") || !op["layer"].is_object()) continue;
        Json& layer = op["layer"];
        const Json* asset = json::find(layer, "asset");
        if (!asset || json::find(layer, "path")) continue;
        const std::string id = json::asString(*asset, "layer asset");
        const auto url = aiMediaUrl(media, id);
        if (!url) continue;
        std::string path = aiMediaFilePath(folder, id);
        QCoro::Task<> fetching = download(*url, path);
        co_await std::move(fetching);
        // Written after the awaited download, so a layer never names a file whose download threw;
        // the exception also discards the partly completed reply.
        layer["path"] = path;
    }
    co_return reply;
}

QCoro::Task<Json> replacementOps(Json reply, std::function<QCoro::Task<std::string>()> folder,
                                 AiDownloader download, AiImageLoader load) {
    const Json* list = json::readList(reply, "ops");
    // Edits go to a copy of the list, and an absent list yields an empty array. Unlike the
    // illustration reply, "ops" and "media" are read at the top level, without looking for a
    // "result".
    Json ops = list ? *list : Json::array();
    const Json media = ai_tabs_logic_impl::mediaTable(reply);
    std::optional<std::string> dir;
    for (auto& op : ops) {
        if (!op.is_object()) continue;
        const Json* patchIn = json::find(op, "patch");
        if (!patchIn || !patchIn->is_object()) continue;
        // The patch is edited as a copy and stored back after both the download and the decoding,
        // so the operation is never half completed. A "path" already in the patch does not prevent
        // the download; it is replaced.
        Json patch = *patchIn;
        const Json* asset = json::find(patch, "asset");
        if (!asset) continue;
        const std::string id = json::asString(*asset, "patch asset");
        const auto url = aiMediaUrl(media, id);
        if (!url) continue;
        // Asked for at the first operation that has a URL, then reused, so several downloads share
        // one folder and one request for it.
        if (!dir) {
            QCoro::Task<std::string> asking = folder();
            dir = co_await std::move(asking);
        }
        std::string path = aiMediaFilePath(*dir, id);
        QCoro::Task<> fetching = download(*url, path);
        co_await std::move(fetching);
        QCoro::Task<> loading = load(path);
        co_await std::move(loading);
        patch["path"] = path;
        op["patch"] = std::move(patch);
    }
    co_return ops;
}

// ---- automatic zooms ----

bool hasTalkingPerson(const Project& project) {
    if (project.captions().empty()) return false;
    const auto& tracks = project.subjectTracks();
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return !t.second.empty(); });
}

bool isAutoZoomLayer(const Layer& layer) {
    if (layer.kind() != LayerKind::effect) return false;
    // The type test has to precede the read, since taking a string from another JSON type throws.
    const Json* a = json::find(layer.extra(), "auto");
    return a && a->is_string() && a->get<std::string>() == "zoom";
}

Json autoZoomRemovalOps(const Project& project) {
    // Operations name layers by id, not by position, so carrying out one removal does not shift
    // the targets of the next. Without automatic zooms the result is an empty array, not null.
    Json ops = Json::array();
    for (const auto& l : project.layers())
        if (isAutoZoomLayer(*l)) ops.push_back({{"op", "remove_layer"}, {"id", l->id()}});
    return ops;
}

std::size_t autoZoomCount(const Project& project) {
    const auto& ls = project.layers();
    return static_cast<std::size_t>(std::count_if(ls.begin(), ls.end(), [](const auto& l) { return isAutoZoomLayer(*l); }));
}

bool zoomAnalyzing(const Json& reply) { return json::tolerantString(reply, "status") == "analyzing"; }

std::chrono::seconds zoomRetryDelay(const Json& reply) {
    const Json* v = json::find(reply, "retry_after");
    if (!v) return std::chrono::seconds(30);
    const double s = json::asNumber(*v, "retry_after");
    // A NaN would pass through the clamp unchanged and make the integer conversion undefined, so
    // non-finite values are refused first. Otherwise 2.9 becomes 2, 0.4 becomes 0 and then 1, and
    // 900 becomes 300.
    if (!std::isfinite(s)) throw FormatError("retry_after is not finite");
    const double whole = std::clamp(std::trunc(s), 1.0, 300.0);
    return std::chrono::seconds(static_cast<std::int64_t>(whole));
}

QCoro::Task<std::optional<Json>> runZoomLoop(ZoomLoop loop) {
    tk::Scheduler& clock = loop.scheduler ? *loop.scheduler : tk::Scheduler::current();
    QCoro::Task<Json> first = loop.request();
    Json reply = co_await std::move(first);
    // Counting starts at 1 because the first request has already been sent, which leaves room for
    // 20 repeats. If the last reply still says "analyzing", it is returned as it is, so the caller
    // must be ready for that status.
    for (int i = 1; i < kZoomMaxRequests; ++i) {
        if (!zoomAnalyzing(reply)) break;
        if (loop.alive()) loop.onAnalyzing();
        const auto wait = zoomRetryDelay(reply);
        const auto waitMs = std::chrono::duration_cast<tk::Millis>(wait);
        co_await tk::delay(waitMs, clock, loop.stop);
        // The token is tested first: once it is stopped, the short circuit keeps alive() from
        // being called on a tab that may be gone.
        if (loop.stop.stopRequested() || !loop.alive()) co_return std::nullopt;
        QCoro::Task<Json> again = loop.request();
        reply = co_await std::move(again);
    }
    co_return reply;
}

// ---- caption languages ----

QColor langColor(const std::optional<std::string>& tag) {
    // The value is alpha, red, green, blue; alpha 0x66 is 102 of 255, or 40 %. fromRgba keeps it,
    // whereas building a QColor directly from a QRgb would make it opaque.
    if (!tag) return QColor::fromRgba(0x66FFFFFF);
    static const std::unordered_map<std::string, QRgb> colours{
        {"fr", 0xFF4DA8FF}, {"fr-CA", 0xFFE63946}, {"en", 0xFFFF6B57},
        {"nl", 0xFFFF9F1C}, {"es", 0xFFFFC542},    {"it", 0xFF1FC8A9}};
    auto it = colours.find(*tag);
    // The lookup is exact, case included, so "fr-ca" gets the shared fallback colour just as an
    // unlisted "de" does.
    return QColor::fromRgba(it == colours.end() ? 0xFF8B7BFF : it->second);
}

QString captionLineBadge(const CaptionLine& line) {
    // Precondition: the line holds at least one word, as front() has no meaning on an empty list.
    // "fr-CA" is shown as "FR-CA".
    const auto& lang = line.words().front()->lang;
    return lang ? QString::fromStdString(*lang).toUpper() : QStringLiteral("··");
}

std::vector<LangSpan> readLangSpans(const Json& reply) {
    std::vector<LangSpan> spans;
    const Json* segments = json::readList(reply, "segments");
    if (!segments) return spans;
    for (const auto& seg : *segments) {
        json::requireObject(seg, "segment");
        const Json* segLang = json::find(seg, "lang");
        const Json* words = json::readList(seg, "words");
        if (!words) continue;
        for (const auto& w : *words) {
            json::requireObject(w, "segment word");
            LangSpan span;
            // Fractions are cut towards zero, so 120.9 becomes 120. Start and end are not compared
            // here; a span that ends before it starts simply matches no midpoint later.
            span.start = static_cast<std::int64_t>(std::trunc(json::requireNumber(w, "s")));
            span.end = static_cast<std::int64_t>(std::trunc(json::requireNumber(w, "e")));
            const Json* lang = json::find(w, "lang");
            // The word's own language wins over its segment's, so one foreign word inside a
            // segment keeps its tag.
            if (!lang) lang = segLang;
            if (!lang) throw FormatError("segment word without a language");
            span.lang = json::asString(*lang, "word language");
            spans.push_back(std::move(span));
        }
    }
    return spans;
}

std::int64_t captionWordMidpointMs(const CaptionWord& word) {
    // Times 1000 and 1501 sum to 2501 and give 1250. A sum of -3 gives -2, where plain integer
    // division would give -1.
    const std::int64_t sum = toMs(word.start) + toMs(word.end);
    // Halves dropped towards minus infinity, so a negative sum does not round up.
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

std::vector<std::optional<std::string>> matchLangSpans(const std::vector<CaptionWordPtr>& words,
                                                       const std::vector<LangSpan>& spans) {
    std::vector<std::optional<std::string>> out(words.size());
    if (spans.empty() || words.empty()) return out;
    // A sweep over midpoints in order: spans enter by start, the active ones are kept by reply
    // order, and those that ended are dropped lazily when they reach the top.
    std::vector<std::size_t> byStart(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) byStart[i] = i;
    // Indices are sorted rather than the spans, because a span's position in the reply decides
    // which one wins. Equal starts may land in either order without effect, since the queue ranks
    // by index.
    std::sort(byStart.begin(), byStart.end(), [&](std::size_t a, std::size_t b) { return spans[a].start < spans[b].start; });
    // Each midpoint carries its word's index, so results land in the caller's word order although
    // the sweep runs in time order.
    std::vector<std::pair<std::int64_t, std::size_t>> mids(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) mids[i] = {captionWordMidpointMs(*words[i]), i};
    std::sort(mids.begin(), mids.end());
    // std::greater puts the smallest index, the earliest span in the reply, on top. With span 0 at
    // 400..600 and span 1 at 0..1000, midpoint 500 takes span 0; at 700 span 0 is popped and span
    // 1 answers.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> active;
    std::size_t next = 0;
    for (const auto& [m, wi] : mids) {
        while (next < byStart.size() && spans[byStart[next]].start <= m) active.push(byStart[next++]);
        while (!active.empty() && spans[active.top()].end < m) active.pop();
        // A span below the top that ended stays queued; it is popped once it surfaces, and
        // midpoints only grow, so it can never match again.
        if (!active.empty()) out[wi] = spans[active.top()].lang;
    }
    return out;
}

std::function<std::optional<std::string>(const CaptionWord&)> detectedLangRule(
    const std::vector<CaptionWordPtr>& words, const std::vector<LangSpan>& spans) {
    auto matched = matchLangSpans(words, spans);
    // Keys are raw addresses that do not keep the words alive, so the rule must be applied to
    // these same objects while they exist; an equal copy of a word is not found and keeps its
    // language. Copies of the returned function share this one table.
    auto table = std::make_shared<std::unordered_map<const CaptionWord*, std::string>>();
    table->reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        if (matched[i]) (*table)[words[i].get()] = std::move(*matched[i]);
    return [table](const CaptionWord& w) -> std::optional<std::string> {
        auto it = table->find(&w);
        return it == table->end() ? w.lang : std::optional<std::string>(it->second);
    };
}

std::function<std::optional<std::string>(const CaptionWord&)> pickedLangRule(
    const std::vector<CaptionWordPtr>& targets, std::optional<std::string> tag) {
    auto ids = std::make_shared<std::unordered_set<const CaptionWord*>>();
    for (const auto& w : targets) ids->insert(w.get());
    // Here a none tag clears the language of the picked words, unlike the detection rule, where a
    // word without a match keeps its own.
    return [ids, tag = std::move(tag)](const CaptionWord& w) { return ids->count(&w) ? tag : w.lang; };
}

// ---- audio clean-up ----

MediaSourcePtr cleanAudioSource(const Project& project) {
    const auto& sources = project.sources();
    if (sources.empty()) return nullptr;
    for (const auto& s : sources)
        if (s && s->hasAudio) return s;
    return sources.front();
}

CleanAudioResult readCleanAudioResult(const Json& reply) {
    // Checked before anything is read, so a failed job is not mistaken for a finished one that
    // merely lacks previews.
    aiThrowIfJobFailed(reply);
    CleanAudioResult r;
    const Json* result = json::tolerantObject(reply, "result");
    if (!result) return r;
    r.beforeUrl = json::tolerantOptString(*result, "preview_before_url");
    r.afterUrl = json::tolerantOptString(*result, "preview_after_url");
    r.mediaId = json::tolerantOptString(*result, "media_id");
    return r;
}

// The caller supplies the clock value; names differ as long as the milliseconds do, which keeps a
// new file from replacing an earlier one.
std::string cleanedAudioFileName(std::int64_t nowMs) { return "clean_" + std::to_string(nowMs) + ".m4a"; }

LayerPtr cleanedAudioLayer(const Project& project, std::string path, std::optional<std::string> mediaId,
                           QString name) {
    Layer::Common c;
    c.id = newLayerId();
    c.start = 0;
    c.end = toMs(project.timeline().duration());
    c.z = 0;
    AudioLayer::Fields f;
    // Without a media id the asset stays empty and the layer refers to its sound by the local path
    // alone.
    f.asset = std::move(mediaId);
    f.path = std::move(path);
    f.name = name.toStdString();
    f.role = "voice";
    f.volume = 1.0;
    return AudioLayer::make(std::move(c), std::move(f));
}

// ---- element replacement ----

LayerPtr galleryReplacedLayer(const LayerPtr& layer, const std::string& path) {
    // Null and other kinds come back as the same pointer, and the cast below relies on this kind
    // check.
    if (!layer || layer->kind() != LayerKind::image) return layer;
    const auto& image = static_cast<const ImageLayer&>(*layer);
    // The fields are copied whole and then changed, so a field added to image layers later is
    // carried over by itself.
    ImageLayer::Fields f = image.fields();
    f.path = path;
    f.emoji.reset();
    f.asset.reset();
    // These members are listed by hand, so one added to Layer::Common must be added here too or
    // the copy loses it. Designated initialisers must also follow the declaration order.
    Layer::Common c{.id = image.id(),
                    .start = image.start(),
                    .end = image.end(),
                    .z = image.z(),
                    .keyframes = image.keyframeList(),
                    .extra = std::make_shared<const Json>(image.extra())};
    return ImageLayer::make(std::move(c), std::move(f));
}

}  // namespace tessaro
