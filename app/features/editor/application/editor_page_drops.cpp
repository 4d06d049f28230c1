// Files dropped on the page, the timeline callbacks that need the page, the
// blank project set-up, the guided tour and the automation export.
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/app_log.h"

#include <functional>
#include "core/qa_hooks.h"
#include "core/ui/haptics.h"
#include "features/editor/application/editor_media.h"
#include "features/editor/application/editor_page_model.h"
#include "features/editor/application/qa_v2_demo.h"
#include "model/work_area.h"
#include "l10n/l10n.h"
#include "toolkit/async/delay.h"

namespace tessaro {

namespace editor_page_drops_impl {
namespace {

// The shortest caption block retimeCaption leaves, 200 ms in microseconds.
constexpr Micros kCaptionFloor = 200'000;

// Still movies and colour clips are of kind "video" as well, so the kind alone does not tell
// filmed material apart.
bool plainVideo(const MediaSource& s) {
    return s.kind == "video" && !MediaSourceUi::isStill(s) && !MediaSourceUi::isColor(s);
}

// Covers both forms in which importMedia leaves a picture: the bare image, and the still movie
// made from it.
bool imageLike(const MediaSource& s) { return s.kind == "image" || MediaSourceUi::isStill(s); }

}  // namespace
}  // namespace editor_page_drops_impl

using namespace editor_page_drops_impl;

// ---- timeline ----

void EditorPageModel::retimeCaption(std::size_t block, std::int64_t startMs, std::int64_t endMs) {
    // The drag gives times on the timeline, while a caption belongs to its source, so both ends
    // are translated into source time. A block index that no longer fits the current caption list
    // is ignored.
    const auto p = project();
    if (!p || block >= v_.captionBlocks.size()) return;
    const CaptionLine& line = v_.captionBlocks[block];
    const Timeline& tl = p->timeline();
    const auto from = tl.locate(fromMs(startMs));
    // The end is exclusive. For a clip that ends at 5000 ms, time 5000 already belongs to the next
    // clip, so 4999 is located and the missing millisecond is added back below.
    const auto to = tl.locate(fromMs(endMs - 1));
    if (!from || !to) return;
    // Both ends must fall into clips of the caption's own source; otherwise the source times could
    // not be compared and the drag has no effect.
    if (tl[from->index]->src() != line.sourceId() || tl[to->index]->src() != line.sourceId()) return;
    const Micros start = from->source;
    // A block can be shown longer than its words last, and that extra time is taken off again. An
    // end located at 4,999,000 with 300,000 of extra gives 4,999,000 + 1,000 - 300,000 =
    // 4,700,000.
    Micros end = to->source + fromMs(1) - (line.shownEnd() - line.end());
    // Too short a range, or one that runs backwards, keeps its start and gets its end moved. An
    // end only 100,000 after the start becomes start + 200,000.
    if (end - start < kCaptionFloor) end = start + kCaptionFloor;
    ctl_.retimeCaptionBlock(line, start, end, false);
}

QCoro::Task<> EditorPageModel::importAndInsert(std::vector<std::string> paths) {
    // A copy of the page's shared flag. It stays readable after the page has gone, so it has to be
    // checked after every await before a member is used.
    const auto alive = alive_;
    if (paths.empty()) co_return;
    auto sources = co_await ctl_.importMedia(std::move(paths));
    if (!*alive || sources.empty()) co_return;
    // Read after the import, so the clips go where the playhead is now and not where it was when
    // the files were chosen.
    const Micros at = player_.position();
    MediaSourceList clips;
    for (const auto& s : sources)
        if (s->kind == "video") clips.push_back(s);
    if (!clips.empty()) ctl_.insertClips(clips, at);
    // Sounds and bare images all start at the same time, the playhead, instead of one after
    // another as in placeOnTimeline.
    for (const auto& s : sources) {
        if (s->kind == "audio") ctl_.addAudioFromSource(*s, toMs(at));
        else if (s->kind == "image") ctl_.addImageFromSource(*s, toMs(at));
    }
}

// ---- drops ----

QCoro::Task<> EditorPageModel::dropFiles(std::vector<std::string> paths, DropPlace place) {
    const auto alive = alive_;
    // Refused files are named in a message right away and do not hold up the accepted ones.
    auto [accepted, refused] = splitDrop(paths);
    if (!refused.empty()) {
        QStringList names;
        for (const auto& n : refused) names << QString::fromStdString(n);
        toast(L10n::of().edDropRefused(names.join(", ")), "block");
    }
    if (accepted.empty()) co_return;
    auto imported = co_await ctl_.importDropped(std::move(accepted));
    if (!*alive) co_return;
    // Fonts are only reported; a drop of nothing but fonts ends at the next line.
    if (!imported.fonts.empty()) toast(L10n::of().edDropFonts(int(imported.fonts.size())), "text_fields");
    if (imported.media.empty()) co_return;
    Haptics::medium();
    // Used when the drop gives no place of its own: the main track at the playhead, read after the
    // import.
    const EditorDropAt fallback{.at = player_.position(), .main = true, .kind = "visual"};
    // A drop without a zone counts as "other". A timeline drop without a position uses the
    // fallback, and a canvas drop without a point goes to the centre, (0.5, 0.5).
    switch (place.zone.value_or(DropZone::other)) {
        case DropZone::timeline: placeOnTimeline(imported.media, place.at.value_or(fallback)); break;
        case DropZone::canvas: placeOnCanvas(imported.media, place.canvasPoint.value_or(std::make_pair(0.5, 0.5))); break;
        // The import has already added the sources to the project, and a drop on the library asks
        // for no more than that.
        case DropZone::library: break;
        case DropZone::other: placeOnTimeline(imported.media, fallback); break;
    }
}

// Places pictures at the drop point and sounds at the playhead. Plain videos cannot sit on the
// canvas, so they go to the main track, and a message tells the user.
void EditorPageModel::placeOnCanvas(const MediaSourceList& sources, std::pair<double, double> point) {
    const auto p = project();
    if (!p) return;
    std::int64_t t = playheadMs();
    const std::int64_t total = std::max<std::int64_t>(toMs(p->timeline().duration()), 1);
    MediaSourceList videos;
    for (const auto& s : sources)
        if (plainVideo(*s)) videos.push_back(s);
    if (!videos.empty()) {
        ctl_.insertClips(videos, player_.position());
        toast(L10n::of().edDropVideoAsClip(), "movie");
    }
    for (const auto& s : sources) {
        if (s->kind == "audio") {
            ctl_.addAudioFromSource(*s, t);
        } else if (imageLike(*s)) {
            // Each picture gets up to 4000 ms and at least 500, and the next one follows it. With
            // a total of 10000 and t at 8000, the first runs from 8000 to 10000; the second has no
            // room left, gets 500 ms and is pulled back to 9500. Further ones share that last half
            // second.
            const std::int64_t len = std::clamp<std::int64_t>(total - t, 500, 4000);
            const std::int64_t start = std::max<std::int64_t>(std::min(t, total - len), 0);
            ctl_.addImageFromSource(*s, start, {.lengthMs = len, .x = point.first, .y = point.second});
            // Only pictures move the time on; the sounds do not push them back.
            t += len;
        }
    }
}

// On the main track every source of kind "video" becomes a clip, still movies included. On a layer
// track only plain videos do, and a still movie becomes a picture layer. What is not a clip is
// laid out in a row from the drop time.
void EditorPageModel::placeOnTimeline(const MediaSourceList& sources, const EditorDropAt& info) {
    std::int64_t t = toMs(info.at);
    // At least a second per sound, so that files with no known length do not all start at the same
    // moment.
    auto audioStep = [](const MediaSource& s) { return std::max<std::int64_t>(toMs(s.duration), 1000); };
    if (info.main) {
        MediaSourceList clips;
        for (const auto& s : sources)
            if (s->kind == "video") clips.push_back(s);
        if (!clips.empty()) ctl_.insertClips(clips, info.at);
        for (const auto& s : sources) {
            if (s->kind == "video") continue;
            if (s->kind == "audio") {
                ctl_.addAudioFromSource(*s, t);
                t += audioStep(*s);
            } else {
                // Reached only by images for which no still movie could be made. The next item
                // starts 4000 ms later.
                ctl_.addImageFromSource(*s, t, {.select = false});
                t += 4000;
            }
        }
        return;
    }
    MediaSourceList videos, rest;
    // The one pass keeps the dropped order within both lists.
    for (const auto& s : sources) (plainVideo(*s) ? videos : rest).push_back(s);
    if (!videos.empty()) {
        ctl_.insertClips(videos, info.at);
        toast(L10n::of().edDropVideoAsClip(), "movie");
    }
    // Leaving before a track is added keeps a drop of videos alone from creating an empty one.
    if (rest.empty()) return;
    std::optional<std::string> track = info.track;
    std::string kind = info.kind;
    if (info.newTrackAt) {
        // A new track is for sound only if everything left is sound; one picture among the files
        // makes it visual.
        const bool allAudio = std::all_of(rest.begin(), rest.end(), [](const auto& s) { return s->kind == "audio"; });
        kind = allAudio ? "audio" : "visual";
        // A negative position means that none was chosen, so addTrack gets no index.
        track = ctl_.addTrack(kind, *info.newTrackAt < 0 ? std::nullopt : info.newTrackAt);
    }
    for (const auto& s : rest) {
        if (s->kind == "audio") {
            // The track is passed on only if its kind fits the item. In a mixed drop on a new
            // visual track, the sounds are added without a track id.
            ctl_.addAudioFromSource(*s, t, {.track = kind == "audio" ? track : std::nullopt});
            t += audioStep(*s);
        } else {
            ctl_.addImageFromSource(*s, t, {.select = false, .track = kind == "visual" ? track : std::nullopt});
            t += 4000;
        }
    }
}

// The change itself is made by applyLibraryDrop; what follows only updates the selection and the
// preview. An invalid target changes nothing.
std::optional<std::string> EditorPageModel::dropLibrary(const LibraryDrag& drag, const LibraryDropTarget& target,
                                                        const std::optional<std::string>& soundRef) {
    if (!target.valid) return std::nullopt;
    auto made = applyLibraryDrop(ctl_, drag, target, L10n::of().textDefault().toStdString(), soundRef);
    if (std::holds_alternative<TransitionDrag>(drag) && target.cut) {
        v_.selectedTransition = std::size_t(*target.cut);
        // Playback starts half a second before the cut so that the transition is seen from its
        // beginning: a cut at 3,000,000 seeks to 2,500,000, and one within the first half second
        // to 0.
        player_.seek(std::max<Micros>(target.at - fromMs(500), 0));
        player_.play();
        rebuild();
    } else if (made) {
        // Another item was added, so a transition selected earlier gives up the selection.
        v_.selectedTransition.reset();
        rebuild();
    }
    return made;
}

// ---- blank set-up ----

namespace editor_page_drops_impl {
namespace {

// Template layers start at 0 and end at the given time; the rest of the text's look stays at its
// defaults.
LayerPtr templateText(std::int64_t end, double x, double y, double scale, const QString& text) {
    TextLayer::Fields f{.text = text.toStdString(), .x = x, .y = y, .scale = scale};
    return TextLayer::make({.id = newLayerId(), .start = 0, .end = end}, f);
}

LayerPtr templateShape(std::int64_t end, double x, double y, double scale, Argb fill, double aspect, double radius) {
    ShapeSpec shape;
    shape.kind = "rounded";
    shape.fill = fill;
    shape.strokeWidth = 0;
    shape.aspect = aspect;
    shape.radius = radius;
    ImageLayer::Fields f{.x = x, .y = y, .scale = scale};
    f.anim.inId = "pop";
    f.anim.outId = "fade";
    f.anim.dur = 350;
    f.shape = shape;
    return ImageLayer::make({.id = newLayerId(), .start = 0, .end = end}, f);
}

// Settles the blank set-up however the coroutine ends.
struct SettleOnExit {
    // Held by value, so the destructor reaches nothing through the page, which may be gone by
    // then.
    tk::Completer<bool> done;
    void settle() {
        // initBlank settles by hand and the destructor runs after it, so a second call must do
        // nothing.
        if (!done.isCompleted()) done.complete(true);
    }
    ~SettleOnExit() { settle(); }
};

}  // namespace
}  // namespace editor_page_drops_impl

// Fills a new blank project with a colour clip and the layers of its template. It acts only while
// the timeline and the sources are both empty, so opening the project again later adds nothing. On
// each way out, early returns included, blankSettled_ is completed, because automationRun and
// qaExport wait for it.
QCoro::Task<> EditorPageModel::initBlank() {
    editor_page_drops_impl::SettleOnExit settled{blankSettled_};
    const auto alive = alive_;
    // This copy keeps the loaded project alive across the await, and with it the extra values
    // referred to below.
    const auto p = project();
    if (!p) co_return;
    const Json& extra = p->extra();
    // The object test has to come first, since value throws on JSON of another type.
    if (!extra.is_object() || extra.value("origin", Json()) != Json("blank") || p->timeline().size() != 0 ||
        !p->sources().empty())
        co_return;
    // A panel the automation file names stays open over the blank set-up's media panel.
    if (!QaHooks::current().tool) setOpenTool(EditorTool::media);
    MediaSourcePtr clip;
    try {
        const auto color = p->settings().background().color;
        const bool hidden = false;
        clip = co_await ctl_.createColorClip(color, hidden);
    } catch (...) {
        AppLog::write("blank project: no colour clip: " + AppLog::describe(std::current_exception()));
    }
    // Without a clip there is no set-up, but the media panel stays open and the waiters are still
    // released.
    if (!clip || !*alive) co_return;
    std::int64_t len = 5000;
    if (auto it = extra.find("blankMs"); it != extra.end() && it->is_number()) len = std::llround(it->get<double>());
    ctl_.insertClips({clip}, std::nullopt, 0);
    // insertClips gives a colour clip 5000 ms, the window from 2000 to 7000 in clipFor, so the
    // length is set only when the project asks for another.
    if (len != 5000) ctl_.setClipLength(0, fromMs(len));
    // Template layers last as long as the clip, up to 5 seconds: a clip of 3000 gives 3000, one of
    // 12000 gives 5000.
    const std::int64_t d = std::min<std::int64_t>(len, 5000);
    // The type is tested through value before indexing, because indexing a const JSON object with
    // a missing key is undefined. A missing or unknown template adds no layers.
    const std::string tpl = extra.value("template", Json()).is_string() ? extra["template"].get<std::string>() : "";
    const QString text = L10n::of().textDefault();
    std::vector<LayerPtr> layers;
    if (tpl == "title") {
        layers.push_back(templateText(d, 0.5, 0.5, 1.3, text));
    } else if (tpl == "lowerThird") {
        layers.push_back(templateShape(d, 0.3, 0.82, 0.5, 0xE6000000, 0.22, 0.3));
        // The text shares its centre with the plate, (0.3, 0.82); move them together.
        TextLayer::Fields f{.text = text.toStdString(), .x = 0.3, .y = 0.82, .scale = 0.6};
        f.style.size = 64;
        f.style.align = TextAlign::left;
        layers.push_back(TextLayer::make({.id = newLayerId(), .start = 0, .end = d}, f));
    } else if (tpl == "endCard") {
        layers.push_back(templateText(d, 0.5, 0.3, 1.1, text));
        layers.push_back(templateShape(d, 0.3, 0.6, 0.3, 0xFF2C2C2E, 0.56, 0.12));
        layers.push_back(templateShape(d, 0.7, 0.6, 0.3, 0xFF2C2C2E, 0.56, 0.12));
    }
    for (const auto& l : layers) ctl_.addLayer(l, {.select = false});
    // Settled here and not left to the destructor, so that those waiting need not sit through the
    // multitrack run that may follow.
    settled.settle();
    if (!QaHooks::current().mtmedia.empty() && *alive) co_await qaMultitrack();
}

// ---- tour ----

void EditorPageModel::startTour() {
    player_.play();
    // The count sits behind a shared pointer so that it survives from tick to tick and can be
    // raised although the lambda's own captures are const.
    auto stepNo = std::make_shared<int>(0);
    tourTimer_ = tk::Scheduler::current().periodic(tk::Millis(2600), [this, stepNo] {
        const int n = ++*stepNo;
        auto settings = [this](std::function<EditSettings(const EditSettings&)> fn) { ctl_.updateSettings(fn); };
        auto caption = [](std::string style, std::optional<CaptionPosition> pos) {
            return [style, pos](const EditSettings& s) {
                CaptionSettings::Patch cp{.styleId = style};
                // Without a position the patch leaves the caption's present one alone; only step 4
                // moves it.
                if (pos) cp.position = *pos;
                return s.copyWith({.captions = s.captions().copyWith(cp)});
            };
        };
        auto background = [](BackgroundKind k) {
            return [k](const EditSettings& s) { return s.copyWith({.background = s.background().copyWith({.kind = k})}); };
        };
        switch (n) {
            case 1: setOpenTool(EditorTool::captions); break;
            case 2: settings(caption("karaoke", std::nullopt)); break;
            case 3: settings(caption("box", std::nullopt)); break;
            case 4: settings(caption("pop", CaptionPosition::middle)); break;
            case 5: setOpenTool(EditorTool::background); break;
            case 6: settings(background(BackgroundKind::blur)); break;
            case 7: setOpenTool(EditorTool::format); break;
            case 8: settings([](const EditSettings& s) { return s.copyWith({.format = AspectFormat::square}); }); break;
            // Takes back the blur of step 6 and the square format of step 8 in one change. The
            // caption style of step 4 stays.
            case 9:
                settings([](const EditSettings& s) {
                    return s.copyWith({.background = s.background().copyWith({.kind = BackgroundKind::none}),
                                       .format = AspectFormat::vertical});
                });
                break;
            case 10: setOpenTool(EditorTool::cut); break;
            case 11:
                settings([](const EditSettings& s) { return s.copyWith({.cut = s.cut().copyWith({.jumpCuts = true})}); });
                break;
            case 12: setOpenTool(std::nullopt); break;
            // After the twelve steps, the next tick replaces the task with an empty one, which
            // ends the tour.
            default: tourTimer_ = tk::ScopedTask(); break;
        }
    });
}

// ---- automation ----

void EditorPageModel::afterLoad() {
    if (QaHooks::current().tour) startTour();
    runAutomation();
}

void EditorPageModel::runAutomation() { unawaited(automationRun()); }

// Carries out what the automation hooks ask for, in a fixed order: the seek, then demo content,
// then exports and sheets, so that an export starts from the filled project.
QCoro::Task<> EditorPageModel::automationRun() {
    const auto alive = alive_;
    const QaHooks& hooks = QaHooks::current();
    const std::int64_t demoAt = hooks.seekMs.value_or(2000);
    // Demo content and exports read the main track: a blank project's clip must be there first.
    tk::Future<bool> settled = blankSettled();
    co_await settled;
    if (!*alive) co_return;
    // Before the blank clip exists the timeline is empty and any seek lands on zero.
    if (hooks.seekMs) player_.seek(fromMs(*hooks.seekMs));
    QaV2Demo demo(ctl_, player_);
    if (hooks.v2demo) {
        // An unreadable logo must not leave this run through the event loop.
        try {
            co_await demo.populate(hooks.logo);
        } catch (const std::exception& e) {
            AppLog::write(std::string("qa brand failed: ") + e.what());
        }
        if (!*alive) co_return;
    }
    if (hooks.kwdemo) {
        demo.populateKeywords(demoAt);
        // A panel named by the hooks takes precedence over the one that suits the demo; the same
        // holds for the next demo.
        if (!hooks.tool) setOpenTool(EditorTool::text);
    }
    if (hooks.eddemo) {
        demo.populateEditor(demoAt, *hooks.eddemo);
        if (!hooks.tool) setOpenTool(*hooks.eddemo == "text" ? EditorTool::text : EditorTool::stickers);
    }
    if (hooks.v2tour) {
        std::function<void(const std::string&)> open = [this](const std::string& name) {
            setOpenTool(editorToolFromName(name));
        };
        // Kept in a member so that the tour goes on after this coroutine has ended.
        demoTour_ = demo.tour(open);
    }
    // With multitrack files given, qaMultitrack starts the exports itself once its timeline is
    // built. Starting them here too would export everything twice, the first time too early.
    if (hooks.exportNow && hooks.mtmedia.empty()) unawaited(qaExport());
    if (hooks.mtmedia.empty()) qaQueueExports(false);
    // The host sets only the callbacks it supports, so each is tested before the call.
    if ((hooks.sheet == "export" || hooks.exportAuto) && host_.openExportSheetAuto)
        host_.openExportSheetAuto(hooks.exportAuto);
    if (hooks.pkg == "export" && host_.exportPackage) host_.exportPackage();
    if (hooks.pkg == "info" && host_.projectInfo) host_.projectInfo();
    if (hooks.pkg == "relink" && host_.relink) host_.relink();
}

// Builds a timeline from the hook's files and exports it. initBlank calls it after inserting its
// own clip, and the insert index and the selection below count on that clip being at index 0.
QCoro::Task<> EditorPageModel::qaMultitrack() {
    const auto alive = alive_;
    const QaHooks& hooks = QaHooks::current();
    AppLog::write("qa multitrack: importing " + std::to_string(hooks.mtmedia.size()) + " files");
    player_.seek(fromMs(5000));
    // The token belongs to the page's sleeps, so a stop there can cut the delays short; the alive
    // check after each delay then ends the run.
    const tk::StopToken stop = sleeps_.token();
    tk::Scheduler& clock = tk::Scheduler::current();
    const tk::Millis settle(300);
    co_await tk::delay(settle, clock, stop);
    if (!*alive) co_return;
    auto sources = co_await ctl_.importMedia(hooks.mtmedia);
    if (!*alive) co_return;
    MediaSourceList videos;
    for (const auto& s : sources)
        if (s->kind == "video") videos.push_back(s);
    // Index 1 puts the files behind the blank clip, which keeps its place at the start.
    if (!videos.empty()) ctl_.insertClips(videos, std::nullopt, 1);
    // Every sound starts at 0, so several of them overlap.
    for (const auto& s : sources)
        if (s->kind == "audio") ctl_.addAudioFromSource(*s, 0);
    if (hooks.mttransition) ctl_.setTransitionAll(ClipTransition{.k = *hooks.mttransition, .d = 1000});
    TextLayer::Fields f{.text = "Tessaro\nmultipiste", .x = 0.5, .y = 0.5, .scale = 1.4};
    ctl_.addLayer(TextLayer::make({.id = "qa-title", .start = 300, .end = 4600}, f), {.select = false});
    const auto p = project();
    AppLog::write("qa multitrack: " + std::to_string(sources.size()) + " media, " +
                  std::to_string(p ? p->timeline().size() : 0) + " clips");
    Micros seekTo = 0;
    // The point where clip 1 ends: a start of 5,000,000 and a length of 3,000,000 give 8,000,000.
    // With fewer than two clips it stays 0.
    if (p && p->timeline().size() > 1) seekTo = p->timeline().outputStartOf(1) + p->timeline()[1]->outLength();
    const tk::Millis shown(1500);
    co_await tk::delay(shown, clock, stop);
    if (!*alive) co_return;
    ctl_.select(1);
    setOpenTool(EditorTool::transitions);
    player_.seek(seekTo);
    if (hooks.wa) {
        ctl_.setWorkArea(hooks.wa->first, hooks.wa->second);
        // The project is fetched again so that the log shows the range as stored and not as
        // requested.
        if (auto q = project()) {
            const auto wa = ProjectWorkArea::workArea(*q);
            AppLog::write("qa work area: (" + std::to_string(wa.in) + ", " + std::to_string(wa.out) + ")");
        }
    }
    // Exports come last so that they contain the clips, the title and the work area set above.
    if (hooks.exportNow) unawaited(qaExport());
    qaQueueExports(true);
}

// Finds the format by its name and fills in fixed options; a name that matches no format gives
// none.
std::optional<ExportOptions> EditorPageModel::qaExportOptions(const std::string& formatName, bool multitrack) {
    for (ExportFormat f : kExportFormats) {
        // The qualifier is needed because the parameter hides the function of the same name.
        if (tessaro::formatName(f) != formatName) continue;
        ExportOptions o;
        o.format = f;
        o.shortSide = 720;
        // Only a single-track H.264 MP4 is exported towards a size, with 3 as its target; every
        // other case goes by quality.
        o.rate = !multitrack && f == ExportFormat::mp4H264 ? RateMode::size : RateMode::quality;
        o.quality = ExportQualityLevel::high;
        o.bitrateMbps = 12;
        o.targetMb = multitrack ? 50 : 3;
        o.hardware = true;
        o.gifFps = 15;
        o.gifWidth = 640;
        return o;
    }
    return std::nullopt;
}

// Unknown format names are passed over and the others still queued. Without a project or a queue
// callback nothing happens.
void EditorPageModel::qaQueueExports(bool multitrack) {
    for (const auto& name : QaHooks::current().exportFormats) {
        const auto p = project();
        const auto options = qaExportOptions(name, multitrack);
        if (p && options && queueExport) queueExport(p, *options);
    }
}

// Exports the current project once, mirrors the progress in the host's live indicator and logs the
// outcome. Exceptions are caught here because the callers do not await it.
QCoro::Task<> EditorPageModel::qaExport() {
    const auto alive = alive_;
    // A blank project gets its first clip after the preview's first load; wait for it.
    tk::Future<bool> settled = blankSettled();
    co_await settled;
    if (!*alive) co_return;
    const auto p = project();
    if (!p || !runExport) co_return;
    // A steady clock, so that a change of the system time cannot distort the duration logged at
    // the end.
    const auto started = std::chrono::steady_clock::now();
    const QString label = L10n::of().liveExporting();
    if (host_.liveStart)
        host_.liveStart("export", label,
                        p->name().empty() ? L10n::of().projectUntitled() : QString::fromStdString(p->name()));
    std::function<void(const std::string&)> fail = [this](const std::string& why) {
        AppLog::write("qa export failed: " + why);
        // The indicator must not keep counting an export that is over.
        if (host_.liveEnd) host_.liveEnd(L10n::of().exportFailedLive(), false);
    };
    try {
        ExportRun run = runExport(p);
        // Bridges the progress stream to something that can be awaited: an error or the end of the
        // stream completes it, and the guards let only the first of them count.
        auto done = std::make_shared<tk::Completer<bool>>();
        // Remembers the last quarter logged, so that progress is written once per quarter and not
        // at every step: 0.30 and 0.49 both fall into 1, 0.50 into 2. It is shared because the
        // lambda cannot change its own captures.
        auto bucket = std::make_shared<std::optional<int>>();
        // The subscription has to live until the stream has ended, so it stays in a local of this
        // coroutine across the await.
        auto sub = run.progress.listen(
            [this, bucket, label](const double& v) {
                if (host_.liveUpdate) host_.liveUpdate(label, v);
                const int b = int(std::floor(v * 100)) / 25;
                if (*bucket != b) {
                    *bucket = b;
                    AppLog::write("qa export " + std::to_string(std::llround(v * 100)) + " %");
                }
            },
            [done](std::exception_ptr e) {
                if (!done->isCompleted()) done->completeError(e);
            },
            [done] {
                if (!done->isCompleted()) done->complete(true);
            });
        auto finished = done->future();
        co_await finished;
        std::string path;
        try {
            auto out = run.output;
            path = co_await out;
        } catch (...) {
        }
        const auto secs =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
        AppLog::write("qa export done in " + std::to_string(secs) + " s → " + path);
        if (host_.liveEnd) host_.liveEnd(L10n::of().exportDoneLive(), true);
    } catch (...) {
        fail(AppLog::describe(std::current_exception()));
    }
}

}  // namespace tessaro
