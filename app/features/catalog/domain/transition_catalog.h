// The fixed catalogue of built-in main-track transitions, in catalogue order.
#pragma once

#include "model/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// builtinCatalog uses the names of these values as category ids, so a new one needs a name below
// and a place in the category list there.
enum class TransitionCategory { fades, slides, wipes, zoom, shapes, effects, light, pages };
// The size is fixed by hand: a new enumerator needs both a row and a larger count, or it has no
// name to convert to.
inline constexpr std::array<json::EnumName<TransitionCategory>, 8> kTransitionCategoryNames{{
    {"fades", TransitionCategory::fades},   {"slides", TransitionCategory::slides},
    {"wipes", TransitionCategory::wipes},   {"zoom", TransitionCategory::zoom},
    {"shapes", TransitionCategory::shapes}, {"effects", TransitionCategory::effects},
    {"light", TransitionCategory::light},   {"pages", TransitionCategory::pages}}};

// The kind of movement or blend, shared by several transitions: the fade family alone covers
// dissolve, flash and dipColor.
enum class TransitionFamily {
    fade, push, cover, reveal, wipe, split, zoom, spin, blur, shape, glitch,
    pixelate, ripple, disintegrate, morph, light, pageCurl, cube, flip, luma, curtain, tiles
};
// Rows follow the enumerators' order, which makes a missing one easy to spot.
inline constexpr std::array<json::EnumName<TransitionFamily>, 22> kTransitionFamilyNames{{
    {"fade", TransitionFamily::fade},         {"push", TransitionFamily::push},
    {"cover", TransitionFamily::cover},       {"reveal", TransitionFamily::reveal},
    {"wipe", TransitionFamily::wipe},         {"split", TransitionFamily::split},
    {"zoom", TransitionFamily::zoom},         {"spin", TransitionFamily::spin},
    {"blur", TransitionFamily::blur},         {"shape", TransitionFamily::shape},
    {"glitch", TransitionFamily::glitch},     {"pixelate", TransitionFamily::pixelate},
    {"ripple", TransitionFamily::ripple},     {"disintegrate", TransitionFamily::disintegrate},
    {"morph", TransitionFamily::morph},       {"light", TransitionFamily::light},
    {"pageCurl", TransitionFamily::pageCurl}, {"cube", TransitionFamily::cube},
    {"flip", TransitionFamily::flip},         {"luma", TransitionFamily::luma},
    {"curtain", TransitionFamily::curtain},   {"tiles", TransitionFamily::tiles}}};

// One set serves several families: in the table, spins use cw and ccw, splits use horizontal and
// vertical, and zoomIn and zoomOut are told apart by up and down.
enum class TransitionDirection { left, right, up, down, cw, ccw, horizontal, vertical };
inline constexpr std::array<json::EnumName<TransitionDirection>, 8> kTransitionDirectionNames{{
    {"left", TransitionDirection::left},     {"right", TransitionDirection::right},
    {"up", TransitionDirection::up},         {"down", TransitionDirection::down},
    {"cw", TransitionDirection::cw},         {"ccw", TransitionDirection::ccw},
    {"horizontal", TransitionDirection::horizontal}, {"vertical", TransitionDirection::vertical}}};

// The table fills this by position, so reordering the members means reordering each row.
struct TransitionDef {
    std::string id;
    TransitionCategory category;
    TransitionFamily family;
    // Empty for a transition with no direction, such as dissolve.
    std::optional<TransitionDirection> direction;
    // An entry's "ms" replaces this in a copy, held within 100 to 5000; the table's own values run
    // from 400 to 1200.
    std::int64_t ms;  // default length
    bool operator==(const TransitionDef&) const = default;
};

// Has no state of its own; the table and its index live inside the two functions.
struct TransitionCatalog {
    // The 55 definitions, categories in enumeration order.
    static const std::vector<TransitionDef>& all();
    // Ids are case-sensitive.
    static const TransitionDef* byId(std::string_view id);
    // Does the full lookup, so code that needs the definition too can call byId once and test for
    // null.
    static bool isKnown(std::string_view id) { return byId(id) != nullptr; }
};

}  // namespace tessaro
