/*
 * Lets the user browse filter presets by family, pick one from a grid of previews and set its
 * strength. A pick, a strength change or a removal goes to edit_, whose grade is then copied into
 * props_.grade, and refresh derives the chips, the selected tile, the hint and the intensity row
 * from that. The grid draws its previews from the host's picture, or from a painted sample scene
 * when there is none, and asks FilteredPictures for the filtered versions. Hovering a tile runs a
 * wipe between the two pictures. The family on show is separate state: it starts from the grade
 * and then changes through the chips, not through new props.
 */
#include "features/effects/presentation/filter_library.h"

#include "core/ui/kv_press_proxy.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_tile.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "l10n/l10n.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <unordered_map>

namespace tessaro {
namespace filter_library_impl {
namespace {

// Unscaled units. The grid divides its width by the scale before the layout and multiplies the
// results back, while the chip gap goes through KvScale.
constexpr double kFilterMinTile = 80, kFilterGap = 8, kChipGap = 6;

// Keeps what follows the first dot, so "a.warm" would give "warm", and a name without a dot stays
// whole. rebuildChips finds existing chips by object names built from this key, so it must differ
// between families.
std::string familyKey(FilterFamily f) {
    const std::string n = filterFamilyName(f);
    const auto dot = n.find('.');
    return dot == std::string::npos ? n : n.substr(dot + 1);
}

// The order here is the order of the chips and also of the flag pairs that rebuildChips compares.
const std::vector<FilterFamily>& allFamilies() {
    static const std::vector<FilterFamily> f = {FilterFamily::natural, FilterFamily::warm,   FilterFamily::cool,
                                                FilterFamily::vintage, FilterFamily::cinema, FilterFamily::mono};
    return f;
}

// A family chip: its label, a dot when the selected preset is of this family, inverted when shown.
class FamilyChip : public KvPressable {
public:
    FamilyChip(const QString& label, bool shown, bool dot, std::function<void()> onTap, QWidget* parent)
        : KvPressable(parent), label_(label), shown_(shown), dot_(dot) {
        setOnTap(std::move(onTap));
        setSemanticLabel(label);
    }
    void setState(bool shown, bool dot) {
        if (shown == shown_ && dot == dot_) return;
        // The dot widens the chip, while the shown state changes just its colours, so a new layout
        // is requested for the dot alone.
        const bool resize = dot != dot_;
        shown_ = shown;
        dot_ = dot;
        if (resize) updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(KvText::label().withSize(12).font());
        // The 24 is the 12 of padding that paintEvent leaves on both sides, and the 10 is the room
        // it keeps free for the dot. Change them together, or the label gets cut. Rounding up
        // keeps a fractional text width from losing its last pixel.
        const double w = fm.horizontalAdvance(label_) + KvScale::px(24) + (dot_ ? KvScale::px(10) : 0);
        return {int(std::ceil(w)), KvScale::ipx(28)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset keeps the 1 px outline inside the widget instead of clipping its
        // outer half.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor fill = shown_ ? KvColors::fg() : KvColors::surfaceHigh();
        const QColor ink = shown_ ? KvColors::onFg() : KvColors::text();
        p.setPen(QPen(shown_ ? fill : KvColors::stroke(), 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(KvText::label().withSize(12).font());
        p.setPen(ink);
        const QRectF text = r.adjusted(KvScale::px(12), 0, -KvScale::px(12) - (dot_ ? KvScale::px(10) : 0), 0);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, label_);
        // The dot is 5 wide and ends 12 from the right edge, so of the 10 reserved for it 5 remain
        // as a gap after the text.
        if (dot_) {
            const double d = KvScale::px(5);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QPointF(r.right() - KvScale::px(12) - d / 2, r.center().y()), d / 2, d / 2);
        }
    }

private:
    QString label_;
    bool shown_, dot_;
};

// Chips in wrapping rows, 6 apart both ways.
class ChipFlow : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return flow(w, false); }
    QSize sizeHint() const override { return {KvScale::ipx(300), flow(KvScale::ipx(300), false)}; }

protected:
    void resizeEvent(QResizeEvent*) override { flow(width(), true); }

private:
    // Measures and places with the same walk, so the height promised to the layout matches the
    // rows drawn. With width 300, gap 6 and chips of 100 by 28, two chips start at 0 and 106; the
    // third would reach 312, so it goes to y 34 and the result is 62. With no chips the height is
    // 0.
    int flow(int width, bool place) const {
        const int gap = KvScale::ipx(kChipGap);
        int x = 0, y = 0, rowH = 0;
        for (auto* c : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (c->isHidden()) continue;  // a chip on its way out
            const QSize h = c->sizeHint();
            const int w = std::min(h.width(), std::max(1, width));
            // The x > 0 test keeps a chip that fills the whole width from leaving an empty row
            // above it. The gap after the last chip is not counted against the width.
            if (x > 0 && x + w > width) {
                x = 0;
                y += rowH + gap;
                rowH = 0;
            }
            if (place) c->setGeometry(x, y, w, h.height());
            x += w + gap;
            rowH = std::max(rowH, h.height());
        }
        return y + rowH;
    }
};

}  // namespace
}  // namespace filter_library_impl

using namespace filter_library_impl;

// Works like effectLabel: exact ids, literal keys that outlive the table, and accessors bound to l
// at the call. An unknown id is returned as its own text.
QString filterLabel(std::string_view id, const L10n& l) {
    using Message = const QString& (L10n::*)() const;
    static const std::unordered_map<std::string_view, Message> messages = {
        {"vivid", &L10n::cgFlt_vivid},
        {"crisp", &L10n::cgFlt_crisp},
        {"bright", &L10n::cgFlt_bright},
        {"soft", &L10n::cgFlt_soft},
        {"pop", &L10n::cgFlt_pop},
        {"matte", &L10n::cgFlt_matte},
        {"golden", &L10n::cgFlt_golden},
        {"sunset", &L10n::cgFlt_sunset},
        {"honey", &L10n::cgFlt_honey},
        {"terracotta", &L10n::cgFlt_terracotta},
        {"peach", &L10n::cgFlt_peach},
        {"summer", &L10n::cgFlt_summer},
        {"arctic", &L10n::cgFlt_arctic},
        {"ocean", &L10n::cgFlt_ocean},
        {"mint", &L10n::cgFlt_mint},
        {"nordic", &L10n::cgFlt_nordic},
        {"twilight", &L10n::cgFlt_twilight},
        {"frost", &L10n::cgFlt_frost},
        {"retro", &L10n::cgFlt_retro},
        {"instant", &L10n::cgFlt_instant},
        {"seventies", &L10n::cgFlt_seventies},
        {"faded", &L10n::cgFlt_faded},
        {"cross", &L10n::cgFlt_cross},
        {"sepia", &L10n::cgFlt_sepia},
        {"teal_orange", &L10n::cgFlt_teal_orange},
        {"blockbuster", &L10n::cgFlt_blockbuster},
        {"moody", &L10n::cgFlt_moody},
        {"desert", &L10n::cgFlt_desert},
        {"neon", &L10n::cgFlt_neon},
        {"bleach", &L10n::cgFlt_bleach},
        {"mono", &L10n::cgFlt_mono},
        {"mono_contrast", &L10n::cgFlt_mono_contrast},
        {"mono_soft", &L10n::cgFlt_mono_soft},
        {"selenium", &L10n::cgFlt_selenium},
        {"mono_high", &L10n::cgFlt_mono_high},
        {"mono_low", &L10n::cgFlt_mono_low},
    };
    const auto it = messages.find(id);
    return it == messages.end() ? QString::fromUtf8(id.data(), qsizetype(id.size())) : (l.*(it->second))();
}

QString filterFamilyLabel(FilterFamily f, const L10n& l) {
    switch (f) {
    case FilterFamily::natural: return l.cgFamNatural();
    case FilterFamily::warm: return l.cgFamWarm();
    case FilterFamily::cool: return l.cgFamCool();
    case FilterFamily::vintage: return l.cgFamVintage();
    case FilterFamily::cinema: return l.cgFamCinema();
    case FilterFamily::mono: return l.cgFamMono();
    }
    // A value outside the enumerators gets an empty label.
    return {};
}

// ---- sample scene ----

void SampleScenePainter::paint(QPainter& p, QSizeF size) {
    const double w = size.width(), h = size.height();
    // Written as negated comparisons so that NaN is turned away as well as zero and negative
    // sizes.
    if (!(w > 0) || !(h > 0)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x3F, 0x7C, 0xC4));
    sky.setColorAt(0.5, QColor(0x9C, 0xC3, 0xE6));
    sky.setColorAt(0.72, QColor(0xF2, 0xC9, 0xA0));
    sky.setColorAt(1, QColor(0xF2, 0xC9, 0xA0));
    p.fillRect(QRectF(0, 0, w, h), sky);
    p.setBrush(QColor(0xFF, 0xE7, 0xB0));
    // Positions are fractions of the size, but both radii come from the height, so circles stay
    // round in a picture of any proportions.
    p.drawEllipse(QPointF(0.74 * w, 0.34 * h), 0.14 * h, 0.14 * h);
    QPainterPath hill(QPointF(0, 0.7 * h));
    hill.quadTo(QPointF(0.35 * w, 0.52 * h), QPointF(0.7 * w, 0.68 * h));
    hill.quadTo(QPointF(0.88 * w, 0.74 * h), QPointF(w, 0.66 * h));
    hill.lineTo(w, h);
    hill.lineTo(0, h);
    hill.closeSubpath();
    QLinearGradient green(QPointF(0, 0.55 * h), QPointF(w / 2, h));
    green.setColorAt(0, QColor(0x5E, 0x9A, 0x48));
    green.setColorAt(1, QColor(0x1E, 0x3A, 0x1C));
    p.fillPath(hill, green);
    p.setBrush(QColor(0xD9, 0xA0, 0x7E));
    p.drawEllipse(QPointF(0.28 * w, 0.5 * h), 0.17 * h, 0.17 * h);
    p.setBrush(QColor(0x3A, 0x24, 0x18));
    // Painted after the lighter circle because the two overlap: this one reaches down to 0.49 of
    // the height, the other starts at 0.33.
    p.drawEllipse(QPointF(0.28 * w, 0.36 * h), 0.13 * h, 0.13 * h);
    p.restore();
}

// Paints the scene once per pixel size and keeps it until the program ends. The returned reference
// stays valid when other sizes are added, since std::map does not move its entries. An empty size
// gives a shared null image.
const QImage& SampleScenePainter::picture(QSize size) {
    static std::map<std::pair<int, int>, QImage> scenes;
    static const QImage none;
    if (size.isEmpty()) return none;
    auto& img = scenes[{size.width(), size.height()}];
    if (img.isNull()) {
        img = QImage(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is filled before anything is painted on it.
        img.fill(Qt::black);
        QPainter p(&img);
        paint(p, QSizeF(size));
    }
    return img;
}

// ---- thumb ----

void FilterThumb::paint(QPainter& p, const QRectF& tileBox, const QImage& before, const QImage& after, double wipe,
                        bool selected, double scale) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF box = tileBox;
    if (selected) {
        // Inset and rounded when selected, which leaves a 2 unit margin around the picture inside
        // the tile.
        box = tileBox.adjusted(2 * scale, 2 * scale, -2 * scale, -2 * scale);
        QPainterPath clip;
        clip.addRoundedRect(box, 6 * scale, 6 * scale);
        p.setClipPath(clip, Qt::IntersectClip);
    }
    // Without a filtered picture the plain one takes its place; if both are null nothing is drawn.
    const QImage& shown = after.isNull() ? before : after;
    if (!shown.isNull()) p.drawImage(box, shown);
    // wipe is the share of the width, from the left, that shows the unfiltered picture. With the
    // box at 10, width 80 and wipe 0.25, the cut is at 30 and at scale 1 the white line covers
    // 29.25 to 30.75. Near zero the step is skipped, so a tile at rest has no line on its left
    // edge.
    if (wipe > 0.001 && !before.isNull()) {
        const double cut = box.left() + wipe * box.width();
        p.save();
        // The picture is drawn into the full box and clipped, not squeezed into the left part, so
        // both versions line up at the cut. Intersecting keeps the rounded clip of a selected tile
        // in force.
        p.setClipRect(QRectF(box.left(), box.top(), cut - box.left(), box.height()), Qt::IntersectClip);
        p.drawImage(box, before);
        p.restore();
        QColor line(Qt::white);
        line.setAlphaF(0.9);
        p.fillRect(QRectF(cut - 0.75 * scale, box.top(), 1.5 * scale, box.height()), line);
    }
    p.restore();
}

// ---- tile grid ----

FilterTileGrid::FilterTileGrid(std::function<void(const std::string&)> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("filter-grid"));
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // start the wipe.
    setMouseTracking(true);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the size policy says so.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Item indexes equal tile indexes, so activate can look the id up in filters_ directly. It
    // calls a copy of onTap_, which keeps the function alive even if the member is replaced during
    // the call.
    kvMakeItems(this, {.items =
                           [this] {
                               std::vector<KvAccessItem> out;
                               const L10n& l = L10n::of();
                               for (int i = 0; i < int(filters_.size()); ++i) {
                                   const GradeFilter& f = filters_[std::size_t(i)];
                                   out.push_back({.name = filterLabel(f.id, l), .rect = tileRect(i), .selected = f.id == selected_});
                               }
                               return out;
                           },
                       .activate =
                           [this](int i) {
                               if (auto fn = onTap_) fn(filters_[std::size_t(i)].id);
                           },
                       .ringRadius = 12});
    // The guarded pointer turns a late notification into a no-op. The repaint sends paintEvent
    // back through afterOf, which asks for each visible picture again.
    QPointer<FilterTileGrid> self(this);
    listener_ = FilteredPictures::instance().listen([self] {
        if (self) self->update();
    });
}

FilterTileGrid::~FilterTileGrid() { FilteredPictures::instance().unlisten(listener_); }

double FilterTileGrid::scale() { return KvScale::factor(); }

// hover_ and pressed_ are indexes into the old list, so they are reset before they can point at a
// different filter. The wipes go too, which ends the life of pointers handed out by wipeOf.
// selected_ stays, so the mark returns when its family is shown again.
void FilterTileGrid::setFilters(std::vector<GradeFilter> filters) {
    filters_ = std::move(filters);
    wipes_.clear();
    hover_ = pressed_ = -1;
    updateGeometry();
    update();
}

void FilterTileGrid::setSelected(const std::string& id) {
    if (id == selected_) return;
    selected_ = id;
    update();
}

void FilterTileGrid::setPicture(const QImage& picture) {
    // Copies of a QImage that share pixels also share the cache key, so passing the same picture
    // on every refresh costs no repaint.
    if (picture.cacheKey() == picture_.cacheKey() && picture.isNull() == picture_.isNull()) return;
    picture_ = picture;
    update();
}

int FilterTileGrid::heightForWidth(int w) const {
    const FilterGridLayout g = filterGridLayout(w / scale(), kFilterMinTile, kFilterGap);
    const int n = int(filters_.size());
    // Division rounded up: 7 filters in 3 columns give (7 + 2) / 3 = 3 rows. The layout must
    // report at least one column. An empty list gives 0 rows and returns early, as the gap term
    // would otherwise be negative.
    const int rows = (n + g.columns - 1) / g.columns;
    if (rows == 0) return 0;
    return int(std::ceil(scale() * (rows * KvTilePainter::height(g.tileWidth) + (rows - 1) * kFilterGap)));
}

QSize FilterTileGrid::sizeHint() const {
    const int w = KvScale::ipx(300);
    return {w, heightForWidth(w)};
}

// Tiles fill row by row: with 3 columns, index 5 lands in the third column of the second row.
// Painting, hit testing, piece rectangles and wipe repaints share this method, so they agree after
// a resize.
QRectF FilterTileGrid::tileRect(int i) const {
    const FilterGridLayout g = filterGridLayout(width() / scale(), kFilterMinTile, kFilterGap);
    const int col = i % g.columns, row = i / g.columns;
    const double s = scale();
    return QRectF(s * col * (g.tileWidth + kFilterGap), s * row * (KvTilePainter::height(g.tileWidth) + kFilterGap),
                  s * g.tileWidth, s * KvTilePainter::height(g.tileWidth));
}

// Returns -1 over a gap or past the last tile.
int FilterTileGrid::tileAt(QPointF p) const {
    for (int i = 0; i < int(filters_.size()); ++i)
        if (tileRect(i).contains(p)) return i;
    return -1;
}

std::map<QString, QRect> FilterTileGrid::keyedRects() const {
    std::map<QString, QRect> out;
    for (int i = 0; i < int(filters_.size()); ++i)
        out.emplace(QStringLiteral("filter-") + QString::fromStdString(filters_[std::size_t(i)].id),
                    tileRect(i).toAlignedRect());
    return out;
}

std::vector<KvPiece> FilterTileGrid::actingPieces() const { return kvPiecesOf(keyedRects()); }

// Preview size in physical pixels, so pictures stay sharp on dense screens: a width of 88 at scale
// 1 and pixel ratio 2 gives 176.
QSize FilterTileGrid::deviceSize() const {
    const FilterGridLayout g = filterGridLayout(width() / scale(), kFilterMinTile, kFilterGap);
    const double dpr = devicePixelRatioF();
    return QSize(int(std::round(g.tileWidth * scale() * dpr)),
                 int(std::round(KvTilePainter::previewHeight(g.tileWidth) * scale() * dpr)));
}

QImage FilterTileGrid::beforePicture() const {
    const QSize size = deviceSize();
    if (size.isEmpty()) return {};
    if (picture_.isNull()) return SampleScenePainter::picture(size);
    // One cover-scaled copy per picture and size.
    static thread_local std::tuple<qint64, int, int, QImage> last;
    // One entry is shared by the grids on a thread. The key holds the picture and both dimensions,
    // so another grid causes a new scaling, not a wrong picture.
    if (std::get<0>(last) != picture_.cacheKey() || std::get<1>(last) != size.width() ||
        std::get<2>(last) != size.height())
        last = {picture_.cacheKey(), size.width(), size.height(), coverScaled(picture_, size)};
    return std::get<3>(last);
}

QImage FilterTileGrid::afterOf(const std::string& id) {
    const QSize size = deviceSize();
    const QImage source = picture_.isNull() ? SampleScenePainter::picture(size) : picture_;
    const QImage made = FilteredPictures::instance().get(source, id, size);
    // A null result shows the unfiltered picture for now instead of an empty tile.
    return made.isNull() ? beforePicture() : made;
}

// Creates the animation on first hover. The map holds it by unique_ptr, so the returned pointer
// survives later insertions until setFilters clears the map.
FilterWipe* FilterTileGrid::wipeOf(const std::string& id) {
    auto& w = wipes_[id];
    if (!w) {
        QPointer<FilterTileGrid> self(this);
        // Only the moving tile repaints.
        w = std::make_unique<FilterWipe>([self, id] {
            if (!self) return;
            // Looks the tile up by id and computes its rectangle at each step, because a resize
            // may have moved it since the wipe began.
            for (int i = 0; i < int(self->filters_.size()); ++i)
                if (self->filters_[std::size_t(i)].id == id) self->update(self->tileRect(i).toAlignedRect());
        });
    }
    return w.get();
}

void FilterTileGrid::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const FilterGridLayout g = filterGridLayout(width() / scale(), kFilterMinTile, kFilterGap);
    const QImage before = beforePicture();
    const L10n& l = L10n::of();
    const double s = scale();
    for (int i = 0; i < int(filters_.size()); ++i) {
        const QRectF r = tileRect(i);
        // Skipping tiles outside the dirty area keeps a wipe frame cheap and avoids asking for
        // filtered pictures that are not needed.
        if (!r.intersects(e->rect())) continue;
        const GradeFilter& f = filters_[std::size_t(i)];
        const QImage after = afterOf(f.id);
        // Uses find rather than wipeOf so that painting does not create animations; a tile never
        // hovered has wipe 0.
        const auto w = wipes_.find(f.id);
        const double t = w == wipes_.end() ? 0 : w->second->value();
        p.save();
        if (i == pressed_) {
            const QPointF c = r.center();
            // Scales about the tile's centre: a tile 100 wide is drawn 94 wide, with 3 free on
            // either side.
            p.translate(c);
            p.scale(0.94, 0.94);
            p.translate(-c);
        }
        KvTilePainter::paint(p, r.topLeft(), g.tileWidth, filterLabel(f.id, l), f.id == selected_, false,
                             [&](QPainter& q, const QRectF& box, bool selected) {
                                 FilterThumb::paint(q, box, before, after, t, selected, s);
                             });
        p.restore();
    }
}

void FilterTileGrid::hover(int i) {
    // Moves within one tile stop here, so they do not restart its wipe. An index of -1 means no
    // tile, so moving onto a gap just ends the old one.
    if (i == hover_) return;
    if (hover_ >= 0 && hover_ < int(filters_.size())) wipeOf(filters_[std::size_t(hover_)].id)->leave();
    hover_ = i;
    if (hover_ >= 0) wipeOf(filters_[std::size_t(hover_)].id)->enter();
}

void FilterTileGrid::mouseMoveEvent(QMouseEvent* e) { hover(tileAt(e->position())); }

void FilterTileGrid::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = tileAt(e->position());
    update();
}

void FilterTileGrid::mouseReleaseEvent(QMouseEvent* e) {
    const int at = tileAt(e->position());
    // Cleared before the callback runs, so a handler that swaps the filters finds no press
    // pending. A tap needs press and release on the same tile: pressing 2 and letting go over 3
    // does nothing.
    const int was = std::exchange(pressed_, -1);
    update();
    if (at >= 0 && at == was && onTap_) onTap_(filters_[std::size_t(at)].id);
}

// No further move event reports that the pointer has left, so the last hovered tile is released
// here.
void FilterTileGrid::leaveEvent(QEvent*) { hover(-1); }

// ---- library ----

FilterLibrary::FilterLibrary(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
    setObjectName(QStringLiteral("filter-library"));
    // The callbacks read props_ when they run, so setProps can replace the host's functions
    // without building edit_ again.
    edit_ = std::make_unique<FilterLibraryEdit>(FilterLibraryEdit::Callbacks{
        [this](const ColorGrade& g, bool h) {
            if (props_.onChanged) props_.onChanged(g, h);
        },
        [this] {
            if (props_.onCheckpoint) props_.onCheckpoint();
        }});
    edit_->setGrade(props_.grade);
    // Chosen before the chips and the grid are filled, since both depend on it. The first refresh
    // has to come last because it uses every widget created here.
    family_ = initialFilterFamily(props_.grade);
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(KvScale::ipx(10));
    chips_ = new ChipFlow(this);
    col_->addWidget(chips_);
    grid_ = new FilterTileGrid([this](const std::string& id) {
        edit_->pick(id);
        // The host normally passes the grade back; show the pick at once either way.
        props_.grade = edit_->grade();
        refresh();
    }, this);
    grid_->setFilters(GradeFilters::of(family_));
    col_->addWidget(grid_);
    hint_ = new QLabel(L10n::of().cgFilterHint(), this);
    hint_->setObjectName(QStringLiteral("filter-hint"));
    hint_->setWordWrap(true);
    hint_->setFont(KvText::caption().font());
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(KvColors::textMuted().name(QColor::HexArgb)));
    col_->addWidget(hint_);
    refresh();
}

FilterLibrary::~FilterLibrary() = default;

// family_ is left alone, so a grade coming back from the host does not throw the user out of the
// family being browsed.
void FilterLibrary::setProps(Props props) {
    props_ = std::move(props);
    edit_->setGrade(props_.grade);
    refresh();
}

void FilterLibrary::setFamily(FilterFamily f) {
    if (f == family_) return;
    family_ = f;
    grid_->setFilters(GradeFilters::of(family_));
    // The selected preset has not changed, so a full refresh is not needed.
    rebuildChips();
}

// Tests the hidden flag rather than visibility, so the answer also holds while the window is not
// on screen yet.
bool FilterLibrary::intensityShown() const { return intensity_ && !intensity_->isHidden(); }

void FilterLibrary::rebuildChips() {
    const GradeFilter* sel = selectedFilter(props_.grade);
    std::vector<bool> state;
    // Two flags per family: shown at the even index, dot at the odd one. Browsing warm with a cool
    // preset selected sets entries 2 and 5.
    for (FilterFamily f : allFamilies()) {
        state.push_back(f == family_);
        state.push_back(sel && sel->family == f);
    }
    // refresh comes through here on each step of an intensity drag, where the flags are usually
    // unchanged and the chips need no work.
    if (state == chipState_) return;
    // A different length counts as moved and is tested first, so the loop does not index past a
    // shorter old list.
    const bool dotsMoved = chipState_.size() != state.size() ||
                           [&] {
                               for (std::size_t i = 1; i < state.size(); i += 2)
                                   if (state[i] != chipState_[i]) return true;
                               return false;
                           }();
    chipState_ = state;
    const L10n& l = L10n::of();
    for (FilterFamily f : allFamilies()) {
        const QString name = QStringLiteral("filter-family-") + QString::fromStdString(familyKey(f));
        // FamilyChip has no Q_OBJECT of its own, so the search is for KvPressable. The cast holds
        // because children with these names are created just below, as FamilyChip.
        auto* chip = static_cast<FamilyChip*>(chips_->findChild<KvPressable*>(name, Qt::FindDirectChildrenOnly));
        if (chip) {
            // Chips update in place: switching families rebuilds nothing.
            chip->setState(f == family_, sel && sel->family == f);
            continue;
        }
        chip = new FamilyChip(filterFamilyLabel(f, l), f == family_, sel && sel->family == f,
                              [this, f] { setFamily(f); }, chips_);
        chip->setObjectName(name);
        // flow skips hidden children, so a new chip must be shown before the placing pass at the
        // end.
        chip->show();
    }
    if (!dotsMoved) return;
    chips_->updateGeometry();
    // If the chip area keeps its size, no resize event would arrive and the chips would stay where
    // they were around a wider or narrower neighbour. Sending one by hand makes flow place them
    // again.
    QResizeEvent re(chips_->size(), chips_->size());
    QCoreApplication::sendEvent(chips_, &re);
}

void FilterLibrary::refresh() {
    rebuildChips();
    const GradeFilter* sel = selectedFilter(props_.grade);
    grid_->setSelected(sel ? sel->id : std::string());
    grid_->setPicture(props_.previewImage);
    // Must come before the title, slider and field are used: it creates them when a filter is
    // selected and nulls them when none is.
    showIntensity(sel != nullptr);
    hint_->setVisible(sel == nullptr);
    if (sel) {
        const double pct = props_.grade.filterAmount() * 100;
        intensityTitle_->setText(filterLabel(sel->id, L10n::of()) + QStringLiteral(" \u00B7 ") +
                                 L10n::of().cgFilterIntensity());
        // An amount of 0.456 puts the slider at 45.6 and the field at 46. The slider value is held
        // to 0 to 100 here.
        slider_->setValue(std::clamp(pct, 0.0, 100.0));
        field_->setValue(std::round(pct));
    }
}

void FilterLibrary::showIntensity(bool show) {
    if (!show) {
        // This may run inside the row's own slider handler: hide now, delete later.
        if (intensity_) {
            intensity_->hide();
            intensity_->setObjectName(QString());
            // Until the event loop deletes the old row it is still a child, so its names are
            // cleared to keep lookups by name from finding it beside a new row. Nulling the
            // pointers lets that new row be built at once.
            for (QObject* o : intensity_->findChildren<QObject*>()) o->setObjectName(QString());
            intensity_->deleteLater();
            intensity_ = nullptr;
            slider_ = nullptr;
            field_ = nullptr;
            intensityTitle_ = nullptr;
        }
        return;
    }
    // An existing row is kept, so a drag that triggers refresh does not lose the slider under the
    // pointer.
    if (intensity_) return;
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("filter-intensity-row"));
    auto* col = new QVBoxLayout(row);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(6));
    auto* head = new QHBoxLayout;
    intensityTitle_ = new QLabel(row);
    intensityTitle_->setFont(KvText::label().withSize(12).font());
    intensityTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(KvColors::text().name(QColor::HexArgb)));
    head->addWidget(intensityTitle_, 1);
    // When the removal leaves no filter selected, refresh drops this row while its own button
    // handler is still running, which is another reason for the deferred delete.
    QWidget* remove = new KvRemoveButton(L10n::of().cgFilterRemove(), [this] {
        edit_->remove();
        props_.grade = edit_->grade();
        refresh();
    }, row);
    remove->setObjectName(QStringLiteral("filter-remove"));
    remove->setAccessibleName(L10n::of().cgFilterRemove());
    head->addWidget(remove);
    col->addLayout(head);
    auto* line = new QHBoxLayout;
    line->setSpacing(KvScale::ipx(8));
    KvSlider::Options so;
    so.min = 0;
    so.max = 100;
    so.value = std::clamp(props_.grade.filterAmount() * 100, 0.0, 100.0);
    so.onStart = [this] { edit_->intensityStart(); };
    // v is a percentage. Slider and field take the same path: edit_ applies the value, its grade
    // is copied back, and refresh brings the other control into step.
    so.onChanged = [this](double v) {
        edit_->intensityChanged(v);
        props_.grade = edit_->grade();
        refresh();
    };
    slider_ = new KvSlider(std::move(so), row);
    slider_->setObjectName(QStringLiteral("filter-intensity"));
    slider_->setAccessibleName(L10n::of().cgFilterIntensity());
    line->addWidget(slider_, 1);
    KvNumberField::Options fo;
    fo.min = 0;
    fo.max = 100;
    fo.unit = QStringLiteral("%");
    fo.value = std::round(props_.grade.filterAmount() * 100);
    fo.onStart = [this] { edit_->intensityStart(); };
    fo.onChanged = [this](double v) {
        edit_->intensityChanged(v);
        props_.grade = edit_->grade();
        refresh();
    };
    fo.width = 50;
    field_ = new KvNumberField(std::move(fo), row);
    field_->setObjectName(QStringLiteral("filter-intensity-field"));
    line->addWidget(field_);
    col->addLayout(line);
    col_->addWidget(row);
    // A widget added to a parent that is already on screen stays hidden until it is shown
    // explicitly.
    row->show();
    intensity_ = row;
}

}  // namespace tessaro
