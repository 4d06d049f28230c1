#include "features/sfx/domain/sfx_catalog.h"

namespace tessaro {

const std::vector<SfxDef>& builtinSfx() {
    static const std::vector<SfxDef> table{
        {"whoosh", "transition", "Whoosh", "Whoosh", 1050},
        {"whoosh_fast", "transition", "Whoosh rapide", "Fast whoosh", 750},
        {"whoosh_reverse", "transition", "Whoosh inversé", "Reverse whoosh", 1250},
        {"swoosh_scroll", "transition", "Swoosh de défilement", "Scroll swoosh", 670},
        {"swipe", "transition", "Swipe", "Swipe", 570},
        {"zip", "transition", "Zip", "Zip", 450},
        {"glitch", "transition", "Glitch", "Glitch", 500},
        {"riser", "transition", "Riser", "Riser", 2600},
        {"riser_short", "transition", "Riser court", "Short riser", 1500},
        {"pop", "text", "Pop", "Pop", 320},
        {"bubble", "text", "Bulle", "Bubble", 430},
        {"text_appear", "text", "Apparition de texte", "Text appear", 1000},
        {"typing", "text", "Frappe clavier", "Typing", 1200},
        {"click", "ui", "Clic", "Click", 30},
        {"tap_soft", "ui", "Tap doux", "Soft tap", 210},
        {"notification", "ui", "Notification", "Notification", 1200},
        {"bling", "ui", "Bling", "Bling", 1700},
        {"ding", "ui", "Ding", "Ding", 2300},
        {"sparkle", "ui", "Étincelles", "Sparkle", 1700},
        {"shutter", "ui", "Déclencheur photo", "Camera shutter", 250},
        {"impact", "impact", "Impact", "Impact", 2800},
        {"boom", "impact", "Boom grave", "Deep boom", 2200},
        {"hit", "impact", "Coup sec", "Punchy hit", 700},
        {"heartbeat", "impact", "Battement", "Heartbeat", 1200},
    };
    return table;
}

const SfxDef* sfxById(std::string_view id) {
    for (const auto& d : builtinSfx()) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

}  // namespace tessaro
