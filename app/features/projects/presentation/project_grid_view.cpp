#include "features/projects/presentation/project_grid_view.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_underlay.h"
#include "core/utils/timecode.h"
#include "features/projects/presentation/home_icons.h"
#include "l10n/l10n.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>
#include <cmath>

namespace tessaro {
namespace project_grid_view_impl {
namespace {

constexpr double kTextBlock = 46;  // logical: name and clip count under the picture
constexpr double kPictureRadius = 20;
// What is seen of a picture drifts by at most about 3 pixels a second: a tick every 100 ms
// catches each whole-pixel step within a third of a pixel, and repaints only the cards that took one.
constexpr tk::Millis kTick{100};
constexpr double kStepPx = 1;

QImage decodeThumb(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && full.width() > HomeThumbCache::kDecodeWidth) {
        reader.setScaledSize(QSize(HomeThumbCache::kDecodeWidth,
                                   std::max(1, int(std::lround(double(full.height()) * HomeThumbCache::kDecodeWidth /
                                                               full.width())))));
    }
    QImage img = reader.read();
    if (!img.isNull() && img.width() > HomeThumbCache::kDecodeWidth)
        img = img.scaledToWidth(HomeThumbCache::kDecodeWidth, Qt::SmoothTransformation);
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A card's own picture of `box` (widget pixels), laid as a plain copy: its top-left on a whole
// device pixel `pad` pixels out, covering the box with `pad` device pixels to spare all round.
struct DeviceBox {
    QPoint origin;  // device pixels
    QSize size;
    QPointF at(double dpr) const { return QPointF(origin) / dpr; }
};

DeviceBox deviceBoxOf(const QRectF& box, double dpr, int pad) {
    const int left = int(std::floor(box.x() * dpr)) - pad, top = int(std::floor(box.y() * dpr)) - pad;
    return {QPoint(left, top),
            QSize(int(std::ceil(box.right() * dpr)) + pad - left, int(std::ceil(box.bottom() * dpr)) + pad - top)};
}

// `canvas` cleared to the box's size (its memory kept when the size holds), with a painter on it in
// widget pixels.
void clearCanvas(QImage& canvas, const DeviceBox& box, double dpr, QPainter& q) {
    if (canvas.size() != box.size) canvas = QImage(box.size, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    q.begin(&canvas);
    q.setRenderHint(QPainter::Antialiasing);
    q.translate(-box.at(dpr));
}

// `fn` for each band of at most 64 rows of `area`: Qt splits a taller smooth draw across its
// thread pool and the UI thread waits on it, which on a loaded or single core costs more than it
// gains.
void inBands(const QRect& area, const std::function<void(const QRect&)>& fn) {
    for (int y = area.top(); y <= area.bottom(); y += 64)
        fn(QRect(area.left(), y, area.width(), std::min(64, area.bottom() + 1 - y)));
}

// The coverage of a rounded picture box over its device box, shared by the cards of one size and
// place within a pixel.
const QImage& shapeMask(const DeviceBox& box, const QRectF& pic, double radius, double dpr) {
    struct Entry {
        QSize size;
        QPointF offset;  // the picture box's top-left within the device box (device pixels)
        QSizeF picSize;
        double radius, dpr;
        QImage mask;
    };
    static std::vector<Entry> cache;
    const QPointF offset = pic.topLeft() * dpr - QPointF(box.origin);
    for (const Entry& e : cache) {
        if (e.size == box.size && e.offset == offset && e.picSize == pic.size() && e.radius == radius && e.dpr == dpr)
            return e.mask;
    }
    if (cache.size() >= 8) cache.erase(cache.begin());
    QImage mask(box.size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    mask.setDevicePixelRatio(dpr);
    {
        QPainter q(&mask);
        q.setRenderHint(QPainter::Antialiasing);
        q.translate(-box.at(dpr));
        QPainterPath shape;
        shape.addRoundedRect(pic, radius, radius);
        q.fillPath(shape, Qt::white);
    }
    cache.push_back({box.size, offset, pic.size(), radius, dpr, std::move(mask)});
    return cache.back().mask;
}

bool allOpaque(const QImage& img) {
    if (!img.hasAlphaChannel()) return true;
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255) return false;
    }
    return true;
}

void paintFilm(QPainter& p, const QRectF& box, const QColor& color) {
    const QIcon icon = homeIcon("movie");
    const double side = KvScale::px(34);
    const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    if (!icon.isNull()) {
        kvPaintIcon(p, icon, r, color);
        return;
    }
    // A strip of film: frame and sprocket holes.
    p.save();
    p.setPen(QPen(color, KvScale::px(2)));
    p.setBrush(Qt::NoBrush);
    const QRectF f = r.adjusted(side * 0.12, side * 0.2, -side * 0.12, -side * 0.2);
    p.drawRoundedRect(f, KvScale::px(3), KvScale::px(3));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double hole = side * 0.08;
    for (int i = 0; i < 4; ++i) {
        const double x = f.left() + f.width() * (0.14 + 0.24 * i);
        p.drawRect(QRectF(x, f.top() + hole * 0.6, hole, hole));
        p.drawRect(QRectF(x, f.bottom() - hole * 1.6, hole, hole));
    }
    p.restore();
}

}  // namespace
}  // namespace project_grid_view_impl

using namespace project_grid_view_impl;

HomeThumbCache& HomeThumbCache::shared() {
    static auto* cache = new HomeThumbCache;
    return *cache;
}

QImage HomeThumbCache::get(const QString& path, qint64 stamp) {
    const Key key{path, stamp};
    if (auto it = images_.constFind(key); it != images_.constEnd()) return *it;
    if (pending_.contains(key)) return {};
    pending_.insert(key, true);
    QPointer<HomeThumbCache> self(this);
    QThreadPool::globalInstance()->start([self, path, key] {
        QImage img = decodeThumb(path);
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, path, key, img] {
                if (!self) return;
                self->pending_.remove(key);
                self->images_.insert(key, img);
                emit self->loaded(path);
            },
            Qt::QueuedConnection);
    });
    return {};
}

bool HomeThumbCache::waitIdle(int ms) {
    QElapsedTimer t;
    t.start();
    while (!pending_.isEmpty() && t.elapsed() < ms) {
        QThreadPool::globalInstance()->waitForDone(10);
        QCoreApplication::processEvents();
    }
    return pending_.isEmpty();
}

void HomeThumbCache::clear() { images_.clear(); }

ProjectGridView::ProjectGridView(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("home-grid");
    setMouseTracking(true);
    kvEnsureAccessibility();
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    connect(&HomeThumbCache::shared(), &HomeThumbCache::loaded, this, [this](const QString& path) {
        for (std::size_t i = 0; i < projects_.size(); ++i) {
            auto it = cards_.find(projects_[i]->id());
            if (it != cards_.end() && it->second.thumb == path) update(cardRect(int(i)).toAlignedRect());
        }
        syncTicker();
    });
    // The moving pictures hide the background: its drift leaves them alone.
    kvRegisterOpaqueArea(this, [this] { return solidPictures(); });
}

ProjectGridView::~ProjectGridView() { kvRegisterOpaqueArea(this, {}); }

void ProjectGridView::forEachShownPicture(const std::function<void(int, CardState&, const QImage&)>& fn) {
    const QRect area = visible_.isValid() ? visible_ : rect();
    const auto g = geometryNow();
    const double f = KvScale::factor();
    const auto [first, last] = g.visibleRange(area.top() / f, area.bottom() / f + 1, int(projects_.size()) + leading_);
    for (int i = std::max(0, first - leading_); i <= last - leading_; ++i) {
        auto& st = cards_[projects_[std::size_t(i)]->id()];
        checkThumb(st);
        if (!st.thumbExists) continue;
        const QImage img = HomeThumbCache::shared().get(st.thumb, st.thumbStamp);
        if (!img.isNull()) fn(i, st, img);
    }
}

QRegion ProjectGridView::solidPictures() {
    const double radius = KvScale::px(kPictureRadius) + 2;
    QRegion out;
    forEachShownPicture([&](int i, CardState& st, const QImage& img) {
        if (st.solidKey != img.cacheKey()) {
            st.solidKey = img.cacheKey();
            st.solid = allOpaque(img);
        }
        if (!st.solid) return;
        // Whole pixels two in from the antialiased edge, clear of the corners.
        const QRectF pic = pictureRect(cardRect(i));
        for (const QRectF& part : {pic.adjusted(radius, 2, -radius, -2), pic.adjusted(2, radius, -2, -radius)}) {
            const QRect px(QPoint(int(std::ceil(part.left())), int(std::ceil(part.top()))),
                           QPoint(int(std::floor(part.right())) - 1, int(std::floor(part.bottom())) - 1));
            if (px.isValid()) out += px;
        }
    });
    return out;
}

void ProjectGridView::setProjects(std::vector<ProjectPtr> projects) {
    projects_ = std::move(projects);
    // Tab stops on the grid only when it holds a card.
    setFocusPolicy(projects_.empty() ? Qt::NoFocus : Qt::TabFocus);
    std::map<std::string, CardState> kept;
    const tk::Millis now = tk::Scheduler::current().now();
    for (std::size_t i = 0; i < projects_.size(); ++i) {
        const Project& p = *projects_[i];
        CardState st;
        if (auto it = cards_.find(p.id()); it != cards_.end()) {
            st = it->second;  // a card keeps its running thumbnail across list changes
        } else {
            st.phase = SlowMoThumb::startPhase(int(i));
            st.started = now;
        }
        st.textWidth = -1;
        st.thumb = p.thumbnailPath() ? QString::fromStdString(*p.thumbnailPath()) : QString();
        st.thumbChecked = false;
        kept[p.id()] = st;
    }
    cards_ = std::move(kept);
    pressed_ = hovered_ = -1;
    updateGeometry();
    update();
    syncTicker();
}

void ProjectGridView::setCompact(bool compact) {
    if (compact_ == compact) return;
    compact_ = compact;
    updateGeometry();
    update();
}

void ProjectGridView::setViewport(QRect visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    syncTicker();
}

HomeGridGeometry ProjectGridView::geometryNow() const {
    return HomeGridGeometry::forWidth(KvScale::toLogical(width()), compact_);
}

int ProjectGridView::heightForWidth(int w) const {
    const auto g = HomeGridGeometry::forWidth(KvScale::toLogical(w), compact_);
    return int(std::ceil(KvScale::px(g.heightFor(int(projects_.size()) + leading_))));
}

QSize ProjectGridView::sizeHint() const { return {KvScale::ipx(600), heightForWidth(KvScale::ipx(600))}; }

QRectF ProjectGridView::cardRect(int index) const { return leadingRect(index + leading_); }

QRectF ProjectGridView::leadingRect(int index) const {
    const QRectF r = geometryNow().tileRect(index);
    const double f = KvScale::factor();
    return {r.x() * f, r.y() * f, r.width() * f, r.height() * f};
}

QRectF ProjectGridView::pictureRect(const QRectF& card) const {
    return QRectF(card.x(), card.y(), card.width(), std::max(0.0, card.height() - KvScale::px(kTextBlock)));
}

QMap<QString, QRect> ProjectGridView::keyedRects() const {
    QMap<QString, QRect> out;
    for (std::size_t i = 0; i < projects_.size(); ++i)
        out.insert(QString::fromStdString(projects_[i]->id()), cardRect(int(i)).toAlignedRect());
    return out;
}

bool ProjectGridView::showsThumbnail(const std::string& id) const {
    auto it = cards_.find(id);
    if (it == cards_.end()) return false;
    checkThumb(it->second);
    return it->second.thumbExists;
}

void ProjectGridView::checkThumb(CardState& st) {
    if (st.thumbChecked) return;
    st.thumbChecked = true;
    const QFileInfo info(st.thumb);
    st.thumbExists = !st.thumb.isEmpty() && info.exists();
    st.thumbStamp = st.thumbExists ? info.lastModified().toMSecsSinceEpoch() ^ info.size() : 0;
}

int ProjectGridView::indexAt(QPoint pos) const {
    for (std::size_t i = 0; i < projects_.size(); ++i)
        if (cardRect(int(i)).contains(pos)) return int(i);
    return -1;
}

// Fonts and metrics of one paint, shared by every card.
struct ProjectGridView::PaintKit {
    QFont nameFont, clipsFont, badgeFont;
    QFontMetricsF nameFm, clipsFm, badgeFm;
    QColor name, clips;
    PaintKit(const KvTextStyle& n, const KvTextStyle& c, const KvTextStyle& b)
        : nameFont(n.font()), clipsFont(c.font()), badgeFont(b.font()), nameFm(nameFont), clipsFm(clipsFont),
          badgeFm(badgeFont), name(n.color), clips(c.color) {}
};

void ProjectGridView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KvTextStyle nameStyle = KvText::label();
    nameStyle.color = KvColors::text();
    KvTextStyle clipsStyle = KvText::caption();
    clipsStyle.color = KvColors::textMuted();
    const PaintKit kit(nameStyle, clipsStyle, KvText::caption());
    const auto g = geometryNow();
    const double f = KvScale::factor();
    const QRect clip = e->rect();
    const QRegion& region = e->region();
    const auto [first, last] = g.visibleRange(clip.top() / f, clip.bottom() / f + 1, int(projects_.size()) + leading_);
    // A card cut by the edge of the view is painted whole when all of it that shows is.
    const QRegion shown = visibleRegion();
    for (int i = std::max(0, first - leading_); i <= last - leading_; ++i) {
        const QRectF r = cardRect(i);
        // Two pictures that stepped far apart repaint those two cards, not every card between them.
        if (!r.intersects(clip) || !region.intersects(r.toAlignedRect())) continue;
        // Clipped to the card, a repaint of a card or two is clipped to one rectangle, where Qt
        // lays images by its fast paths rather than span by span.
        p.setClipRegion(region & r.toAlignedRect().adjusted(-2, -2, 2, 2));
        paintCard(p, kit, i, r, ((QRegion(pictureRect(r).toAlignedRect()) & shown) - region).isEmpty());
    }
    p.setClipping(false);
    if (ringShown_ && hasFocus() && focus_ >= 0 && focus_ < int(projects_.size()))
        kvPaintFocusRing(p, pictureRect(cardRect(focus_)).adjusted(-3, -3, 3, 3), KvScale::px(kPictureRadius + 3));
}

void ProjectGridView::paintCard(QPainter& p, const PaintKit& kit, int index, const QRectF& r, bool wholePicture) {
    const Project& project = *projects_[std::size_t(index)];
    CardState& st = cards_[project.id()];
    checkThumb(st);
    const QRectF pic = pictureRect(r);
    QImage img;
    if (st.thumbExists) img = HomeThumbCache::shared().get(st.thumb, st.thumbStamp);
    if (!img.isNull()) {
        const double elapsed = double((tk::Scheduler::current().now() - st.started).count());
        const double t = SlowMoThumb::ease(SlowMoThumb::valueAt(st.phase, elapsed));
        QRectF at = SlowMoThumb::pictureRect(img.size(), pic, t);
        // A repaint of part of the picture (the background's drift around it) lays it where the
        // rest of it lies, or it would show a seam; the tick moves the whole picture. Drawn into a
        // copy (the window's picture over the background, a snapshot), it shows what the screen shows.
        if ((wholePicture && !KvCopying::active()) || st.drawn.isNull() || st.drawnIn != pic) {
            st.drawn = at;
            st.drawnIn = pic;
        } else {
            at = st.drawn;
        }
        // Both pictures lie on whole device pixels: laid without smoothing, Qt blends them by its
        // fast path.
        p.drawImage(st.pictureAt, pictureOf(st, img, pic, at));
    } else {
        QColor plate = KvColors::surfaceHigh();
        if (index == hovered_) plate = KvColors::surfaceHigher();
        const double radius = KvScale::px(kPictureRadius);
        QPainterPath shape;
        shape.addRoundedRect(pic, radius, radius);
        p.fillPath(shape, plate);
        if (!st.thumbExists) {
            const QColor ink = KvColors::textFaint();
            const double side = KvScale::px(34);
            if (film_.isNull() || filmColor_ != ink || film_.width() != int(std::ceil(side))) {
                film_ = QImage(int(std::ceil(side)), int(std::ceil(side)), QImage::Format_ARGB32_Premultiplied);
                film_.fill(Qt::transparent);
                QPainter fp(&film_);
                fp.setRenderHint(QPainter::Antialiasing);
                paintFilm(fp, QRectF(0, 0, film_.width(), film_.height()), ink);
                filmColor_ = ink;
            }
            p.drawImage(QPointF(pic.center().x() - film_.width() / 2.0, pic.center().y() - film_.height() / 2.0), film_);
        }
    }
    const QImage& overlay = overlayOf(kit, st, project, r);
    p.drawImage(st.overlayAt, overlay);
}

// The moving picture cut to its rounded shape, drawn whole into a picture of its own each time it
// moves: every repaint lays it as a copy, so a repaint of part of it matches the rest to the level
// and one that leaves it in place samples nothing again.
const QImage& ProjectGridView::pictureOf(CardState& st, const QImage& img, const QRectF& pic, const QRectF& at) {
    const double dpr = devicePixelRatioF();
    const double radius = KvScale::px(kPictureRadius);
    const DeviceBox box = deviceBoxOf(pic, dpr, 1);
    st.pictureAt = box.at(dpr);
    CardState::PictureKey key{at, pic, dpr, radius, img.cacheKey()};
    if (key == st.pictureKey && !st.picture.isNull()) return st.picture;
    st.pictureKey = key;
    if (st.picture.size() != box.size) st.picture = QImage(box.size, QImage::Format_ARGB32_Premultiplied);
    st.picture.setDevicePixelRatio(dpr);
    QPainter q(&st.picture);
    // The moving picture is scaled up about a point inside its box, so it covers the box and the
    // pixel around it: it replaces the last step whole, and only the rim is then cut to shape.
    q.setCompositionMode(QPainter::CompositionMode_Source);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    q.translate(-box.at(dpr));
    const QRect all(QPoint(0, 0), box.size);
    inBands(all, [&](const QRect& band) {
        q.setClipRect(QRectF(QPointF(band.topLeft()) / dpr + box.at(dpr), QSizeF(band.size()) / dpr));
        q.drawImage(at, img);
    });
    q.resetTransform();
    q.setClipping(false);
    // Cut to the rounded shape by its coverage, which is whole inside the rim: a clip of the
    // shape would have Qt rasterize it at every step.
    const QImage& mask = shapeMask(box, pic, radius, dpr);
    q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const int rim = std::min({int(std::ceil(radius * dpr)) + 3, (box.size.height() + 1) / 2, (box.size.width() + 1) / 2});
    const QRect middle(0, rim, box.size.width(), box.size.height() - 2 * rim);
    for (const QRect& part : {QRect(0, 0, box.size.width(), rim), QRect(0, box.size.height() - rim, box.size.width(), rim),
                              QRect(0, rim, 3, middle.height()), QRect(box.size.width() - 3, rim, 3, middle.height())}) {
        inBands(part, [&](const QRect& band) {
            q.drawImage(QRectF(QPointF(band.topLeft()) / dpr, QSizeF(band.size()) / dpr), mask, band);
        });
    }
    return st.picture;
}

// The outline, badge and texts stay put while the picture under them moves and while the
// background behind the card drifts: they are drawn once into a picture of their own, placed
// on whole device pixels so laying it over is a plain copy.
const QImage& ProjectGridView::overlayOf(const PaintKit& kit, CardState& st, const Project& project, const QRectF& r) {
    const std::string& id = project.id();
    const L10n& l10n = L10n::of();
    const double textW = r.width() - KvScale::px(8);
    if (st.textWidth != textW) {
        st.textWidth = textW;
        st.name = kit.nameFm.elidedText(projectCardName(project, l10n), Qt::ElideRight, textW);
        st.clips = kit.clipsFm.elidedText(projectCardClips(project, l10n), Qt::ElideRight, textW);
        const Micros duration = project.timeline().duration();
        st.badge = duration > 0 ? QString::fromStdString(formatTimecode(std::chrono::microseconds(duration))) : QString();
    }
    const double dpr = devicePixelRatioF();
    const DeviceBox box = deviceBoxOf(r, dpr, 2);
    CardState::OverlayKey key{QPointF(r.x() * dpr, r.y() * dpr) - QPointF(box.origin),
                              r.size(),
                              dpr,
                              KvColors::stroke().rgba(),
                              kit.name.rgba(),
                              kit.clips.rgba(),
                              kit.nameFont,
                              kit.clipsFont,
                              kit.badgeFont,
                              st.name,
                              st.clips,
                              st.badge};
    st.overlayAt = box.at(dpr);
    if (key == st.overlayKey && !st.overlay.isNull()) return st.overlay;
    st.overlayKey = std::move(key);
    {
        QPainter q;
        clearCanvas(st.overlay, box, dpr, q);
        paintOverlay(q, kit, st, r);
    }
    // A few screens' worth of cards keep theirs and their pictures; scrolling through hundreds keeps
    // no more.
    overlaid_.erase(std::remove(overlaid_.begin(), overlaid_.end(), id), overlaid_.end());
    overlaid_.push_back(id);
    if (overlaid_.size() > 48) {
        if (auto it = cards_.find(overlaid_.front()); it != cards_.end()) {
            it->second.overlay = QImage();
            it->second.overlayKey = {};
            it->second.picture = QImage();
        }
        overlaid_.erase(overlaid_.begin());
    }
    return st.overlay;
}

void ProjectGridView::paintOverlay(QPainter& p, const PaintKit& kit, CardState& st, const QRectF& r) {
    const QRectF pic = pictureRect(r);
    const double radius = KvScale::px(kPictureRadius);
    QPainterPath shape;
    shape.addRoundedRect(pic, radius, radius);
    p.setPen(QPen(KvColors::stroke(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    if (!st.badge.isEmpty()) {
        const double tw = kit.badgeFm.horizontalAdvance(st.badge);
        const double h = KvScale::px(20), pad = KvScale::px(7), inset = KvScale::px(8);
        const QRectF badge(pic.right() - inset - tw - 2 * pad, pic.bottom() - inset - h, tw + 2 * pad, h);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawRoundedRect(badge, h / 2, h / 2);
        p.setFont(kit.badgeFont);
        p.setPen(Qt::white);
        p.drawText(QPointF(badge.left() + pad, badge.center().y() + (kit.badgeFm.ascent() - kit.badgeFm.descent()) / 2),
                   st.badge);
    }
    const double x = r.x() + KvScale::px(4);
    const double top = pic.bottom() + KvScale::px(8);
    p.setFont(kit.nameFont);
    p.setPen(kit.name);
    p.drawText(QPointF(x, top + kit.nameFm.ascent()), st.name);
    p.setFont(kit.clipsFont);
    p.setPen(kit.clips);
    p.drawText(QPointF(x, top + KvScale::px(19) + kit.clipsFm.ascent()), st.clips);
}

void ProjectGridView::syncTicker() {
    bool anyShown = false;
    if (isVisible()) {
        for (const auto& [id, st] : cards_) anyShown |= st.thumbChecked ? st.thumbExists : !st.thumb.isEmpty();
    }
    if (anyShown && !ticker_.isActive()) {
        ticker_ = tk::Scheduler::current().periodic(kTick, [this] { tick(); });
    } else if (!anyShown) {
        ticker_.cancel();
    }
}

// The pictures move while the grid is shown, whichever came first: the grid or its pictures.
void ProjectGridView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    syncTicker();
}

void ProjectGridView::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    syncTicker();
}

void ProjectGridView::tick() {
    const tk::Millis now = tk::Scheduler::current().now();
    const double step = kStepPx / devicePixelRatioF();
    // Only the pictures on screen that have a decoded image move.
    forEachShownPicture([&](int i, CardState& st, const QImage& img) {
        const QRectF pic = pictureRect(cardRect(i));
        const double elapsed = double((now - st.started).count());
        const QRectF at =
            SlowMoThumb::pictureRect(img.size(), pic, SlowMoThumb::ease(SlowMoThumb::valueAt(st.phase, elapsed)));
        const bool moved =
            st.drawn.isNull() || st.drawnIn != pic || SlowMoThumb::shownShift(st.drawn, at, pic) >= step;
        if (moved) update(pic.toAlignedRect());
    });
}

void ProjectGridView::mousePressEvent(QMouseEvent* e) {
    const int i = indexAt(e->pos());
    if (i < 0) return;
    const ProjectPtr project = projects_[std::size_t(i)];
    if (e->button() == Qt::RightButton) {
        if (actions_.menu) actions_.menu(project, e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    pressed_ = i;
    pressPos_ = e->pos();
    longPressed_ = false;
    const QPoint global = e->globalPosition().toPoint();
    longPress_ = tk::Scheduler::current().timer(tk::Millis(500), [this, project, global] {
        longPressed_ = true;
        pressed_ = -1;
        if (actions_.menu) actions_.menu(project, global);
    });
}

void ProjectGridView::mouseMoveEvent(QMouseEvent* e) {
    if (pressed_ >= 0 && (e->pos() - pressPos_).manhattanLength() > KvScale::ipx(12)) {
        pressed_ = -1;
        longPress_.cancel();
    }
    const int h = indexAt(e->pos());
    if (h != hovered_) {
        if (hovered_ >= 0) update(cardRect(hovered_).toAlignedRect());
        hovered_ = h;
        if (hovered_ >= 0) update(cardRect(hovered_).toAlignedRect());
        setCursor(h >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void ProjectGridView::mouseReleaseEvent(QMouseEvent* e) {
    longPress_.cancel();
    const int i = pressed_;
    pressed_ = -1;
    if (e->button() != Qt::LeftButton || longPressed_ || i < 0) return;
    if (indexAt(e->pos()) != i) return;
    if (actions_.open) actions_.open(projects_[std::size_t(i)]);
}

void ProjectGridView::leaveEvent(QEvent*) {
    if (hovered_ >= 0) update(cardRect(hovered_).toAlignedRect());
    hovered_ = -1;
}

void ProjectGridView::resizeEvent(QResizeEvent*) {
    update();
    if (onRelayout) onRelayout();
}

void ProjectGridView::setLeadingTiles(int count) {
    if (count == leading_) return;
    leading_ = count;
    updateGeometry();
    update();
    if (onRelayout) onRelayout();
}

// ---- keyboard and assistive technology ----

std::vector<KvAccessItem> ProjectGridView::accessItems() const {
    std::vector<KvAccessItem> out;
    const L10n& l10n = L10n::of();
    for (int i = 0; i < int(projects_.size()); ++i) {
        const Project& project = *projects_[std::size_t(i)];
        QString name = projectCardName(project, l10n) + ", " + l10n.projectClips(int(project.sources().size()));
        if (const Micros d = project.timeline().duration(); d > 0)
            name += ", " + QString::fromStdString(formatTimecode(std::chrono::microseconds(d)));
        out.push_back(KvAccessItem{.name = name, .rect = cardRect(i)});
    }
    return out;
}

void ProjectGridView::accessActivateItem(int index) {
    if (index < 0 || index >= int(projects_.size()) || !actions_.open) return;
    auto open = actions_.open;
    open(projects_[std::size_t(index)]);
}

bool ProjectGridView::claimsKey(const QKeyEvent& e) const {
    return kvIsActivateKey(e) || kvIsMoveKey(e) || e.key() == Qt::Key_Menu ||
           (e.key() == Qt::Key_F10 && e.modifiers() == Qt::ShiftModifier);
}

void ProjectGridView::keyPressEvent(QKeyEvent* e) {
    if (!claimsKey(*e) || projects_.empty()) return QWidget::keyPressEvent(e);
    e->accept();
    const int at = std::clamp(focus_, 0, int(projects_.size()) - 1);
    if (kvIsActivateKey(*e)) {
        if (!e->isAutoRepeat()) accessActivateItem(at);
        return;
    }
    if (!kvIsMoveKey(*e)) {
        if (actions_.menu)
            actions_.menu(projects_[std::size_t(at)], mapToGlobal(cardRect(at).center().toPoint()));
        return;
    }
    std::vector<QRectF> rects;
    for (int i = 0; i < int(projects_.size()); ++i) rects.push_back(cardRect(i));
    const int next = kvStepItem(rects, at, e->key());
    if (next < 0) return;
    const int was = std::exchange(focus_, next);
    ringShown_ = true;
    update(cardRect(was).toAlignedRect().adjusted(-8, -8, 8, 8));
    update(cardRect(next).toAlignedRect().adjusted(-8, -8, 8, 8));
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(this)) {
            const QRect r = cardRect(next).toAlignedRect();
            const QPoint c = mapTo(area->widget(), r.center());
            area->ensureVisible(c.x(), c.y(), r.width() / 2 + KvScale::ipx(8), r.height() / 2 + KvScale::ipx(8));
            break;
        }
    kvAnnounceItemFocus(this, focus_);
}

void ProjectGridView::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    ringShown_ = kvFocusShown(e->reason());
    if (focus_ < 0 || focus_ >= int(projects_.size())) focus_ = projects_.empty() ? -1 : 0;
    update();
    kvAnnounceItemFocus(this, focus_);
}

void ProjectGridView::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

}  // namespace tessaro
