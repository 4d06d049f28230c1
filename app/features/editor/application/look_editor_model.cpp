/*
 * Holds the look panel's logic apart from its widgets: it reads and replaces the look of text and
 * image layers, turns stored values into slider ranges and readouts, and edits stroke colours. The
 * functions keep no state and return new values, so the caller has to store the results.
 */
#include "features/editor/application/look_editor_model.h"

#include "model/color_hex.h"
#include "l10n/l10n.h"

#include <cmath>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace look_editor_model_impl {
namespace {

// Rounds halves away from zero, as the readouts do; never "-0".
long long roundedHalfAway(double v) {
    const long long r = std::llround(v);
    return r == 0 ? 0 : r;
}

}  // namespace
}  // namespace look_editor_model_impl

using look_editor_model_impl::roundedHalfAway;

// Layers other than text and image come back as the same pointer, without f being called.
LayerPtr withLook(const LayerPtr& layer, const std::function<LayerLook(const LayerLook&)>& f) {
    if (!layer) return layer;
    if (const TextLayer* t = layer->asText()) {
        return t->copyWith({.look = f(t->look())});
    }
    if (const ImageLayer* i = layer->asImage()) {
        return i->copyWith({.look = f(i->look())});
    }
    return layer;
}

LayerLook lookOf(const Layer& layer) {
    if (const TextLayer* t = layer.asText()) return t->look();
    if (const ImageLayer* i = layer.asImage()) return i->look();
    return {};
}

LookControls lookControlsOf(const Layer& layer) {
    LookControls c;
    if (const ImageLayer* i = layer.asImage()) {
        c.imageLayer = true;
        // True only for a picture from a file; shapes and emoji are image layers as well.
        c.fileImage = i->path().has_value() && !i->path()->empty() && !i->shape() && !i->emoji();
    }
    return c;
}

LookShadow lookShadowDefault() { return LookShadow{.color = 0x99000000, .blur = 18, .dx = 0, .dy = 8}; }
LookOutline lookOutlineDefault() { return LookOutline{.color = 0xFFFFFFFF, .width = 6}; }

// A key not listed here gets the brightness label.
QString adjustLabel(std::string_view key, const L10n& l10n) {
    if (key == "exposure") return l10n.edExposure();
    if (key == "contrast") return l10n.edContrast();
    if (key == "saturation") return l10n.edSaturation();
    if (key == "temperature") return l10n.edTemperature();
    if (key == "tint") return l10n.edTint();
    if (key == "hue") return l10n.edHue();
    return l10n.edBrightness();
}

double adjustMin(std::string_view key) { return key == "hue" ? -180 : -1; }
double adjustMax(std::string_view key) { return key == "hue" ? 180 : 1; }

QString pixelsReadout(double v) { return QString::number(roundedHalfAway(v)) + " px"; }
QString percentReadout(double v) { return QString::number(roundedHalfAway(v * 100)) + " %"; }
// The factor 200 makes a stored 0.5 read as 100 %, and 0.25 as 50 %.
QString cornerPercentReadout(double v) { return QString::number(roundedHalfAway(v * 200)) + " %"; }

QString signedReadout(double v) {
    const long long r = roundedHalfAway(v * 100);
    // The sign follows v, so a tiny negative value reads "+0" only when v itself is not below 0.
    return v >= 0 ? "+" + QString::number(r) : QString::number(r);
}

QString degreesReadout(double v) { return QString::number(roundedHalfAway(v)) + QString::fromUtf8("°"); }

QString adjustReadout(std::string_view key, double v) {
    return key == "hue" ? degreesReadout(v) : signedReadout(v);
}

LayerPtr liveLayer(const Project& project, const std::string& id) {
    for (const auto& l : project.layers()) {
        if (l->id() == id) return l;
    }
    return nullptr;
}

// Two divisions per pixel: on a slider from 0 to 20, the 40 divisions are half a pixel each.
int strokeDivisions(double maxWidth) { return static_cast<int>(std::lround(2 * maxWidth)); }

QString strokeWidthReadout(double v) {
    // Whole widths drop the decimal, so 3.0 reads "3 px".
    if (v == std::floor(v)) return QString::number(static_cast<long long>(v)) + " px";
    return fmtDecimal(v, 1) + " px";
}

std::string strokePositionShown(const std::string& position) {
    // An unknown position is shown as outside; the stroke itself is not changed.
    return TextStrokePos::valid(std::string_view(position)) ? position : std::string(TextStrokePos::outside);
}

TextStroke strokeWithOpacity(const TextStroke& s, double opacity) {
    if (!s.gradient) return s.copyWith({.color = withAlpha(s.color, opacity)});
    GradientSpec g = *s.gradient;
    // With a gradient, the opacity goes to each stop, and the plain colour is left alone.
    for (auto& stop : g.stops) stop.color = withAlpha(stop.color, opacity);
    return s.copyWith({.gradient = g});
}

TextStroke strokeWithFillColor(const TextStroke& s, Argb picked) {
    // Takes red, green and blue from the pick and keeps the stroke's alpha: 0xFF112233 over
    // 0x80ABCDEF gives 0x80112233.
    return s.copyWith({.color = (picked & 0x00FFFFFFu) | (s.color & 0xFF000000u)});
}

}  // namespace tessaro
