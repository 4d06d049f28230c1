/*
 * Turns transition ids and transition categories into localized text. Ids are open-ended strings,
 * so they go through a lookup table and an unlisted one is shown as it stands. Categories are a
 * closed enum, so they go through a switch. Neither function keeps any text of its own; both read
 * it from the L10n they are given on each call.
 */
#include "features/catalog/presentation/transition_labels.h"

#include "l10n/l10n.h"

#include <unordered_map>

namespace tessaro {

QString transitionLabel(const L10n& l10n, std::string_view id) {
    using Message = const QString& (L10n::*)() const;
    // Built once, on the first call. The values are member function pointers, so the table does
    // not depend on a language. A transition added to the catalog needs a row here to get a
    // translated name.
    static const std::unordered_map<std::string_view, Message> messages = {
        {"dissolve", &L10n::trDissolve},
        {"fadeBlack", &L10n::trFadeBlack},
        {"fadeWhite", &L10n::trFadeWhite},
        {"flash", &L10n::trFlash},
        {"dipColor", &L10n::trDipColor},
        {"lumaFade", &L10n::trLumaFade},
        {"slideLeft", &L10n::trSlideLeft},
        {"slideRight", &L10n::trSlideRight},
        {"slideUp", &L10n::trSlideUp},
        {"slideDown", &L10n::trSlideDown},
        {"coverLeft", &L10n::trCoverLeft},
        {"coverRight", &L10n::trCoverRight},
        {"coverUp", &L10n::trCoverUp},
        {"coverDown", &L10n::trCoverDown},
        {"revealLeft", &L10n::trRevealLeft},
        {"revealRight", &L10n::trRevealRight},
        {"revealUp", &L10n::trRevealUp},
        {"revealDown", &L10n::trRevealDown},
        {"whipPan", &L10n::trWhipPan},
        {"slideBounce", &L10n::trSlideBounce},
        {"wipeLeft", &L10n::trWipeLeft},
        {"wipeRight", &L10n::trWipeRight},
        {"wipeUp", &L10n::trWipeUp},
        {"wipeDown", &L10n::trWipeDown},
        {"splitH", &L10n::trSplitH},
        {"splitV", &L10n::trSplitV},
        {"stripes", &L10n::trStripes},
        {"curtain", &L10n::trCurtain},
        {"zoomIn", &L10n::trZoomIn},
        {"zoomOut", &L10n::trZoomOut},
        {"spinCW", &L10n::trSpinCW},
        {"spinCCW", &L10n::trSpinCCW},
        {"zoomBlur", &L10n::trZoomBlur},
        {"circle", &L10n::trCircle},
        {"diamond", &L10n::trDiamond},
        {"clock", &L10n::trClock},
        {"blinds", &L10n::trBlinds},
        {"checker", &L10n::trChecker},
        {"iris", &L10n::trIris},
        {"star", &L10n::trStar},
        {"heart", &L10n::trHeart},
        {"tiles", &L10n::trTiles},
        {"blur", &L10n::trBlur},
        {"glitch", &L10n::trGlitch},
        {"pixelate", &L10n::trPixelate},
        {"ripple", &L10n::trRipple},
        {"disintegrate", &L10n::trDisintegrate},
        {"morph", &L10n::trMorph},
        {"lightLeak", &L10n::trLightLeak},
        {"flare", &L10n::trFlare},
        {"lightSweep", &L10n::trLightSweep},
        {"filmBurn", &L10n::trFilmBurn},
        {"pageCurl", &L10n::trPageCurl},
        {"cube3D", &L10n::trCube3D},
        {"flip3D", &L10n::trFlip3D},
    };
    auto it = messages.find(id);
    // Both branches yield a QString by value, so the caller's copy does not depend on the id's
    // buffer or on the L10n object.
    return it == messages.end() ? QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())) : (l10n.*(it->second))();
}

QString transitionCategoryLabel(const L10n& l10n, TransitionCategory category) {
    // There is no default case, so a compiler with switch warnings enabled can point out a
    // category added without a label.
    switch (category) {
        case TransitionCategory::fades: return l10n.trCatFades();
        case TransitionCategory::slides: return l10n.trCatSlides();
        case TransitionCategory::wipes: return l10n.trCatWipes();
        case TransitionCategory::zoom: return l10n.trCatZoom();
        case TransitionCategory::shapes: return l10n.trCatShapes();
        case TransitionCategory::effects: return l10n.trCatEffects();
        case TransitionCategory::light: return l10n.trCatLight();
        // The pages category is worded by the 3D message; the enumerator and the accessor differ
        // in name here.
        case TransitionCategory::pages: return l10n.trCat3d();
    }
    // Reached only by a value outside the enumerators above, for instance one cast from a number;
    // it then reads as the fades category.
    return l10n.trCatFades();
}

}  // namespace tessaro
