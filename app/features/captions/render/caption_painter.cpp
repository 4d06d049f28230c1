/*
 * Turns a caption block and a time into word rectangles, then into pixels. The layout step needs
 * no painter: it picks row breaks, word sizes, colours and the entrance state in canvas pixels.
 * paintLayout then applies the block's opacity and leaves the drawing of plates, shadows, strokes
 * and fills to paintContent. A signature comes from the same layout step, so two times can be
 * compared without painting. Text widths and face metrics sit in process-wide caches behind
 * mutexes.
 */
#include "features/captions/render/caption_painter.h"

#include "core/ui/kv_blur.h"
#include "model/easing_curves.h"
#include "features/captions/render/caption_fonts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace tessaro {

namespace {

constexpr double kLineHeight = 1.15;
// Length of the block's entrance, counted from the line's start.
constexpr double kEntranceMs = 260;
// Length of a word's growth as it starts, and of the shrink after it ends for pop and bounce.
constexpr double kWordPopMs = 140;
// Glyph outlines are built at this pixel size and scaled: QFont sizes are
// whole pixels, caption sizes are not.
constexpr int kRefPx = 100;

QColor qcolor(Argb c) { return QColor::fromRgba(c); }

Argb scaleAlpha(Argb c, double f) { return withAlpha(c, ((c >> 24) / 255.0) * f); }

std::int64_t wholeMs(Micros us) { return us / kMicrosPerMs; }

// refSpacing is in pixels at the reference size. A caller scales its spacing by 100 / size: 2 px
// at size 50 is passed as 4, and shrinking the outline by half brings it back to 2.
QFont faceFor(const std::string& family, int weight, double refSpacing) {
    QFont f(CaptionFonts::familyFor(QString::fromStdString(family), weight));
    f.setPixelSize(kRefPx);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    // Hinting would bend the outlines to the pixel grid at 100 px, and that distortion would be
    // scaled into the other sizes.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    if (refSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, refSpacing);
    return f;
}

struct FaceMetrics {
    double ascent = 0.8, descent = 0.2;  // per pixel of size
};

FaceMetrics metricsOf(const std::string& family, int weight) {
    static std::mutex m;
    static std::unordered_map<std::string, FaceMetrics> cache;
    const std::string key = family + "|" + std::to_string(weight);
    // Held while measuring too, so a second caller waits for the entry instead of measuring the
    // same face again.
    std::lock_guard lock(m);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const QFontMetricsF fm(faceFor(family, weight, 0));
    FaceMetrics out{fm.ascent() / kRefPx, fm.descent() / kRefPx};
    // paintContent divides by this sum, so a face that reports no height falls back to 0.8 and
    // 0.2.
    if (out.ascent + out.descent <= 0) out = {};
    cache.emplace(key, out);
    return out;
}

// Offset and sigma are in the painter's own units; drawShadow brings them to device pixels through
// the world transform.
struct Shadow {
    Argb color;
    QPointF offset;
    double sigma;  // logical pixels
};

// The blur radius of a text shadow as a Gaussian sigma.
double radiusToSigma(double radius) { return radius > 0 ? radius * 0.57735 + 0.5 : 0; }

// The determinant is the area factor, so its root is the length factor: a uniform scale of 2 has
// determinant 4 and gives 2. Rotation does not change it.
double transformScale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

QRect deviceRect(const QPainter& p) {
    const QPaintDevice* d = p.device();
    return d ? QRect(0, 0, d->width(), d->height()) : QRect();
}

// Fills `shape` in the shadow colour, blurred, under whatever is drawn next.
// A wide blur is smooth enough to be computed on a smaller mask and scaled
// up, which keeps large frames affordable.
void drawShadow(QPainter& p, const QPainterPath& shape, const Shadow& s) {
    if (qAlpha(s.color) == 0 || shape.isEmpty()) return;
    const QTransform t = p.worldTransform();
    const double sigma = s.sigma * transformScale(t);
    // A Gaussian has all but faded three sigmas out; the 2 extra pixels leave room for rounding.
    const int margin = int(std::ceil(3 * sigma)) + 2;
    const QPainterPath moved = shape.translated(s.offset);
    const QRect area =
        t.mapRect(moved.boundingRect()).toAlignedRect().adjusted(-margin, -margin, margin, margin) & deviceRect(p);
    if (area.isEmpty()) return;
    // One mask pixel stands for f device pixels. A sigma of 25 gives f = 10 and a blur of 2.5 on
    // the mask; below a sigma of 5 the mask keeps full size.
    const int f = std::clamp(int(sigma / 2.5), 1, 16);
    // Rounded up so the mask covers the whole area: 101 pixels at f = 10 need 11.
    const QSize small((area.width() + f - 1) / f, (area.height() + f - 1) / f);
    QImage img(small, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        // Qt applies the left factor first: to device pixels, then the area's corner to the
        // origin, then the shrink.
        ip.setTransform(t * QTransform::fromTranslate(-area.x(), -area.y()) * QTransform::fromScale(1.0 / f, 1.0 / f));
        ip.fillPath(moved, qcolor(s.color));
    }
    if (sigma > 0) kvGaussianBlur(img, sigma / f, KvBlurEdge::transparent);
    p.save();
    p.resetTransform();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The mask is already in device pixels, hence the reset transform. The target is the mask size
    // times f, not the area, so the rounding up does not squeeze the picture.
    p.drawImage(QRectF(area.topLeft(), QSizeF(small) * f), img);
    p.restore();
}

// The shadows go down before the fill, so they cannot darken the shape that casts them.
void fillWithShadows(QPainter& p, const QPainterPath& shape, const QBrush& brush, const std::vector<Shadow>& shadows) {
    for (const auto& s : shadows) drawShadow(p, shape, s);
    p.fillPath(shape, brush);
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

double captionEaseOutBack(double x) { return kvBackOut(x); }

double captionEaseOutCubic(double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    constexpr double x1 = 0.215, y1 = 0.61, x2 = 0.355, y2 = 1.0;
    // One coordinate of the curve at parameter m. The end points are 0 and 1, so the first point
    // adds no term.
    auto bez = [](double a, double b, double m) {
        return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    // The curve gives x and y by a parameter, so the parameter that yields this x is found by
    // halving the interval, then y is read there. This works because x only rises along the curve;
    // 60 halvings go beyond the precision of a double.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        if (bez(x1, x2, mid) < x) lo = mid;
        else hi = mid;
    }
    return bez(y1, y2, (lo + hi) / 2);
}

// Numbers are rounded before they are joined, positions and widths to half pixels and progress to
// twentieths: left edges of 10.1 and 10.2 both give 20. Nearby times can therefore share a key.
std::string CaptionLayout::key() const {
    std::string out = fixed(opacity, 2) + "|" + fixed(scale, 3) + "|" + fixed(offsetY, 1) + "|";
    for (const auto& g : glyphs) {
        out += g.text.toStdString() + ";" + std::to_string(std::lround(2 * g.rect.left())) + ";" +
               std::to_string(std::lround(2 * g.rect.top())) + ";" + std::to_string(std::lround(2 * g.rect.width())) +
               ";" + std::to_string(g.color) + ";" + fixed(g.size, 1) + ";" + (g.active ? "1" : "0") +
               (g.done ? "1" : "0") + (g.box ? "1" : "0") + ";" + std::to_string(std::lround(20 * g.progress)) + "|";
    }
    return out;
}

// k_ turns style units into canvas pixels: a canvas 720 wide at scale 0.5 gives k = 1, one 1080
// wide at scale 1 gives 3.
CaptionPainter::CaptionPainter(CaptionStylePtr style, QSizeF size, double scale, double centerY)
    : style_(std::move(style)), size_(size), scale_(scale), centerY_(centerY), k_(size.width() / 360.0 * scale) {}

double CaptionPainter::measure(const QString& text, double size, const std::string& family, int weight,
                               double letterSpacing) {
    static std::mutex m;
    static std::unordered_map<std::string, double> cache;
    // Keyed by the spacing in pixels actually applied, so painters of another
    // scale never share a width measured with a different spacing.
    const std::string key = "m|" + text.toStdString() + "|" + fixed(size, 2) + "|" + family + "|" +
                            std::to_string(weight) + "|" + fixed(letterSpacing, 4);
    {
        // The lock is dropped while the text is measured, so two threads may work out the same
        // width; emplace then keeps the first.
        std::lock_guard lock(m);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    double width = 0;
    // An empty text or a size of zero has width 0, which also keeps the divisions by size below
    // from running on zero.
    if (size > 0 && !text.isEmpty()) {
        const QFontMetricsF fm(faceFor(family, weight, letterSpacing * kRefPx / size));
        width = fm.horizontalAdvance(text) * size / kRefPx;
    }
    std::lock_guard lock(m);
    // Growing words and partly typed texts keep making new keys, so the cache is emptied whole
    // once it passes 600 entries. Callers hold copies of the widths, not references.
    if (cache.size() > 600) cache.clear();
    cache.emplace(key, width);
    return width;
}

// Works in two passes. The first settles each word's shown text, size and row, because centring
// needs the finished row widths; the second places the words and gives them colour and progress. A
// block entrance goes only into opacity, scale and offsetY and leaves the rectangles alone.
std::optional<CaptionLayout> CaptionPainter::layout(const CaptionLine& line, Micros t) const {
    if (line.words().empty() || t < line.start()) return std::nullopt;
    const CaptionStyle& st = *style_;
    const double W = size_.width(), H = size_.height(), k = k_;

    // A typewriter animation without an entrance reveals word by word; an entrance set in the
    // style takes precedence.
    const CaptionAppear entrance =
        st.animation == CaptionAnimation::typewriter && st.appear == CaptionAppear::none ? CaptionAppear::words
                                                                                           : st.appear;
    // Runs from 0 to 1 over the entrance: 130 ms after the start it is 0.5.
    const double e = std::clamp(double(wholeMs(t - line.start())) / kEntranceMs, 0.0, 1.0);
    const double F = st.fontSize * k;
    const double R = kLineHeight * F;
    const std::vector<bool> keyword = captionKeywordFlags(line, st);
    // The marker animation draws its own bar in paintContent, so it gets no plate and no extra
    // width. Otherwise a highlight background brings a plate with whichever animation is set.
    std::optional<Argb> plate;
    if (st.animation != CaptionAnimation::marker) {
        if (st.highlightBackground) plate = st.highlightBackground;
        else if (st.animation == CaptionAnimation::box) plate = st.highlightColor;
    }
    const std::string family = st.family();
    const double spacing = st.letterSpacing * k;

    // A word that passed the first pass. The index is kept because hidden words are left out, so
    // its place in the row does not identify it.
    struct Placed {
        std::size_t word;
        QString text;
        double size, width;
    };
    std::vector<std::vector<Placed>> rows;
    std::vector<double> rowWidths;
    std::size_t index = 0;
    for (const auto& row : line.rows()) {
        rows.emplace_back();
        rowWidths.push_back(0);
        for (const auto& w : row) {
            // Counts hidden words as well, to stay in step with the keyword flags and
            // line.words(). This relies on rows() giving the words in that same order.
            const std::size_t wi = index++;
            QString text = QString::fromStdString(w->text);
            if (st.uppercase) text = text.toUpper();
            const bool begun = t >= w->start;
            const bool active = begun && t < w->end;
            if (entrance == CaptionAppear::typewriter) {
                if (!begun) text.clear();
                else if (active) {
                    const std::int64_t dur = wholeMs(w->end - w->start);
                    // A word shorter than a whole millisecond is shown in full instead of dividing
                    // by zero.
                    if (dur > 0) {
                        const double share = double(wholeMs(t - w->start)) / double(dur);
                        // Rounding up brings the first letter early: 30 % into a five-letter word,
                        // 1.5 becomes 2 letters.
                        const auto n = std::clamp<qsizetype>(qsizetype(std::ceil(share * text.size())), 0, text.size());
                        text = text.left(n);
                    }
                }
            } else if (entrance == CaptionAppear::words && !begun) {
                text.clear();
            }
            // A hidden word takes no room, so a row is centred on the words shown so far and
            // shifts as more arrive.
            if (text.isEmpty()) continue;

            const double sinceStart = double(wholeMs(t - w->start));
            // Words yet to start have a negative time here and are held at 0.
            const double wp = std::clamp(sinceStart / kWordPopMs, 0.0, 1.0);
            const double eb = captionEaseOutBack(wp);
            double b = 1;
            if (active) {
                switch (st.animation) {
                    case CaptionAnimation::pop: b = 1 + 0.14 * eb; break;
                    case CaptionAnimation::bounce: {
                        // A fading sine around 1 that swings past the target and back. At wp = 1
                        // the formula alone would give about 1.001, so the end values are set
                        // outright.
                        const double c = wp <= 0 ? 0
                                         : wp >= 1 ? 1
                                                   : std::pow(2.0, -10 * wp) * std::sin((wp - 0.1) * 2 * M_PI / 0.4) + 1;
                        b = 1 + 0.08 * c;
                        break;
                    }
                    case CaptionAnimation::glow: b = 1 + 0.06 * eb; break;
                    default: break;
                }
            } else if (t >= w->end) {
                // Pop and bounce shrink back in a straight line after the word: 70 ms past its
                // end, pop stands at 1 + 0.14 x 0.5 = 1.07. Glow returns to normal size at once.
                const double a = double(wholeMs(t - w->end));
                if (a >= 0 && a < kWordPopMs) {
                    if (st.animation == CaptionAnimation::pop) b = 1 + 0.14 * (1 - a / kWordPopMs);
                    else if (st.animation == CaptionAnimation::bounce) b = 1 + 0.08 * (1 - a / kWordPopMs);
                }
            }
            // Multiplies with the animation above, so a new word can grow in and pop at the same
            // time.
            if (entrance == CaptionAppear::words && sinceStart < kWordPopMs) b *= 0.8 + 0.2 * eb;

            const double size = b * F * (keyword[wi] ? 1.12 : 1.0) * w->size;
            double width = measure(text, size, family, st.weight, spacing);
            // Room of 6 k on each side of the text; paintContent moves the text in by the same 6
            // k, so the two numbers change together.
            if (plate && active) width += 12 * k;
            // Leaves 18 k free at each side: at k = 1 on a canvas 360 wide, a row holds 324. The
            // first word of a row is placed even when it is wider than that.
            if (!rows.back().empty() && rowWidths.back() + 6 * k + width > W - 36 * k) {
                rows.emplace_back();
                rowWidths.push_back(0);
            }
            // The gap counts only between words, so this has to run before the word is added to
            // the row.
            rowWidths.back() += (rows.back().empty() ? 0 : 6 * k) + width;
            rows.back().push_back({wi, text, size, width});
        }
        // Only a row with no visible word is empty here, since a row opened by wrapping receives
        // its word at once.
        if (rows.back().empty()) {
            rows.pop_back();
            rowWidths.pop_back();
        }
    }
    if (rows.empty()) return std::nullopt;

    const double h = double(rows.size()) * R;
    const double pad = st.background ? 10 * k : 0;
    const double lo = h / 2 + pad;
    // Keeps the block and its padding on the canvas: with H = 100, h = 40 and no padding, the
    // centre stays within 20 to 80. For a block taller than the canvas the inner max keeps the
    // bounds in order, as std::clamp requires, and the block runs over at the bottom.
    const double centre = std::clamp(centerY_ * H, lo, std::max(lo, H - h / 2 - pad));
    const double top = centre - h / 2;

    CaptionLayout out;
    out.k = k;
    out.rowHeight = R;
    double minLeft = W, maxRight = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double rowTop = top + double(r) * R;
        double x = (W - rowWidths[r]) / 2;
        minLeft = std::min(minLeft, x);
        maxRight = std::max(maxRight, x + rowWidths[r]);
        for (const auto& pl : rows[r]) {
            const CaptionWord& w = *line.words()[pl.word];
            const bool isKeyword = keyword[pl.word];
            CaptionGlyph g;
            g.text = pl.text;
            g.size = pl.size;
            g.rect = QRectF(x, rowTop, pl.width, R);
            g.active = w.start <= t && t < w.end;
            g.done = t >= w.end;
            // A lit word gets a flat colour; the gradient below is left to unlit words without a
            // colour of their own.
            const bool lit = g.active || isKeyword ||
                             ((st.animation == CaptionAnimation::karaoke || st.animation == CaptionAnimation::dim) &&
                              g.done);
            Argb color = g.active    ? st.highlightColor
                         : isKeyword ? st.keywordColor.value_or(st.highlightColor)
                         : lit       ? st.highlightColor
                                     : st.textColor;
            // A word's own colour beats the highlight, keyword and text colours, but is still
            // faded by dim before the word starts.
            if (w.color) color = *w.color;
            if (st.animation == CaptionAnimation::dim && !g.active && !g.done) color = scaleAlpha(color, 0.35);
            // The plate or marker has the highlight colour here, and text in that colour would
            // vanish on it, so black or white is picked by brightness. With a separate highlight
            // background the text keeps its highlight colour.
            if ((st.animation == CaptionAnimation::box || st.animation == CaptionAnimation::marker) && g.active &&
                !w.color && !st.highlightBackground) {
                color = relativeLuminance(st.highlightColor) > 0.5 ? 0xFF000000u : 0xFFFFFFFFu;
            }
            g.color = color;
            if (g.active && w.start < w.end) {
                const std::int64_t dur = wholeMs(w.end - w.start);
                g.progress = dur > 0 ? std::clamp(double(wholeMs(t - w.start)) / double(dur), 0.0, 1.0) : 0.0;
            } else {
                g.progress = g.done ? 1 : 0;
            }
            g.box = plate.has_value() && g.active;
            g.gradient = st.hasGradient() && !lit && !w.color;
            out.glyphs.push_back(std::move(g));
            x += pl.width + 6 * k;
        }
    }
    out.bounds = QRectF(QPointF(minLeft, top), QPointF(maxRight, top + h));

    switch (entrance) {
        case CaptionAppear::pop:
            out.opacity = e;
            out.scale = 0.7 + 0.3 * captionEaseOutBack(e);
            break;
        case CaptionAppear::fade: out.opacity = e; break;
        // Starts 24 k below its place and rises as it fades in.
        case CaptionAppear::slide:
            out.opacity = e;
            out.offsetY = (1 - captionEaseOutCubic(e)) * 24 * k;
            break;
        // Typewriter and words were dealt with word by word in the first pass.
        default: break;
    }
    return out;
}

void CaptionPainter::paintLayout(QPainter& canvas, const CaptionLayout& layout) const {
    const double opacity = std::clamp(layout.opacity, 0.0, 1.0);
    if (opacity >= 1) {
        canvas.save();
        paintContent(canvas, layout);
        canvas.restore();
        return;
    }
    if (opacity <= 0) return;
    // A layer, so overlapping strokes, fills and shadows fade as one picture.
    const double k = layout.k;
    // Room for strokes, shadows and the entrance offset outside the word rectangles; what reaches
    // further is cut at the layer's edge.
    const QRectF reach = layout.bounds.adjusted(-80 * k, -80 * k, 80 * k, 80 * k);
    const QRect area = canvas.worldTransform().mapRect(reach).toAlignedRect() & deviceRect(canvas);
    if (area.isEmpty()) return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(canvas.renderHints());
        // The canvas transform moved to the layer's corner, so layer pixels match device pixels
        // one to one and the layer can be drawn back without scaling.
        lp.setTransform(canvas.worldTransform() * QTransform::fromTranslate(-area.x(), -area.y()));
        paintContent(lp, layout);
    }
    canvas.save();
    canvas.resetTransform();
    // Multiplied, so an opacity already set on the canvas still counts.
    canvas.setOpacity(canvas.opacity() * opacity);
    canvas.drawImage(area.topLeft(), layer);
    canvas.restore();
}

// Leaves its transform on the painter, so the caller wraps it in save and restore or discards the
// painter. Within a word the plate or bar comes first, then the stroke, then the fill.
void CaptionPainter::paintContent(QPainter& p, const CaptionLayout& layout) const {
    const CaptionStyle& st = *style_;
    const double k = layout.k;
    const double R = layout.rowHeight;
    p.setRenderHint(QPainter::Antialiasing);
    // Scales around the block's centre so that a pop grows in place; Qt applies the last of these
    // calls to the points first.
    if (layout.scale != 1 || layout.offsetY != 0) {
        const QPointF c = layout.bounds.center();
        p.translate(c.x(), c.y() + layout.offsetY);
        p.scale(layout.scale, layout.scale);
        p.translate(-c.x(), -c.y());
    }

    if (st.background) {
        // The same 10 k that the layout step reserves as padding when it keeps the block on the
        // canvas.
        const QRectF plate = layout.bounds.adjusted(-10 * k, -10 * k, 10 * k, 10 * k);
        QPainterPath path;
        path.addRoundedRect(plate, st.backgroundRadius * k, st.backgroundRadius * k);
        if (st.shadow && st.shadowBlur > 0) {
            drawShadow(p, path,
                       {scaleAlpha(st.shadowColor, 0.5),
                        QPointF(st.shadowOffset.dx * k, st.shadowOffset.dy * k + 2 * k), st.shadowBlur * k});
        }
        p.fillPath(path, qcolor(*st.background));
    }

    std::vector<Shadow> base;
    // With a background, the plate casts the shadow above and the words cast none of their own.
    if (st.shadow && !st.background) {
        base.push_back({st.shadowColor, QPointF(st.shadowOffset.dx * k, st.shadowOffset.dy * k),
                        radiusToSigma(st.shadowBlur * k)});
    }
    if (st.glow) {
        base.push_back({*st.glow, {}, radiusToSigma(14 * k)});
        base.push_back({withAlpha(*st.glow, 0.8), {}, radiusToSigma(4 * k)});
    }

    QBrush gradient;
    if (st.hasGradient()) {
        const QRectF b = layout.bounds;
        // The gradient spans the whole block, so neighbouring words continue one sweep instead of
        // each starting anew.
        QLinearGradient lg(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
        const auto& colors = *st.gradient;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Spreads the colours evenly, three of them at 0, 0.5 and 1. The division needs at
            // least two colours.
            lg.setColorAt(double(i) / double(colors.size() - 1), qcolor(colors[i]));
        }
        gradient = QBrush(lg);
    }

    const std::string family = st.family();
    const FaceMetrics fm = metricsOf(family, st.weight);
    const double spacing = st.letterSpacing * k;
    for (const auto& g : layout.glyphs) {
        const double T = kLineHeight * g.size;
        // Centres the word's own line box in the row. A keyword of size 22.4 in a row for size 20
        // has T = 25.76 against R = 23 and starts 1.38 above the row.
        const double y = g.rect.top() + (R - T) / 2;
        double x = g.rect.left();
        const QRectF r = g.rect;

        if (g.box) {
            const Argb plate = st.highlightBackground.value_or(st.highlightColor);
            QPainterPath path;
            path.addRoundedRect(QRectF(r.left(), y - k, r.width(), T + 2 * k), 6 * k, 6 * k);
            p.fillPath(path, qcolor(plate));
            x += 6 * k;
        }
        if (st.animation == CaptionAnimation::underline && g.active) {
            QPainterPath bar;
            // Starts at a quarter of the word's width and reaches full width as the word ends;
            // halfway it covers 0.625.
            bar.addRoundedRect(QRectF(r.left(), y + T - k, (0.25 + 0.75 * g.progress) * r.width(), 3 * k), 1.5 * k,
                               1.5 * k);
            p.fillPath(bar, qcolor(st.highlightColor));
        }
        if (st.animation == CaptionAnimation::marker && g.active) {
            // The bar is complete after a sixth of the word, starting from 0.3 of its width.
            const double m = std::min(6 * g.progress, 1.0);
            QPainterPath bar;
            bar.addRoundedRect(QRectF(r.left() - 3 * k, y + 0.12 * T, (0.3 + 0.7 * m) * (r.width() + 6 * k), 0.8 * T),
                               4 * k, 4 * k);
            p.fillPath(bar, qcolor(st.highlightBackground.value_or(st.highlightColor)));
        }

        // Copied per word, so the extra glow of the active word does not carry over to the next.
        std::vector<Shadow> shadows = base;
        if (st.animation == CaptionAnimation::glow && g.active) {
            shadows.push_back({st.highlightColor, {}, radiusToSigma(16 * k)});
            shadows.push_back({withAlpha(st.highlightColor, 0.8), {}, radiusToSigma(5 * k)});
        }

        // The text's outline, its baseline placed as a line box of 1.15 x size
        // shares out its leading between ascent and descent.
        const double baseline = y + fm.ascent * T / (fm.ascent + fm.descent);
        QPainterPath text;
        text.addText(0, 0, faceFor(family, st.weight, spacing * kRefPx / std::max(g.size, 1e-6)), g.text);
        const double f = g.size / kRefPx;
        text = QTransform(f, 0, 0, f, x, baseline).map(text);
        // Glyph contours can overlap; the default odd-even rule would leave holes where they do.
        text.setFillRule(Qt::WindingFill);

        const bool outline = st.strokeWidth > 0;
        // The ring is centred on the glyph edge and the fill then covers its inner half, so a 4 px
        // stroke shows about 2 px outside the letter.
        if (outline) {
            QPainterPathStroker stroker;
            stroker.setWidth(st.strokeWidth * k);
            stroker.setJoinStyle(Qt::RoundJoin);
            stroker.setCapStyle(Qt::RoundCap);
            QPainterPath ring = stroker.createStroke(text);
            ring.setFillRule(Qt::WindingFill);
            fillWithShadows(p, ring, qcolor(st.strokeColor), shadows);
        }
        const QBrush fill = g.gradient && st.hasGradient() ? gradient : QBrush(qcolor(g.color));
        // With a stroke, the ring has already cast the shadows; a glow is cast again here so that
        // it also falls over the stroke.
        fillWithShadows(p, text, fill, !outline || st.glow ? shadows : std::vector<Shadow>{});
    }
}

void CaptionPainter::paint(QPainter& canvas, const CaptionLine& line, Micros t) const {
    if (const auto l = layout(line, t)) paintLayout(canvas, *l);
}

std::string CaptionPainter::signature(const CaptionLine& line, Micros t) const {
    const auto l = layout(line, t);
    // A real key contains separators and so is not empty, which keeps it apart from the case of
    // nothing to draw.
    return l ? l->key() : std::string();
}

// The result points into the given vector and holds only while that vector is left unchanged.
const CaptionLine* CaptionPainter::visibleLine(const std::vector<CaptionLine>& lines,
                                               const std::optional<std::string>& sourceId, Micros t) {
    if (!sourceId) return nullptr;
    for (const auto& l : lines) {
        if (l.sourceId() == *sourceId && l.start() <= t && t < l.shownEnd()) return &l;
    }
    return nullptr;
}

}  // namespace tessaro
