/*
 * Turns a text layer's string and style into positioned lines, glyph outlines and, for animated
 * text, separately laid words or characters. layoutText is the entry for a layer: it settles the
 * animation unit, splits the text into keyword runs, and has LaidText::make shape and place the
 * block before cutting it into units. cachedRun is the second entry, for runs laid at a fixed
 * width, and keeps recently used ones by content. Layouts, runs and counters live in thread-local
 * tables, and LaidText fills its glyph, outline and picture caches from const methods, so a result
 * must stay on the thread that made it.
 */
#include "features/layers/render/text_layout.h"

#include "core/theme/kv_fonts.h"
#include "features/captions/render/caption_fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QSet>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <unordered_map>

namespace tessaro {
namespace {

// Font sizes are set in points on a 72 dpi device so that fractional pixel
// sizes survive (QFont::setPixelSize takes an integer). One per thread, like
// every cache here: export overlays are laid out on workers while the
// interface lays out its own.
QPaintDevice* layoutDevice() {
    // 2835 dots per metre times 0.0254 is about 72 dots per inch, so one point equals one pixel
    // and a size given in points is laid out as that many pixels.
    thread_local QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        img.setDotsPerMeterX(2835);
        img.setDotsPerMeterY(2835);
        return img;
    }();
    return &device;
}

// Wrap width used when the caller sets no limit: only hard breaks end a line then.
constexpr double kNoLimit = 1e7;

TextCacheStats& stats() {
    thread_local TextCacheStats s;
    return s;
}

bool isSpace(QChar c) {
    // The whitespace of regular expressions (\s): Unicode spaces, line ends and the BOM.
    const char16_t u = c.unicode();
    // U+FEFF is a format character to Unicode, so QChar::isSpace alone would leave it inside a
    // word.
    return c.isSpace() || u == 0xFEFF || u == 0x2028 || u == 0x2029;
}

std::string num(double v) {
    char buf[32];
    // 17 significant digits tell any two different finite doubles apart, so a key built from these
    // strings changes with the smallest change of a value.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

const char* alignName(TextAlign a) {
    switch (a) {
        case TextAlign::left: return "left";
        case TextAlign::right: return "right";
        default: return "center";
    }
}

}  // namespace

// Returns the layer's style with the brand's font and colours laid over it, or unchanged unless a
// brand is given, is applied and the layer opts in. Size, weight, spacing and the other fields
// always stay the layer's own.
TextStyleSpec effectiveStyle(const TextLayer& layer, const BrandSpec* brand) {
    const TextStyleSpec& s = layer.style();
    if (!brand || !brand->applied || !layer.useBrand()) return s;
    const bool hasBg = s.bg.kind != TextBgKind::none;
    TextStyleSpec out = s;
    out.font = brand->font;
    // The brand has two text colours: one for text on a background and one for text standing
    // directly on the picture.
    out.color = hasBg ? brand->text : brand->caption;
    out.highlight = brand->accent;
    if (hasBg) {
        out.bg.color = brand->textBg;
        out.bg.color2 = brand->accent;
    }
    out.stroke.color = brand->stroke;
    // Takes the lower three bytes from the brand and the top byte from the layer: brand 0xFF112233
    // with layer 0x80000000 gives 0x80112233.
    out.shadow.color = (brand->shadow & 0x00FFFFFFu) | (s.shadow.color & 0xFF000000u);
    return out;
}

// Rounds to the nearest hundred within 100 to 900: 650 becomes 7 - 1 = 6, then 700; 50 becomes
// 100, and 1000 is held at 900.
int weightStep(std::int64_t weight) {
    const double r = std::round(double(weight) / 100.0) - 1;  // halves away from zero
    return int(std::clamp(r, 0.0, 8.0) + 1) * 100;
}

namespace {

// Italic faces are registered per family on first use: most texts never ask
// for one, and registering every shipped italic slows the first frame.
void ensureItalics(const QString& family) {
    // Fonts may be requested from several threads at once, so the set and the registration share
    // one lock.
    static std::mutex m;
    static QSet<QString> done;
    std::lock_guard lock(m);
    if (done.contains(family)) return;
    // Marked before the folder is read, so a family without italic files is not searched again.
    done.insert(family);
    QString slug = family.toLower();
    slug.replace(u' ', u'-');
    const QDir dir(KvFonts::fontsDir() + "/node_modules/@fontsource/" + slug + "/files");
    // Accepts names ending in "-latin-400-italic.woff"; the end anchor keeps .woff2 files out, and
    // "-latin-ext-" names do not match either.
    static const QRegularExpression face(QStringLiteral("-latin-[1-9]00-italic\\.woff$"));
    for (const QString& name : dir.entryList(QDir::Files))
        if (face.match(name).hasMatch()) QFontDatabase::addApplicationFont(dir.filePath(name));
}

}  // namespace

QFont TextRunStyle::font() const {
    CaptionFonts::ensureLoaded();
    if (italic) ensureItalics(family);
    QFont f(CaptionFonts::familyFor(family, weight));
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    // QFont refuses point sizes of zero or less, so a text scaled down to nothing gets a tiny size
    // instead.
    f.setPointSizeF(std::max(size, 0.01));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setKerning(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Colour is left out on purpose: it does not move a glyph, and fill takes its brush per call, so
// runs differing only in colour can share one layout. A new field that affects shaping must be
// added here, or cachedRun returns the wrong run.
bool TextRunStyle::sameShape(const TextRunStyle& o) const {
    return family == o.family && weight == o.weight && variation == o.variation && size == o.size &&
           italic == o.italic && letterSpacing == o.letterSpacing && lineHeight == o.lineHeight;
}

TextRunStyle textRunStyle(const TextStyleSpec& style, double fs) {
    TextRunStyle r;
    r.family = QString::fromStdString(style.font);
    r.weight = weightStep(style.weight);
    // Keeps the exact weight beside the rounded one, so 640 and 600 still count as different
    // shapes.
    r.variation = double(style.weight);
    r.size = fs;
    r.italic = style.italic;
    // Letter spacing is a percentage of the font size: 5 at 80 pixels gives 4 pixels.
    r.letterSpacing = style.letterSpacing * fs / 100.0;
    r.lineHeight = style.lineHeight;
    r.color = style.color;
    return r;
}

// ---------------------------------------------------------------- LaidText

std::shared_ptr<const LaidText> LaidText::make(const std::vector<TextPiece>& pieces, TextAlign align,
                                               std::optional<double> maxWidth, std::optional<double> fixedWidth) {
    auto out = std::shared_ptr<LaidText>(new LaidText());
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const TextPiece& p : pieces) {
        QTextLayout::FormatRange r;
        // Ranges count UTF-16 units of the joined text, the same positions boxes, outline and fill
        // take.
        r.start = int(text.size());
        r.length = int(p.text.size());
        r.format.setFont(p.style.font(), QTextCharFormat::FontPropertiesAll);
        formats << r;
        text += p.text;
    }
    out->text_ = text;
    out->align_ = align;
    // Hard line breaks; the separator keeps every position where it was.
    text.replace(QChar('\n'), QChar::LineSeparator);
    out->layout_ = std::make_unique<QTextLayout>(text, pieces.empty() ? QFont() : pieces.front().style.font(),
                                                 layoutDevice());
    QTextLayout& l = *out->layout_;
    QTextOption opt;
    opt.setTextDirection(Qt::LeftToRight);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setAlignment(Qt::AlignLeft);
    opt.setUseDesignMetrics(true);
    l.setTextOption(opt);
    l.setFormats(formats);
    // Keeps the shaped glyphs after endLayout, since glyph runs and cursor positions are read from
    // the layout later.
    l.setCacheEnabled(true);

    // A fixed width wins over a maximum width, and a negative maximum counts as zero. Without
    // either, wrapping is effectively off.
    const double wrapAt = fixedWidth ? *fixedWidth : (maxWidth ? std::max(0.0, *maxWidth) : kNoLimit);
    l.beginLayout();
    for (;;) {
        QTextLine line = l.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(wrapAt);
    }
    l.endLayout();

    // The line height factor spreads over ascent and descent in proportion,
    // relative to the largest font size on the line.
    auto largestSize = [&](int from, int to) {
        // The first piece's size is only a fallback, for a line no piece overlaps, such as the
        // empty one after a final line break.
        double fs = pieces.empty() ? 0 : pieces.front().style.size;
        int pos = 0;
        bool any = false;
        for (const TextPiece& p : pieces) {
            const int end = pos + int(p.text.size());
            // An empty line has from equal to to; widening the range to one position lets it take
            // the size of the piece it sits in.
            if (end > from && pos < std::max(to, from + 1)) {
                // The first overlapping piece replaces the fallback instead of competing with it,
                // so a large first piece does not stretch later lines of smaller text.
                fs = any ? std::max(fs, p.style.size) : p.style.size;
                any = true;
            }
            pos = end;
        }
        return fs;
    };
    const double factor = pieces.empty() ? 1.0 : pieces.front().style.lineHeight;
    double longest = 0;
    // The longest line must be known before any line is placed, because centre and right alignment
    // are measured against it.
    for (int i = 0; i < l.lineCount(); ++i) longest = std::max(longest, l.lineAt(i).naturalTextWidth());
    const double width = fixedWidth ? *fixedWidth : longest;
    double y = 0;
    for (int i = 0; i < l.lineCount(); ++i) {
        QTextLine line = l.lineAt(i);
        const double a = line.ascent(), d = line.descent();
        double asc = a, desc = d;
        if (a + d > 0 && factor > 0) {
            // With factor 1.5, size 100, ascent 90 and descent 30, h is 150 and the line gets 90 *
            // 150 / 120 = 112.5 above the baseline and 37.5 below.
            const double h = factor * largestSize(line.textStart(), line.textStart() + line.textLength());
            asc = a * h / (a + d);
            desc = d * h / (a + d);
        }
        const double w = line.naturalTextWidth();
        // For a 200 pixel line in a width of 300, right alignment gives x = 100 and centre gives
        // 50.
        const double x = align == TextAlign::left ? 0 : align == TextAlign::right ? width - w : (width - w) / 2;
        // Qt places a line by its top and puts the baseline its own ascent lower. Adding asc - a
        // moves the baseline to y + asc, where the stretched ascent ends.
        line.setPosition(QPointF(x, y + asc - a));
        out->lines_.emplace_back(x, y, w, asc + desc);
        y += asc + desc;
    }
    out->width_ = width;
    out->height_ = y;
    return out;
}

// Returns one box per line the range touches, as tall as the stretched line rather than the
// glyphs. The horizontal edges come from Qt's cursor positions, the vertical ones from lines_.
std::vector<QRectF> LaidText::boxes(int start, int end) const {
    std::vector<QRectF> out;
    if (end <= start) return out;
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        const int ls = line.textStart(), le = ls + line.textLength();
        const int a = std::max(start, ls), b = std::min(end, le);
        if (a >= b) continue;
        const double x1 = line.cursorToX(a), x2 = line.cursorToX(b);
        // Stretches without width, such as a range holding only a line break, yield no box.
        if (std::abs(x2 - x1) < 1e-9) continue;
        const QRectF& lr = lines_[std::size_t(i)];
        // In right-to-left text the end of a range can lie left of its start, hence the minimum
        // and absolute difference.
        out.emplace_back(std::min(x1, x2), lr.top(), std::abs(x2 - x1), lr.height());
    }
    return out;
}

// A range broken over several lines gives one rectangle spanning them all; a range without boxes
// gives an empty one.
QRectF LaidText::boxUnion(int start, int end) const {
    QRectF u;
    bool any = false;
    for (const QRectF& r : boxes(start, end)) {
        u = any ? u.united(r) : r;
        any = true;
    }
    return u;
}

int LaidText::caretAt(QPointF p) const {
    const int n = layout_->lineCount();
    if (n == 0) return 0;
    int idx = n - 1;
    for (int i = 0; i < n; ++i) {
        // Takes the first line whose bottom is below the point, so a point above the block lands
        // on the first line and one beneath it on the last.
        if (p.y() < lines_[std::size_t(i)].bottom()) {
            idx = i;
            break;
        }
    }
    return layout_->lineAt(idx).xToCursor(p.x(), QTextLine::CursorBetweenCharacters);
}

QPainterPath LaidText::outline(int start, int end) const {
    if (const auto it = outlines_.find({start, end}); it != outlines_.end()) return it->second;
    QPainterPath path;
    // Winding fill keeps overlapping glyphs solid; the default odd-even rule would cut holes where
    // they cross.
    path.setFillRule(Qt::WindingFill);
    if (end <= start) return path;
    // Shares the glyph runs with fill, so whichever is called first for a range does the
    // extraction for both.
    if (!glyphs_.count({start, end})) glyphs_[{start, end}] = layout_->glyphRuns(start, end - start);
    for (const QGlyphRun& run : glyphs_[{start, end}]) {
        const QRawFont font = run.rawFont();
        const auto idx = run.glyphIndexes();
        const auto pos = run.positions();
        for (qsizetype i = 0; i < idx.size(); ++i) {
            QPainterPath g = font.pathForGlyph(idx[i]);
            if (g.isEmpty()) continue;
            path.addPath(g.translated(pos[i]));
        }
    }
    outlines_[{start, end}] = path;
    return path;
}

// The stroke is centred on the outline, so a width of 6 reaches 3 outwards and 3 inwards. Results
// are kept per range and exact width.
QPainterPath LaidText::strokedOutline(int start, int end, double width) const {
    const auto key = std::tuple{start, end, width};
    if (const auto it = strokes_.find(key); it != strokes_.end()) return it->second;
    QPainterPathStroker st;
    st.setWidth(width);
    st.setJoinStyle(Qt::RoundJoin);
    QPainterPath out = st.createStroke(outline(start, end));
    out.setFillRule(Qt::WindingFill);
    // An animated outline width would otherwise keep every width it passed through.
    if (strokes_.size() >= 8) strokes_.clear();
    strokes_[key] = out;
    return out;
}

// Returns a pointer into the cache, or null. Use it before the next keepPicture, which may erase
// or overwrite the entry.
const LaidText::Picture* LaidText::picture(const std::string& key) const {
    const auto it = pictures_.find(key);
    return it == pictures_.end() ? nullptr : &it->second;
}

void LaidText::keepPicture(const std::string& key, Picture picture) const {
    // A run is drawn with few looks at a time; a long animation of scale
    // would otherwise pile pictures up. Each kind (the key up to its first
    // "|") is bounded on its own, so sharp pictures never push out blurred ones.
    const std::string kind = key.substr(0, key.find('|') + 1);
    std::size_t same = 0;
    for (const auto& [k, v] : pictures_) same += k.compare(0, kind.size(), kind) == 0;
    if (same >= 12) {
        // Drops the whole kind at once, so the thirteenth picture of a kind starts it afresh.
        for (auto it = pictures_.begin(); it != pictures_.end();)
            it = it->first.compare(0, kind.size(), kind) == 0 ? pictures_.erase(it) : std::next(it);
    }
    pictures_[key] = std::move(picture);
}

void LaidText::fill(QPainter& p, int start, int end, QPointF at, const QBrush& brush) const {
    if (end <= start) return;
    p.save();
    // QPainter colours glyph runs with the pen, so the brush, which may be a gradient, is passed
    // in through it.
    p.setPen(QPen(brush, 0));
    auto it = glyphs_.find({start, end});
    if (it == glyphs_.end()) it = glyphs_.emplace(std::pair{start, end}, layout_->glyphRuns(start, end - start)).first;
    for (const QGlyphRun& run : it->second) p.drawGlyphRun(at, run);
    p.restore();
}

// ---------------------------------------------------------------- words

std::vector<std::pair<int, int>> textWords(const QString& text) {
    std::vector<std::pair<int, int>> out;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        while (i < n && isSpace(text[i])) ++i;
        if (i >= n) break;
        const int s = i;
        while (i < n && !isSpace(text[i])) ++i;
        out.emplace_back(s, i);
    }
    return out;
}

// Computed on first use and kept. Words without a box are left out, so an index here need not
// match the index in textWords.
const std::vector<QRectF>& TextBlockLayout::wordRects() const {
    if (!wordRects_) {
        std::vector<QRectF> rects;
        for (const auto& [s, e] : textWords(text)) {
            const auto b = painter->boxes(s, e);
            if (b.empty()) continue;
            rects.push_back(painter->boxUnion(s, e));
        }
        wordRects_ = std::move(rects);
    }
    return *wordRects_;
}

// ---------------------------------------------------------------- block layout

// Layouts, runs and their counts are kept per thread (textCacheStats and clearTextCaches see the
// calling thread's): a layout is used only on the thread that made it.

namespace {

struct LayoutEntry {
    // Weak, so that the table never keeps a layer alive; an expired owner marks the entry for
    // sweepLayouts.
    std::weak_ptr<const Layer> owner;
    std::shared_ptr<const TextBlockLayout> layout;
};

std::unordered_map<std::uint64_t, LayoutEntry>& layouts() {
    // Laid-out text keeps glyph and picture caches that are not safe to share
    // between threads, so each thread keeps its own layouts.
    thread_local std::unordered_map<std::uint64_t, LayoutEntry> m;
    return m;
}

// Drops the entries whose layer value is gone; run whenever the table has doubled.
void sweepLayouts() {
    thread_local std::size_t threshold = 64;
    auto& m = layouts();
    if (m.size() < threshold) return;
    for (auto it = m.begin(); it != m.end();) it = it->second.owner.expired() ? m.erase(it) : std::next(it);
    // Sets the next sweep at twice the survivors: 50 left means sweeping again at 100, 20 left
    // means 64. The cost of scanning is thus spread over many insertions.
    threshold = std::max<std::size_t>(64, m.size() * 2);
}

// Holds the inputs that decide the layout besides the layer's identity. Anything new that changes
// line breaks, sizes or units has to be added, or layoutText returns a stale block.
std::string layoutKey(const QString& text, const TextStyleSpec& s, AnimUnit mode, const TextCanvas& c) {
    std::string k = text.toStdString();
    k += '|' + s.font + '|' + std::to_string(s.weight) + '|' + num(s.size) + '|' + num(s.lineHeight) + '|' +
         num(s.letterSpacing) + '|' + alignName(s.align) + '|' + (s.italic ? "true" : "false") + '|';
    k += mode == AnimUnit::whole ? "whole" : mode == AnimUnit::words ? "words" : "chars";
    k += '|';
    for (std::size_t i = 0; i < s.keywords.size(); ++i) {
        if (i) k += '~';
        const auto& kw = *s.keywords[i];
        k += kw.text() + '/' + num(kw.scale()) + '/' + kw.anim();
    }
    k += '|' + num(s.maxWidth) + '|' + num(c.width) + 'x' + num(c.height);
    return k;
}

}  // namespace

std::shared_ptr<const TextBlockLayout> layoutText(const TextLayer& layer, const TextStyleSpec& style,
                                                  const TextCanvas& canvas) {
    QString text = QString::fromStdString(layer.text());
    if (style.uppercase) text = text.toUpper();
    AnimUnit mode = unitModeFor(layer.anim().inId, layer.anim().outId, layer.anim().loopId);
    // A keyword with its own animation has to move apart from its neighbours, so a text otherwise
    // animated as a whole is split into words.
    if (mode == AnimUnit::whole &&
        std::any_of(style.keywords.begin(), style.keywords.end(), [](const KeywordRef& k) { return k->anim() != "none"; }))
        mode = AnimUnit::words;
    std::string key = layoutKey(text, style, mode, canvas);

    auto& table = layouts();
    const auto found = table.find(layer.serial());
    // The table holds one layout per layer serial, and the key tells whether it still fits.
    // Drawing one layer at two canvas sizes in turn therefore lays it out each time.
    if (found != table.end() && found->second.layout->key == key) {
        ++stats().layoutHits;
        return found->second.layout;
    }
    ++stats().layoutMisses;

    const double fs = style.size * canvas.k();
    const TextRunStyle base = textRunStyle(style, fs);
    const auto styleFor = [&](const KeywordRef& kw) {
        TextRunStyle s = base;
        if (kw && kw->scale() != 1.0) s.size = kw->scale() * fs;  // spacing stays that of the base size
        return s;
    };

    auto out = std::make_shared<TextBlockLayout>();
    out->key = std::move(key);
    out->text = text;
    out->fontSize = fs;
    const std::string utf8 = text.toStdString();
    const auto runs = keywordRuns(utf8, style.keywords);
    for (const TextRun& r : runs)
        out->pieces.push_back({text.mid(qsizetype(r.start), qsizetype(r.end - r.start)), styleFor(r.keyword), r.keyword});
    // The style's maximum width is a fraction of the canvas width: 0.8 on a canvas 1080 wide wraps
    // at 864.
    out->painter = LaidText::make(out->pieces, style.align, style.maxWidth * canvas.width);
    out->lines = out->painter->lines();
    out->size = QSizeF(out->painter->width(), out->painter->height());

    // Each unit is laid out again on its own, left-aligned and unwrapped, so that it can be drawn
    // and transformed alone; its rect records where it sits in the full block. White space yields
    // no unit.
    if (mode != AnimUnit::whole) {
        const auto keywordAt = [&](int p) -> KeywordRef {
            for (const TextRun& r : runs)
                if (r.start <= p && p < r.end) return r.keyword;
            return nullptr;
        };
        const auto words = textWords(text);
        out->wordCount = int(words.size());
        auto unit = [&](int s, int e, int word) {
            // The keyword at the first position styles the entire unit, even if the keyword ends
            // inside it.
            const KeywordRef kw = keywordAt(s);
            TextUnit u;
            u.rect = out->painter->boxUnion(s, e);
            u.word = word;
            u.pieces.push_back({text.mid(s, e - s), styleFor(kw), kw});
            u.painter = LaidText::make(u.pieces, TextAlign::left, std::nullopt);
            out->units.push_back(std::move(u));
        };
        for (int w = 0; w < int(words.size()); ++w) {
            const auto [s, e] = words[std::size_t(w)];
            if (mode == AnimUnit::words) {
                unit(s, e, w);
                continue;
            }
            for (int l = s; l < e;) {
                // Characters outside the basic plane, such as most emoji, take two UTF-16 units.
                // Splitting the pair would leave two halves that cannot be drawn, so one at
                // position 4 makes the unit 4 to 6.
                const bool pair = text[l].isHighSurrogate() && l + 1 < e;
                const int next = l + (pair ? 2 : 1);
                unit(l, next, w);
                l = next;
            }
        }
    }

    // Only layers held by a shared_ptr are cached. For others there is no owner to watch, and
    // their entry would count as expired at once.
    if (const auto owner = layer.weak_from_this(); !owner.expired()) {
        sweepLayouts();
        table[layer.serial()] = {owner, out};
    }
    return out;
}

// ---------------------------------------------------------------- run cache

namespace {

struct RunKey {
    std::vector<std::pair<QString, TextRunStyle>> span;
    double width = 0;
    TextAlign align = TextAlign::left;

    bool operator==(const RunKey& o) const {
        if (width != o.width || align != o.align || span.size() != o.span.size()) return false;
        for (std::size_t i = 0; i < span.size(); ++i)
            if (span[i].first != o.span[i].first || !span[i].second.sameShape(o.span[i].second)) return false;
        return true;
    }
};

struct RunKeyHash {
    // Keys that compare equal must hash equal, so nothing sameShape ignores, such as colour, may
    // enter here. The variation is compared but not hashed, which costs at most a collision.
    std::size_t operator()(const RunKey& k) const {
        std::size_t h = std::hash<double>()(k.width) * 31 + std::size_t(k.align);
        for (const auto& [t, s] : k.span) {
            h = h * 131 + qHash(t);
            h = h * 131 + qHash(s.family);
            h = h * 131 + std::hash<double>()(s.size) + std::size_t(s.weight) + (s.italic ? 7 : 0);
            h = h * 131 + std::hash<double>()(s.letterSpacing) + std::hash<double>()(s.lineHeight);
        }
        return h;
    }
};

struct RunCache {
    using Order = std::list<std::pair<RunKey, std::shared_ptr<const LaidText>>>;
    Order order;  // oldest first
    // List iterators stay valid when nodes are moved or others are erased, so a hit can reorder
    // the list without touching the index.
    std::unordered_map<RunKey, Order::iterator, RunKeyHash> index;
};

RunCache& runs() {
    thread_local RunCache c;
    return c;
}

}  // namespace

std::shared_ptr<const LaidText> cachedRun(const std::vector<TextPiece>& pieces, double width, TextAlign align) {
    RunKey key{{}, width, align};
    key.span.reserve(pieces.size());
    for (const TextPiece& p : pieces) key.span.emplace_back(p.text, p.style);
    RunCache& c = runs();
    if (auto it = c.index.find(key); it != c.index.end()) {
        ++stats().runHits;
        // Moves the run to the end as the most recently used, leaving the least recently used at
        // the front for eviction.
        c.order.splice(c.order.end(), c.order, it->second);
        return it->second->second;
    }
    ++stats().runMisses;
    // The width is passed as fixed, so lines wrap at it and are aligned within it rather than
    // within the longest line.
    auto laid = LaidText::make(pieces, align, std::nullopt, width);
    while (c.order.size() >= kRunCacheSize) {
        // The index entry goes first, because its key is looked up from the list node that
        // pop_front destroys. A caller still holding the evicted run keeps it alive.
        c.index.erase(c.order.front().first);
        c.order.pop_front();
    }
    c.order.emplace_back(key, laid);
    c.index.emplace(std::move(key), std::prev(c.order.end()));
    return laid;
}

TextCacheStats textCacheStats() {
    // Hit and miss counts are running totals, while the entry counts are read from the tables at
    // the time of the call.
    TextCacheStats s = stats();
    s.layoutEntries = layouts().size();
    s.runEntries = runs().order.size();
    return s;
}

// Empties only the calling thread's tables and counters; layouts and runs that callers still hold
// remain usable.
void clearTextCaches() {
    layouts().clear();
    runs().order.clear();
    runs().index.clear();
    stats() = {};
}

}  // namespace tessaro
