// Caption style enumerations, stored by name in the caption settings.
#pragma once

#include "core/json/json.h"

#include <array>

namespace tessaro {

// A new position needs its own row in the table below and a higher count there, since the array
// size is written out.
enum class CaptionPosition { top, middle, bottom };
inline constexpr std::array<json::EnumName<CaptionPosition>, 3> kCaptionPositionNames{{
    {"top", CaptionPosition::top}, {"middle", CaptionPosition::middle}, {"bottom", CaptionPosition::bottom}}};

// Chosen per style. The painter applies most of these to the word being spoken; karaoke and dim
// also keep spoken words in the highlight colour.
enum class CaptionAnimation { none, pop, karaoke, bounce, typewriter, box, underline, dim, marker, glow };
inline constexpr std::array<json::EnumName<CaptionAnimation>, 10> kCaptionAnimationNames{{
    {"none", CaptionAnimation::none},
    {"pop", CaptionAnimation::pop},
    {"karaoke", CaptionAnimation::karaoke},
    {"bounce", CaptionAnimation::bounce},
    {"typewriter", CaptionAnimation::typewriter},
    {"box", CaptionAnimation::box},
    {"underline", CaptionAnimation::underline},
    {"dim", CaptionAnimation::dim},
    {"marker", CaptionAnimation::marker},
    {"glow", CaptionAnimation::glow}}};

// Pop, fade and slide move or fade the whole block as it starts, while typewriter and words reveal
// it word by word.
enum class CaptionAppear { none, pop, fade, slide, typewriter, words };
inline constexpr std::array<json::EnumName<CaptionAppear>, 6> kCaptionAppearNames{{
    {"none", CaptionAppear::none},
    {"pop", CaptionAppear::pop},
    {"fade", CaptionAppear::fade},
    {"slide", CaptionAppear::slide},
    {"typewriter", CaptionAppear::typewriter},
    {"words", CaptionAppear::words}}};

}  // namespace tessaro
