/*
 * Holds the fixed table of timed effects and answers lookups into it. The table is a
 * function-local static, built on the first call to all() and left unchanged from then on. byId()
 * builds an index over that same table, so the pointer it hands out refers to an element of the
 * list all() returns, not to a copy. The table order is what a caller sees when walking all(); the
 * index keeps no order of its own.
 */
#include "features/effects/domain/effect_catalog.h"

#include <unordered_map>

namespace tessaro {

std::string effectCategoryName(EffectCategory c) {
    // The enum value is the index here: look is 2, which gives "EffectCategory.look". A category
    // added or moved in the enum needs the same change at the same position in this list.
    static constexpr const char* names[] = {"motion", "transition", "look", "glitch", "overlay"};
    // The cast is not range-checked, so c must be a declared enumerator. The prefix is wrapped in
    // std::string because two character pointers cannot be joined with +.
    return std::string("EffectCategory.") + names[static_cast<int>(c)];
}

const std::vector<EffectDef>& EffectCatalog::all() {
    using C = EffectCategory;
    // Names for the bare booleans in the positional rows below: cut fills onCut, noIntensity fills
    // hasIntensity, reserved fills reservedFlag. A row that sets a late field has to spell out the
    // ones before it, which is why "chromatic" writes false, 0.5 and true ahead of reserved.
    constexpr bool cut = true, noIntensity = false, reserved = true;
    // Fields a row leaves out take the defaults from EffectDef: "shake" stops at 800, so it is not
    // placed on a cut, starts at intensity 0.6 and has an intensity control. Being placed on a cut
    // does not follow from the category: "fade_in" is a transition without it, "color_flash" an
    // overlay with it.
    static const std::vector<EffectDef> defs = {
        {"zoom_in", C::motion, "zoom_in", 2000},
        {"zoom_out", C::motion, "zoom_out", 2000},
        {"punch_in", C::motion, "center_focus_strong", 1500},
        {"shake", C::motion, "vibration", 800},
        {"ken_burns", C::motion, "panorama", 4000},
        {"spin_in", C::motion, "autorenew", 800},
        {"bounce", C::motion, "sports_basketball", 1200},
        {"sway", C::motion, "swap_horiz", 3000},
        {"zoom_pulse", C::motion, "radio_button_checked", 3000},
        {"drift", C::motion, "open_with", 4000},
        {"roll", C::motion, "rotate_right", 1200},
        {"speed_blur", C::motion, "speed", 1500, false, 0.7},
        {"speed_ramp", C::motion, "fast_forward", 1200, false, 0.8},
        {"handheld", C::motion, "videocam", 4000},
        {"beatPulse", C::motion, "graphic_eq", 4000, false, 0.7},
        {"earthquake", C::motion, "landslide", 1000, false, 0.7},
        {"flash", C::transition, "flash_on", 300, cut, 0.8},
        {"dip", C::transition, "gradient", 500, cut, 1},
        {"zoom_blur", C::transition, "blur_circular", 400, cut, 0.8},
        {"whip", C::transition, "double_arrow", 350, cut, 0.8},
        {"fade_in", C::transition, "brightness_high", 800, false, 1},
        {"fade_out", C::transition, "brightness_low", 800, false, 1},
        {"light_leak", C::transition, "wb_sunny", 900, cut, 0.6},
        {"blur", C::look, "blur_on", 2000, false, 0.4},
        {"grain", C::look, "grain", 2000, false, 0.4},
        {"vignette", C::look, "vignette", 2000, false, 0.6},
        {"bw", C::look, "filter_b_and_w", 2000, false, 1},
        {"sepia", C::look, "filter_vintage", 2000, false, 0.6},
        {"contrast", C::look, "contrast", 2000, false, 0.5},
        {"saturate", C::look, "palette", 2000, false, 0.5},
        {"warm", C::look, "wb_incandescent", 2000, false, 0.5},
        {"cool", C::look, "ac_unit", 2000, false, 0.5},
        {"sharpen", C::look, "details", 2000, false, 0.5},
        {"duotone", C::look, "invert_colors", 2000, false, 1},
        {"adjust", C::look, "tune", 4000, false, 1},
        {"lut", C::look, "table_chart", 2000, false, 1},
        {"teal_orange", C::look, "movie_filter", 2000, false, 0.8},
        {"matte_fade", C::look, "filter_drama", 2000, false, 0.8},
        {"cross_process", C::look, "shuffle", 2000, false, 0.7},
        {"invert", C::look, "invert_colors_off", 2000, false, 1},
        {"hue_shift", C::look, "colorize", 2000, false, 0.5},
        {"vintage", C::look, "photo_camera_back", 2000, false, 0.8},
        {"noir_hc", C::look, "contrast_circle", 2000, false, 1},
        {"cinema", C::look, "theaters", 2000, false, 0.8},
        {"retro70", C::look, "radio", 2000, false, 0.8},
        {"pastel", C::look, "icecream", 2000, false, 0.8},
        {"vivid", C::look, "auto_awesome", 2000, false, 0.7},
        {"cold_steel", C::look, "severe_cold", 2000, false, 0.8},
        {"golden_hour", C::look, "wb_twilight", 2000, false, 0.8},
        {"bleach_bypass", C::look, "opacity", 2000, false, 0.8},
        {"kodachrome", C::look, "camera_roll", 2000, false, 0.8},
        {"polaroid", C::look, "photo", 2000, false, 0.8},
        {"moody", C::look, "nights_stay", 2000, false, 0.8},
        {"lofi", C::look, "album", 2000, false, 0.7},
        {"dramatic", C::look, "theater_comedy", 2000, false, 0.8},
        {"soft_glow", C::look, "flare", 2000, false, 0.6},
        {"chromatic", C::look, "lens_blur", 2000, false, 0.5, true, reserved},
        {"halftone", C::look, "blur_linear", 2000, false, 0.7},
        {"kaleidoscope", C::look, "filter_tilt_shift", 2000, false, 1, true, reserved},
        {"edges", C::look, "draw", 2000, false, 1, true, reserved},
        {"infrared", C::look, "thermostat", 2000, false, 0.9},
        {"cyberpunk", C::look, "memory", 2000, false, 0.8},
        {"nightVision", C::look, "visibility", 2000, false, 0.9},
        {"tiltShift", C::look, "tonality", 4000, false, 0.8},
        {"bokeh", C::look, "bubble_chart", 4000, false, 0.7},
        {"sunsetWash", C::look, "wb_twilight", 2000, false, 0.7},
        {"film8mm", C::look, "movie", 4000, false, 0.8},
        {"glitch", C::glitch, "broken_image", 800},
        {"rgb_split", C::glitch, "layers", 1000},
        {"vhs", C::glitch, "videocam_off", 3000},
        {"pixelate", C::glitch, "grid_on", 1000},
        {"mirror", C::glitch, "flip", 2000, false, 0.6, noIntensity},
        {"strobe", C::glitch, "flashlight_on", 1000},
        {"chroma_shift", C::glitch, "gradient", 2000, false, 0.6, true, reserved},
        {"scanlines", C::glitch, "view_headline", 3000},
        {"bad_signal", C::glitch, "signal_cellular_connected_no_internet_0_bar", 1500},
        {"crt", C::glitch, "tv", 3000, false, 0.8},
        {"letterbox", C::overlay, "crop_16_9", 4000, false, 1},
        {"film_frame", C::overlay, "crop_original", 4000, false, 0.8},
        {"light_rays", C::overlay, "highlight", 3000},
        {"color_flash", C::overlay, "flare", 400, cut, 0.8},
        {"rain", C::overlay, "water_drop", 4000, false, 0.7},
        {"snow", C::overlay, "ac_unit", 4000, false, 0.8},
        {"confetti", C::overlay, "celebration", 3000, false, 1},
        {"spotlight", C::overlay, "highlight_alt", 4000, false, 0.8},
    };
    return defs;
}

const EffectDef* EffectCatalog::byId(std::string_view id) {
    // Calling all() inside the initialiser guarantees that the table exists before the index. Keys
    // are views into the ids of the table and values are addresses of its elements, so both depend
    // on the vector never being resized or edited.
    static const auto index = [] {
        std::unordered_map<std::string_view, const EffectDef*> m;
        // The loop must bind by reference; a copied d would leave the view and the pointer
        // dangling. emplace keeps the first entry for a repeated id, so a second row with that id
        // would show up in all() but could not be reached through byId().
        for (const auto& d : all()) m.emplace(d.id, &d);
        return m;
    }();
    // The match is exact and case-sensitive: "beatPulse" is found, "beatpulse" gives nullptr.
    const auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

}  // namespace tessaro
