/*
 * Tells a drop target what a dragged library item is: its kind, label, icon and proposed length.
 * Each function visits the payload variant with one lambda per alternative, so a new alternative
 * without its own lambda fails to compile instead of being missed at run time.
 */
#include "core/ui/library_drag.h"

namespace tessaro {

namespace {
// Merges the given lambdas into one callable by inheriting their call operators; overload
// resolution then picks the one for the alternative held.
template <class... Ts>
struct Overload : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overload(Ts...) -> Overload<Ts...>;
}  // namespace

LibraryDragKind dragKind(const LibraryDrag& d) {
    return std::visit(Overload{[](const TransitionDrag&) { return LibraryDragKind::transition; },
                               [](const TextDrag&) { return LibraryDragKind::text; },
                               [](const EffectDrag&) { return LibraryDragKind::effect; },
                               [](const SoundDrag&) { return LibraryDragKind::sound; }},
                      d);
}

std::string dragLabel(const LibraryDrag& d) {
    return std::visit(Overload{[](const TransitionDrag& x) { return x.label; },
                               [](const TextDrag& x) { return x.label; },
                               [](const EffectDrag& x) { return x.label; },
                               [](const SoundDrag& x) { return x.title; }},
                      d);
}

std::string dragIcon(const LibraryDrag& d) {
    return std::visit(Overload{[](const TransitionDrag& x) { return x.icon; },
                               [](const TextDrag& x) { return x.icon; },
                               [](const EffectDrag& x) { return x.icon; },
                               [](const SoundDrag& x) {
                                   // A sound carries a type instead of an icon; anything but
                                   // exactly "music", an empty type included, gets the equaliser.
                                   // The explicit string keeps the return type equal to the other
                                   // lambdas', as std::visit requires.
                                   return std::string(x.type == "music" ? drag_icons::kMusicNote
                                                                        : drag_icons::kEqualizer);
                               }},
                      d);
}

std::int64_t dragProposedMs(const LibraryDrag& d) {
    return std::visit(Overload{[](const TransitionDrag& x) { return x.ms; },
                               [](const TextDrag& x) { return x.ms; },
                               [](const EffectDrag& x) { return x.defaultMs; },
                               [](const SoundDrag& x) { return std::max<std::int64_t>(x.durationMs, 500); }},
                      d);
}

}  // namespace tessaro
