// Text layout of text layers: the style resolved against the brand kit, the
// block laid out once per layer value, its lines and the animation units
// (words or characters) it is cut into. Positions count UTF-16 code units.
#pragma once

#include "model/brand_spec.h"
#include "model/keywords.h"
#include "model/layer.h"
#include "model/text_style.h"

#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QGlyphRun>
#include <QImage>
#include <QTextLayout>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tessaro {

// What text drawing needs of the renderer: the canvas size and the brand kit.
struct TextCanvas {
    double width = 1920;
    double height = 1080;
    std::shared_ptr<const BrandSpec> brand{};
    // The reference unit: every pixel-like style value is multiplied by it.
    double k() const { return std::min(width, height) / 1080.0; }
};

// The layer's style, with the brand kit's font and colours when the kit is
// applied and the layer follows it.
TextStyleSpec effectiveStyle(const TextLayer& layer, const BrandSpec* brand);

// The standard weight step (100..900) a stored weight is drawn with.
int weightStep(std::int64_t weight);

// The laid-out form of one style: what a run of text is shaped with.
struct TextRunStyle {
    QString family;
    int weight = 400;        // the step, 100..900
    double variation = 400;  // the requested "wght" value; static faces snap to `weight`
    double size = 0;         // pixels
    bool italic = false;
    double letterSpacing = 0;  // pixels
    double lineHeight = 1;     // factor of the font size
    Argb color = 0xFFFFFFFF;

    QFont font() const;
    // Equal when the text would be shaped the same; colour is applied at drawing.
    bool sameShape(const TextRunStyle& o) const;
    bool operator==(const TextRunStyle&) const = default;
};

// A style at a font size in pixels.
TextRunStyle textRunStyle(const TextStyleSpec& style, double fs);

struct TextPiece {
    QString text;
    TextRunStyle style;
    KeywordRef keyword;  // the very entry of the style's list, or null
};

// A run of styled text laid out left to right: lines aligned inside `width`.
class LaidText {
public:
    // Without `fixedWidth` the width is that of the longest line, wrapping at
    // `maxWidth` (none: no limit); with it, lines wrap and align inside it.
    static std::shared_ptr<const LaidText> make(const std::vector<TextPiece>& pieces, TextAlign align,
                                                std::optional<double> maxWidth,
                                                std::optional<double> fixedWidth = std::nullopt);

    double width() const { return width_; }
    double height() const { return height_; }
    TextAlign align() const { return align_; }
    const QString& text() const { return text_; }
    // One per line: from (left, baseline − ascent) to (left + width, baseline + descent).
    const std::vector<QRectF>& lines() const { return lines_; }
    // The per-line boxes of the selection [start, end); empty boxes are left out.
    std::vector<QRectF> boxes(int start, int end) const;
    // The union of `boxes`, or the zero rectangle when there are none.
    QRectF boxUnion(int start, int end) const;
    // The caret position nearest to a point.
    int caretAt(QPointF p) const;
    // The outlines of the characters [start, end), in layout coordinates.
    QPainterPath outline(int start, int end) const;
    // The outline of those characters stroked at `width` with round joins.
    QPainterPath strokedOutline(int start, int end, double width) const;
    // Draws the characters [start, end) filled with `brush` at `at` (colour glyphs keep their colours).
    void fill(QPainter& p, int start, int end, QPointF at, const QBrush& brush) const;

    // Pictures made from this run by its drawers (blurred shadows), kept with
    // it so that a still or moving run is not blurred again every frame.
    struct Picture {
        QImage image;
        QPointF offset;  // of the image's top-left from the run's origin, in device pixels
    };
    const Picture* picture(const std::string& key) const;
    void keepPicture(const std::string& key, Picture picture) const;

private:
    std::unique_ptr<QTextLayout> layout_;
    mutable std::map<std::pair<int, int>, QPainterPath> outlines_;
    mutable std::map<std::tuple<int, int, double>, QPainterPath> strokes_;
    mutable std::map<std::pair<int, int>, QList<QGlyphRun>> glyphs_;
    mutable std::map<std::string, Picture> pictures_;
    QString text_;
    double width_ = 0, height_ = 0;
    TextAlign align_ = TextAlign::left;
    std::vector<QRectF> lines_;
};

struct TextUnit {
    QRectF rect;   // block coordinates
    int word = 0;  // 0-based
    std::shared_ptr<const LaidText> painter;
    std::vector<TextPiece> pieces;
    KeywordRef kw() const { return pieces.empty() ? nullptr : pieces.front().keyword; }
};

struct TextBlockLayout {
    std::string key;
    std::shared_ptr<const LaidText> painter;
    std::vector<TextPiece> pieces;
    std::vector<TextUnit> units;  // empty in whole mode
    std::vector<QRectF> lines;
    QSizeF size;
    double fontSize = 0;
    int wordCount = 0;
    QString text;  // as laid out (upper-cased when the style says so)

    // The box of every word that has one, in word order; computed on first use.
    const std::vector<QRectF>& wordRects() const;

private:
    mutable std::optional<std::vector<QRectF>> wordRects_;
};

// The words of a text: maximal runs of non-whitespace, as [start, end) pairs.
std::vector<std::pair<int, int>> textWords(const QString& text);

// The layer's layout for that style, cached per layer value (by identity).
std::shared_ptr<const TextBlockLayout> layoutText(const TextLayer& layer, const TextStyleSpec& style,
                                                  const TextCanvas& canvas);

// A laid-out run from the shared 96-entry run cache, the least recently used
// entry evicted first.
std::shared_ptr<const LaidText> cachedRun(const std::vector<TextPiece>& pieces, double width, TextAlign align);

struct TextCacheStats {
    std::uint64_t layoutHits = 0, layoutMisses = 0;
    std::uint64_t runHits = 0, runMisses = 0;
    std::size_t layoutEntries = 0, runEntries = 0;
};
TextCacheStats textCacheStats();
void clearTextCaches();

inline constexpr std::size_t kRunCacheSize = 96;

}  // namespace tessaro
