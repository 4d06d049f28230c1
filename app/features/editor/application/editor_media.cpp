// Bringing files into the open project and turning sources into clips and
// layers. Copies, probes, still movies and SVG rasters run off the UI thread
// (the project store and the engine work on their own threads; rasters on a
// worker here); every commit reads the project current at that moment.
#include "features/editor/application/editor_media.h"

#include "core/app_log.h"
#include "features/editor/application/clock_ids.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/domain/drop_plan.h"
#include "features/editor/domain/media_kind.h"
#include "features/projects/domain/project_repository.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtConcurrent>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace tessaro {

// ---------------------------------------------------------------- MediaSourceUi

namespace {

// An absent key and a value that is not a string both give none, so get is never reached with a
// type it would throw on.
std::optional<std::string> sourceExtraString(const MediaSource& s, const char* key) {
    auto it = s.extra.find(key);
    if (it == s.extra.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only a forward slash counts as a separator; a path without one is returned whole.
std::string mediaFileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Five minutes. createColorClip reports this as the duration when it reuses a movie already on
// disk without probing it, so it has to agree with the length the engine gives its still movies.
constexpr Micros kStillLength = fromMs(300'000);

}  // namespace

bool MediaSourceUi::isStill(const MediaSource& s) {
    return sourceExtraString(s, "still").has_value() || sourceExtraString(s, "color").has_value();
}
bool MediaSourceUi::isColor(const MediaSource& s) { return sourceExtraString(s, "color").has_value(); }
// Only a JSON true hides a source; a missing key, a number or a string reads as visible.
bool MediaSourceUi::isHidden(const MediaSource& s) {
    auto it = s.extra.find("hidden");
    return it != s.extra.end() && it->is_boolean() && it->get<bool>();
}
std::optional<std::string> MediaSourceUi::stillImage(const MediaSource& s) { return sourceExtraString(s, "still"); }

// A stored name is returned as it is, even when it starts with digits. Without one,
// /m/1712_beach.png shows as beach.png; the pattern is anchored, so 12_34_a.png loses only its
// first group and shows as 34_a.png.
std::string MediaSourceUi::displayName(const MediaSource& s) {
    if (s.name) return *s.name;
    QString name = QString::fromStdString(mediaFileNameOf(s.path));
    static const QRegularExpression prefix(QStringLiteral("^[0-9]+_"));
    name.remove(prefix);
    return name.toStdString();
}

// ---------------------------------------------------------------- import

QCoro::Task<MediaSourceList> EditorController::importMedia(std::vector<std::string> paths) {
    MediaSourceList made;
    // The controller can be destroyed while a copy or probe is awaited. The loop therefore works
    // on local copies of the id and the services, and the weak pointer tells afterwards whether
    // members may still be touched.
    std::weak_ptr<bool> alive = alive_;
    const std::string projectId = id_;
    auto repo = services_.repository;
    auto engine = services_.engine;
    // Files are taken one after another, so the result keeps the order of the paths. A failing
    // file is logged and left out; the ones after it are still tried.
    for (const std::string& path : paths) {
        const MediaKind kind = mediaKindOf(path);
        if (kind == MediaKind::unknown || kind == MediaKind::project) continue;
        try {
            AppLog::write("media import: " + path + " (" + toString(kind) + ")");
            // Thrown inside the try, so missing services are logged once per file and the import
            // ends with an empty list instead of an exception.
            if (!repo || !engine) throw std::runtime_error("media services are not available");
            const std::string copy = co_await repo->importMedia(projectId, path);
            MediaSource src{.id = newSourceId(), .path = copy, .name = mediaFileNameOf(path)};
            if (kind == MediaKind::image) {
                const auto dot = copy.rfind('.');
                // The still movie lies beside its image copy: /m/12_a.png gives /m/12_a.still.mov.
                const std::string still = (dot == std::string::npos ? copy : copy.substr(0, dot)) + ".still.mov";
                StillClipRequest request{.image = copy};
                const std::optional<MediaInfo> info = co_await engine->stillClip(still, request);
                src.hasAudio = false;
                // With a movie made, the source plays as video and remembers the image copy under
                // "still", which is what isStill and stillImage look for. Without one, it keeps
                // kind "image" and the path of the copy, so it can become a layer but insertClips
                // passes it over.
                if (info) {
                    src.path = still;
                    src.kind = "video";
                    src.duration = info->duration;
                    src.width = info->width;
                    src.height = info->height;
                    src.extra = Json{{"still", copy}};
                } else {
                    src.kind = "image";
                }
            } else {
                const MediaInfo info = co_await engine->probe(copy);
                // The probe overrules the file name: a file taken for video but with width 0 has
                // no picture and is stored as audio.
                src.kind = kind == MediaKind::audio || info.width == 0 ? "audio" : "video";
                src.duration = info.duration;
                src.width = info.width;
                src.height = info.height;
                src.rotation = info.rotation;
                src.hasAudio = info.hasAudio;
            }
            made.push_back(std::make_shared<const MediaSource>(std::move(src)));
        } catch (const std::exception& e) {
            AppLog::write("media import failed (" + path + "): " + e.what());
        }
    }
    // The whole batch goes in with one commit, made after the last await, so edits done while the
    // files were copied are kept. If the controller has gone, nothing is committed but the sources
    // are still returned; callers have to check that they are still alive themselves.
    if (!made.empty() && !alive.expired() && state()) {
        const ProjectPtr& p = state()->project();
        MediaSourceList sources = p->sources();
        sources.insert(sources.end(), made.begin(), made.end());
        commit(p->copyWith({.sources = std::move(sources)}));
        co_await ensureThumbnail();
    }
    co_return made;
}

// Gives the project a thumbnail once; a project that has one, or has no main-track source yet, is
// left as it is, so this can be called after every import.
QCoro::Task<> EditorController::ensureThumbnail() {
    std::weak_ptr<bool> alive = alive_;
    auto engine = services_.engine;
    if (!state() || !engine || state()->project()->thumbnailPath()) co_return;
    std::optional<std::string> path;
    // The first main-track source in list order is used, whether or not a clip on the timeline
    // shows it.
    for (const auto& s : state()->project()->sources()) {
        if (MediaSourceUi::onMainTrack(*s)) {
            path = s->path;
            break;
        }
    }
    if (!path) co_return;
    std::string thumb;
    try {
        const Micros at = fromMs(2500);
        const std::int64_t maxSide = 360;
        thumb = co_await engine->thumbnail(*path, at, maxSide);
    } catch (const std::exception&) {
        co_return;  // a later import tries again
    }
    if (alive.expired() || !state()) co_return;
    // The state is read again because the project may have changed during the await. Without
    // history, undoing the import does not first have to step back over the thumbnail.
    commit(state()->project()->copyWith({.thumbnailPath = thumb}), {.history = false});
}

// Sorts the files by kind and imports each group in one go. Drawings become PNG files first and
// join the end of the media list, so dropping a.svg and b.mp4 yields b.mp4 before the picture of
// a.svg. Unsupported files are passed over without a message.
QCoro::Task<EditorController::DroppedImport> EditorController::importDropped(std::vector<std::string> paths) {
    std::vector<std::string> media, svgs, fonts;
    for (const auto& p : paths) {
        switch (dropKindOf(p)) {
            case DropFileKind::video:
            case DropFileKind::image:
            case DropFileKind::audio: media.push_back(p); break;
            case DropFileKind::svg: svgs.push_back(p); break;
            case DropFileKind::font: fonts.push_back(p); break;
            case DropFileKind::unsupported: break;
        }
    }
    DroppedImport out;
    if (!svgs.empty()) {
        const std::vector<std::string> pngs = co_await rasterizeSvgs(svgs);
        media.insert(media.end(), pngs.begin(), pngs.end());
    }
    if (!media.empty()) out.media = co_await importMedia(media);
    if (!fonts.empty()) out.fonts = co_await importFonts(fonts);
    co_return out;
}

// Named, not unnamed: the import coroutine's frame holds these.
namespace editor_media_impl {

struct SvgRaster {
    std::optional<std::string> written;
    std::optional<std::string> error;  // none with nothing written: skipped silently
};

// Runs on a worker thread, so it works only on its arguments and on objects it creates, and
// reports failure through the result. Keep controller state out of it.
SvgRaster rasterizeOneSvg(const std::string& path, const std::string& target) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {std::nullopt, f.errorString().toStdString()};
    const QByteArray text = f.readAll();
    QSvgRenderer renderer(text);
    if (!renderer.isValid()) return {std::nullopt, std::string("not a readable SVG drawing")};
    const QSize natural = renderer.defaultSize();
    // A drawing without a usable default size counts as 0 here, which leads to scale 1 and a 1 x 1
    // image below.
    const double w = natural.width() > 0 ? natural.width() : 0;
    const double h = natural.height() > 0 ? natural.height() : 0;
    const double m = std::max(std::abs(w), std::abs(h));
    // The longer side always becomes 2048 pixels, so small drawings are enlarged too: 400 x 200
    // gives a scale of 5.12 and a raster of 2048 x 1024.
    const double s = m > 0 ? 2048.0 / m : 1.0;
    const double W = std::round(w * s), H = std::round(h * s);
    if (!std::isfinite(W) || !std::isfinite(H)) return {std::nullopt, std::string("the drawing has no finite size")};
    // At least one pixel each way, since a very thin drawing can round to nothing: 8000 x 1 scales
    // by 0.256 and its height rounds to 0.
    QImage image(int(std::max(W, 1.0)), int(std::max(H, 1.0)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {std::nullopt, std::string("no memory for the raster")};
    // A new QImage holds uninitialised memory; without the fill, leftovers would show wherever the
    // drawing does not paint.
    image.fill(Qt::transparent);
    {
        // The painter has its own scope so that painting has ended before the image is encoded.
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, w * s, h * s));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (png.isEmpty()) return {};
    QFile out(QString::fromStdString(target));
    // A write that stores fewer bytes than the PNG has counts as a failure as well.
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size()) {
        return {std::nullopt, out.errorString().toStdString()};
    }
    return {target, std::nullopt};
}

}  // namespace editor_media_impl

using namespace editor_media_impl;

// Returns the PNG paths in the order of the drawings, without those that failed. The files land in
// the project's media folder, and importDropped then imports them like any other image.
QCoro::Task<std::vector<std::string>> EditorController::rasterizeSvgs(std::vector<std::string> paths) {
    std::vector<std::string> out;
    auto repo = services_.repository;
    if (!repo) co_return out;
    const std::string folder = co_await repo->importMediaDir(id_);
    for (const std::string& path : paths) {
        QString name = QString::fromStdString(mediaFileNameOf(path));
        if (name.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) name.chop(4);
        // The unique number in front keeps two drawings with the same file name from overwriting
        // each other.
        const std::string target = folder + "/" + std::to_string(uniqueMicros()) + "_" + name.toStdString() + ".png";
        // The path and target are copied into the job, and awaiting its future lets this thread go
        // on meanwhile; the next drawing starts only when this one is done.
        QFuture<SvgRaster> running = QtConcurrent::run(&rasterizeOneSvg, path, target);
        const SvgRaster r = co_await running;
        if (r.written) {
            out.push_back(*r.written);
        } else if (r.error) {
            AppLog::write("svg import failed (" + path + "): " + *r.error);
        }
    }
    co_return out;
}

// Adds a source for a one-colour movie and returns it, or null when a service is missing, the
// engine makes no movie or the controller goes away meanwhile. It places no clip; the caller does
// that.
QCoro::Task<MediaSourcePtr> EditorController::createColorClip(Argb colour, bool hidden) {
    std::weak_ptr<bool> alive = alive_;
    auto repo = services_.repository;
    auto engine = services_.engine;
    if (!state() || !repo || !engine) co_return MediaSourcePtr();
    const std::string folder = co_await repo->importMediaDir(id_);
    if (alive.expired() || !state()) co_return MediaSourcePtr();
    char hexBuf[16];
    // The mask drops the alpha byte, so 0xFF1E90FF and 0x801E90FF both give 1E90FF and share one
    // movie.
    std::snprintf(hexBuf, sizeof hexBuf, "%06X", unsigned(colour & 0xFFFFFFu));
    const std::string hex = hexBuf;
    const auto [W, H] = state()->project()->settings().pixelSize(720);
    // Colour and pixel size together name the file. The same colour in the same format finds its
    // earlier movie, while another format gets a file of its own.
    const std::string path = folder + "/color-" + hex + "-" + std::to_string(W) + "x" + std::to_string(H) + ".mov";
    MediaInfo info{.duration = kStillLength, .width = W, .height = H, .hasAudio = false};
    std::error_code ec;
    // A movie cut short by an interrupted write is made again, not reused.
    const bool reusable = std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
    if (!reusable) {
        StillClipRequest request{.color = colour, .width = W, .height = H};
        const std::optional<MediaInfo> made = co_await engine->stillClip(path, request);
        if (!made) co_return MediaSourcePtr();
        info = *made;
    }
    // Checked a second time because making the movie suspends as well. From here to the commit
    // nothing is awaited, so the project read below stays current.
    if (alive.expired() || !state()) co_return MediaSourcePtr();
    Json extra{{"color", "#" + hex}};
    if (hidden) extra["hidden"] = true;
    // Each call adds a source with a new id, even when the movie is reused; several sources may
    // point at one file.
    auto src = std::make_shared<const MediaSource>(MediaSource{.id = newSourceId(),
                                                               .path = path,
                                                               .duration = info.duration,
                                                               .width = info.width,
                                                               .height = info.height,
                                                               .kind = "video",
                                                               .name = "#" + hex,
                                                               .hasAudio = false,
                                                               .extra = std::move(extra)});
    const ProjectPtr& p = state()->project();
    MediaSourceList sources = p->sources();
    sources.push_back(src);
    commit(p->copyWith({.sources = std::move(sources)}), {.history = false});
    co_return src;
}

// Hands the overload a factory that makes a hidden black clip. The completer turns the coroutine's
// outcome, source or exception, into the future the overload expects.
tk::Future<bool> EditorController::ensureGapSource() {
    std::weak_ptr<bool> alive = alive_;
    return ensureGapSource([this, alive] {
        auto completer = std::make_shared<tk::Completer<MediaSourcePtr>>();
        // The lambda captures nothing and takes what it needs as parameters. A coroutine copies
        // its parameters into its frame, whereas captures live in the lambda object, which is gone
        // once the factory returns.
        auto run = [](EditorController* self, std::shared_ptr<tk::Completer<MediaSourcePtr>> c) -> QCoro::Task<> {
            try {
                MediaSourcePtr src = co_await self->createColorClip(0xFF000000u, true);
                c->complete(std::move(src));
            } catch (...) {
                c->completeError(std::current_exception());
            }
        };
        // The factory may be called after this method has returned, so the controller is checked
        // before it is used; a null source then stands for none.
        if (alive.expired()) {
            completer->complete(nullptr);
        } else {
            // The task starts at once and runs on without being kept; its result arrives through
            // the completer.
            run(this, completer);
        }
        return completer->future();
    });
}

// ---------------------------------------------------------------- clips and layers

SegmentPtr EditorController::clipFor(const MediaSource& source) {
    // A still starts out as the 5 seconds from 2000 to 7000 ms of its long movie, which leaves
    // material on both sides for the clip to be lengthened at either end. Other sources come in at
    // full length.
    const bool still = MediaSourceUi::isStill(source);
    return Segment::make({.src = source.id,
                          .start = still ? fromMs(2000) : 0,
                          .end = still ? fromMs(7000) : source.duration});
}

// Inserts all playable sources as one run in one commit. An index wins over a time, and with
// neither the clips go where time 0 falls. Null entries, sources that are not video and those
// without length are dropped.
void EditorController::insertClips(const MediaSourceList& sources, std::optional<Micros> at,
                                   std::optional<std::int64_t> index) {
    if (!state()) return;
    std::vector<SegmentPtr> clips;
    for (const auto& s : sources) {
        if (s && s->kind == "video" && s->duration > 0) clips.push_back(clipFor(*s));
    }
    if (clips.empty()) return;
    const ProjectPtr& p = state()->project();
    const std::int64_t pos = index ? *index : std::int64_t(p->timeline().insertionIndexAt(at.value_or(0)));
    // The insertion position is also the index of the first new clip, so that one ends up
    // selected.
    commit(p->copyWith({.timeline = p->timeline().insert(pos, clips)}), {.select = pos});
}

// Works for a still movie, through the image copy behind it, and for a source of kind "image". A
// plain video, a colour clip or a sound has no picture file, so the call does nothing.
void EditorController::addImageFromSource(const MediaSource& source, std::int64_t startMs, const ImageFromSource& o) {
    std::optional<std::string> path = MediaSourceUi::stillImage(source);
    if (!path && source.kind == "image") path = source.path;
    if (!path) return;
    TextAnim anim;
    anim.inId = "pop";
    anim.outId = "fade";
    anim.loopId = "none";
    anim.dur = 350;
    LayerPtr layer = ImageLayer::make({.id = newImageLayerId(), .start = startMs, .end = startMs + o.lengthMs},
                                      {.path = *path, .x = o.x, .y = o.y, .scale = 0.45, .rot = 0, .opacity = 1,
                                       .blend = "normal", .anim = anim, .mask = LayerMask{}});
    addLayer(layer, {.select = o.select, .track = o.track});
}

void EditorController::addAudioFromSource(const MediaSource& source, std::int64_t startMs, const AudioFromSource& o) {
    const std::int64_t ms = toMs(source.duration);
    const bool music = o.role == "music";
    // A sound without a known length gets 10000 ms; one of 3.2 s placed at 1000 runs to 4200.
    // Music comes in quieter, ducked and with a fade-out, other roles at full volume.
    LayerPtr layer = AudioLayer::make({.id = newAudioLayerId(), .start = startMs, .end = startMs + (ms > 0 ? ms : 10000)},
                                      {.path = source.path,
                                       .name = MediaSourceUi::displayName(source),
                                       .role = o.role,
                                       .volume = music ? 0.6 : 1.0,
                                       .duck = music,
                                       .loop = false,
                                       .fadeIn = 0,
                                       .fadeOut = music ? 800 : 0});
    addLayer(layer, {.track = o.track});
}

// Refuses, with false, an unknown id and a source that a main-track clip still uses, since that
// clip would point at nothing. Layers hold a file path instead of a source id, so they do not
// block the removal.
bool EditorController::removeSource(const std::string& id) {
    if (!state()) return false;
    const ProjectPtr& p = state()->project();
    if (!p->source(id)) return false;
    for (const auto& seg : p->timeline().segments()) {
        if (seg->src() == id) return false;
    }
    MediaSourceList sources;
    for (const auto& s : p->sources()) {
        if (s->id != id) sources.push_back(s);
    }
    commit(p->copyWith({.sources = std::move(sources)}));
    return true;
}

}  // namespace tessaro
