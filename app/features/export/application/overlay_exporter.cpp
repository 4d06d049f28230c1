#include "features/export/application/overlay_exporter.h"

#include <QImage>
#include <QPainter>

#include <cmath>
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

}  // namespace

OverlayExporter::OverlayExporter(ProjectPtr project, int width, int height, bool captionsOverlay)
    : project_(std::move(project)),
      renderLayers_(project_->renderLayers()),
      renderer_({.size = QSizeF(width, height),
                 .brand = brandOf(*project_),
                 .resolvePath = resolveOverlayPath,
                 .trackGrades = layerTrackGrades(project_->trackLayout().laneLayers())}),
      width_(width),
      height_(height) {
    const CaptionSettings& cs = project_->settings().captions();
    if (captionsOverlay && !project_->captions().empty()) {
        captionPainter_.emplace(cs.effectiveStyle(project_->brand()), QSizeF(width, height), cs.scale, cs.centerY());
        captionLines_ = cs.blocks(project_->captions());
    }
}

QCoro::Task<> OverlayExporter::begin(ProjectPtr project, int width, int height, bool captionsOverlay,
                                     tk::BinaryMessenger& messenger) {
    auto exporter = std::make_unique<OverlayExporter>(project, width, height, captionsOverlay);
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
        const GradeLutPtr lut = exporter->renderer_.gradeOf(*l).second;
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
            try {
                result->success(ex->frame(t.asInt(), have));
            } catch (const std::exception& e) {
                result->error("overlay", e.what());
            }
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

std::optional<std::pair<const CaptionLine*, Micros>> OverlayExporter::captionAt(std::int64_t t) const {
    if (!captionPainter_ || captionLines_.empty()) return std::nullopt;
    const auto loc = project_->timeline().locate(fromMs(t));
    if (!loc) return std::nullopt;
    const std::string& src = project_->timeline()[loc->index]->src();
    const CaptionLine* line = CaptionPainter::visibleLine(captionLines_, src, loc->source);
    if (!line) return std::nullopt;
    return std::make_pair(line, loc->source);
}

std::string OverlayExporter::key(const LayerList& layers,
                                 const std::optional<std::pair<const CaptionLine*, Micros>>& caption, std::int64_t t) {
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

LayerPtr OverlayExporter::asNormal(const LayerPtr& layer) {
    // Keyed by construction serial, never by an address that can be reused; an entry lives as
    // long as its layer.
    struct Entry {
        std::weak_ptr<const Layer> source;
        LayerPtr normal;
    };
    static std::unordered_map<std::uint64_t, Entry> normals;
    if (auto it = normals.find(layer->serial()); it != normals.end() && !it->second.source.expired()) {
        return it->second.normal;
    }
    if (normals.size() > 4096) std::erase_if(normals, [](const auto& e) { return e.second.source.expired(); });
    LayerPtr normal = layer;
    if (const TextLayer* t = layer->asText(); t && t->blend() != "normal") {
        normal = t->copyWith({.blend = "normal"});
    } else if (const ImageLayer* i = layer->asImage(); i && i->blend() != "normal") {
        normal = i->copyWith({.blend = "normal"});
    }
    normals[layer->serial()] = {layer, normal};
    return normal;
}

tk::EncodableMap OverlayExporter::frame(std::int64_t t, const std::optional<std::string>& have) {
    ++frames_;
    const LayerList layers = LayerRenderer::visualAt(renderLayers_, t);
    const auto caption = captionAt(t);
    if (layers.empty() && !caption) {
        lastKey_ = std::string();
        return tk::EncodableMap{{"k", ""}};
    }
    std::string k = key(layers, caption, t);
    // The key alone only where the engine says it holds these very rasters: a late or failed
    // full reply must not make the overlay vanish from later frames.
    if (have && *have == k) {
        lastKey_ = k;
        return tk::EncodableMap{{"k", k}};
    }
    lastKey_ = k;
    ++rendered_;

    const std::vector<Group> groups = groupLayers(layers, caption.has_value());
    tk::EncodableList out;
    const auto w = static_cast<std::size_t>(width_);
    const auto h = static_cast<std::size_t>(height_);
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        tk::EncodableBytes bytes(w * h * 4, 0);
        {
            // Painted straight into the reply's bytes: premultiplied RGBA, rows of exactly 4w bytes.
            QImage raster(bytes.data(), width_, height_, width_ * 4, QImage::Format_RGBA8888_Premultiplied);
            if (raster.isNull() || raster.bytesPerLine() != width_ * 4) continue;
            QPainter canvas(&raster);
            if (!canvas.isActive()) continue;
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.setRenderHint(QPainter::SmoothPixmapTransform);
            for (const LayerPtr& l : groups[gi].layers) renderer_.paintLayer(canvas, *asNormal(l), t);
            if (caption && gi + 1 == groups.size()) {
                if (const auto layout = captionPainter_->layout(*caption->first, caption->second)) {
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
    tk::EncodableMap reply;
    reply.set("k", std::move(k));
    reply.set("w", width_);
    reply.set("h", height_);
    reply.set("g", std::move(out));
    return reply;
}

}  // namespace tessaro
