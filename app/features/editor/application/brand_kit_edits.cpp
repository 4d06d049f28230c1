/*
 * Does the brand kit editor's work without widgets: rating contrast, replacing a colour or font,
 * creating the watermark layer and choosing raster sizes for logos. Kits are passed as const and
 * every edit returns a changed copy. The stored contrast is derived from the text and text
 * background colours, so colour changes should go through the role edit, which recalculates it.
 */
#include "features/editor/application/brand_kit_edits.h"

#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>
#include "l10n/l10n_format.h"

namespace tessaro {

ContrastBadge contrastBadge(Argb text, Argb background) {
    ContrastBadge b;
    b.ratio = contrastRatio(text, background);
    b.ok = b.ratio >= 4.5;
    // The level is judged on the unrounded ratio, so 4.46 does not reach AA even though the
    // one-decimal text may read 4.5.
    b.level = b.ratio >= 7 ? QStringLiteral("AAA") : b.ok ? QStringLiteral("AA") : QStringLiteral("—");
    b.ratioText = fmtDecimal(b.ratio, 1);
    return b;
}

Argb brandRoleColor(const BrandSpec& kit, BrandRole role) {
    switch (role) {
        case BrandRole::text: return kit.text;
        case BrandRole::textBg: return kit.textBg;
        case BrandRole::caption: return kit.caption;
        case BrandRole::stroke: return kit.stroke;
        case BrandRole::accent: return kit.accent;
    }
    return kit.text;
}

QString brandRoleLabel(const L10n& l10n, BrandRole role) {
    switch (role) {
        case BrandRole::text: return l10n.brandRoleText();
        case BrandRole::textBg: return l10n.brandRoleTextBg();
        case BrandRole::caption: return l10n.brandRoleCaption();
        case BrandRole::stroke: return l10n.brandRoleStroke();
        case BrandRole::accent: return l10n.brandRoleAccent();
    }
    return {};
}

BrandSpec brandWithRole(const BrandSpec& kit, BrandRole role, Argb colour) {
    BrandSpec::Patch p;
    switch (role) {
        case BrandRole::text: p.text = colour; break;
        case BrandRole::textBg: p.textBg = colour; break;
        case BrandRole::caption: p.caption = colour; break;
        case BrandRole::stroke: p.stroke = colour; break;
        case BrandRole::accent: p.accent = colour; break;
    }
    const BrandSpec next = kit.copyWith(p);
    // Contrast is computed from the already changed copy; using the old kit would store the ratio
    // of the previous colours. It is rounded to two decimals, so 4.567 is kept as 4.57.
    return next.copyWith({.contrast = std::round(contrastRatio(next.text, next.textBg) * 100) / 100});
}

std::vector<std::string> brandFontChoices(const BrandSpec& kit) {
    // The current font leads the list and is skipped among the alternatives, so it appears once.
    std::vector<std::string> out{kit.font};
    for (const auto& f : kit.fontAlternatives)
        if (f != kit.font) out.push_back(f);
    return out;
}

BrandSpec brandWithFont(const BrandSpec& kit, const std::string& family) {
    if (family == kit.font) return kit;
    std::vector<std::string> alts;
    bool hadOld = false;
    for (const auto& f : kit.fontAlternatives) {
        // The chosen family leaves the alternatives because it becomes the main font. With font A
        // and alternatives B and C, choosing B gives font B and alternatives C and A.
        if (f == family) continue;
        if (f == kit.font) hadOld = true;
        alts.push_back(f);
    }
    // The old font is added only if it was not listed already, so it remains selectable without
    // being doubled.
    if (!hadOld) alts.push_back(kit.font);
    return kit.copyWith({.font = family, .fontAlternatives = alts});
}

std::shared_ptr<const ImageLayer> brandWatermarkLayer(std::string id, const std::string& logoPath) {
    Layer::Common c;
    c.id = std::move(id);
    c.start = 0;
    // A full day in milliseconds, long enough to span any shorter project without knowing its
    // length.
    c.end = 86400000;
    ImageLayer::Fields f;
    f.path = logoPath;
    f.x = 0.84;
    f.y = 0.07;
    f.scale = 0.18;
    f.rot = 0;
    f.opacity = 0.92;
    f.blend = "normal";
    f.anim.inId = "fade";
    f.anim.outId = "none";
    f.anim.loopId = "none";
    f.anim.dur = 500;
    f.anim.loopSpeed = 1;
    f.anim.amount = 1;
    return ImageLayer::make(c, f);
}

std::optional<QSize> brandSvgRasterSize(QSizeF s) {
    const double w = s.width(), h = s.height();
    // Rejecting empty, negative and non-finite sizes here keeps the division and the integer
    // conversion below well defined.
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return std::nullopt;
    const double scale = 1024.0 / std::max(w, h);
    // The longer side becomes 1024: 200 × 50 scales by 5.12 to 1024 × 256. The minimum of 1 keeps
    // very thin drawings from rounding to zero pixels.
    return QSize(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))));
}

QSize brandAnalysisSize(QSize image) {
    const int longer = std::max(image.width(), image.height());
    // Small images are returned as they are, never enlarged. Larger ones shrink in proportion:
    // 1000 × 500 becomes 256 × 128.
    if (longer <= 256) return image;
    const double scale = 256.0 / longer;
    return QSize(std::max(1, int(std::lround(image.width() * scale))), std::max(1, int(std::lround(image.height() * scale))));
}

}  // namespace tessaro
