/*
 * Builds the kit's text styles and turns them into Qt fonts and line heights. A style keeps
 * logical sizes and the colour read when it was made; the scale is applied only when a font or
 * height is requested. Styles therefore follow a scale change, but must be made again to follow a
 * brightness change.
 */
#include "core/theme/kv_text.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_fonts.h"
#include "core/theme/kv_scale.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPair>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace tessaro {
namespace {
KvTextStyle make(double size, int weight, std::optional<double> spacing, std::optional<double> height, QColor color) {
    KvTextStyle s;
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    s.height = height;
    s.color = color;
    return s;
}

// The family of the face for a weight, looked up once per pair: fonts are
// made for every painted label.
QString weightFamily(const QString& family, int weight) {
    // The lock covers the lookup as well as the insert, so a pair is resolved once. The answer is
    // kept for the life of the process.
    static std::mutex m;
    static QHash<QPair<QString, int>, QString> known;
    std::lock_guard lock(m);
    const auto key = qMakePair(family, weight);
    if (auto it = known.constFind(key); it != known.constEnd()) return *it;
    return *known.insert(key, KvFonts::familyFor(family, weight));
}
}  // namespace

// Works on a copy, so calls can be chained and the source style stays unchanged.
KvTextStyle KvTextStyle::withColor(const QColor& c) const {
    KvTextStyle s = *this;
    s.color = c;
    return s;
}
KvTextStyle KvTextStyle::withSize(double v) const {
    KvTextStyle s = *this;
    s.size = v;
    return s;
}
KvTextStyle KvTextStyle::withWeight(int w) const {
    KvTextStyle s = *this;
    s.weight = w;
    return s;
}

QFont KvTextStyle::font() const {
    // Must come before the family lookup: that answer is cached, so asking before the faces are
    // registered would fix the fallback for good.
    KvFonts::ensureFamily(family);
    QFont f(weightFamily(family, weight));
    // Qt needs a whole pixel size above zero. Size 14 at factor 0.85 is 11.9 and becomes 12.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(KvScale::fontPx(size)))));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    if (letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, KvScale::fontPx(*letterSpacing));
    f.setUnderline(false);
    f.setStrikeOut(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

double KvTextStyle::lineHeightPx() const {
    // Uses the unrounded size: 14 * 0.85 * 1.45 is about 17.26. Without a height, the font's own
    // line spacing decides.
    if (height) return KvScale::fontPx(size) * *height;
    return QFontMetricsF(font()).lineSpacing();
}

KvTextStyle KvText::display() { return make(28, 700, -0.4, 1.15, KvColors::text()); }
KvTextStyle KvText::title() { return make(20, 600, -0.2, 1.2, KvColors::text()); }
KvTextStyle KvText::headline() { return make(16, 600, std::nullopt, 1.3, KvColors::text()); }
KvTextStyle KvText::body() { return make(14, 400, std::nullopt, 1.45, KvColors::text()); }
KvTextStyle KvText::bodyMuted() { return make(14, 400, std::nullopt, 1.45, KvColors::textMuted()); }
KvTextStyle KvText::label() { return make(12, 500, std::nullopt, 1.3, KvColors::text()); }
KvTextStyle KvText::caption() { return make(11, 500, std::nullopt, 1.3, KvColors::textMuted()); }
KvTextStyle KvText::mono() {
    // No height is given, so its line height comes from the font metrics.
    KvTextStyle s = make(11, 500, std::nullopt, std::nullopt, KvColors::textMuted());
    s.tabularFigures = true;
    return s;
}

}  // namespace tessaro
