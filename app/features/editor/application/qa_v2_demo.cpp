/*
 * Fills an open project with sample titles, stickers, effects and sounds by calling the editor
 * controller, so nothing here writes to the project directly. The small builders at the top turn a
 * preset id, an effect name or a set of numbers into a layer or a keyframe; the QaV2Demo methods
 * work out times in milliseconds from the timeline or the playhead and add the results. Layers go
 * in unselected except during the tour, whose middle steps edit whatever text is selected. The
 * object holds no record of what it added: a method that needs earlier content searches the
 * project's layers.
 */
#include "features/editor/application/qa_v2_demo.h"

#include "core/app_log.h"
#include "features/brand/data/brand_logo.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/editor_page_model.h"
#include "features/layers/domain/text_presets.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace tessaro {
namespace qa_v2_demo_impl {
namespace {

// The preset is laid over the caller's values, and its optional parts replace a field just when
// they are present. A preset can therefore override the text, while `y` stays the caller's. When
// the lookup finds no preset, the other fields keep their defaults.
std::shared_ptr<const TextLayer> preset(const std::string& id, const std::string& text, std::int64_t start,
                                        std::int64_t end, double y) {
    TextLayer::Fields f;
    f.text = text;
    f.y = y;
    if (const TextPreset* p = textPresetById(id)) {
        const TextPresetLook look = p->lookFor(text);
        f.style = look.style;
        f.anim = look.anim;
        if (look.role) f.role = *look.role;
        if (look.x) f.x = *look.x;
        if (look.rot) f.rot = *look.rot;
        if (look.brand) f.useBrand = *look.brand;
        if (look.text) f.text = *look.text;
    }
    return TextLayer::make({.id = newLayerId(), .start = start, .end = end}, std::move(f));
}

LayerPtr effect(const std::string& name, double intensity, std::int64_t start, std::int64_t end) {
    return EffectLayer::make({.id = newLayerId(), .start = start, .end = end},
                             {.effect = name, .intensity = intensity, .params = Json::object()});
}

// `t` counts from the start of the layer, not of the project: the emoji in populate starts at
// 1000, so its last key at 5000 falls on the layer's end at 6000. Opacity is fixed at 1.
Keyframe transformKey(std::int64_t t, double x, double y, double scale, double rot, Ease ease) {
    Keyframe k;
    k.t = t;
    k.x = x;
    k.y = y;
    k.scale = scale;
    k.rot = rot;
    k.opacity = 1;
    k.ease = ease;
    return k;
}

// Any text layer counts, whatever its wording, so a user's own title also makes populate leave the
// layers alone.
bool hasText(const Project& p) {
    return std::any_of(p.layers().begin(), p.layers().end(), [](const LayerPtr& l) { return l->asText(); });
}

// A change to the selected layer when it is a text; any other kind stays as it is.
void editSelected(EditorController& ctl, const std::function<LayerPtr(const TextLayer&)>& change) {
    const auto& state = ctl.state();
    if (!state || !state->selectedLayer()) return;
    // Another kind stays as it is, without an empty undo step.
    const LayerPtr selected = state->project() ? state->project()->layer(*state->selectedLayer()) : nullptr;
    if (!selected || !selected->asText()) return;
    // The kind is tested again here because the callback works on the layer it is handed, and
    // `change` needs a TextLayer. `change` is captured by copy, so the callback does not depend on
    // the caller's reference.
    ctl.updateLayer(*state->selectedLayer(), [change](const LayerPtr& l) -> LayerPtr {
        if (const auto* t = l->asText()) return change(*t);
        return l;
    });
}

}  // namespace
}  // namespace qa_v2_demo_impl

using namespace qa_v2_demo_impl;

std::int64_t QaV2Demo::positionMs() const { return toMs(player_.position()); }

// The project is read once into `start`, and the measurements below come from that snapshot even
// after layers are added. `logoPath` is taken by value so that the coroutine frame owns it across
// the suspension; `this` is not owned, so the object has to live until the task ends.
QCoro::Task<> QaV2Demo::populate(std::optional<std::string> logoPath) {
    const ProjectPtr start = ctl_.project();
    if (!start) co_return;
    if (hasText(*start)) {
        // The caller decides what an unreadable logo means here.
        if (logoPath) {
            const BrandSpec brand = co_await brandFromLogoFile(*logoPath);
            ctl_.setBrand(brand.copyWith({.applied = true}));
        }
        co_return;
    }
    const Timeline& track = start->timeline();
    const std::int64_t d = toMs(track.duration());
    std::vector<std::int64_t> cuts;
    for (Micros c : track.cutPoints()) cuts.push_back(toMs(c));
    // The zoom effect below covers the first enabled segment; 3000 ms is used when no segment is
    // enabled.
    std::int64_t firstLength = 3000;
    for (const auto& s : track.segments()) {
        if (s->enabled()) {
            firstLength = toMs(s->outLength());
            break;
        }
    }

    // Keeps the run of adds from moving the selection from layer to layer.
    EditorController::AddLayerOptions quiet{.select = false};
    ctl_.addLayer(preset("title", "Tessaro", 300, 3300, 0.2), quiet);
    ctl_.addLayer(preset("karaoke", "Calques, effets et charte", 3600, 7600, 0.22), quiet);
    ctl_.addLayer(preset("gradient", "Nouveau", 8000, 11000, 0.25), quiet);
    // Takes the last 4000 ms: with d = 30000 it runs from 26000 to 30000. A shorter project, say d
    // = 3000, gets 0 to 3000 instead of a negative start.
    ctl_.addLayer(preset("cta", "Abonne-toi", d > 4000 ? d - 4000 : 0, d, 0.75), quiet);

    ImageLayer::Fields fire;
    fire.emoji = "🔥";
    fire.x = 0.2;
    fire.y = 0.62;
    fire.scale = 0.2;
    fire.anim = TextAnim{.inId = "pop", .outId = "fade", .loopId = "none", .dur = 350};
    // The three keys sit at the start, middle and end of the 5000 ms layer. The first repeats the
    // position set above, so the two have to be changed together.
    auto emoji = ImageLayer::make({.id = newLayerId(), .start = 1000, .end = 6000}, std::move(fire))
                     ->withKeyframes({transformKey(0, 0.2, 0.62, 0.16, -12, Ease::back),
                                      transformKey(2500, 0.8, 0.5, 0.26, 14, Ease::easeInOut),
                                      transformKey(5000, 0.5, 0.66, 0.2, 0, Ease::easeInOut)});
    ctl_.addLayer(emoji, quiet);

    ctl_.addLayer(effect("zoom_in", 0.5, 0, firstLength), quiet);
    // Centred on the first cut: a cut at 5000 gives a flash from 4850 to 5150. The whip does the
    // same around the third cut, hence the test for more than two.
    if (!cuts.empty()) ctl_.addLayer(effect("flash", 0.8, cuts[0] - 150, cuts[0] + 150), quiet);
    if (cuts.size() > 2) ctl_.addLayer(effect("whip", 0.8, cuts[2] - 200, cuts[2] + 200), quiet);
    ctl_.addLayer(effect("vignette", 0.7, 8000, 14000), quiet);
    ctl_.addLayer(effect("glitch", 0.7, 14000, 15200), quiet);
    ctl_.addLayer(effect("warm", 0.6, 16000, 22000), quiet);

    // Index 3 is the fourth segment, so the track needs at least four. This comes after the adds,
    // whose times were worked out from the timeline before the slowdown.
    if (track.size() > 3) ctl_.setSpeed(3, 0.5);

    if (logoPath) {
        // The layers are already in place at this point, so a logo that fails to load is logged
        // and the task still succeeds, unlike in the early branch above, where the exception
        // leaves the task.
        try {
            const BrandSpec brand = co_await brandFromLogoFile(*logoPath);
            ctl_.setBrand(brand.copyWith({.applied = true}));
        } catch (const std::exception& e) {
            AppLog::write(std::string("qa brand failed: ") + e.what());
        }
    }
    // `start` still shows the project as it was before the adds, so the count needs a fresh read.
    const ProjectPtr now = ctl_.project();
    AppLog::write("qa v2demo: " + std::to_string(now ? now->layers().size() : 0) + " layers");
}

// Four layers share one 3500 ms window. They are added unselected, then the title is looked up in
// the project and selected. The result is empty when no project is open or no title is found.
std::string QaV2Demo::populateKeywords(std::int64_t timeMs) {
    const auto p = ctl_.project();
    if (!p) return {};
    const std::int64_t d = toMs(p->timeline().duration());
    const std::int64_t limit = d <= 4000 ? 500 : d - 3500;
    // The window opens 1800 ms before timeMs, which puts that moment near its middle. With d =
    // 30000, timeMs = 10000 gives 8200 to 11700, while timeMs = 29000 is held at 26500 so that the
    // end meets 30000. Early times are held at 0.
    const std::int64_t s = std::max<std::int64_t>(0, std::min(timeMs - 1800, limit));
    const std::int64_t e = s + 3500;
    auto title = preset("kalvio_title", "Un rendu vraiment pro", s, e, 0.22);
    // The keyword phrase repeats the last words of the title, so the two strings have to be
    // changed together.
    title = title->copyWith({.style = title->style().copyWith(
                                 {.keywords = KeywordList{KeywordSpec::make(
                                      "vraiment pro", {.color = 0xFFFFC542u, .scale = 1.15, .anim = "pop"})}})});
    const EditorController::AddLayerOptions quiet{.select = false};
    ctl_.addLayer(title, quiet);
    ctl_.addLayer(preset("hype", "Trois fois plus vite", s, e, 0.62), quiet);
    ctl_.addLayer(preset("kalvio_caption", "Montage automatique en couleur", s, e, 0.84), quiet);

    ImageLayer::Fields star;
    star.x = 0.82;
    star.y = 0.4;
    star.scale = 0.14;
    star.anim = TextAnim{.inId = "bounce", .outId = "fade", .loopId = "pulse", .dur = 500};
    ShapeSpec shape;
    shape.kind = "star";
    shape.fill = 0xFFFFD60Au;
    shape.gradAngle = 90;
    shape.strokeWidth = 0;
    shape.stroke = 0xFFFFFFFFu;
    shape.strokePosition = "center";
    shape.aspect = 1;
    shape.radius = 0.18;
    shape.brushWidth = 0.02;
    star.shape = shape;
    ctl_.addLayer(ImageLayer::make({.id = newLayerId(), .start = s, .end = e}, std::move(star)), quiet);

    for (const auto& l : ctl_.project()->layers()) {
        // rfind from position 0 is a starts-with test. If the title's wording changes above, this
        // prefix has to follow, or the new title is not found.
        if (const auto* t = l->asText(); t && t->text().rfind("Un rendu", 0) == 0) {
            ctl_.selectLayer(l->id());
            return l->id();
        }
    }
    return {};
}

// The "sfx" mode returns early. Any other value goes through the title, which both marks the set
// as present and gives the times by which its shape and emoji are found; an unrecognised `which`
// selects the title.
void QaV2Demo::populateEditor(std::int64_t timeMs, const std::string& which) {
    if (!ctl_.project()) return;
    const EditorController::AddLayerOptions quiet{.select = false};
    if (which == "sfx") {
        // The whoosh alone stands for both sounds: if it is there, neither is added.
        for (const auto& l : ctl_.project()->layers())
            if (const auto* a = l->asAudio(); a && a->path() == "sfx:whoosh") return;
        auto sfx = [](std::string id, std::int64_t start, std::int64_t end, std::string name) {
            return AudioLayer::make({.id = std::move(id), .start = start, .end = end},
                                    {.path = "sfx:" + name, .name = name, .role = "sfx", .volume = 1});
        };
        ctl_.addLayer(sfx("qa-sfx-whoosh", 1000, 2050, "whoosh"), quiet);
        ctl_.addLayer(sfx("qa-sfx-impact", 3000, 5800, "impact"), quiet);
        return;
    }
    // Matches the exact wording, so once the title's text has been edited the next call adds a new
    // set.
    auto findTitle = [this]() -> LayerPtr {
        for (const auto& l : ctl_.project()->layers())
            if (const auto* t = l->asText(); t && t->text() == "Tout est réglable") return l;
        return nullptr;
    };
    LayerPtr title = findTitle();
    if (!title) {
        const std::int64_t d = toMs(ctl_.project()->timeline().duration());
        const std::int64_t limit = d <= 5000 ? 0 : d - 5000;
        // Same scheme as in populateKeywords, with a 5000 ms window opening 1500 ms before timeMs:
        // d = 30000 and timeMs = 12000 give 10500 to 15500. When d is 5000 or less, the start is
        // 0.
        const std::int64_t s = std::max<std::int64_t>(0, std::min(timeMs - 1500, limit));
        const std::int64_t e = s + 5000;
        auto t = preset("title", "Tout est réglable", s, e, 0.2);
        // The layer is const, so its animation is copied, changed and put back through copyWith.
        TextAnim anim = t->anim();
        anim.inId = "rise";
        anim.inEase = "bz:0.340,1.560,0.640,1.000";
        anim.loopId = "float";
        anim.loopSpeed = 1.5;
        t = t->copyWith({.style = t->style().copyWith(
                             {.color = 0xFFFFD60Au, .fill2 = 0xFFFF5A1Fu, .gradAngle = 0.0, .maxWidth = 0.8}),
                         .anim = anim});
        // The two keys take the title's blur from 14 at its start to 0 at 900 ms, counted from the
        // start of the layer.
        Keyframe blurIn;
        blurIn.t = 0;
        blurIn.ease = Ease::bezier;
        blurIn.bz = BezierValues{0.16, 1.0, 0.3, 1.0};
        blurIn.props.set("blur", 14);
        Keyframe blurOut;
        blurOut.t = 900;
        blurOut.ease = Ease::easeInOut;
        blurOut.props.set("blur", 0);

        ImageLayer::Fields sf;
        sf.x = 0.3;
        sf.y = 0.48;
        sf.scale = 0.3;
        sf.rot = -8;
        sf.anim = TextAnim{.inId = "pop", .outId = "fade", .loopId = "wobble", .dur = 500};
        ShapeSpec shape;
        shape.kind = "rounded";
        shape.fill = 0xFF7B61FFu;
        shape.fill2 = 0xFF00E5FFu;
        shape.gradAngle = 45;
        shape.strokeWidth = 0;
        shape.stroke = 0xFFFFFFFFu;
        shape.strokePosition = "center";
        shape.aspect = 1;
        shape.radius = 0.3;
        shape.brushWidth = 0.02;
        sf.shape = shape;
        sf.look.shadow = LookShadow{.color = 0xAA000000u, .blur = 30, .dx = 0, .dy = 16};

        ImageLayer::Fields ef;
        ef.emoji = "🔥";
        ef.x = 0.72;
        ef.y = 0.5;
        ef.scale = 0.22;
        ef.anim = TextAnim{.inId = "bounce", .outId = "fade", .loopId = "float", .dur = 600};
        ef.look.shadow = LookShadow{.color = 0x99000000u, .blur = 20, .dx = 0, .dy = 10};
        ef.look.outline = LookOutline{.color = 0xFFFFFFFFu, .width = 8};
        ef.look.adjust = ColorAdjust{}.withValue("saturation", 0.3);

        ctl_.addLayer(t->withKeyframes({blurIn, blurOut}), quiet);
        ctl_.addLayer(ImageLayer::make({.id = newLayerId(), .start = s, .end = e}, std::move(sf)), quiet);
        ctl_.addLayer(ImageLayer::make({.id = newLayerId(), .start = s, .end = e}, std::move(ef)), quiet);
        // Looked up again so that `title` is the layer the project holds rather than the local
        // `t`.
        title = findTitle();
    }
    if (!title) return;

    LayerPtr shape, emoji;
    for (const auto& l : ctl_.project()->layers()) {
        const auto* img = l->asImage();
        // The shape and the emoji are recognised by having exactly the title's start and end, the
        // first match of each kind winning. One that was moved or trimmed apart from the title is
        // no longer found, and the selection falls back to the title.
        if (!img || l->start() != title->start() || l->end() != title->end()) continue;
        if (!shape && img->shape()) shape = l;
        if (!emoji && img->emoji()) emoji = l;
    }
    if (which == "shape") {
        ctl_.selectLayer((shape ? shape : title)->id());
    } else if (which == "image") {
        ctl_.selectLayer((emoji ? emoji : title)->id());
    } else if (which == "multi") {
        std::vector<std::string> ids;
        // A shape or emoji that was not found is skipped; the title is known to be set here, so
        // `ids` is not empty.
        for (const auto& l : {shape, emoji, title})
            if (l) ids.push_back(l->id());
        ctl_.selectLayers(ids);
    } else {
        ctl_.selectLayer(title->id());
    }
}

// The closure carries what the steps need: a copy of this object, the shared counter and the
// shared handle. The copy holds references, so this QaV2Demo may go away, but the controller and
// the player have to outlive the timer.
tk::ScopedTask QaV2Demo::tour(std::function<void(const std::string& tool)> openTool) {
    player_.play();
    // Shared because the closure has to cancel its own task, whose handle is assigned after
    // periodic() has returned.
    auto handle = std::make_shared<tk::TaskHandle>();
    auto tick = std::make_shared<int>(0);
    EditorController& ctl = ctl_;
    QaV2Demo self = *this;
    *handle = tk::Scheduler::current().periodic(tk::Millis(2400), [self, &ctl, openTool, handle, tick] {
        // The count starts at 1 to match the case labels. The position is read on each tick, so
        // the layers of steps 2 and 7 start where the playhead is at that moment.
        const int n = ++*tick;
        const std::int64_t p = self.positionMs();
        switch (n) {
            case 1: openTool("text"); break;
            // Added without the unselected option used elsewhere, because steps 3 to 5 work on the
            // selected layer. If another layer is selected meanwhile, they edit that one when it
            // is a text and do nothing otherwise.
            case 2: ctl.addLayer(preset("outline", "TEXTE ANIMÉ", p, p + 4000, 0.35)); break;
            case 3:
                editSelected(ctl, [](const TextLayer& t) -> LayerPtr {
                    TextStroke stroke = t.style().stroke;
                    stroke.width = 4;
                    return t.copyWith({.style = t.style().copyWith({.color = 0xFFFFD60Au, .stroke = stroke})});
                });
                break;
            case 4:
                editSelected(ctl, [](const TextLayer& t) -> LayerPtr {
                    const TextBg bg = t.style().bg.copyWith({.kind = TextBgKind::rounded, .color = 0xE6000000u});
                    return t.copyWith({.style = t.style().copyWith({.bg = bg})});
                });
                break;
            case 5:
                editSelected(ctl, [](const TextLayer& t) -> LayerPtr {
                    return t.copyWith({.anim = t.anim().copyWith({.inId = "bounce", .loopId = "wobble"})});
                });
                break;
            case 6: openTool("effects"); break;
            case 7: ctl.addLayer(effect("rgb_split", 0.8, p, p + 2500)); break;
            case 8: openTool("stickers"); break;
            case 9: openTool("speed"); break;
            case 10: openTool("audio"); break;
            case 11: openTool("brand"); break;
            case 12: openTool(""); break;
            default: {
                // Cancelling drops this closure: nothing of it is touched afterwards.
                const auto own = handle;
                // `own` keeps the TaskHandle alive while cancel() drops the closure and the
                // captured `handle` with it.
                own->cancel();
                break;
            }
        }
    });
    return tk::ScopedTask(*handle);
}

}  // namespace tessaro
