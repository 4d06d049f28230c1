/*
 * Answers the text inspector's questions with stateless functions: which tab opens, which offered
 * weight or outline chip fits a value, what the shadow switch yields and how labels read. A tab
 * given by name is found by comparing it with textTabName over textTabs, so it can be opened that
 * way only while both know it. The tables are built on first use and then shared by reference.
 */
#include "features/editor/application/inspector_text.h"

#include "l10n/l10n.h"

#include <cmath>
#include <cstdlib>

namespace tessaro {

const std::vector<TextTab>& textTabs() {
    static const std::vector<TextTab> all{TextTab::text,   TextTab::keywords, TextTab::style,
                                          TextTab::bg,     TextTab::stroke,   TextTab::shadow,
                                          TextTab::anim,   TextTab::look,     TextTab::layer};
    return all;
}

std::string textTabName(TextTab t) {
    switch (t) {
        case TextTab::text: return "text";
        case TextTab::keywords: return "keywords";
        case TextTab::style: return "style";
        case TextTab::bg: return "bg";
        case TextTab::stroke: return "stroke";
        case TextTab::shadow: return "shadow";
        case TextTab::anim: return "anim";
        case TextTab::look: return "look";
        case TextTab::layer: return "layer";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new tab lacks its case.
    return "text";
}

QString textTabLabel(const L10n& l10n, TextTab t) {
    switch (t) {
        case TextTab::text: return l10n.tabText();
        case TextTab::keywords: return l10n.tabKeywords();
        case TextTab::style: return l10n.tabStyle();
        case TextTab::bg: return l10n.tabBackground();
        case TextTab::stroke: return l10n.tabOutline();
        case TextTab::shadow: return l10n.tabShadow();
        case TextTab::anim: return l10n.tabAnimation();
        case TextTab::look: return l10n.edTabLook();
        case TextTab::layer: return l10n.tabLayer();
    }
    return {};
}

TextTab initialTextTab(bool kwdemo, const std::optional<std::string>& edtab) {
    if (kwdemo) return TextTab::keywords;
    if (edtab) {
        for (TextTab t : textTabs()) {
            if (textTabName(t) == *edtab) return t;
        }
    }
    // An unknown tab name ends here too, just like no name.
    return TextTab::text;
}

std::int64_t nearestWeight(const std::vector<int>& offered, std::int64_t current) {
    // With nothing offered, the current weight stays as it is.
    if (offered.empty()) return current;
    std::int64_t best = offered.front();
    for (int w : offered) {
        // The strict comparison keeps the earlier weight on a tie: from {400, 700} with current
        // 550, both are 150 away and 400 stays.
        if (std::llabs(w - current) < std::llabs(best - current)) best = w;
    }
    return best;
}

TextShadow toggledShadow(const TextShadow& s, bool on) {
    TextShadow out = s.copyWith({.enabled = on});
    // Tests the values from before the switch, so a shadow that already has blur or drop keeps
    // both. Switching off leaves them in place for the next switch on.
    if (on && s.blur == 0 && s.dy == 0) out = out.copyWith({.blur = 16.0, .dy = 6.0});
    return out;
}

const std::vector<double>& outlineChipWidths() {
    static const std::vector<double> all{0, 1, 2, 3, 4, 6, 8, 12};
    return all;
}

std::optional<double> outlineChip(double width) {
    for (double w : outlineChipWidths()) {
        // Exact equality is enough because the chip widths are whole numbers; a width of 2.5
        // simply has no chip.
        if (w == width) return w;
    }
    return std::nullopt;
}

QString outlineChipLabel(const L10n& l10n, double width) {
    if (width == 0) return l10n.bgNone();
    return QString::number(width, 'g', 6) + QStringLiteral(" px");
}

bool highlightOffered(const TextAnim& anim) {
    return anim.inId == "karaoke" || anim.outId == "karaoke" || anim.loopId == "glow";
}

bool textWantsFocus(const L10n& l10n, const std::string& text) {
    const QString t = QString::fromStdString(text);
    const QString def = l10n.textDefault();
    return t == def || t == def.toUpper();
}

QString styleSliderText(double max, double v) {
    // The maximum, not the value, picks the unit: with max 40, 12.6 reads "13 px"; with max 1,
    // 0.254 reads "25 %".
    if (max > 1) return QStringLiteral("%1 px").arg(static_cast<long long>(std::lround(v)));
    return QStringLiteral("%1 %").arg(static_cast<long long>(std::lround(v * 100)));
}

}  // namespace tessaro
