/*
 * Keeps the built-in transitions in one table, made on first use, and finds them by id. The lookup
 * index holds views and pointers into that table instead of copies, so the table must stay
 * unchanged once built. Row order matters as well: builtinCatalog derives each item's order from
 * it.
 */
#include "features/catalog/domain/transition_catalog.h"

#include <unordered_map>

namespace tessaro {

namespace {

// Each row gives id, category, family, direction and default length in milliseconds. Family and
// direction do not identify a row: slideLeft and whipPan are both a push to the left and differ in
// id and length, 500 against 450. Keep the rows of a category together, since the order here is
// the catalogue order.
std::vector<TransitionDef> build() {
    using C = TransitionCategory;
    using F = TransitionFamily;
    using D = TransitionDirection;
    // Stands for "no direction", which can differ within a family: wipeLeft has one and stripes
    // has not.
    const std::optional<D> none;
    return {
        {"dissolve", C::fades, F::fade, none, 600},
        {"fadeBlack", C::fades, F::fade, none, 800},
        {"fadeWhite", C::fades, F::fade, none, 800},
        {"flash", C::fades, F::fade, none, 400},
        {"dipColor", C::fades, F::fade, none, 800},
        {"lumaFade", C::fades, F::luma, none, 900},
        {"slideLeft", C::slides, F::push, D::left, 500},
        {"slideRight", C::slides, F::push, D::right, 500},
        {"slideUp", C::slides, F::push, D::up, 500},
        {"slideDown", C::slides, F::push, D::down, 500},
        {"coverLeft", C::slides, F::cover, D::left, 500},
        {"coverRight", C::slides, F::cover, D::right, 500},
        {"coverUp", C::slides, F::cover, D::up, 500},
        {"coverDown", C::slides, F::cover, D::down, 500},
        {"revealLeft", C::slides, F::reveal, D::left, 500},
        {"revealRight", C::slides, F::reveal, D::right, 500},
        {"revealUp", C::slides, F::reveal, D::up, 500},
        {"revealDown", C::slides, F::reveal, D::down, 500},
        {"whipPan", C::slides, F::push, D::left, 450},
        {"slideBounce", C::slides, F::cover, D::left, 700},
        {"wipeLeft", C::wipes, F::wipe, D::left, 500},
        {"wipeRight", C::wipes, F::wipe, D::right, 500},
        {"wipeUp", C::wipes, F::wipe, D::up, 500},
        {"wipeDown", C::wipes, F::wipe, D::down, 500},
        {"splitH", C::wipes, F::split, D::horizontal, 600},
        {"splitV", C::wipes, F::split, D::vertical, 600},
        {"stripes", C::wipes, F::wipe, none, 700},
        {"curtain", C::wipes, F::curtain, none, 1200},
        {"zoomIn", C::zoom, F::zoom, D::up, 600},
        {"zoomOut", C::zoom, F::zoom, D::down, 600},
        {"spinCW", C::zoom, F::spin, D::cw, 700},
        {"spinCCW", C::zoom, F::spin, D::ccw, 700},
        {"zoomBlur", C::zoom, F::zoom, none, 500},
        {"circle", C::shapes, F::shape, none, 600},
        {"diamond", C::shapes, F::shape, none, 600},
        {"clock", C::shapes, F::shape, none, 700},
        {"blinds", C::shapes, F::shape, none, 600},
        {"checker", C::shapes, F::shape, none, 700},
        {"iris", C::shapes, F::shape, none, 900},
        {"star", C::shapes, F::shape, none, 800},
        {"heart", C::shapes, F::shape, none, 900},
        {"tiles", C::shapes, F::tiles, none, 900},
        {"blur", C::effects, F::blur, none, 600},
        {"glitch", C::effects, F::glitch, none, 400},
        {"pixelate", C::effects, F::pixelate, none, 600},
        {"ripple", C::effects, F::ripple, none, 800},
        {"disintegrate", C::effects, F::disintegrate, none, 800},
        {"morph", C::effects, F::morph, none, 800},
        {"lightLeak", C::light, F::light, none, 800},
        {"flare", C::light, F::light, none, 600},
        {"lightSweep", C::light, F::light, none, 600},
        {"filmBurn", C::light, F::light, none, 900},
        {"pageCurl", C::pages, F::pageCurl, none, 800},
        {"cube3D", C::pages, F::cube, none, 800},
        {"flip3D", C::pages, F::flip, none, 700},
    };
}

}  // namespace

// The static is initialised once, even with several threads calling, and lives until the program
// ends, so callers may keep references and pointers to its elements.
const std::vector<TransitionDef>& TransitionCatalog::all() {
    static const std::vector<TransitionDef> defs = build();
    return defs;
}

const TransitionDef* TransitionCatalog::byId(std::string_view id) {
    // Built on the first lookup, which also builds the table through all(). The keys are views of
    // the ids stored there, so no text is copied. Should an id occur twice, emplace keeps the
    // earlier row.
    static const auto index = [] {
        std::unordered_map<std::string_view, const TransitionDef*> m;
        for (const auto& d : all()) m.emplace(d.id, &d);
        return m;
    }();
    const auto it = index.find(id);
    // Null means an unknown id; transitionOf turns that into an exception.
    return it == index.end() ? nullptr : it->second;
}

}  // namespace tessaro
