/*
 * Turns a press, a swatch or a typed hex text into the next ARGB colour, and the current colour
 * into slider tracks. The hue, saturation and lightness edits go from ARGB to HSL, replace one
 * part and come back with the old alpha byte. Nothing is remembered between calls except the
 * shared last sample.
 */
#include "core/ui/color_picker_model.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>

namespace tessaro {

tk::Notifier<std::optional<Argb>>& pickedColorNotifier() {
    static tk::Notifier<std::optional<Argb>> n{std::nullopt};
    return n;
}

const std::vector<Argb>& kvPalette() {
    static const std::vector<Argb> k{0xFFFFFFFF, 0xFF000000, 0xFFFFD60A, 0xFFFF9F0A, 0xFFFF453A, 0xFFFF2D55,
                                     0xFFBF5AF2, 0xFF5E5CE6, 0xFF0A84FF, 0xFF64D2FF, 0xFF30D158, 0xFF8E8E93};
    return k;
}

// Alpha is ignored in the comparisons: a half-transparent white among the swatches keeps the
// palette's white out.
std::vector<Argb> swatchStrip(std::optional<Argb> picked, const std::vector<Argb>& swatches) {
    std::vector<Argb> recent;
    if (picked) recent.push_back(*picked);
    for (Argb s : swatches) {
        if (!picked || !sameColor(s, *picked)) recent.push_back(s);
    }
    std::vector<Argb> out = recent;
    // Checking against recent is enough, since no two palette entries share the same RGB.
    for (Argb p : kvPalette()) {
        if (std::none_of(recent.begin(), recent.end(), [&](Argb r) { return sameColor(r, p); })) out.push_back(p);
    }
    return out;
}

// Alpha counts here, unlike in sameColor: opaque white chosen over 0x80FFFFFF is a change.
std::optional<Argb> colorChange(Argb chosen, Argb value) {
    if (chosen == value) return std::nullopt;
    return chosen;
}

namespace {
std::uint8_t alphaByte(Argb c) { return static_cast<std::uint8_t>(c >> 24); }
}  // namespace

Argb hueChanged(Argb value, double t) {
    auto hsl = toHsl(value | 0xFF000000u);
    hsl.h = t * 360;
    // A grey has saturation 0 and would look the same at any hue, so it is raised to at least 0.6.
    hsl.s = std::max(hsl.s, 0.6);
    return fromHsl(hsl, alphaByte(value));
}

Argb saturationChanged(Argb value, double t) {
    auto hsl = toHsl(value | 0xFF000000u);
    hsl.s = t;
    return fromHsl(hsl, alphaByte(value));
}

Argb lightnessChanged(Argb value, double t) {
    auto hsl = toHsl(value | 0xFF000000u);
    hsl.l = t;
    return fromHsl(hsl, alphaByte(value));
}

Argb opacityChanged(Argb value, double t) { return withAlpha(value, t); }

std::vector<Argb> hueTrack() {
    std::vector<Argb> out;
    // Seven colours; 0 and 360 both give red, which closes the circle.
    for (int h = 0; h <= 360; h += 60) out.push_back(fromHsl({static_cast<double>(h), 1, 0.5}));
    return out;
}

std::vector<Argb> saturationTrack(Argb value) {
    auto hsl = toHsl(value | 0xFF000000u);
    return {fromHsl({hsl.h, 0, hsl.l}), fromHsl({hsl.h, 1, hsl.l})};
}

std::vector<Argb> lightnessTrack(Argb value) {
    auto hsl = toHsl(value | 0xFF000000u);
    return {0xFF000000u, fromHsl({hsl.h, hsl.s, 0.5}), 0xFFFFFFFFu};
}

std::vector<Argb> opacityTrack(Argb value) { return {withAlpha(value, 0), withAlpha(value, 1)}; }

double sliderThumbLeft(double value, double width) {
    const double v = std::min(std::max(value, 0.0), 1.0);
    // The thumb is centred on the value, then kept inside the track: at width 200, 0.5 gives 89, 0
    // gives 0 and 1 gives 178.
    const double x = v * width - kSliderThumb / 2;
    return std::max(std::min(x, width - kSliderThumb), 0.0);
}

double sliderValueAt(double x, double width) {
    if (!(width > 0)) return 0;
    return std::min(std::max(x / width, 0.0), 1.0);
}

bool hexAppliesLive(const std::string& text) {
    static const QRegularExpression re(QStringLiteral("^#?([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    return re.match(QString::fromStdString(text).trimmed()).hasMatch();
}

std::optional<Argb> hexEntry(const std::string& text, Argb value, bool showAlpha) {
    auto c = parseHexColor(text);
    if (!c) return std::nullopt;
    // A typed alpha is dropped when opacity is not offered.
    return showAlpha ? *c : withAlphaOf(*c, value);
}

}  // namespace tessaro
