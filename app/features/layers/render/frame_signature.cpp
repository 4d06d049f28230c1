/*
 * Turns what a layer looks like at one time into a string, so that two frames can be compared
 * without painting them. The key joins the rounded transform, then blur, colour adjustment and
 * colour if the keyframes key more than the transform, then the animation state of the text units
 * or of the image. The number helpers fix the written form, since equal values must give equal
 * text.
 */
#include "features/layers/render/frame_signature.h"

#include "features/layers/render/text_painter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tessaro {
namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    // A very large value can outgrow buf; snprintf then returns the length it needed, and a second
    // pass writes into a string of that size.
    if (n >= 0 && n < int(sizeof buf)) return buf;
    std::string big(std::size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, v);
    big.resize(std::size_t(n));
    return big;
}

// Shortest decimal form of a double that keeps a ".0" on whole numbers.
std::string shortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // Exponent forms, "inf" and "nan" hold an e or n and stay as they are; -10 becomes "-10.0".
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Whether a keyframe keys anything beyond the transform.
bool keysBeyondTransform(const KeyframeList& kf) {
    for (const Keyframe& f : kf)
        if (f.color || !f.props.empty()) return true;
    return false;
}

}  // namespace

std::string adjustText(const ColorAdjust& adjust) {
    if (adjust.isNeutral()) return "null";
    std::string out = "{";
    bool first = true;
    for (const auto name : ColorAdjust::kChannels) {
        const double v = adjust[name];
        if (v == 0) continue;
        if (!first) out += ", ";
        first = false;
        out += std::string(name) + ": " + shortest(std::round(v * 10000) / 10000);
    }
    return out + "}";
}

std::string signature(const LayerRenderer& renderer, const Layer& layer, std::int64_t t) {
    const LayerTransform tr = LayerRenderer::transformAt(layer, t);
    const double stretch = LayerRenderer::stretchAt(layer, t);
    // Positions are fractions of the canvas: on a width of 1920, four decimals mean steps of about
    // 0.2 pixels, and smaller moves can leave the key unchanged.
    std::string out = layer.id() + "@" + std::to_string(layer.serial()) + ":" + fixed(tr.x, 4) + "," +
                      fixed(tr.y, 4) + "," + fixed(tr.scale, 4) + "," + fixed(tr.rot, 3) + "," +
                      fixed(tr.opacity, 3) + "," + fixed(stretch, 4) + "|";
    const double local = double(t - layer.start());
    const TextLayer* text = layer.asText();
    const ImageLayer* image = layer.asImage();
    if (keysBeyondTransform(layer.keyframes())) {
        const auto [blur, adjust] = LayerRenderer::animatedLook(layer, t);
        Argb base = 0;
        if (text)
            base = text->style().color;
        else if (image && image->shape())
            base = image->shape()->fill;
        out += fixed(blur, 2) + "," + adjustText(adjust) + "," +
               std::to_string(evaluateColor(layer.keyframes(), base, local)) + "|";
    }
    if (text) {
        const TextPainter tp(TextPainter::canvasOf(renderer));
        const auto layout = tp.layoutOf(*text);
        // A text without units still writes one state, as unit 0 of 1.
        const int n = layout->units.empty() ? 1 : int(layout->units.size());
        for (int i = 0; i < n; ++i) out += TextPainter::unitState(*text, *layout, local, i, n).key() + ";";
    } else if (image) {
        out += LayerRenderer::_state(image->anim(), double(image->end() - image->start()), local, 0, 1).key();
    }
    return out;
}

}  // namespace tessaro
