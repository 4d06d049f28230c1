// What the caption-defaults preview shows: the words kept from the sample, the highlighted one
// and the size, decided apart from the painting.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "model/caption_style.h"

namespace tessaro {

struct CaptionPreviewSpan {
    QString text;  // the word, with its trailing blank except for the last
    Argb color;
    std::optional<Argb> background;
    bool operator==(const CaptionPreviewSpan&) const = default;
};

struct CaptionPreviewText {
    std::vector<CaptionPreviewSpan> spans;
    int highlighted = -1;  // index of the highlighted word, -1 for none
    double fontSize = 0;
    int weight = 700;
};

// The sample's first `words` words (at least one, at most all of them); the second word is
// highlighted when two or more remain, else the first, and only with keywords on. The size is
// the style's, ×0.8 for "s" and ×1.25 for "l", clamped to 14..40.
CaptionPreviewText captionPreviewText(const CaptionStyle& style, bool uppercase, const std::string& size, int words,
                                      bool keywords, const QString& sample);

// The caption's vertical centre relative to the frame's centre: up 0.72 of the half-height for
// "top", none for "middle", down otherwise.
double captionPreviewOffset(const std::string& position, double halfHeight);

}  // namespace tessaro
