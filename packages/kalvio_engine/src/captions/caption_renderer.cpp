/*
 * Draws a caption line for a video frame, styling each word by whether it is being spoken, is over
 * or is still to come. The image method reduces the time to a word state and looks that up in a
 * cache; on a miss, draw measures the words, wraps them into rows, places the block and paints it.
 * Measurements derive from one unit, a 360th of the frame width times the style's scale, so a
 * caption keeps its proportions at any resolution.
 */
#include "captions/caption_renderer.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <opencv2/imgproc.hpp>

#include "graphics/kv_graphics.h"
#include "overlay/rgba_image.h"

// Qt exports this function without declaring it in a public header. The namespace macros make the
// declaration match a Qt built inside a namespace too.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT int qt_defaultDpiY();
QT_END_NAMESPACE

namespace kalvio {

namespace {

constexpr double gapUnits = 6;
constexpr double rowMarginUnits = 36;
constexpr double pillPadUnits = 12;

// Point size of `pixels` for fonts measured and outlined without a device.
double pointsFor(double pixels) {
    // Qt turns points back into pixels with the same default dpi, so the two conversions cancel:
    // 40 pixels at 96 dpi are 30 points.
    const int dpi = qt_defaultDpiY();
    return pixels * 72.0 / (dpi > 0 ? dpi : 96);
}

// The growth enters the layout, so a row can widen or wrap differently as the active word moves
// on.
double activeFactor(const std::string& animation) {
    if (animation == "pop") return 1.14;
    if (animation == "bounce") return 1.08;
    if (animation == "glow") return 1.06;
    return 1;
}

// One word measured in its own font, because size, keyword and active factors can differ within a
// row.
struct LaidWord {
    QString text;
    QFont font;
    double w = 0;
    double h = 0;
    double ascent = 0;
    int index = 0;
};

QColor withAlpha(QColor c, double k) {
    // Scales the existing alpha instead of replacing it, so a colour at 0.5 scaled by 0.35 ends at
    // 0.175.
    c.setAlphaF(static_cast<float>(c.alphaF() * k));
    return c;
}

double relativeLuminance(const QColor& c) {
    const QColor s = c.toRgb();
    if (!s.isValid()) return 1;  // treated as light: black text
    // The weights apply to the stored channel values without linearising them. Pure yellow gives
    // 0.93 and pure blue 0.07, so they fall on opposite sides of the 0.5 used in wordColour.
    return 0.2126 * s.redF() + 0.7152 * s.greenF() + 0.0722 * s.blueF();
}

// The black, half-transparent shadow of everything drawn in `layer`, blurred
// by `sigma`, with the layer on top.
QImage withShadow(const QImage& layer, double sigma) {
    // Only coverage matters for a shadow, so just the alpha bytes are copied out. This relies on
    // four bytes per pixel with alpha last.
    cv::Mat alpha(layer.height(), layer.width(), CV_8UC1);
    for (int y = 0; y < layer.height(); ++y) {
        const uchar* s = layer.constScanLine(y);
        uchar* d = alpha.ptr<uchar>(y);
        for (int x = 0; x < layer.width(); ++x) d[x] = s[x * 4 + 3];
    }
    // A zero size lets OpenCV choose the kernel from sigma, and the constant border treats
    // everything outside the image as transparent.
    if (sigma > 0) cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    QImage out(layer.size(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        const uchar* a = alpha.ptr<uchar>(y);
        uchar* d = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            // Premultiplied black is 0 in each colour byte whatever its alpha. Adding 1 before
            // halving rounds up, so 255 becomes 128.
            d[x * 4] = d[x * 4 + 1] = d[x * 4 + 2] = 0;
            d[x * 4 + 3] = static_cast<uchar>((a[x] + 1) / 2);
        }
    }
    QPainter p(&out);
    p.drawImage(0, 0, layer);
    return out;
}

}  // namespace

CaptionRenderer::CaptionRenderer(CaptionStyleSpec style, int width, int height)
    : style_(std::move(style)), width_(width), height_(height) {}

// A 1080 pixel wide frame at scale 1 has a unit of 3 pixels, which makes the gap between words 18
// pixels.
double CaptionRenderer::unit() const { return width_ / 360.0 * style_.scale; }

std::string CaptionRenderer::faceName(int weight) {
    if (weight < 500) return "Poppins-Regular";
    if (weight == 500) return "Poppins-Medium";
    if (weight == 600) return "Poppins-SemiBold";
    return "Poppins-Bold";
}

QFont CaptionRenderer::font(double pixelSize) const {
    // The lower limit keeps the point size positive, as setPointSizeF rejects zero and negative
    // sizes.
    const double points = pointsFor(std::max(pixelSize, 0.01));
    const std::string face = faceName(style_.weight);
    // The part after the hyphen serves as Qt's style name: Poppins-SemiBold gives SemiBold.
    const QString styleName = QString::fromStdString(face.substr(face.find('-') + 1));
    const QString family = QStringLiteral("Poppins");
    const QStringList families = QFontDatabase::families();
    if (families.contains(family) && QFontDatabase::styles(family).contains(styleName)) {
        // The call accepts whole points only, so the 12 is overwritten by the exact size on the
        // next line.
        QFont f = QFontDatabase::font(family, styleName, 12);
        f.setPointSizeF(points);
        return f;
    }
    // Some packagings name each weight as a family of its own ("Poppins Medium").
    const QString weightFamily = family + ' ' + styleName;
    if (families.contains(weightFamily)) {
        const QStringList styles = QFontDatabase::styles(weightFamily);
        QFont f = QFontDatabase::font(weightFamily, styles.contains("Regular") ? QStringLiteral("Regular") : styles.value(0), 12);
        f.setPointSizeF(points);
        return f;
    }
    // Without Poppins the captions still draw in the system font, which distinguishes just two
    // weights here.
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setWeight(style_.weight >= 700 ? QFont::Bold : QFont::DemiBold);
    f.setPointSizeF(points);
    return f;
}

bool CaptionRenderer::shows(const CaptionLineSpec& line, double t) {
    if (line.words.empty()) return false;
    // The start is inclusive and the end exclusive. Reading only the first and last word assumes
    // that the words are in time order.
    return line.words.front().s <= t && t < line.words.back().e + holdAfterLastWord;
}

CaptionWordState CaptionRenderer::wordState(const CaptionLineSpec& line, double t, const std::string& animation) {
    CaptionWordState st;
    const bool typewriter = animation == "typewriter";
    for (size_t i = 0; i < line.words.size(); ++i) {
        const CaptionWordSpec& w = line.words[i];
        // The first match wins when words overlap. With an exclusive end, words that touch hand
        // over exactly at the boundary.
        if (st.active < 0 && w.s <= t && t < w.e) st.active = static_cast<int>(i);
        // The count is used as a prefix length in draw, and ended as one in wordColour, so both
        // need words ordered by time.
        if (!typewriter || w.s <= t) ++st.shown;
        if (w.e <= t) ++st.ended;
    }
    return st;
}

// The key carries everything that draw takes from the time, so moments in the same state share one
// image. Text, style and frame size are not part of it: a line index must keep meaning the same
// line for as long as the cache lives.
std::string CaptionRenderer::stateKey(int lineIndex, const CaptionWordState& s) {
    return std::to_string(lineIndex) + "-" + std::to_string(s.active) + "-" + std::to_string(s.shown) + "-" +
           std::to_string(s.ended);
}

std::vector<std::vector<int>> CaptionRenderer::wrap(const std::vector<double>& widths, double maxWidth, double gap) {
    std::vector<std::vector<int>> rows(1);
    double x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        const double w = widths[i];
        // A break needs a row that already holds something, so a word wider than the limit gets a
        // row of its own without an empty one before it. For widths 50, 40 and 30 with limit 100
        // and gap 6, the second word ends at 96 and fits; the third would start at 102 and opens a
        // new row.
        if (x + w > maxWidth && !rows.back().empty()) {
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(static_cast<int>(i));
        x += w + gap;
    }
    return rows;
}

double CaptionRenderer::blockCentre(double blockHeight, double fraction, double frameHeight) {
    // Keeps the block inside the frame: height 200 at fraction 0.95 of 1000 moves from 950 to 900.
    // The upper bound is applied last, so a block taller than the frame lines up with the bottom
    // edge and is cut at the top.
    return std::min(std::max(blockHeight / 2, fraction * frameHeight), frameHeight - blockHeight / 2);
}

double CaptionRenderer::centreFraction() const {
    if (style_.y) return *style_.y;
    if (style_.position == "top") return 0.19;
    if (style_.position == "middle") return 0.5;
    return 0.8;
}

QColor CaptionRenderer::wordColour(const CaptionStyleSpec& st, const CaptionWordSpec& word, int index,
                                   const CaptionWordState& state) {
    const bool active = index == state.active;
    QColor colour;
    // Precedence: the word's own colour, then the highlight for active words and keywords, then
    // the progress colouring of karaoke and dim.
    if (word.color) {
        colour = QColor::fromRgba(*word.color);
    } else if (active || word.keyword) {
        colour = st.highlightColor;
    } else if (st.animation == "karaoke" || st.animation == "dim") {
        colour = index < state.ended ? st.highlightColor : st.textColor;
    } else {
        colour = st.textColor;
    }
    // Fading comes after the choice of colour, so it also affects keywords and words with their
    // own colour until they have been spoken.
    if (st.animation == "dim" && !active && index >= state.ended) colour = withAlpha(colour, 0.35);
    // The pill is filled with the highlight colour here, and text in that same colour would vanish
    // on it, so black or white is picked by contrast.
    if (st.animation == "box" && active && !word.color && !st.highlightBackground) {
        colour = relativeLuminance(st.highlightColor) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    }
    return colour;
}

std::optional<QColor> CaptionRenderer::pillColour(const CaptionStyleSpec& st) {
    // The marker animation paints its own strip in draw, and a pill would be drawn over it.
    if (st.animation == "marker") return std::nullopt;
    if (st.highlightBackground) return st.highlightBackground;
    if (st.animation == "box") return st.highlightColor;
    return std::nullopt;
}

Image CaptionRenderer::image(const CaptionLineSpec& line, int lineIndex, double t) {
    const std::string key = stateKey(lineIndex, wordState(line, t, style_.animation));
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    // Emptying the cache in one go avoids tracking the age of entries. The test comes before the
    // insertion, so at most cacheLimit + 1 images are held.
    if (cache_.size() > cacheLimit) cache_.clear();
    std::optional<QImage> bitmap = draw(line, t);
    // A failed drawing is not stored, so the next call for this state tries again.
    if (!bitmap) return {};
    Image img = imageFromRgba8(bitmap->constBits(), bitmap->width(), bitmap->height(),
                               static_cast<int>(bitmap->bytesPerLine()));
    cache_.emplace(key, img);
    return img;
}

std::optional<QImage> CaptionRenderer::draw(const CaptionLineSpec& line, double t) const {
    if (width_ <= 0 || height_ <= 0) return std::nullopt;
    const CaptionStyleSpec& st = style_;
    const double u = unit();
    const double W = width_, H = height_;
    const CaptionWordState state = wordState(line, t, st.animation);

    const QFont baseFont = font(st.fontSize * u);
    const double basePx = st.fontSize * u;

    const std::optional<QColor> pill = pillColour(st);

    // Lay out the shown words.
    const double gap = gapUnits * u;
    std::vector<LaidWord> words;
    std::vector<double> widths;
    const int shown = std::min<int>(state.shown, static_cast<int>(line.words.size()));
    for (int i = 0; i < shown; ++i) {
        const CaptionWordSpec& spec = line.words[i];
        LaidWord lw;
        lw.index = i;
        lw.text = QString::fromStdString(spec.text);
        if (st.uppercase) lw.text = lw.text.toUpper();
        double factor = spec.size;
        if (spec.keyword) factor *= 1.12;
        if (i == state.active) factor *= activeFactor(st.animation);
        lw.font = baseFont;
        // The factors multiply: an active keyword under pop has 1.12 * 1.14, about 1.28. A zero,
        // negative or non-finite factor leaves the word at the base size.
        if (std::isfinite(factor) && factor > 0) lw.font.setPointSizeF(pointsFor(basePx * factor));
        const QFontMetricsF fm(lw.font);
        lw.w = fm.horizontalAdvance(lw.text);
        lw.h = fm.ascent() + fm.descent() + fm.leading();
        lw.ascent = fm.ascent();
        // The padding is added before wrapping, so neighbours make room for the pill. Half of it,
        // 6 units, later shifts the text to the middle.
        if (i == state.active && pill) lw.w += pillPadUnits * u;
        widths.push_back(lw.w);
        words.push_back(std::move(lw));
    }
    const std::vector<std::vector<int>> rows = wrap(widths, W - rowMarginUnits * u, gap);

    const QFontMetricsF baseMetrics(baseFont);
    // The row height comes from the base font, so the rows do not shift when the active word
    // grows; a larger word is centred on its row and overhangs it evenly.
    const double L = std::ceil(baseMetrics.ascent() + baseMetrics.descent() + baseMetrics.leading()) * 1.15;
    const double B = static_cast<double>(rows.size()) * L;
    const double c = blockCentre(B, centreFraction(), H);

    // The layout is captured by reference, so this must run before draw returns.
    auto paint = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        for (size_t j = 0; j < rows.size(); ++j) {
            const std::vector<int>& row = rows[j];
            if (row.empty()) continue;
            const double rowTop = c - B / 2 + static_cast<double>(j) * L;
            double total = gap * static_cast<double>(row.size() - 1);
            for (int i : row) total += words[i].w;
            double x = (W - total) / 2;
            for (int i : row) {
                const LaidWord& lw = words[i];
                const CaptionWordSpec& spec = line.words[lw.index];
                const bool active = lw.index == state.active;
                const double ty = rowTop + (L - lw.h) / 2;

                const QColor colour = wordColour(st, spec, lw.index, state);

                double textX = x;
                if (active) {
                    p.setPen(Qt::NoPen);
                    if (st.animation == "underline") {
                        p.setBrush(st.highlightColor);
                        // The bar is 3 units thick and starts 1 unit above the bottom of the
                        // word's box, so 2 units hang below.
                        p.drawRect(QRectF(x, ty + lw.h - u, lw.w, 3 * u));
                    }
                    if (st.animation == "marker") {
                        p.setBrush(st.highlightBackground.value_or(st.highlightColor));
                        // The strip extends 3 units past the word on both sides and covers its
                        // height from 12 to 92 percent. It adds nothing to lw.w, so the neighbours
                        // stay in place.
                        p.drawRoundedRect(QRectF(x - 3 * u, ty + 0.12 * lw.h, lw.w + 6 * u, 0.8 * lw.h), 4 * u, 4 * u);
                    }
                    if (pill) {
                        p.setBrush(*pill);
                        p.drawRoundedRect(QRectF(x, ty, lw.w, lw.h), 6 * u, 6 * u);
                        textX = x + 6 * u;
                    }
                }

                QPainterPath path;
                // addText expects the baseline, which lies one ascent below the top of the box.
                path.addText(textX, ty + lw.ascent, lw.font, lw.text);
                p.fillPath(path, colour);
                if (st.strokeWidth > 0) {
                    QPen pen(st.strokeColor, st.strokeWidth * u);
                    pen.setJoinStyle(Qt::RoundJoin);
                    // The stroke is centred on the outline and painted after the fill, so half of
                    // its width covers the letter itself.
                    p.strokePath(path, pen);
                }
                x += lw.w + gap;
            }
        }
    };

    std::optional<QImage> layer = KVGraphics::render(W, H, paint);
    if (!layer) return std::nullopt;
    // Typewriter can have no words before the first one starts, and then there is nothing to cast
    // a shadow.
    if (!st.shadow || words.empty()) return layer;
    return withShadow(*layer, 4 * u);
}

}  // namespace kalvio
