/*
 * Places a badge and wrapping word chips for each caption line in one pass, then answers point and
 * band queries on the stored rectangles. layoutLangLines appends items from top to bottom, and
 * visible bisects on that order, so items must not be reordered afterwards. hit lets visible
 * narrow the candidates before it tests rectangles.
 */
#include "features/ai/application/lang_lines_layout.h"

#include "features/ai/application/ai_tabs_logic.h"

#include <algorithm>

namespace tessaro {

std::optional<LangLinesItem> LangLinesLayout::hit(QPointF p) const {
    auto [from, to] = visible(p.y(), p.y() + 1);
    for (std::size_t i = from; i < to; ++i)
        if (items[i].rect.contains(p)) return items[i];
    return std::nullopt;
}

// Returns a half-open index range. With the default metrics, one-row lines sit at 0 to 26 and 34
// to 60, so the band [26, 34) falls in the gap and gives an empty range.
std::pair<std::size_t, std::size_t> LangLinesLayout::visible(double top, double bottom) const {
    // Items go down in reading order, so their bottoms never decrease from one chip row to
    // the next; the first one reaching into the band is found by bisection.
    auto first = std::partition_point(items.begin(), items.end(),
                                      [top](const LangLinesItem& it) { return it.rect.bottom() <= top; });
    auto last = std::partition_point(first, items.end(),
                                     [bottom](const LangLinesItem& it) { return it.rect.top() < bottom; });
    return {static_cast<std::size_t>(first - items.begin()), static_cast<std::size_t>(last - items.begin())};
}

double langChipWidth(const CaptionWord& word, const LangTextWidth& measure, const LangLinesMetrics& m) {
    double w = measure(QString::fromStdString(word.text), false) + 2 * m.chipPadX;
    if (word.lang) w += m.tagGap + measure(QString::fromStdString(*word.lang), true);
    return w;
}

LangLinesLayout layoutLangLines(const std::vector<CaptionLine>& lines, double width, const LangTextWidth& measure,
                                const LangLinesMetrics& m) {
    LangLinesLayout out;
    std::size_t total = 0;
    for (const auto& l : lines) total += l.words().size() + 1;
    out.items.reserve(total);
    double y = 0;
    int wordIndex = 0;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const auto& line = lines[li];
        const double badgeW = std::max(m.badgeMinWidth, measure(captionLineBadge(line), true) + 2 * m.chipPadX);
        out.items.push_back({LangLinesItem::Kind::badge, static_cast<int>(li), -1, QRectF(0, y, badgeW, m.chipHeight)});
        const double left = badgeW + m.gap * 2;
        double x = left;
        double rowTop = y;
        for (const auto& word : line.words()) {
            // A chip too wide for its row is cut to the space right of the badge, and stays at
            // least 1 wide in a very narrow view.
            const double w = std::min(langChipWidth(*word, measure, m), std::max(1.0, width - left));
            // The x > left test keeps a row's first chip in place, so no row is left empty.
            if (x > left && x + w > width) {
                x = left;
                rowTop += m.chipHeight + m.gap;
            }
            out.items.push_back({LangLinesItem::Kind::word, static_cast<int>(li), wordIndex++,
                                 QRectF(x, rowTop, w, m.chipHeight)});
            x += w + m.gap;
        }
        y = rowTop + m.chipHeight + m.lineGap;
    }
    // The loop adds a lineGap after the last line too; it is taken off here.
    out.height = lines.empty() ? 0 : y - m.lineGap;
    return out;
}

}  // namespace tessaro
