/*
 * Draws the text and image layers visible at a given time onto a QPainter. `paint` filters and
 * orders the layers, and `paintLayer` evaluates one layer's keyframes, places the canvas and draws
 * directly or through `isolate`, which renders offscreen when opacity, blend mode, blur or colour
 * must act on the layer as a whole. Image layers then pass from `_paintImage` through the unit
 * animation to `paintImageBody`, which adds shadow and outline, and to `_imageContent`, which
 * draws the shape, emoji or picture and its mask. `toneBinding_` carries a tone table from
 * `paintLayer` down to the picture drawing and is cleared around each layer. Offscreen memory and
 * the caches of outlines, pictures, glyphs and finished bodies are thread-local, so threads share
 * none of them.
 */
#include "features/layers/render/layer_painter.h"
#include "features/layers/render/text_painter.h"

#include "features/effects/render/lut_shader.h"
#include "features/layers/domain/shape_geometry.h"
#include "features/layers/render/layer_image_cache.h"
#include "toolkit/canvas/color_ops.h"
#include "toolkit/canvas/image_filters.h"

#include <numbers>
#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <vector>

namespace tessaro {
namespace {


// Pixel memory for offscreen layers, kept between frames so that steady
// painting does not allocate it again. Painting happens on one thread per
// canvas; each thread has its own pool.
class ScratchPool {
public:
    // A slot is on loan while `busy` is set. Its memory may be reallocated only when it is free,
    // because an image on loan points straight into `mem`.
    struct Slot {
        std::vector<uchar> mem;
        bool busy = false;
    };
    // Picks the smallest free slot that already holds `bytes`. If no free slot is large enough,
    // the first free one is grown, and a new slot is made only when all are on loan. With free
    // slots of 100, 400 and 250 bytes, a request for 200 takes the one of 250. The caller must
    // clear `busy` when done, and the memory still holds whatever was drawn before.
    Slot* take(std::size_t bytes) {
        Slot* best = nullptr;
        for (auto& s : slots_) {
            if (s->busy) continue;
            if (!best || (s->mem.size() >= bytes && (best->mem.size() < bytes || s->mem.size() < best->mem.size())))
                best = s.get();
        }
        if (!best) {
            slots_.push_back(std::make_unique<Slot>());
            best = slots_.back().get();
        }
        if (best->mem.size() < bytes) best->mem.resize(bytes);
        best->busy = true;
        return best;
    }
    static ScratchPool& local() {
        thread_local ScratchPool pool;
        return pool;
    }

private:
    // Slots are held by pointer so that a `Slot*` on loan stays valid when a nested request makes
    // this vector grow.
    std::vector<std::unique_ptr<Slot>> slots_;
};

// Counts the colour scratch images taken on this thread; alpha-only ones are left out.
thread_local std::uint64_t tIsolations = 0;

// A cleared image over pooled memory.
struct Scratch {
    ScratchPool::Slot* slot;
    QImage image;
    // QImage needs scan lines aligned to four bytes, so the stride of an 8-bit image is rounded
    // up: a width of 5 gives 8 bytes. 32-bit pixels are aligned as they are. The memory is cleared
    // here because the pool hands it out with old pixels in it.
    Scratch(int w, int h, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
        const qsizetype bpl = format == QImage::Format_Alpha8 ? (static_cast<qsizetype>(w) + 3) & ~qsizetype(3)
                                                               : static_cast<qsizetype>(w) * 4;
        slot = ScratchPool::local().take(static_cast<std::size_t>(bpl) * h);
        std::memset(slot->mem.data(), 0, static_cast<std::size_t>(bpl) * h);
        image = QImage(slot->mem.data(), w, h, bpl, format);
        if (format != QImage::Format_Alpha8) ++tIsolations;
    }
    // Only gives the slot back; the memory stays in the pool. `image` does not own its pixels, so
    // a shallow copy of it must not outlive this object.
    ~Scratch() { slot->busy = false; }
    // A copy would release the same slot twice, the first time while the other object still draws
    // into it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// The square root of the area factor, used to turn a blur or outline size into device pixels. It
// is exact for uniform scaling with rotation or mirroring; uneven scaling gives the geometric
// mean, so 2 by 8 yields 4.
double scaleOf(const QTransform& t) { return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21())); }

// The part of the device that can receive pixels, in device coordinates. The clip's bounding box
// comes back in logical coordinates and has to be mapped first; a rotated or curved clip is
// therefore only bounded, not followed exactly.
QRectF deviceRect(const QPainter& p) {
    const QPaintDevice* d = p.device();
    QRectF r(0, 0, d->width(), d->height());
    if (p.hasClipping()) r = r.intersected(p.combinedTransform().mapRect(p.clipBoundingRect()));
    return r;
}

// Nothing is returned for the modes QPainter has no operator for; `compositeAt` blends those pixel
// by pixel.
std::optional<QPainter::CompositionMode> qtMode(BlendMode m) {
    switch (m) {
        case BlendMode::srcOver: return QPainter::CompositionMode_SourceOver;
        case BlendMode::screen: return QPainter::CompositionMode_Screen;
        case BlendMode::multiply: return QPainter::CompositionMode_Multiply;
        case BlendMode::overlay: return QPainter::CompositionMode_Overlay;
        case BlendMode::plus: return QPainter::CompositionMode_Plus;
        case BlendMode::darken: return QPainter::CompositionMode_Darken;
        case BlendMode::lighten: return QPainter::CompositionMode_Lighten;
        case BlendMode::softLight: return QPainter::CompositionMode_SoftLight;
        case BlendMode::hardLight: return QPainter::CompositionMode_HardLight;
        case BlendMode::difference: return QPainter::CompositionMode_Difference;
        case BlendMode::colorDodge: return QPainter::CompositionMode_ColorDodge;
        case BlendMode::exclusion: return QPainter::CompositionMode_Exclusion;
        default: return std::nullopt;
    }
}

// Only asked for modes that `qtMode` refused; whatever is not named here falls to luminosity.
tk::NonSeparableMode nonSeparable(BlendMode m) {
    switch (m) {
        case BlendMode::hue: return tk::NonSeparableMode::hue;
        case BlendMode::saturation: return tk::NonSeparableMode::saturation;
        case BlendMode::color: return tk::NonSeparableMode::color;
        default: return tk::NonSeparableMode::luminosity;
    }
}

// Draws `img` with its top-left at device point `at`.
void compositeAt(QPainter& canvas, const QImage& img, QPointF at, double opacity, BlendMode mode) {
    // The transform is reset because `at` is already in device pixels, while the painter's own
    // opacity is kept and multiplied in: a painter at 0.5 and an opacity of 0.4 draw at 0.2.
    if (auto qm = qtMode(mode)) {
        canvas.save();
        canvas.resetTransform();
        canvas.setOpacity(canvas.opacity() * std::clamp(opacity, 0.0, 1.0));
        canvas.setCompositionMode(*qm);
        canvas.drawImage(at, img);
        canvas.restore();
        return;
    }
    QPaintDevice* dev = canvas.device();
    auto* target = dev && dev->devType() == QInternal::Image ? static_cast<QImage*>(dev) : nullptr;
    // The blend reads the pixels underneath, so it needs an image target in exactly this format.
    // The fallback calls this function once more with a mode that `qtMode` knows, so the recursion
    // ends there.
    if (!target || target->format() != QImage::Format_ARGB32_Premultiplied) {
        // A canvas we cannot read back from: the closest we can do.
        compositeAt(canvas, img, at, opacity, BlendMode::srcOver);
        return;
    }
    // Writes in place without detaching the image the painter draws into.
    QImage view(const_cast<uchar*>(target->constBits()), target->width(), target->height(), target->bytesPerLine(),
                target->format());
    // This blend works on whole pixels, so a fractional `at` is rounded, and the painter's opacity
    // has to be passed on by hand because the painter itself is bypassed.
    tk::blendNonSeparable(view, img, QPoint(qRound(at.x()), qRound(at.y())), nonSeparable(mode),
                          opacity * canvas.opacity());
}

// Shape outlines that take boolean unions (cloud, bubble) are costly; keep
// the last outline per layer node and box.
struct ShapePathEntry {
    QRectF rect;
    QPainterPath path;
};
// The key is the serial and the box alone, so a spec whose outline changes must come with a new
// serial. Serial 0 means no identity, and brushes are not kept here; both share one scratch entry
// that the next such call overwrites. Use the returned reference before calling again, since a
// later call may also replace the entry or empty the cache.
const QPainterPath& cachedShapePath(const ShapeSpec& spec, const QRectF& rect, std::uint64_t serial) {
    thread_local std::unordered_map<std::uint64_t, ShapePathEntry> cache;
    thread_local ShapePathEntry scratch;
    if (serial == 0 || spec.kind == "brush") {
        scratch.path = shapePath(spec, rect);
        return scratch.path;
    }
    auto it = cache.find(serial);
    if (it != cache.end() && it->second.rect == rect) return it->second.path;
    // Entries of layers that are gone are not tracked, so the whole map is dropped once it has
    // grown past 512; the outlines still in use are rebuilt on their next draw.
    if (cache.size() > 512) cache.clear();
    auto& e = cache[serial];
    e.rect = rect;
    e.path = shapePath(spec, rect);
    return e.path;
}

// Graded copies of pictures: a picture with a tone table is graded once, not
// every frame.
struct GradedEntry {
    qint64 imageKey;
    std::string lutKey;
    ColorMatrix matrix;
    QRect src;
    QImage graded;
};
// Returns the cropped, graded pixels, with the most recently used of at most eight entries at the
// front. `lutKey` stands for the contents of `table`, so two different tables must not share a
// key. The reference holds until later calls push the entry out.
const QImage& gradedPicture(const QImage& image, const QRect& src, const QImage& table, const std::string& lutKey,
                            const ColorMatrix& m) {
    thread_local std::list<GradedEntry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->imageKey == image.cacheKey() && it->src == src && it->lutKey == lutKey && it->matrix == m) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().graded;
        }
    }
    // `copy` detaches from the cached original, so grading in place leaves the shared picture
    // untouched.
    QImage pixels = image.copy(src);
    const auto f = [](double v) { return static_cast<float>(v); };
    // The matrix has five entries per row, the last being an offset on the 0 to 255 scale. The
    // tables work on 0 to 1, so an offset of 51 becomes 0.2. The alpha column (3, 8, 13) and the
    // alpha row are left out.
    const std::array<float, 12> rows{f(m[0]),  f(m[1]),  f(m[2]),  f(m[4] / 255),  f(m[5]),  f(m[6]),
                                     f(m[7]),  f(m[9] / 255), f(m[10]), f(m[11]), f(m[12]), f(m[14] / 255)};
    tk::applyToneTables(pixels, rows, table);
    cache.push_front({image.cacheKey(), lutKey, m, src, std::move(pixels)});
    if (cache.size() > 8) cache.pop_back();
    return cache.front().graded;
}

// A picture drawn much smaller than its pixels is first halved (once, kept)
// while it stays at least the drawn size, so smooth scaling every frame
// reads a small image instead of a photo.
struct ReducedEntry {
    qint64 imageKey;
    QRect src;
    int halvings;
    QImage image;
};
// Returns the picture to draw and the rectangle to read from it. The pointer is either `image`
// itself or an entry of a cache of 24, so it must be used before later calls can evict it.
std::pair<const QImage*, QRectF> reducedPicture(const QImage& image, const QRectF& src, QSizeF drawn) {
    int halvings = 0;
    // Counts the halvings that keep both sides at least as large as drawn. A 4000 by 3000 source
    // drawn at 500 by 375 passes at 2000, 1000 and 500 wide and fails at 250, giving 3. The limit
    // of 8 ends the loop when the drawn size is zero.
    while (src.width() / (1 << (halvings + 1)) >= drawn.width() &&
           src.height() / (1 << (halvings + 1)) >= drawn.height() && halvings < 8)
        ++halvings;
    if (halvings == 0) return {&image, src};
    // The crop is widened to whole pixels and held inside the image, so nearby fractional crops
    // share one entry. The reduced copy contains the crop only, which is why its full rectangle is
    // returned as the source.
    const QRect srcPx = src.toAlignedRect().intersected(image.rect());
    thread_local std::list<ReducedEntry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->imageKey == image.cacheKey() && it->src == srcPx && it->halvings == halvings) {
            cache.splice(cache.begin(), cache, it);
            return {&cache.front().image, QRectF(cache.front().image.rect())};
        }
    }
    // A long, thin crop can shift down to zero on its short side; one pixel is the least that can
    // be scaled to.
    const QSize size(std::max(1, srcPx.width() >> halvings), std::max(1, srcPx.height() >> halvings));
    QImage reduced = image.copy(srcPx).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    cache.push_front({image.cacheKey(), srcPx, halvings, std::move(reduced)});
    if (cache.size() > 24) cache.pop_back();
    return {&cache.front().image, QRectF(cache.front().image.rect())};
}

// A brush outline is hundreds of overlapping discs: costly to fill, and the
// same every frame while the stroke, its box, paint and place stay put. The
// Draws a kept device-space picture moved to the canvas's current placement,
// keeping the most recently drawn entries (at most 32) at the front.
template <class Entry>
void drawKept(QPainter& canvas, std::list<Entry>& cache, typename std::list<Entry>::iterator hit,
              const QTransform& T) {
    // Moving the entry to the front before trimming makes sure that the one about to be drawn is
    // not the one dropped.
    if (hit != cache.begin()) cache.splice(cache.begin(), cache, hit);
    if (cache.size() > 32) cache.pop_back();
    const Entry& e = cache.front();
    // The pixels already contain the scaling and rotation, so only the change in translation is
    // applied, rounded to whole pixels to avoid resampling. An entry made at x 100.2 with its
    // origin at 80 and now placed at 107.9 moves by 7.7, rounded to 8, and is drawn at 88.
    const QPoint shift(qRound(T.dx() - e.translation.x()), qRound(T.dy() - e.translation.y()));
    canvas.save();
    canvas.resetTransform();
    canvas.drawImage(e.origin + shift, e.pixels);
    canvas.restore();
}

// filled pixels are kept per brush list and device placement.
struct RibbonEntry {
    // A weak pointer, so the cache does not keep deleted strokes alive. An expired entry locks to
    // null and no longer matches a live list, even one allocated at the same address.
    std::weak_ptr<const std::vector<BrushPoint>> list;
    // Compared together with the pointer, so a list that has gained points in place is drawn anew.
    std::size_t count;
    double width, grow;
    QRectF box;
    QTransform linear;  // the placement without its translation
    QBrush brush;
    QSize size;
    QPointF translation;  // of the placement the pixels were drawn at
    QPoint origin;
    QImage pixels;
};
// Clears the two translation terms, so placements that differ only by a shift compare equal.
QTransform linearPart(const QTransform& t) {
    return QTransform(t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), 0, 0, t.m33());
}
// Kept images are drawn where the placement moved them, to the nearest
// pixel, so a layer sliding across the frame is not drawn anew each frame.
bool farOff(const QRect& r, const QPainter& canvas) {
    const QRectF d = deviceRect(canvas);
    return static_cast<double>(r.width()) * r.height() > 4 * d.width() * d.height() + 1e6;
}
// Fills the stroke's outline, widened by `grow` or narrowed when it is negative, from pixels kept
// in device space. `spec.brush` must be set once the outline has an area, because its length is
// part of the key.
void fillRibbon(QPainter& canvas, const ShapeSpec& spec, const QRectF& box, double grow, const QBrush& brush) {
    const QTransform T = canvas.combinedTransform();
    const QPainterPath path = brushPath(spec, box, grow);
    QRect area = T.mapRect(path.boundingRect()).toAlignedRect();
    if (farOff(area, canvas)) area = area.intersected(deviceRect(canvas).toAlignedRect());
    if (area.isEmpty()) return;
    const QTransform linear = linearPart(T);
    thread_local std::list<RibbonEntry> cache;
    auto hit = std::find_if(cache.begin(), cache.end(), [&](const RibbonEntry& e) {
        return e.list.lock() == spec.brush && e.count == spec.brush->size() && e.width == spec.brushWidth &&
               e.grow == grow && e.box == box && e.linear == linear && e.size == area.size() && e.brush == brush;
    });
    if (hit == cache.end()) {
        QImage pixels(area.size(), QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        {
            // The inner block ends the painter before `pixels` is moved into the cache; a QPainter
            // must not outlive the use of its image.
            QPainter p(&pixels);
            p.setRenderHint(QPainter::Antialiasing);
            // With Qt's row vectors the left factor acts first: a point goes to device space and
            // is then shifted so that the area's corner lands on pixel (0, 0).
            p.setTransform(T * QTransform::fromTranslate(-area.x(), -area.y()));
            p.setPen(Qt::NoPen);
            p.setBrush(brush);
            p.drawPath(path);
        }
        cache.push_front({spec.brush, spec.brush->size(), spec.brushWidth, grow, box, linear, brush, area.size(),
                          QPointF(T.dx(), T.dy()), area.topLeft(), std::move(pixels)});
        hit = cache.begin();
    }
    drawKept(canvas, cache, hit, T);
}

// Colour emoji are bitmap glyphs scaled per frame; keep each one as drawn.
struct EmojiEntry {
    QString text;
    double size;
    QTransform linear;
    QSize area;
    QPointF translation;
    QPoint origin;
    QImage pixels;
};

// Colour emoji fonts hold bitmaps of about a hundred pixels, so nothing is
// gained by rasterising larger; a glyph asked for at a huge size would
// otherwise be scaled to that size in memory.
constexpr int kEmojiRasterPx = 256;

// One emoji drawn upright at kEmojiRasterPx, with a margin of a fifth of the
// size; `line` is its line box (advance x font size) inside the picture.
struct EmojiGlyph {
    QString text;
    QImage pixels;
    QRectF line;
};
// Keeps the 16 most recently used glyphs. The reference is good until later calls drop the entry,
// so draw from it at once.
const EmojiGlyph& emojiGlyph(const QString& text) {
    thread_local std::list<EmojiGlyph> glyphs;
    auto hit = std::find_if(glyphs.begin(), glyphs.end(), [&](const EmojiGlyph& g) { return g.text == text; });
    if (hit != glyphs.end()) {
        glyphs.splice(glyphs.begin(), glyphs, hit);
        return glyphs.front();
    }
    const int px = kEmojiRasterPx;
    QFont font;
    font.setPixelSize(px);
    const QFontMetricsF fm(font);
    const double tw = fm.horizontalAdvance(text);
    const double asc = fm.ascent(), desc = fm.descent();
    const double margin = 0.2 * px;
    // The line box is one font size tall and is divided by the font's own ratio of ascent to
    // descent. With a margin of 51.2 and an ascent of four fifths of the whole, the baseline is at
    // 51.2 + 204.8 = 256. A font that reports no height uses that same four fifths.
    const double baseline = margin + (asc + desc > 0 ? px * asc / (asc + desc) : px * 0.8);
    QImage pixels(std::max(1, static_cast<int>(std::ceil(tw + 2 * margin))), static_cast<int>(std::ceil(1.4 * px)),
                  QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    {
        QPainter p(&pixels);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(margin, baseline), text);
    }
    glyphs.push_front({text, std::move(pixels), QRectF(margin, margin, tw, px)});
    if (glyphs.size() > 16) glyphs.pop_back();
    return glyphs.front();
}

// Draws the emoji centred on the painter's origin with a line height of `fs`. Small glyphs are
// rasterised at their device placement and kept; large ones are scaled from one fixed raster. `fs`
// must be above zero, because it is rounded up to a pixel size and divided by it.
void drawEmoji(QPainter& canvas, const QString& text, double fs) {
    const QTransform T = canvas.combinedTransform();
    // Size of the glyph on the device: the longer of the transform's axes.
    const double deviceScale =
        std::max(std::hypot(T.m11(), T.m12()), std::hypot(T.m21(), T.m22()));
    if (fs * deviceScale > kEmojiRasterPx || fs > kEmojiRasterPx) {
        // Large: the bounded raster, scaled onto the canvas (which clips it),
        // so memory does not grow with the size.
        const EmojiGlyph& g = emojiGlyph(text);
        const double k = fs / kEmojiRasterPx;  // layer units per raster pixel
        // Puts the middle of the line box, not of the picture, on the origin. For `fs` 512, `k` is
        // 2; with an advance of 256 the left edge is -(51.2 + 128) x 2 = -358.4, and the top is
        // -256 - 51.2 x 2 = -358.4.
        const QRectF target(-(g.line.x() + g.line.width() / 2) * k, -fs / 2 - g.line.y() * k,
                            g.pixels.width() * k, g.pixels.height() * k);
        canvas.save();
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        canvas.drawImage(target, g.pixels);
        canvas.restore();
        return;
    }
    // Fonts take whole pixel sizes, so the next size up is used and `f` brings it back down: 40.5
    // is set at 41 and scaled by about 0.988. The advance is corrected by the same factor.
    const int px = static_cast<int>(std::ceil(fs));
    QFont font;
    font.setPixelSize(px);
    const QFontMetricsF fm(font);
    const double f = fs / px;
    const double tw = fm.horizontalAdvance(text) * f;
    const double asc = fm.ascent(), desc = fm.descent();
    // Line height 1.0: the line is one font size tall, split in the font's
    // ascent-to-descent proportion; the text is centred on the layer origin.
    const double top = -fs / 2;
    const double baseline = top + (asc + desc > 0 ? fs * asc / (asc + desc) : fs * 0.8);
    const QRectF local(-tw / 2, top, tw, fs);
    // A fifth of the size is added on each side because a glyph may reach outside its advance and
    // line box.
    QRect area = T.mapRect(local.adjusted(-0.2 * fs, -0.2 * fs, 0.2 * fs, 0.2 * fs)).toAlignedRect();
    if (farOff(area, canvas)) area = area.intersected(deviceRect(canvas).toAlignedRect());
    if (area.isEmpty()) return;
    const QTransform linear = linearPart(T);
    thread_local std::list<EmojiEntry> cache;
    auto hit = std::find_if(cache.begin(), cache.end(), [&](const EmojiEntry& e) {
        return e.size == fs && e.linear == linear && e.area == area.size() && e.text == text;
    });
    if (hit == cache.end()) {
        QImage pixels(area.size(), QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        {
            QPainter p(&pixels);
            p.setRenderHints(canvas.renderHints());
            p.setTransform(T * QTransform::fromTranslate(-area.x(), -area.y()));
            p.translate(-tw / 2, baseline);
            p.scale(f, f);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QPointF(0, 0), text);
        }
        cache.push_front({text, fs, linear, area.size(), QPointF(T.dx(), T.dy()), area.topLeft(), std::move(pixels)});
        hit = cache.begin();
    }
    drawKept(canvas, cache, hit, T);
}

// Finished bodies (content with shadow, outline and mask) of image layers
// that do not change over time, by layer node and device placement.
struct BodyKey {
    // Stands for everything on the layer node that shapes the body: look, mask, shape or emoji.
    // None of these are compared, so a node that differs in them needs another serial.
    std::uint64_t serial;
    QTransform linear;
    QSize area;
    // The cache key of the decoded picture, or 0 for shapes and emoji. A picture decoded again
    // after a change gets a new key, so the old body stops matching.
    qint64 picture;
    double k;  // shadow, outline and feather sizes scale with the frame
    bool operator==(const BodyKey&) const = default;
};
struct BodyEntry {
    BodyKey key;
    QImage image;
    QPointF translation;
    QPoint origin;
};
// This is 201,326,592 bytes. A body of 1920 by 1080 takes 8,294,400, so 24 of that size fit.
constexpr std::size_t kBodyBytes = std::size_t{192} << 20;
std::list<BodyEntry>& bodies() {
    thread_local std::list<BodyEntry> cache;
    return cache;
}
// Must equal the summed sizes of the images in `bodies()` on this thread; whoever adds or removes
// an entry has to adjust it.
thread_local std::size_t tBodyBytes = 0;
thread_local std::uint64_t tBodiesBuilt = 0;
// A hit moves to the front, so eviction takes the body unused for longest. The pointer stays valid
// until `keepBody` drops that entry.
const BodyEntry* findBody(const BodyKey& key) {
    auto& cache = bodies();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key == key) {
            cache.splice(cache.begin(), cache, it);
            return &cache.front();
        }
    }
    return nullptr;
}
// Does not look for an existing entry with the same key; call it only after `findBody` has missed,
// or the duplicate takes up part of the budget.
void keepBody(const BodyKey& key, QImage image, QPointF translation, QPoint origin) {
    auto& cache = bodies();
    ++tBodiesBuilt;
    tBodyBytes += static_cast<std::size_t>(image.sizeInBytes());
    cache.push_front({key, std::move(image), translation, origin});
    // The newest body stays even when it exceeds the budget alone; otherwise the oldest go until
    // both the bytes and the count of 64 are respected.
    while (cache.size() > 1 && (tBodyBytes > kBodyBytes || cache.size() > 64)) {
        tBodyBytes -= static_cast<std::size_t>(cache.back().image.sizeInBytes());
        cache.pop_back();
    }
}

}  // namespace

// Both counters are thread-local, so they report the work of the calling thread only.
std::uint64_t LayerRenderer::bodiesBuilt() { return tBodiesBuilt; }

std::uint64_t LayerRenderer::isolationsOpened() { return tIsolations; }

// Parameters left null fall back to the shared instances. Those passed in are held as plain
// pointers and must outlive the renderer.
LayerRenderer::LayerRenderer(Params p)
    : size_(p.size),
      brand_(std::move(p.brand)),
      resolvePath_(std::move(p.resolvePath)),
      trackGrades_(std::move(p.trackGrades)),
      textPainter_(p.textPainter ? p.textPainter : &TextLayerPainter::shared()),
      images_(p.images ? p.images : &LayerImageCache::instance()),
      shader_(p.shader ? p.shader : &LutShader::instance()) {}

// Keeps text and image layers that are not hidden. The start is included and the end is not, so of
// two layers meeting at 1000 only the second shows at 1000. The stable sort leaves layers of equal
// `z` in list order, with the later one on top.
LayerList LayerRenderer::visualAt(const LayerList& layers, std::int64_t t) {
    LayerList out;
    for (const LayerPtr& l : layers) {
        if (!l || (l->kind() != LayerKind::text && l->kind() != LayerKind::image)) continue;
        if (l->hidden()) continue;
        if (l->start() <= t && t < l->end()) out.push_back(l);
    }
    std::stable_sort(out.begin(), out.end(), [](const LayerPtr& a, const LayerPtr& b) { return a->z() < b->z(); });
    return out;
}

void LayerRenderer::paint(QPainter& canvas, const LayerList& layers, std::int64_t t) {
    for (const LayerPtr& l : visualAt(layers, t)) paintLayer(canvas, *l, t);
}

// Keyframe times count from the layer's start, hence the subtraction. The position is a fraction
// of the frame, so the fallback for other kinds is the centre, at scale 1 and full opacity.
LayerTransform LayerRenderer::transformAt(const Layer& layer, std::int64_t t) {
    const double local = static_cast<double>(t - layer.start());
    if (const TextLayer* tl = layer.asText()) return evaluateKeyframes(tl->keyframes(), tl->base(), local);
    if (const ImageLayer* il = layer.asImage()) return evaluateKeyframes(il->keyframes(), il->base(), local);
    return LayerTransform{0.5, 0.5, 1, 0, 1};
}

// The clamp applies to animated values, where interpolation could come near zero or below it; a
// fixed stretch is passed through as stored.
double LayerRenderer::stretchAt(const Layer& layer, std::int64_t t) {
    if (animates(layer.keyframes(), "stretch"))
        return std::clamp(evaluateProp(layer.keyframes(), "stretch", static_cast<double>(t - layer.start()), layer.stretch()),
                          0.02, 50.0);
    return layer.stretch();
}

// Returns the blur and the colour adjustment at time `t`. The stored look is the fallback, and
// channels without keyframes keep their stored value.
std::pair<double, ColorAdjust> LayerRenderer::animatedLook(const Layer& layer, std::int64_t t) {
    static const LayerLook kEmpty{};
    const LayerLook& look = layer.asText() ? layer.asText()->look() : layer.asImage() ? layer.asImage()->look() : kEmpty;
    const KeyframeList& kf = layer.keyframes();
    if (kf.empty()) return {look.blur, look.adjust};
    const double local = static_cast<double>(t - layer.start());
    ColorAdjust adjust = look.adjust;
    for (std::string_view ch : ColorAdjust::kChannels)
        if (animates(kf, ch)) adjust = adjust.withValue(ch, evaluateProp(kf, ch, local, adjust[ch]));
    return {evaluateProp(kf, "blur", local, look.blur), adjust};
}

std::pair<ColorMatrix, GradeLutPtr> LayerRenderer::gradeOf(const Layer& layer) const {
    const std::optional<ColorGrade> own = layer.grade();
    const auto lane = trackGrades_.find(layer.id());
    // `own` has to be a named local: `stack` receives a pointer into it, which a temporary would
    // leave dangling. The layer's grade comes before the one of its lane, and either may be
    // absent.
    const ColorGrade::Stacked s =
        ColorGrade::stack({own ? &*own : nullptr, lane != trackGrades_.end() ? &lane->second : nullptr});
    return {s.matrix, s.lut};
}

UnitState LayerRenderer::_state(const TextAnim& anim, double layerMs, double localMs, int index, int count,
                                std::optional<int> word, std::optional<int> words) {
    return evaluateUnit(anim, layerMs, index, count, localMs, word, words);
}

std::string LayerRenderer::_path(const std::string& path) const { return resolvePath_ ? resolvePath_(path) : path; }

// Draws into a cleared offscreen image and composites it once, so that opacity, blur, colour and
// blend mode act on the finished drawing instead of on each overlapping part. `bounds` is in the
// canvas's current coordinates and must contain all that `draw` paints, since anything outside is
// cut off. `draw` may itself isolate: the slot used here is busy, so the inner call gets another.
void LayerRenderer::isolate(QPainter& canvas, const QRectF& bounds, const Isolation& how,
                            const std::function<void(QPainter&)>& draw) {
    const QTransform T = canvas.combinedTransform();
    const double dev = scaleOf(T);
    const double sigma = how.blur > 0 ? how.blur * dev : 0;
    // Three sigmas hold practically all of a Gaussian's weight. A blur of 4 on a canvas scaled by
    // 2 has a sigma of 8 pixels and a margin of 24.
    const double m = std::ceil(3 * sigma);
    // The visible area grows by the margin because content just outside it still blurs into view.
    // Below, the content grows by the same margin to leave room for its own soft edge.
    const QRectF limit = deviceRect(canvas).adjusted(-m, -m, m, m);
    const QRectF content = T.mapRect(bounds).intersected(limit);
    if (content.isEmpty()) return;
    const QRect area = content.adjusted(-m, -m, m, m).intersected(limit).toAlignedRect();
    if (area.isEmpty()) return;
    Scratch s(area.width(), area.height());
    {
        QPainter p(&s.image);
        p.setRenderHints(canvas.renderHints());
        p.setTransform(T * QTransform::fromTranslate(-area.x(), -area.y()));
        draw(p);
    }
    // Order matters: `post` gets the sharp pixels and the transform they were drawn with, so a
    // mask lines up with them; blur and then colour follow.
    if (how.post) how.post(s.image, T * QTransform::fromTranslate(-area.x(), -area.y()));
    if (sigma > 0) tk::gaussianBlur(s.image, sigma);
    if (how.matrix) tk::applyColorMatrix(s.image, *how.matrix);
    compositeAt(canvas, s.image, area.topLeft(), how.opacity, how.mode);
}

void LayerRenderer::paintLayer(QPainter& canvas, const Layer& layer, std::int64_t t) {
    // Cleared before the early returns, so a binding from another layer cannot reach this one's
    // picture.
    toneBinding_.reset();
    const TextLayer* text = layer.asText();
    const ImageLayer* image = layer.asImage();
    if (!text && !image) return;
    const LayerTransform tr = transformAt(layer, t);
    if (tr.opacity <= 0.001) return;
    const BlendMode mode = blendModeOf(text ? text->blend() : image->blend());
    const auto [blur, adjust] = animatedLook(layer, t);
    const bool blurred = blur > 0.05;
    std::optional<ColorMatrix> adjustM;
    if (!adjust.isNeutral()) adjustM = adjustMatrix(adjust);
    auto [gradeM, tone] = gradeOf(layer);
    // Only plain pictures take the table on their own pixels, where the graded copy can be kept
    // between frames. When the shader or the table is unavailable, the code below uses the tone's
    // matrix form instead.
    if (tone && image && image->path() && !image->emoji() && !image->shape()) {
        if (shader_->program()) {
            if (auto table = shader_->image(*tone)) {
                toneBinding_ = ToneBinding{*table, adjustM ? _mul(gradeM, *adjustM) : gradeM};
                // The adjustment is now part of the bound matrix; leaving it set would apply it a
                // second time to the whole layer.
                adjustM.reset();
            }
        }
    }
    std::optional<ColorMatrix> colourM;
    if (!toneBinding_ && (tone || !isIdentityMatrix(gradeM))) {
        if (tone) gradeM = _mul(tone->toMatrix(), gradeM);
        colourM = adjustM ? _mul(gradeM, *adjustM) : gradeM;
    } else {
        colourM = adjustM;
    }
    // Written as a negation so that a NaN opacity counts as a group; a plain `< 0.999` would be
    // false for NaN and draw the layer at full strength.
    const bool group = !(tr.opacity >= 0.999) || mode != BlendMode::srcOver || blurred || colourM.has_value();
    const double stretch = stretchAt(layer, t);
    const double local = static_cast<double>(t - layer.start());

    // The origin moves to the layer's centre before rotating, so the layer turns about itself: x
    // 0.5 on a frame 1080 wide puts it at 540.
    canvas.save();
    canvas.translate(tr.x * size_.width(), tr.y * size_.height());
    if (tr.rot != 0) canvas.rotate(tr.rot);  // degrees, clockwise on a y-down canvas
    // Text is scaled through the painter. An image layer gets its scale as a size instead, so
    // strokes, shadows and outlines measured by `k()` do not thicken when the layer is enlarged.
    auto content = [&](QPainter& p) {
        if (text) {
            p.save();
            p.scale(tr.scale, stretch * tr.scale);
            paintText(p, *text, local);
            p.restore();
        } else {
            _paintImage(p, *image, local, tr.scale, stretch);
        }
    };
    if (group) {
        Isolation how;
        // A NaN opacity gets here (it is not "at most 0.001") and draws nothing.
        how.opacity = std::isnan(tr.opacity) ? 0 : std::clamp(tr.opacity, 0.0, 1.0);
        how.mode = mode;
        how.blur = blurred ? blur * k() : 0;
        how.matrix = colourM ? &*colourM : nullptr;
        const std::optional<QRectF> b = localBounds(layer, t, tr.scale, stretch);
        // Without known bounds the whole visible area is used, mapped back into layer coordinates
        // because that is what `isolate` expects.
        isolate(canvas, b ? *b : canvas.combinedTransform().inverted().mapRect(deviceRect(canvas)), how, content);
    } else {
        content(canvas);
    }
    canvas.restore();
    toneBinding_.reset();
}

void LayerRenderer::paintText(QPainter& canvas, const TextLayer& layer, double localMs) {
    if (textPainter_) textPainter_->paintText(canvas, *this, layer, localMs);
}

namespace {

// What an image layer's body may touch around its rectangle, before the
// unit transform: shape strokes and overshoot, mask feather, shadow, outline.
QRectF contentReach(const ImageLayer& layer, const QRectF& rect, double k) {
    QRectF r = rect;
    if (const auto& shape = layer.shape()) {
        const double sw = std::max(0.0, shape->strokeWidth * k);
        const double over = 0.1 * std::max(rect.width(), rect.height()) + 2 * sw + 4;
        r = r.adjusted(-over, -over, over, over);
    } else if (layer.emoji()) {
        const double over = 0.25 * rect.width();
        r = r.adjusted(-over, -over, over, over);
    }
    const LayerMask& mask = layer.mask();
    if (mask.on() && mask.feather > 0) {
        const double f = 3 * mask.feather * k;
        r = r.adjusted(-f, -f, f, f);
    }
    return r;
}

// Half the shadow's blur value is its sigma, so 3 x blur / 2 is its reach. With `k` at 1, a shadow
// shifted 10 to the right with a blur of 8 extends 10 + 12 = 22 beyond the right edge. The outline
// gets one unit more for its smoothed rim.
QRectF imageReach(const ImageLayer& layer, const QRectF& rect, double k) {
    const QRectF r = contentReach(layer, rect, k);
    QRectF out = r;
    const LayerLook& look = layer.look();
    if (look.shadow) {
        const double m = 3 * k * std::max(0.0, look.shadow->blur) / 2;
        out = out.united(r.translated(look.shadow->dx * k, look.shadow->dy * k).adjusted(-m, -m, m, m));
    }
    if (look.outline && look.outline->width > 0) {
        const double o = look.outline->width * k + 1;
        out = out.united(r.adjusted(-o, -o, o, o));
    }
    return out;
}

// Qt applies the last call first: a point is taken relative to the pivot `o`, scaled, rotated (in
// radians) and then moved. Offsets are in multiples of `u`, so `dy` 0.5 with a unit 200 tall moves
// it by 100.
QTransform unitMove(const UnitState& s, QPointF o, double u) {
    QTransform t;
    t.translate(s.dx * u + o.x(), s.dy * u + o.y());
    if (s.rotation != 0) t.rotateRadians(s.rotation);
    t.scale(s.scaleX * s.scale, s.scale * s.scaleY);
    t.translate(-o.x(), -o.y());
    return t;
}

}  // namespace

// Bounds relative to the layer's centre, before its position and rotation but with scale and
// stretch included. The image branch repeats the size, rectangle and unit transform of
// `_paintImage`; change both together, or `isolate` will cut off what is drawn. No value means the
// extent is unknown, while an empty rectangle draws nothing.
std::optional<QRectF> LayerRenderer::localBounds(const Layer& layer, std::int64_t t, double scale, double stretch) {
    const double local = static_cast<double>(t - layer.start());
    if (const TextLayer* text = layer.asText()) {
        if (!textPainter_) return QRectF();
        const auto b = textPainter_->textBounds(*this, *text, local);
        if (!b) return std::nullopt;
        return QTransform::fromScale(scale, stretch * scale).mapRect(*b);
    }
    const ImageLayer& image = *layer.asImage();
    const UnitState s = _state(image.anim(), static_cast<double>(image.end() - image.start()), local, 0, 1);
    const QSizeF sz = _imageSize(image, scale, stretch);
    const QRectF rect(-sz.width() / 2, -sz.height() / 2, sz.width(), sz.height());
    QRectF r = unitMove(s, {0, 0}, sz.height()).mapRect(imageReach(image, rect, k()));
    // Room for the unit's own blur, whose size is a fraction of the unit's height, using the same
    // 0.002 threshold as the drawing.
    const double b = s.blur > 0.002 ? 3 * s.blur * sz.height() : 0;
    return r.adjusted(-b, -b, b, b);
}

// Applies one unit's animation around `draw`. `rect` is the resting box used for the reveal, and
// `reach` is what the drawing may touch, before the move. Without fading or blur it draws straight
// onto the canvas and needs no offscreen image.
void LayerRenderer::_withUnitTransform(QPainter& canvas, const UnitState& s, QPointF o,
                                       const std::function<void(QPainter&)>& draw, const QRectF& rect, double u,
                                       const std::optional<QRectF>& reach) {
    const bool moved = s.dx != 0 || s.dy != 0 || s.rotation != 0 || s.scale != 1 || s.scaleX != 1 || s.scaleY != 1;
    const bool faded = s.opacity < 0.999;
    const bool blurred = s.blur > 0.002;
    auto body = [&](QPainter& p) {
        if (moved) {
            p.save();
            p.setTransform(unitMove(s, o, u), true);
        }
        // The clip is set after the move, so it travels and turns with the unit. It opens from the
        // left over a padded box: with a width of 200 and `u` 100 the box is 270 wide, and a
        // reveal of 0.5 shows its first 135.
        if (s.reveal < 0.999) {
            const QRectF r = rect.adjusted(-0.35 * u, -0.35 * u, 0.35 * u, 0.35 * u);
            p.save();
            p.setClipRect(QRectF(r.left(), r.top(), r.width() * std::clamp(s.reveal, 0.0, 1.0), r.height()),
                          Qt::IntersectClip);
        }
        draw(p);
        if (s.reveal < 0.999) p.restore();
        if (moved) p.restore();
    };
    if (faded || blurred) {
        Isolation how;
        how.opacity = std::clamp(s.opacity, 0.0, 1.0);
        how.blur = blurred ? s.blur * u : 0;
        // `body` moves the painter inside the isolation, but the bounds are read in the canvas's
        // coordinates from before that, so the move has to be applied to them here.
        const QRectF bounds = reach ? (moved ? unitMove(s, o, u).mapRect(*reach) : *reach)
                                    : canvas.combinedTransform().inverted().mapRect(deviceRect(canvas));
        isolate(canvas, bounds, how, body);
    } else {
        body(canvas);
    }
}

// The width is a fraction of the frame's width and the height follows from the content. A picture
// of 4000 by 3000 cropped by a quarter left and right keeps 2000 by 3000, so a width of 540 gives
// a height of 810. Asking for a picture may start its load; until it arrives the box is square,
// times the stretch.
QSizeF LayerRenderer::_imageSize(const ImageLayer& layer, double scale, double stretch) const {
    const double w = scale * size_.width();
    if (const auto& shape = layer.shape()) return {w, shape->aspect * w * stretch};
    if (layer.emoji()) return {w, w * stretch};
    if (const auto& path = layer.path()) {
        if (const QImage* img = images_->get(_path(*path)); img && !img->isNull()) {
            const LookCrop& c = layer.look().crop;
            const double cw = img->width() * (1 - c.l - c.r), ch = img->height() * (1 - c.t - c.b);
            // A crop that removes the full width leaves nothing to divide by, so the square box is
            // used.
            if (cw > 0) return {w, w * stretch * ch / cw};
        }
    }
    return {w, w * stretch};
}

// An image layer is animated as a single unit, number 0 of 1, about its own centre and with its
// height as the measure.
void LayerRenderer::_paintImage(QPainter& canvas, const ImageLayer& layer, double localMs, double scale,
                                double stretch) {
    const UnitState s = _state(layer.anim(), static_cast<double>(layer.end() - layer.start()), localMs, 0, 1);
    if (s.opacity <= 0.002 || s.reveal <= 0.001) return;
    const QSizeF sz = _imageSize(layer, scale, stretch);
    const QRectF rect(-sz.width() / 2, -sz.height() / 2, sz.width(), sz.height());
    _withUnitTransform(
        canvas, s, {0, 0}, [&](QPainter& p) { paintImageBody(p, layer, localMs, rect); }, rect, sz.height(),
        imageReach(layer, rect, k()));
}

// Draws the content with shadow, outline and mask. Without these it goes straight to the canvas;
// otherwise the content is rendered once and the decorations come from its alpha. Mirroring
// happens about the origin, on which `rect` is centred, so the layer stays in its place.
void LayerRenderer::paintImageBody(QPainter& canvas, const ImageLayer& layer, double localMs, const QRectF& rect) {
    const LayerLook& look = layer.look();
    const double fx = look.flipX ? -1 : 1, fy = look.flipY ? -1 : 1;
    const bool hasOutline = look.outline && look.outline->width > 0;
    if (!look.shadow && !hasOutline && !layer.mask().on()) {
        if (look.flipX || look.flipY) {
            canvas.save();
            canvas.scale(fx, fy);
            _imageContent(canvas, layer, localMs, rect);
            canvas.restore();
        } else {
            _imageContent(canvas, layer, localMs, rect);
        }
        return;
    }
    // Shadow, outline and the content itself are the same drawing: render it
    // once offscreen and derive the other two from its alpha. A layer that
    // does not change over time keeps the result while it stays in place.
    const double kk = k();
    const QTransform T0 = canvas.combinedTransform();
    const double dev = scaleOf(T0);
    double reach = 0;
    QPointF shadowShift;
    double shadowSigma = 0;
    if (look.shadow) {
        // Taken from the transform before mirroring, so the shadow falls to the same side on a
        // flipped layer. Subtracting the mapped origin removes the translation and leaves a pure
        // direction in device pixels.
        shadowShift = T0.map(QPointF(look.shadow->dx * kk, look.shadow->dy * kk)) - T0.map(QPointF(0, 0));
        shadowSigma = look.shadow->blur > 0 ? kk * look.shadow->blur / 2 * dev : 0;
        // How far the decorations spread from the content: a sigma of 4 with a shift of (30, 40)
        // gives 12 + 50 = 62 pixels. Content that far outside the visible area still has to be
        // rendered, because its shadow may show.
        reach = std::max(reach, std::ceil(3 * shadowSigma) + std::hypot(shadowShift.x(), shadowShift.y()));
    }
    const double outlineR = hasOutline ? look.outline->width * kk * dev : 0;
    reach = std::max(reach, std::ceil(outlineR));
    canvas.save();
    canvas.scale(fx, fy);
    const QTransform T = canvas.combinedTransform();
    const QRectF cb = contentReach(layer, rect, kk);
    const QRectF limit = deviceRect(canvas).adjusted(-reach, -reach, reach, reach);
    QRect area = T.mapRect(cb).toAlignedRect();
    if (!area.intersects(limit.toAlignedRect())) area = QRect();
    else if (farOff(area, canvas)) area = area.intersected(limit.toAlignedRect());
    if (area.isEmpty()) {
        canvas.restore();
        return;
    }
    const int shadowMargin = look.shadow ? static_cast<int>(std::ceil(3 * shadowSigma)) : 0;
    const int outlineMargin = static_cast<int>(std::ceil(outlineR));
    // `area` holds the content alone; `full` also holds the outline around it and the shifted,
    // blurred shadow, and is the size of a kept body.
    QRect full = area.adjusted(-outlineMargin, -outlineMargin, outlineMargin, outlineMargin);
    if (look.shadow)
        full |= QRectF(area).translated(shadowShift).adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin)
                    .toAlignedRect();
    qint64 pictureKey = 0;
    // Keyframes change a shape's paint; a picture's or emoji's body only
    // through its placement.
    bool still = (!layer.shape() || layer.keyframes().empty()) && !toneBinding_;
    if (!layer.shape() && !layer.emoji()) {
        const QImage* pic = layer.path() ? images_->get(_path(*layer.path())) : nullptr;
        // The same lookup that the drawing makes, so the key names the picture that will be drawn.
        if (pic) pictureKey = pic->cacheKey();
        else still = false;  // what arrives later changes the drawing
    }
    BodyKey key{layer.serial(), linearPart(T), area.size(), pictureKey, kk};
    if (still) {
        if (const BodyEntry* kept = findBody(key)) {
            const QPoint shift(qRound(T.dx() - kept->translation.x()), qRound(T.dy() - kept->translation.y()));
            compositeAt(canvas, kept->image, kept->origin + shift, 1, BlendMode::srcOver);
            canvas.restore();
            return;
        }
    }
    QImage keptImage;
    std::optional<QPainter> keptPainter;
    if (still) {
        keptImage = QImage(full.size(), QImage::Format_ARGB32_Premultiplied);
        keptImage.fill(Qt::transparent);
        keptPainter.emplace(&keptImage);
    }
    // Sends each part either to the body being kept, relative to its corner, or directly to the
    // canvas. The calls below run from back to front: shadow, outline, content.
    auto put = [&](const QImage& img, QPointF at) {
        if (keptPainter) keptPainter->drawImage(at - QPointF(full.topLeft()), img);
        else compositeAt(canvas, img, at, 1, BlendMode::srcOver);
    };
    Scratch content(area.width(), area.height());
    {
        QPainter p(&content.image);
        p.setRenderHints(canvas.renderHints());
        p.setTransform(T * QTransform::fromTranslate(-area.x(), -area.y()));
        _imageContent(p, layer, localMs, rect);
    }
    // Shadow and outline are a solid colour through the content's alpha:
    // filter the alpha alone, then colour it.
    auto derived = [&](int margin, std::uint32_t color, auto filter, QPointF shift) {
        const int w = area.width() + 2 * margin, h = area.height() + 2 * margin;
        Scratch alpha(w, h, QImage::Format_Alpha8);
        for (int y = 0; y < area.height(); ++y) {
            const auto* src = reinterpret_cast<const std::uint32_t*>(content.image.constScanLine(y));
            std::uint8_t* dst = alpha.image.scanLine(y + margin) + margin;
            // The top byte of a 32-bit ARGB pixel is its alpha: 0x80402010 gives 0x80.
            for (int x = 0; x < area.width(); ++x) dst[x] = static_cast<std::uint8_t>(src[x] >> 24);
        }
        filter(alpha.image);
        Scratch d(w, h);
        tk::paintAlpha(d.image, alpha.image, color);
        put(d.image, QPointF(area.x() - margin, area.y() - margin) + shift);
    };
    if (look.shadow) {
        derived(shadowMargin, look.shadow->color, [&](QImage& img) { tk::gaussianBlur(img, shadowSigma); },
                shadowShift);
    }
    if (hasOutline) {
        derived(outlineMargin, look.outline->color, [&](QImage& img) { tk::dilate(img, outlineR); }, QPointF());
    }
    put(content.image, area.topLeft());
    if (keptPainter) {
        // The painter has to end before its image is composited and moved into the cache.
        // `keepBody` comes last because it takes the image over.
        keptPainter.reset();
        compositeAt(canvas, keptImage, full.topLeft(), 1, BlendMode::srcOver);
        keepBody(key, std::move(keptImage), QPointF(T.dx(), T.dy()), full.topLeft());
    }
    canvas.restore();
}

void LayerRenderer::drawPicture(QPainter& canvas, const ImageLayer& layer, const QImage& image, const QRectF& rect) {
    const LayerLook& look = layer.look();
    const bool rounded = look.radius > 0;
    if (rounded) {
        canvas.save();
        QPainterPath clip;
        // The radius is a fraction of the shorter side: 0.5 on a box of 200 by 100 gives 50, fully
        // round ends.
        const double r = std::min(rect.width(), rect.height()) * look.radius;
        clip.addRoundedRect(rect, r, r);
        canvas.setClipPath(clip, Qt::IntersectClip);
    }
    const CropRect c = look.crop.of(image.width(), image.height());
    const QRectF src(QPointF(c.left, c.top), QPointF(c.right, c.bottom));
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.setRenderHint(QPainter::Antialiasing);
    if (toneBinding_) {
        const QRect srcPx = src.toAlignedRect().intersected(image.rect());
        if (!srcPx.isEmpty()) {
            const auto lut = gradeOf(layer).second;
            // The graded copy contains the crop only, so it is drawn whole into `rect`. Its key
            // uses the table's own name, since the table image says nothing about which grade it
            // belongs to.
            const QImage& graded =
                gradedPicture(image, srcPx, toneBinding_->table, lut ? lut->key() : std::string(), toneBinding_->matrix);
            canvas.drawImage(rect, graded);
        }
    } else {
        // The drawn size is that of the box around the placed rectangle in device pixels. Rotation
        // makes this box larger, so a turned picture is reduced less, never more.
        const auto [picture, from] = reducedPicture(image, src, canvas.combinedTransform().mapRect(rect).size());
        canvas.drawImage(rect, *picture, from);
    }
    canvas.restore();
    if (rounded) canvas.restore();
}

void LayerRenderer::_imageContent(QPainter& canvas, const ImageLayer& layer, double localMs, const QRectF& rect) {
    const LayerMask& mask = layer.mask();
    auto draw = [&](QPainter& p) {
        if (const auto& shape = layer.shape()) {
            // A copy, so values evaluated for this moment do not end up in the layer itself.
            ShapeSpec spec = *shape;
            const KeyframeList& kf = layer.keyframes();
            if (!kf.empty()) {
                spec.fill = evaluateColor(kf, shape->fill, localMs);
                if (animates(kf, "strokeWidth")) spec.strokeWidth = evaluateProp(kf, "strokeWidth", localMs, shape->strokeWidth);
                if (animates(kf, "gradAngle")) {
                    if (auto g = spec.fillGradient()) {
                        const double a = evaluateProp(kf, "gradAngle", localMs, g->angle);
                        // Without an explicit gradient object the angle lives in the spec's own
                        // field, so the animated value is written there.
                        if (spec.gradient) spec.gradient = spec.gradient->copyWith({.angle = a});
                        else spec.gradAngle = a;
                    }
                }
            }
            const double sw = spec.strokeWidth * k();
            if (spec.kind == "brush" && sw > 0.01) {
                const std::string& pos = spec.strokePosition;
                // A brush stroke is two filled ribbons, the stroke's paint below and the fill on
                // top. With a stroke of 6, centred gives +3 and -3, outside +6 and 0, inside 0 and
                // -6; the visible rim is 6 wide each time.
                const double strokeGrow = pos == "outside" ? sw : pos == "inside" ? 0 : sw / 2;
                const double fillGrow = pos == "outside" ? 0 : pos == "inside" ? -sw : -sw / 2;
                fillRibbon(p, spec, rect, strokeGrow, spec.strokePaint(rect, 0).brush());
                fillRibbon(p, spec, rect, fillGrow, spec.fillPaint(rect));
            } else {
                _shapeBody(p, spec, rect, sw, layer.serial());
            }
        } else if (const auto& emoji = layer.emoji()) {
            const double fs = rect.width() * 0.82;
            // A box that has shrunk to nothing would ask for a font size of zero.
            if (fs > 0.5) drawEmoji(p, QString::fromStdString(*emoji), fs);
        } else if (const auto& path = layer.path()) {
            if (const QImage* img = images_->get(_path(*path)); img && !img->isNull()) drawPicture(p, layer, *img, rect);
        }
    };
    if (!mask.on()) {
        draw(canvas);
        return;
    }
    const double feather = std::max(0.0, mask.feather) * k();
    Isolation how;
    // Runs on the finished content before it reaches the canvas. The mask is drawn with the same
    // transform, so its shape lines up with `rect` even when rotated, and its feather is scaled to
    // device pixels.
    how.post = [&](QImage& img, const QTransform& T) {
        QImage m(img.size(), QImage::Format_Alpha8);
        // A new QImage has undefined contents, so what lies outside the mask shape must be set to
        // zero.
        m.fill(0);
        {
            QPainter mp(&m);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.setTransform(T);
            mp.setPen(Qt::NoPen);
            mp.setBrush(Qt::black);
            QPainterPath shape;
            if (mask.shape == "ellipse") {
                shape.addEllipse(rect);
            } else if (mask.shape == "rounded") {
                const double r = std::min(rect.width(), rect.height()) * mask.radius;
                shape.addRoundedRect(rect, r, r);
            } else {
                shape.addRect(rect);
            }
            mp.drawPath(shape);
        }
        if (feather > 0) tk::gaussianBlur(m, feather * scaleOf(T));
        tk::multiplyByMask(img, m, mask.invert);
    };
    // The feather spreads three times its size beyond the box, and shapes and emoji can draw
    // outside it too, so the bounds cover both.
    const double g = 3 * feather;
    QRectF bounds = rect.adjusted(-g, -g, g, g);
    if (layer.shape() || layer.emoji()) bounds = bounds.united(contentReach(layer, rect, k()));
    isolate(canvas, bounds, how, draw);
}

// Fills the outline and then strokes it on the side asked for. A brush arrives here only without a
// visible stroke; stroked ones are drawn as two ribbons by `_imageContent`.
void LayerRenderer::_shapeBody(QPainter& canvas, const ShapeSpec& spec, const QRectF& rect, double sw,
                               std::uint64_t serial) {
    if (spec.kind == "brush" && sw <= 0.01) {
        fillRibbon(canvas, spec, rect, 0, spec.fillPaint(rect));
        return;
    }
    const QPainterPath& path = cachedShapePath(spec, rect, serial);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(spec.fillPaint(rect));
    canvas.drawPath(path);
    if (sw <= 0.01) {
        canvas.restore();
        return;
    }
    canvas.setBrush(Qt::NoBrush);
    if (spec.strokePosition == "outside") {
        const double g = 4 + 2 * sw;
        // The pen is twice as wide as the stroke and centred on the path, so for 5 it draws 10 and
        // the inner half is erased again. That erasing must happen offscreen, because on the
        // canvas it would also remove the fill and whatever is behind the layer.
        isolate(canvas, rect.adjusted(-g, -g, g, g), Isolation{}, [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(spec.strokePaint(rect, 2 * sw));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.drawPath(path);
        });
    } else if (spec.strokePosition == "inside") {
        // The same double-width pen, but the clip keeps only its inner half. The `restore` at the
        // end removes the clip.
        canvas.setClipPath(path, Qt::IntersectClip);
        canvas.setPen(spec.strokePaint(rect, 2 * sw));
        canvas.drawPath(path);
    } else {
        canvas.setPen(spec.strokePaint(rect, sw));
        canvas.drawPath(path);
    }
    canvas.restore();
}

}  // namespace tessaro
