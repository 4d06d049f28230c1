/*
 * Turns a caption style and a sample text into coloured word spans, and gives the caption's
 * vertical offset. It works on plain values, with no state between calls.
 */
#include "features/settings/application/caption_preview.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace tessaro {

CaptionPreviewText captionPreviewText(const CaptionStyle& style, bool uppercase, const std::string& size, int words,
                                      bool keywords, const QString& sample) {
    const QStringList all = sample.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    CaptionPreviewText out;
    const double factor = size == "s" ? 0.8 : size == "l" ? 1.25 : 1.0;
    // A style size of 30 with "l" gives 37.5; 40 with "l" gives 50 and is cut to 40.
    out.fontSize = std::clamp(style.fontSize * factor, 14.0, 40.0);
    out.weight = style.weight;
    if (all.isEmpty()) return out;
    // The empty return above must come first: std::clamp needs its upper bound to be at least 1.
    const int n = std::clamp(words, 1, static_cast<int>(all.size()));
    if (keywords) out.highlighted = n >= 2 ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        QString word = uppercase ? all[i].toUpper() : all[i];
        if (i + 1 < n) word += ' ';
        // With keywords off, highlighted is -1 and matches no index.
        const bool hi = i == out.highlighted;
        out.spans.push_back({word, hi ? style.highlightColor : style.textColor,
                             hi ? style.highlightBackground : std::nullopt});
    }
    return out;
}

double captionPreviewOffset(const std::string& position, double halfHeight) {
    if (position == "top") return -0.72 * halfHeight;
    if (position == "middle") return 0;
    return 0.72 * halfHeight;
}

}  // namespace tessaro
