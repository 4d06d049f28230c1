#include "features/editor/application/qa_v2_demo.h"

#include "features/editor/application/editor_controller.h"
#include "features/layers/domain/text_presets.h"

#include <algorithm>

namespace tessaro {
namespace qa_v2_demo_impl {
namespace {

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

}  // namespace
}  // namespace qa_v2_demo_impl

using namespace qa_v2_demo_impl;

std::string QaV2Demo::populateKeywords(std::int64_t timeMs) {
    const auto p = ctl_.project();
    const std::int64_t d = p ? toMs(p->timeline().duration()) : 0;
    const std::int64_t limit = d <= 4000 ? 500 : d - 3500;
    const std::int64_t s = std::max<std::int64_t>(0, std::min(timeMs - 1800, limit));
    const std::int64_t e = s + 3500;
    auto title = preset("kalvio_title", "Un rendu vraiment pro", s, e, 0.22);
    title = title->copyWith({.style = title->style().copyWith(
                                 {.keywords = KeywordList{KeywordSpec::make(
                                      "vraiment pro", {.color = 0xFFFFC542u, .scale = 1.15, .anim = "pop"})}})});
    ctl_.addLayer(title, {.select = false});
    ctl_.addLayer(preset("hype", "Trois fois plus vite", s, e, 0.62), {.select = false});
    ctl_.addLayer(preset("kalvio_caption", "Montage automatique en couleur", s, e, 0.84), {.select = false});
    for (const auto& l : ctl_.project()->layers()) {
        if (const auto* t = l->asText(); t && t->text().rfind("Un rendu", 0) == 0) {
            ctl_.selectLayer(l->id());
            return l->id();
        }
    }
    return {};
}

void QaV2Demo::populateEditor(std::int64_t timeMs, const std::string& which) {
    (void)which;  // the title is selected for "text" and every other name this build offers
    auto find = [this]() -> LayerPtr {
        for (const auto& l : ctl_.project()->layers()) {
            if (const auto* t = l->asText(); t && t->text() == "Tout est réglable") return l;
        }
        return nullptr;
    };
    LayerPtr title = find();
    if (!title) {
        const std::int64_t d = toMs(ctl_.project()->timeline().duration());
        const std::int64_t limit = d <= 5000 ? 0 : d - 5000;
        const std::int64_t s = std::max<std::int64_t>(0, std::min(timeMs - 1500, limit));
        auto t = preset("title", "Tout est réglable", s, s + 5000, 0.2);
        TextAnim anim = t->anim();
        anim.inId = "rise";
        anim.inEase = "bz:0.340,1.560,0.640,1.000";
        anim.loopId = "float";
        anim.loopSpeed = 1.5;
        t = t->copyWith({.style = t->style().copyWith(
                             {.color = 0xFFFFD60Au, .fill2 = 0xFFFF5A1Fu, .gradAngle = 0.0, .maxWidth = 0.8}),
                         .anim = anim});
        Keyframe blurIn;
        blurIn.t = 0;
        blurIn.ease = Ease::bezier;
        blurIn.bz = BezierValues{0.16, 1.0, 0.3, 1.0};
        blurIn.props.set("blur", 14);
        Keyframe blurOut;
        blurOut.t = 900;
        blurOut.ease = Ease::easeInOut;
        blurOut.props.set("blur", 0);
        ctl_.addLayer(t->withKeyframes({blurIn, blurOut}), {.select = false});
        title = find();
    }
    if (title) ctl_.selectLayer(title->id());
}

}  // namespace tessaro
