#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QColor>

#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// The look of burnt-in captions, read from the export spec's caption "style"
// map. A key that is missing or of another type keeps its default.
struct CaptionStyleSpec {
    double fontSize = 30;
    int weight = 700;
    bool uppercase = false;
    QColor textColor = Qt::white;
    QColor highlightColor = Qt::white;
    std::optional<QColor> highlightBackground;
    QColor strokeColor = Qt::black;
    double strokeWidth = 3;
    bool shadow = true;
    std::string animation = "pop";
    std::string position = "bottom";
    double scale = 1;
    std::optional<double> y;

    CaptionStyleSpec() = default;
    explicit CaptionStyleSpec(const tk::EncodableMap& style);

    // A colour from a 32-bit ARGB number (alpha in the top byte); none for a
    // value that is not a number.
    static std::optional<QColor> argb(const tk::EncodableValue& value);
};

}  // namespace kalvio
