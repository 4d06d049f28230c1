#include "features/sfx/domain/sfx_suggester.h"

#include "features/effects/domain/effect_catalog.h"
#include "features/sfx/domain/sfx_catalog.h"

#include <algorithm>
#include <map>

namespace tessaro {

namespace {

bool isAuto(const LayerPtr& l) {
    const auto* a = l->asAudio();
    return a && a->autoKey().has_value();
}

}  // namespace

std::optional<std::string> SfxSuggester::forTextAnim(std::string_view id) {
    if (id == "none" || id == "karaoke") return std::nullopt;
    if (id == "pop" || id == "zoom" || id == "spin") return "pop";
    if (id == "bounce" || id == "drop") return "bubble";
    if (id == "typewriter") return "typing";
    if (id == "slide_left" || id == "slide_right" || id == "slide_up" || id == "slide_down") return "swipe";
    if (id == "glitch") return "glitch";
    if (id == "word_by_word" || id == "rise" || id == "wave") return "click";
    return "text_appear";
}

std::optional<std::string> SfxSuggester::forEffect(std::string_view id) {
    if (id == "flash" || id == "punch_in") return "hit";
    if (id == "dip") return "whoosh_reverse";
    if (id == "zoom_blur") return "whoosh_fast";
    if (id == "whip") return "whoosh";
    if (id == "light_leak") return "sparkle";
    if (id == "glitch" || id == "rgb_split" || id == "vhs") return "glitch";
    if (id == "shake") return "impact";
    if (id == "strobe") return "click";
    return std::nullopt;
}

std::string SfxSuggester::autoLayerId(std::string_view ownerKey) {
    std::string id = "lyr_sfx_";
    id += ownerKey;
    std::replace(id.begin() + 8, id.end(), ':', '_');
    return id;
}

ProjectPtr SfxSuggester::apply(const ProjectPtr& project) {
    const LayerList& all = project->layers();
    LayerList kept;
    kept.reserve(all.size());
    std::map<std::string, LayerPtr> existing;
    for (const auto& l : all) {
        if (isAuto(l)) {
            existing[*l->asAudio()->autoKey()] = l;
        } else {
            kept.push_back(l);
        }
    }
    if (!project->settings().autoSfx()) {
        if (kept.size() == all.size()) return project;
        return project->copyWith({.layers = std::move(kept)});
    }

    const std::int64_t timelineMs = toMs(project->timeline().duration());
    LayerList autos;
    for (const auto& l : kept) {
        std::string key;
        std::optional<std::string> sound;
        std::int64_t at = l->start();
        if (const auto* t = l->asText()) {
            key = "text:" + l->id();
            sound = forTextAnim(t->anim().inId);
        } else if (const auto* i = l->asImage()) {
            key = "image:" + l->id();
            if (i->anim().inId != "none") sound = "pop";
        } else if (const auto* e = l->asEffect()) {
            key = "fx:" + l->id();
            sound = forEffect(e->effect());
            const EffectDef* def = EffectCatalog::byId(e->effect());
            if (def && def->onCut) at = l->start() + (l->end() - l->start()) / 2 - 250;
        } else {
            continue;
        }
        if (!sound) continue;
        const SfxDef* def = sfxById(*sound);
        if (!def) continue;
        at = std::max<std::int64_t>(at, 0);
        if (timelineMs >= 1) at = std::min(at, timelineMs);

        auto found = existing.find(key);
        if (found != existing.end()) {
            const LayerPtr& old = found->second;
            autos.push_back(old->withTiming(at + (old->end() - old->start()), at));
            continue;
        }
        Layer::Common c;
        c.id = autoLayerId(key);
        c.start = at;
        c.end = at + def->ms;
        AudioLayer::Fields f;
        f.path = "sfx:" + def->id;
        f.name = def->id;
        f.role = "sfx";
        f.volume = 0.7;
        f.autoKey = key;
        autos.push_back(AudioLayer::make(std::move(c), std::move(f)));
    }
    for (auto& a : autos) kept.push_back(std::move(a));
    return project->copyWith({.layers = std::move(kept)});
}

}  // namespace tessaro
