#include "features/export/application/overlay_exporter.h"

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPainter>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <unordered_map>

#include "core/app_log.h"
#include "core/media_paths.h"
#include "model/grade_resolver.h"
#include "features/effects/render/lut_shader.h"
#include "features/layers/render/frame_signature.h"
#include "features/layers/render/layer_image_cache.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {

namespace {

std::unique_ptr<OverlayExporter>& activeExporter() {
    static std::unique_ptr<OverlayExporter> exporter;
    return exporter;
}

std::string overlayBlendOf(const Layer& layer) {
    if (const TextLayer* t = layer.asText()) return t->blend();
    if (const ImageLayer* i = layer.asImage()) return i->blend();
    return "normal";
}

std::string resolveOverlayPath(const std::string& stored) { return MediaPaths::resolve(stored).value_or(stored); }

std::shared_ptr<const BrandSpec> brandOf(const Project& p) {
    return p.brand() ? std::make_shared<const BrandSpec>(*p.brand()) : nullptr;
}

using CaptionAt = std::optional<std::pair<const CaptionLine*, Micros>>;

}  // namespace

struct OverlayExporter::Scene {
    ProjectPtr project;
    LayerList renderLayers;
    std::shared_ptr<const BrandSpec> brand;
    std::unordered_map<std::string, ColorGrade> trackGrades;
    int width = 0;
    int height = 0;
    // The caption painter's inputs; no style when no caption is drawn.
    CaptionStylePtr captionStyle;
    double captionScale = 1;
    double captionCenterY = 0.5;
    std::vector<CaptionLine> captionLines;
    // The pictures and tone tables begin() made ready, for the workers' own caches.
    std::vector<std::pair<std::string, QImage>> pictures;
    std::vector<std::pair<GradeLutPtr, QImage>> tables;
};

// Everything a frame is painted with that is not safe to share between threads: the renderer
// (and through it the thread's text and shape caches), the caption painter, the "normal"
// copies of blended layers and, on a worker, its own picture and tone-table caches.
class OverlayExporter::Painter {
public:
    Painter(std::shared_ptr<const Scene> scene, bool ownCaches)
        : scene_(std::move(scene)),
          images_(ownCaches ? std::make_unique<LayerImageCache>() : nullptr),
          shader_(ownCaches ? std::make_unique<LutShader>() : nullptr),
          renderer_({.size = QSizeF(scene_->width, scene_->height),
                     .brand = scene_->brand,
                     .resolvePath = resolveOverlayPath,
                     .trackGrades = scene_->trackGrades,
                     .images = images_.get(),
                     .shader = shader_.get()}) {
        if (scene_->captionStyle) {
            captionPainter_.emplace(scene_->captionStyle, QSizeF(scene_->width, scene_->height), scene_->captionScale,
                                    scene_->captionCenterY);
        }
        if (images_) {
            for (const auto& [path, picture] : scene_->pictures) images_->put(path, picture);
            images_->seal();
        }
        if (shader_) {
            for (const auto& [lut, table] : scene_->tables) shader_->keep(*lut, table);
            shader_->seal();
        }
    }

    // What t shows and its key; the empty key when nothing shows.
    struct Frame {
        LayerList layers;
        CaptionAt caption;
        std::string key;
    };
    Frame prepare(std::int64_t t) {
        Frame f;
        f.layers = LayerRenderer::visualAt(scene_->renderLayers, t);
        f.caption = captionAt(t);
        if (!f.layers.empty() || f.caption) f.key = key(f.layers, f.caption, t);
        return f;
    }

    // The groups of the full reply, lowest first.
    tk::EncodableList paint(const Frame& f, std::int64_t t) {
        const std::vector<Group> groups = groupLayers(f.layers, f.caption.has_value());
        tk::EncodableList out;
        const int width = scene_->width, height = scene_->height;
        const auto w = static_cast<std::size_t>(width);
        const auto h = static_cast<std::size_t>(height);
        for (std::size_t gi = 0; gi < groups.size(); ++gi) {
            tk::EncodableBytes bytes(w * h * 4, 0);
            {
                // Painted straight into the reply's bytes: premultiplied RGBA, rows of exactly 4w bytes.
                QImage raster(bytes.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied);
                if (raster.isNull() || raster.bytesPerLine() != width * 4) continue;
                QPainter canvas(&raster);
                if (!canvas.isActive()) continue;
                canvas.setRenderHint(QPainter::Antialiasing);
                canvas.setRenderHint(QPainter::SmoothPixmapTransform);
                for (const LayerPtr& l : groups[gi].layers) renderer_.paintLayer(canvas, *asNormal(l), t);
                if (f.caption && gi + 1 == groups.size()) {
                    if (const auto layout = captionPainter_->layout(*f.caption->first, f.caption->second)) {
                        captionPainter_->paintLayout(canvas, *layout);
                    }
                }
                canvas.end();
            }
            // Built with moves: an initializer list would copy every raster.
            tk::EncodableMap group;
            group.set("m", groups[gi].mode);
            group.set("d", std::move(bytes));
            out.emplace_back(std::move(group));
        }
        return out;
    }

    const LayerRenderer& renderer() const { return renderer_; }

private:
    CaptionAt captionAt(std::int64_t t) const {
        if (!captionPainter_ || scene_->captionLines.empty()) return std::nullopt;
        const Project& project = *scene_->project;
        const auto loc = project.timeline().locate(fromMs(t));
        if (!loc) return std::nullopt;
        const std::string& src = project.timeline()[loc->index]->src();
        const CaptionLine* line = CaptionPainter::visibleLine(scene_->captionLines, src, loc->source);
        if (!line) return std::nullopt;
        return std::make_pair(line, loc->source);
    }

    std::string key(const LayerList& layers, const CaptionAt& caption, std::int64_t t) {
        std::string k;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (i > 0) k += '#';
            k += signature(renderer_, *layers[i], t);
        }
        if (caption) {
            k += "#cap:" + std::to_string(caption->first->id()) + ":" +
                 captionPainter_->signature(*caption->first, caption->second);
        }
        return k;
    }

    LayerPtr asNormal(const LayerPtr& layer) {
        // Keyed by construction serial, never by an address that can be reused; an entry
        // lives as long as its layer.
        if (auto it = normals_.find(layer->serial()); it != normals_.end() && !it->second.source.expired()) {
            return it->second.normal;
        }
        if (normals_.size() > 4096) std::erase_if(normals_, [](const auto& e) { return e.second.source.expired(); });
        LayerPtr normal = layer;
        if (const TextLayer* t = layer->asText(); t && t->blend() != "normal") {
            normal = t->copyWith({.blend = "normal"});
        } else if (const ImageLayer* i = layer->asImage(); i && i->blend() != "normal") {
            normal = i->copyWith({.blend = "normal"});
        }
        normals_[layer->serial()] = {layer, normal};
        return normal;
    }

    struct Normal {
        std::weak_ptr<const Layer> source;
        LayerPtr normal;
    };

    std::shared_ptr<const Scene> scene_;
    std::unique_ptr<LayerImageCache> images_;
    std::unique_ptr<LutShader> shader_;
    LayerRenderer renderer_;
    std::optional<CaptionPainter> captionPainter_;
    std::unordered_map<std::uint64_t, Normal> normals_;
};

// One frame painted by a worker. Until `done` is posted only the worker touches the result.
struct OverlayExporter::Job {
    std::int64_t t = 0;
    // The engine's key when the job was made for a request: equal means no painting.
    std::optional<std::string> have;
    // The key of the frame before it (a frame painted ahead): equal means no painting, since the
    // engine holds those rasters by then. Invalid when there is no such frame.
    std::shared_future<std::optional<std::string>> before;
    std::promise<std::optional<std::string>> keyPromise;
    std::shared_future<std::optional<std::string>> keyFuture = keyPromise.get_future().share();
    std::atomic<bool> dropped{false};

    std::string key;
    std::optional<tk::EncodableList> groups;
    std::optional<std::string> error;
    bool finished = false;  // UI thread
};


namespace {

// The one tone table of the layer's own grade stacked on its lane's, as the renderer draws it.
GradeLutPtr toneTableOf(const OverlayExporter::Scene& scene, const Layer& layer) {
    const LayerRenderer grades({.size = QSizeF(scene.width, scene.height), .trackGrades = scene.trackGrades});
    return grades.gradeOf(layer).second;
}

}  // namespace

OverlayExporter::OverlayExporter(ProjectPtr project, int width, int height, bool captionsOverlay, double fps,
                                 Threads threads)
    : scene_(std::make_shared<Scene>()), fps_(fps), threads_(threads), inbox_(std::make_unique<QObject>()) {
    Scene& s = *scene_;
    s.project = std::move(project);
    s.renderLayers = s.project->renderLayers();
    s.brand = brandOf(*s.project);
    s.trackGrades = layerTrackGrades(s.project->trackLayout().laneLayers());
    s.width = width;
    s.height = height;
    const CaptionSettings& cs = s.project->settings().captions();
    if (captionsOverlay && !s.project->captions().empty()) {
        s.captionStyle = cs.effectiveStyle(s.project->brand());
        s.captionScale = cs.scale;
        s.captionCenterY = cs.centerY();
        s.captionLines = cs.blocks(s.project->captions());
    }
    // No look-ahead without a usable frame rate.
    if (!(fps_ > 0 && fps_ <= 1000)) fps_ = 0;
    threads_.workers = std::max(1, threads_.workers);
    // Frames painted ahead hold their rasters until asked for: at most about 128 MB of them
    // (three frames at 1080p, two at 4K, for one group each).
    constexpr double kAheadBytes = 128.0 * 1024 * 1024;
    const double frameBytes = std::max(1.0, double(width) * double(height) * 4);
    const int affordable = static_cast<int>(kAheadBytes / frameBytes) - 1;
    threads_.lookAhead = std::clamp(threads_.lookAhead, 0, std::max(0, affordable));
}

OverlayExporter::~OverlayExporter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& job : queue_) job->dropped = true;
    }
    wake_.notify_all();
    for (std::thread& w : workers_) w.join();
    // Requests still being painted are answered as failed: the export they belong to is over.
    std::deque<Request> open = std::move(requests_);
    for (Request& r : open) r.done({.reply = {}, .error = "the overlay export ended"});
}

QCoro::Task<> OverlayExporter::begin(ProjectPtr project, int width, int height, bool captionsOverlay,
                                     tk::BinaryMessenger& messenger, double fps) {
    auto exporter = std::make_unique<OverlayExporter>(project, width, height, captionsOverlay, fps);
    // Every picture and tone table is ready before the first frame: painting never waits.
    for (const LayerPtr& l : project->layers()) {
        const ImageLayer* image = l->asImage();
        if (!image || !image->path()) continue;
        tk::Future<std::optional<QImage>> loading = LayerImageCache::instance().load(resolveOverlayPath(*image->path()));
        co_await loading;
    }
    tk::Future<bool> shader = LutShader::instance().ensureLoaded();
    co_await shader;
    for (const LayerPtr& l : project->layers()) {
        const GradeLutPtr lut = toneTableOf(*exporter->scene_, *l);
        if (!lut || LutShader::instance().image(*lut)) continue;
        tk::Future<std::optional<QImage>> table = LutShader::instance().prepare(*lut);
        co_await table;
    }
    exporter->messenger_ = &messenger;
    activeExporter() = std::move(exporter);
    tk::MethodChannel("kalvio/engine", messenger)
        .setMethodCallHandler([](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            OverlayExporter* ex = active();
            if (call.method != "overlayFrame" || !ex) {
                result->success();
                return;
            }
            const tk::EncodableValue& t = call["t"];
            if (!t.isInt()) {
                result->error("overlay", "\"t\" is not an integer");
                return;
            }
            std::optional<std::string> have;
            if (const auto* h = call["have"].getIf<std::string>()) have = *h;
            const bool* follows = call["follows"].getIf<bool>();
            std::shared_ptr<tk::MethodResult> reply(std::move(result));
            ex->answer(
                t.asInt(), std::move(have),
                [reply](Answer a) {
                    if (a.error) {
                        reply->error("overlay", *a.error);
                    } else {
                        reply->success(std::move(a.reply));
                    }
                },
                follows && *follows);
        });
}

void OverlayExporter::end() {
    auto& slot = activeExporter();
    if (!slot) return;
    AppLog::write("overlay export: " + std::to_string(slot->frames_) + " frames, " + std::to_string(slot->rendered_) +
                  " rendered");
    tk::BinaryMessenger* messenger = slot->messenger_;
    slot.reset();
    if (messenger) tk::MethodChannel("kalvio/engine", *messenger).setMethodCallHandler(nullptr);
}

OverlayExporter* OverlayExporter::active() { return activeExporter().get(); }

std::vector<OverlayExporter::Group> OverlayExporter::groupLayers(const LayerList& layers, bool caption) {
    std::vector<Group> groups;
    for (const LayerPtr& l : layers) {
        std::string mode = overlayBlendOf(*l);
        if (!groups.empty() && groups.back().mode == "normal" && mode == "normal") {
            groups.back().layers.push_back(l);
        } else {
            groups.push_back({std::move(mode), {l}});
        }
    }
    if (caption && (groups.empty() || groups.back().mode != "normal")) groups.push_back({"normal", {}});
    return groups;
}

tk::EncodableMap OverlayExporter::frame(std::int64_t t, const std::optional<std::string>& have) {
    ++frames_;
    if (!painter_) painter_ = std::make_unique<Painter>(scene_, false);
    Painter::Frame f = painter_->prepare(t);
    if (f.key.empty()) return tk::EncodableMap{{"k", ""}};
    // The key alone only where the engine says it holds these very rasters: a late or failed
    // full reply must not make the overlay vanish from later frames.
    if (have && *have == f.key) return tk::EncodableMap{{"k", f.key}};
    ++rendered_;
    tk::EncodableList groups = painter_->paint(f, t);
    tk::EncodableMap reply;
    reply.set("k", std::move(f.key));
    reply.set("w", scene_->width);
    reply.set("h", scene_->height);
    reply.set("g", std::move(groups));
    return reply;
}

std::int64_t OverlayExporter::frameTime(std::int64_t n) const {
    // As the engine names its frames: n / fps seconds, in milliseconds rounded half away from zero.
    return std::llround(static_cast<double>(n) / fps_ * 1000);
}

void OverlayExporter::answer(std::int64_t t, std::optional<std::string> have, std::function<void(Answer)> done,
                             bool follows) {
    ++frames_;
    startWorkers();
    // Once every earlier request is answered, what the engine will hold is known.
    if (follows && requests_.empty()) {
        have = lastSent_;
        follows = false;
    }
    std::shared_ptr<Job> job;
    if (auto it = jobs_.find(t); it != jobs_.end()) {
        job = it->second;
    } else if (follows) {
        // Painted unless it equals the frame before, after that one is taken: in the queue's
        // order, as frames painted ahead are.
        job = schedule(t, std::nullopt, requests_.back().job, false);
    } else {
        job = schedule(t, have, nullptr, true);
    }
    // Frames before t that no request waits for will not be asked for: their painting is dropped.
    for (auto it = jobs_.begin(); it != jobs_.end() && it->first < t;) {
        const bool awaited = std::any_of(requests_.begin(), requests_.end(),
                                         [&](const Request& r) { return r.job == it->second; });
        if (!awaited) it->second->dropped = true;
        it = jobs_.erase(it);
    }
    // The frames that follow at the export's frame rate, painted ahead while the engine composes.
    if (fps_ > 0) {
        std::shared_ptr<Job> before = job;
        const std::int64_t n = std::llround(static_cast<double>(t) * fps_ / 1000);
        for (std::int64_t a = 1; a <= threads_.lookAhead; ++a) {
            const std::int64_t next = frameTime(n + a);
            if (next <= before->t) continue;
            auto it = jobs_.find(next);
            before = it != jobs_.end() ? it->second : schedule(next, std::nullopt, before, false);
        }
    }
    requests_.push_back({t, std::move(have), std::move(done), job, follows});
    deliver();
}

std::shared_ptr<OverlayExporter::Job> OverlayExporter::schedule(std::int64_t t, std::optional<std::string> have,
                                                                const std::shared_ptr<Job>& before, bool urgent) {
    auto job = std::make_shared<Job>();
    job->t = t;
    job->have = std::move(have);
    if (before) job->before = before->keyFuture;
    jobs_[t] = job;
    {
        std::lock_guard lock(mutex_);
        // A frame the engine waits for goes first; frames painted ahead keep their order, so a
        // worker that waits for the key of the frame before waits for one already taken.
        if (urgent) {
            queue_.push_front(job);
        } else {
            queue_.push_back(job);
        }
    }
    wake_.notify_one();
    return job;
}

void OverlayExporter::startWorkers() {
    if (!workers_.empty()) return;
    // The workers' caches start from what begin() made ready on this thread.
    std::unordered_map<std::string, bool> seen;
    for (const LayerPtr& l : scene_->project->layers()) {
        const ImageLayer* image = l->asImage();
        if (!image || !image->path()) continue;
        const std::string path = resolveOverlayPath(*image->path());
        if (seen.count(path)) continue;
        seen[path] = true;
        if (const QImage* picture = LayerImageCache::instance().get(path)) scene_->pictures.emplace_back(path, *picture);
    }
    for (const LayerPtr& l : scene_->project->layers()) {
        const GradeLutPtr lut = toneTableOf(*scene_, *l);
        if (!lut) continue;
        if (const std::optional<QImage> table = LutShader::instance().image(*lut)) scene_->tables.emplace_back(lut, *table);
    }
    for (int i = 0; i < threads_.workers; ++i) workers_.emplace_back([this] { work(); });
}

void OverlayExporter::work() {
    pthread_setname_np(pthread_self(), "tessaro.overlay");
    Painter painter(scene_, true);
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        if (job->dropped) {
            job->keyPromise.set_value(std::nullopt);
            continue;
        }
        bool keySet = false;
        try {
            Painter::Frame f = painter.prepare(job->t);
            job->keyPromise.set_value(f.key);
            keySet = true;
            bool paint = !f.key.empty();
            if (paint && job->have) {
                paint = *job->have != f.key;
            } else if (paint && job->before.valid()) {
                const std::optional<std::string> before = job->before.get();
                paint = !before || *before != f.key;
            }
            if (paint) job->groups = painter.paint(f, job->t);
            job->key = std::move(f.key);
        } catch (const std::exception& e) {
            job->error = e.what();
            if (!keySet) job->keyPromise.set_value(std::nullopt);
        }
        QMetaObject::invokeMethod(inbox_.get(), [this, job] { finished(job); }, Qt::QueuedConnection);
    }
}

void OverlayExporter::finished(const std::shared_ptr<Job>& job) {
    job->finished = true;
    deliver();
}

void OverlayExporter::deliver() {
    while (!requests_.empty() && requests_.front().job->finished) {
        Request& r = requests_.front();
        if (r.follows) {
            r.have = lastSent_;
            r.follows = false;
        }
        Job& job = *r.job;
        Answer a;
        if (job.error) {
            a.error = job.error;
        } else if (job.key.empty()) {
            a.reply = tk::EncodableMap{{"k", ""}};
        } else if (r.have && *r.have == job.key) {
            a.reply = tk::EncodableMap{{"k", job.key}};
        } else if (job.groups) {
            ++rendered_;
            a.reply.set("k", job.key);
            a.reply.set("w", scene_->width);
            a.reply.set("h", scene_->height);
            a.reply.set("g", std::move(*job.groups));
            job.groups.reset();
        } else {
            // Painted ahead as unchanged, but the engine does not hold the rasters (an answer it
            // gave up on): paint them for this request.
            r.job = schedule(r.t, r.have, nullptr, true);
            return;
        }
        if (auto it = jobs_.find(r.t); it != jobs_.end() && it->second == r.job) jobs_.erase(it);
        lastSent_ = a.error ? std::nullopt : std::optional<std::string>(job.key);
        std::function<void(Answer)> done = std::move(r.done);
        requests_.pop_front();
        // May ask for the next frame at once, which runs this again: nothing here is held across it.
        done(std::move(a));
    }
}

}  // namespace tessaro
