#include "core/ui/kv_paint.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/glass.h"
#include "core/ui/kv_blur.h"
#include "core/ui/kv_geometry.h"
#include "core/ui/kv_underlay.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCache>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QGraphicsEffect>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tessaro {

QColor kvWithAlpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
    return c;
}

QColor kvMix(const QColor& a, const QColor& b, double t) {
    const auto lerp = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}


void kvPaintShadow(QPainter& p, const QRectF& rect, double radius, const KvShadow& s, double scale) {
    if (s.color.alpha() == 0) return;
    // A box-shadow blur radius r is a Gaussian of sigma r / 2.
    const double sigma = s.blurRadius * scale / 2;
    const double spread = s.spread * scale;
    QRectF shape = rect.adjusted(-spread, -spread, spread, spread).translated(s.offset * scale);
    if (shape.width() <= 0 || shape.height() <= 0) return;
    const double pad = std::ceil(3 * sigma) + 1;
    const double dpr = std::max(1.0, p.device() ? p.device()->devicePixelRatioF() : 1.0);
    const QSize size(static_cast<int>(std::ceil((shape.width() + 2 * pad) * dpr)),
                     static_cast<int>(std::ceil((shape.height() + 2 * pad) * dpr)));
    const double r = radius < 0 ? -1 : std::max(0.0, radius * scale + spread);
    // Shadows are redrawn on every frame of a press or fade; the blur is cached by
    // everything that shapes it.
    const QString key = QStringLiteral("kvshadow:%1x%2:%3:%4:%5:%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(r, 0, 'f', 2)
                            .arg(sigma, 0, 'f', 2)
                            .arg(s.color.rgba(), 0, 16)
                            .arg(dpr, 0, 'f', 2);
    static QCache<QString, QImage> cache(64);
    QImage* img = cache.object(key);
    if (!img) {
        img = new QImage(size, QImage::Format_ARGB32_Premultiplied);
        img->fill(Qt::transparent);
        {
            QPainter ip(img);
            ip.setRenderHint(QPainter::Antialiasing);
            ip.scale(dpr, dpr);
            ip.setPen(Qt::NoPen);
            ip.setBrush(s.color);
            const QRectF local(pad, pad, shape.width(), shape.height());
            if (r < 0) ip.drawEllipse(local);
            else ip.drawRoundedRect(local, r, r);
        }
        kvGaussianBlur(*img, sigma * dpr, KvBlurEdge::transparent);
        img->setDevicePixelRatio(dpr);
        cache.insert(key, img);
    }
    p.drawImage(QPointF(shape.left() - pad, shape.top() - pad), *img);
}

QString kvDrawText(QPainter& p, const QRectF& rect, const KvTextStyle& style, const QString& text, Qt::Alignment align,
                   bool elide) {
    const QFont font = style.font();
    p.save();
    p.setFont(font);
    p.setPen(style.color);
    const QFontMetricsF fm(font);
    const QString shown = elide ? fm.elidedText(text, Qt::ElideRight, rect.width()) : text;
    p.drawText(rect, static_cast<int>(align) | Qt::TextSingleLine, shown);
    p.restore();
    if (const KvTextProbe& probe = kvTextProbe()) probe(p.device(), text, shown, p.transform().mapRect(rect));
    return shown;
}

void kvTipWhenElided(QWidget* w, const QString& text, const QString& shown) {
    static const char* const kOwnTip = "kvElidedTip";
    const bool ours = w->property(kOwnTip).toBool();
    if (shown != text) {
        if (!ours && !w->toolTip().isEmpty()) return;
        if (w->toolTip() != text) w->setToolTip(text);
        w->setProperty(kOwnTip, true);
    } else if (ours) {
        w->setToolTip(QString());
        w->setProperty(kOwnTip, false);
    }
}

KvTextProbe& kvTextProbe() {
    static KvTextProbe probe;
    return probe;
}

double kvTextWidth(const KvTextStyle& style, const QString& text) {
    return QFontMetricsF(style.font()).horizontalAdvance(text);
}

void kvPaintIcon(QPainter& p, const QIcon& icon, const QRectF& rect, const QColor& color) {
    if (icon.isNull() || rect.isEmpty()) return;
    const double dpr = std::max(1.0, p.device() ? p.device()->devicePixelRatioF() : 1.0);
    const QSize px(static_cast<int>(std::ceil(rect.width() * dpr)), static_cast<int>(std::ceil(rect.height() * dpr)));
    // Rendering the SVG is the costly part of most buttons' paint, and a window repainted for
    // something moving behind them draws the same glyphs again: keep the recoloured glyphs.
    static thread_local QCache<QString, QImage> glyphs(512);
    const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                            .arg(icon.cacheKey())
                            .arg(px.width())
                            .arg(px.height())
                            .arg(color.rgba())
                            .arg(dpr);
    if (const QImage* cached = glyphs.object(key)) {
        p.drawImage(rect.topLeft(), *cached);
        return;
    }
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        icon.paint(&ip, QRect(QPoint(0, 0), px));
        ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ip.fillRect(img.rect(), color);
    }
    img.setDevicePixelRatio(dpr);
    p.drawImage(rect.topLeft(), img);
    glyphs.insert(key, new QImage(std::move(img)));
}

double kvGlassCornerReach(const QSizeF& size, double radius) {
    // Continuous corners: the curve starts earlier than a circular arc (1.28 x the
    // radius) and bends with cubic handles, as a superellipse does.
    const double half = std::min(size.width(), size.height()) / 2;
    return std::min(std::clamp(radius, 0.0, half) * 1.28, half);
}

QPainterPath kvGlassShape(const QRectF& r, double radius, bool circle) {
    QPainterPath path;
    if (circle) {
        const double d = std::min(r.width(), r.height());
        path.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        return path;
    }
    const double e = kvGlassCornerReach(r.size(), radius);
    if (e <= 0) {
        path.addRect(r);
        return path;
    }
    const double k = 0.64;
    const double l = r.left(), t = r.top(), ri = r.right(), b = r.bottom();
    path.moveTo(l + e, t);
    path.lineTo(ri - e, t);
    path.cubicTo(ri - e * (1 - k), t, ri, t + e * (1 - k), ri, t + e);
    path.lineTo(ri, b - e);
    path.cubicTo(ri, b - e * (1 - k), ri - e * (1 - k), b, ri - e, b);
    path.lineTo(l + e, b);
    path.cubicTo(l + e * (1 - k), b, l, b - e * (1 - k), l, b - e);
    path.lineTo(l, t + e);
    path.cubicTo(l, t + e * (1 - k), l + e * (1 - k), t, l + e, t);
    path.closeSubpath();
    return path;
}

void kvPaintGlassBase(QPainter& p, QWidget* widget, const QRectF& rect, const KvGlassLook& look) {
    const double s = KvScale::factor();
    const QPainterPath shape = kvGlassShape(rect, look.radius * s, look.circle);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(shape, Qt::IntersectClip);
    if (Glass::reduceTransparency) {
        p.fillPath(shape, KvColors::bg());
    } else if (widget) {
        KvBackdrop::paintBehind(p, widget, rect, look.blur * s);
        KvBackdrop::paintAncestorFills(p, widget);
    }
    kvPaintGlassFill(p, rect, look);
    p.restore();
}

void kvPaintGlassFill(QPainter& p, const QRectF& rect, const KvGlassLook& look) {
    const double s = KvScale::factor();
    const QPainterPath shape = kvGlassShape(rect, look.radius * s, look.circle);
    const bool light = KvTheme::isLight();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double a = kvGlassStrength(look.tint, light, Glass::reduceTransparency);
    const auto alphas = kvGlassFillAlphas(a);
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    const double stops[3] = {0, 0.55, 1};
    for (int i = 0; i < 3; ++i) {
        QColor c(255, 255, 255);
        c.setAlphaF(static_cast<float>(alphas[i]));
        g.setColorAt(stops[i], c);
    }
    p.fillPath(shape, g);
    p.restore();
}

namespace {
void drawGlassRim(QPainter& p, const QRectF& rect, const KvGlassLook& look) {
    const double s = KvScale::factor();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = kvGlassShape(rect, look.radius * s, look.circle);
    // Sheen: a fading band along the top edge.
    p.setClipPath(shape, Qt::IntersectClip);
    const double band = kvGlassSheenHeight(rect.height() / s) * s;
    QLinearGradient sheen(rect.topLeft(), QPointF(rect.left(), rect.top() + band));
    sheen.setColorAt(0, QColor::fromRgba(0x1AFFFFFF));
    sheen.setColorAt(1, QColor::fromRgba(0x00FFFFFF));
    p.fillRect(QRectF(rect.left(), rect.top(), rect.width(), band), sheen);
    p.setClipping(false);
    const auto colors = kvGlassRimColors(KvTheme::isLight());
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    const double stops[4] = {0, 0.35, 0.7, 1};
    for (int i = 0; i < 4; ++i) g.setColorAt(stops[i], colors[i]);
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    p.strokePath(kvGlassShape(inner, look.radius * s - 0.5, look.circle), QPen(QBrush(g), 1));
    p.restore();
}

struct RimEntry {
    QString key;
    QImage image;
    quint64 used = 0;
};
}  // namespace

// The rim and sheen depend only on the panel's size, shape and theme: drawn once into a picture
// of their own, a repaint over a moved background lays them again as a copy.
void kvPaintGlassRim(QPainter& p, const QRectF& rect, const KvGlassLook& look) {
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxTranslate) {
        drawGlassRim(p, rect, look);
        return;
    }
    const QRectF onDevice = device.mapRect(rect);
    const QPoint at(int(std::floor(onDevice.x())) - 1, int(std::floor(onDevice.y())) - 1);
    const QRectF within = onDevice.translated(-at);
    const QString key = QStringLiteral("%1,%2,%3,%4|%5|%6|%7|%8")
                            .arg(within.x())
                            .arg(within.y())
                            .arg(within.width())
                            .arg(within.height())
                            .arg(look.radius * KvScale::factor())
                            .arg(look.circle)
                            .arg(KvTheme::isLight())
                            .arg(p.opacity());
    static std::vector<RimEntry> cache;
    static quint64 clock = 0;
    const QImage* image = nullptr;
    for (RimEntry& e : cache) {
        if (e.key == key) {
            e.used = ++clock;
            image = &e.image;
            break;
        }
    }
    if (!image) {
        QImage img(int(std::ceil(within.right())) + 1, int(std::ceil(within.bottom())) + 1, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter q(&img);
            q.setOpacity(p.opacity());
            drawGlassRim(q, within, look);
        }
        if (cache.size() >= 48) {
            cache.erase(std::min_element(cache.begin(), cache.end(),
                                         [](const RimEntry& a, const RimEntry& b) { return a.used < b.used; }));
        }
        cache.push_back({key, img, ++clock});
        image = &cache.back().image;
    }
    p.save();
    p.setOpacity(1);
    p.drawImage(device.inverted().map(QPointF(at)), *image);
    p.restore();
}

// ---- Backdrop ----
namespace {

struct WindowSample {
    QImage image;  // the window at 1/downscale of its device pixels
    double downscale = 1;
    double dpr = 1;
    QSize size;  // the window's size it was drawn at
    // Null once the window is gone: a new window may be made at the same address before the
    // sample is dropped.
    QPointer<QWidget> window;
    // Where the window was painted since the sample was drawn (window coordinates), and where
    // panels laid it: a drift step reuses the sample for a panel nothing was painted under.
    QRegion painted;
    QList<std::pair<QRect, QPointer<QWidget>>> used;
    bool thisFrame = false;  // drawn in the frame being painted, shared by its panels
};

QHash<QWidget*, WindowSample>& samples() {
    static QHash<QWidget*, WindowSample> s;
    return s;
}
int samplesCount = 0;
int blursCount = 0;
bool capturingNow = false;
int unchangedDepth = 0;  // inside KvBackdrop::Unchanged scopes
// The window whose sample was drawn in the paint pass still going on: Qt paints a pass without
// delivering anything else between, so what paints later in it shows what the sample holds.
QWidget* passOfSample = nullptr;
// Copies being painted (KvCopying scopes): they change nothing on screen.
int copyDepth = 0;
// The windows' pictures over their backgrounds being drawn (KvOverBackground).
bool overDrawing = false;

// Blurred backdrop crops by their source pixels and sigma. A repaint over an unchanged
// backdrop (a hover, a caret, the next frame of something elsewhere) then costs a compare,
// not a blur. Crops come from the quarter-size sample, so a few dozen stay small.
struct BlurEntry {
    std::size_t hash = 0;
    double sigma = 0;
    QImage source, blurred;
    quint64 used = 0;
};
std::vector<BlurEntry>& blurCache() {
    static std::vector<BlurEntry> c;
    return c;
}
constexpr std::size_t blurCacheSize = 32;
quint64 blurClock = 0;

QImage blurredCrop(const QImage& part, double sigma) {
    const std::size_t hash = qHashBits(part.constBits(), static_cast<std::size_t>(part.sizeInBytes()));
    auto& cache = blurCache();
    for (BlurEntry& e : cache) {
        if (e.hash == hash && e.sigma == sigma && e.source == part) {
            e.used = ++blurClock;
            return e.blurred;
        }
    }
    QImage blurred = part;
    kvGaussianBlur(blurred, sigma, KvBlurEdge::mirror);
    ++blursCount;
    if (cache.size() >= blurCacheSize) {
        cache.erase(std::min_element(cache.begin(), cache.end(),
                                     [](const BlurEntry& a, const BlurEntry& b) { return a.used < b.used; }));
    }
    cache.push_back({hash, sigma, part, blurred, ++blurClock});
    return blurred;
}

// The sample is drawn from inside a glass panel's paint, so Qt notices the panel
// being drawn again (its paint is then swallowed) and warns; that is expected here.
QtMessageHandler previousHandler = nullptr;
void quietRecursiveRepaint(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (capturingNow && msg.startsWith(QLatin1String("QWidget::repaint: Recursive repaint"))) return;
    if (previousHandler) previousHandler(type, ctx, msg);
}

bool isGlassOrOnGlass(QObject* o) {
    for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget()) {
        if (w->property("kvGlass").toBool()) return true;
        if (w->isWindow()) break;
    }
    return false;
}

// Swallows the paint of glass panels while a window sample is drawn.
class CaptureFilter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        return capturingNow && e->type() == QEvent::Paint && isGlassOrOnGlass(o);
    }
};

bool underGraphicsEffect(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->graphicsEffect() && w->graphicsEffect()->isEnabled()) return true;
        if (w->isWindow()) break;
    }
    return false;
}

QHash<QWidget*, KvUnderlayPaint>& underlays();

// Qt moves and scrolls an opaque widget by copying its pixels, painting only what that uncovers;
// any other it paints again where it lands.
bool copiedWhenMoved(const QWidget* w) {
    return w->testAttribute(Qt::WA_OpaquePaintEvent) || w->autoFillBackground();
}

bool isScrolledViewport(const QWidget* w) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w && copiedWhenMoved(w);
}

// What a paint pass itself delivers: anything else comes from the event loop, between passes.
bool withinPaintPass(QEvent::Type t) {
    return t == QEvent::Paint || t == QEvent::DynamicPropertyChange || t == QEvent::Polish ||
           t == QEvent::PolishRequest || t == QEvent::ChildPolished;
}

// What of its window a paint of `w`, or a move of it, shows anew (window coordinates).
QRegion shownAnew(QWidget* w, QEvent* e) {
    QWidget* window = w->window();
    if (e->type() == QEvent::Move) {
        // Qt moves an opaque widget by copying its pixels: neither place is painted.
        if (w->isWindow() || !copiedWhenMoved(w) || !w->parentWidget()) return {};
        const QPoint parent = w->parentWidget()->mapTo(window, QPoint(0, 0));
        const auto* move = static_cast<QMoveEvent*>(e);
        return QRegion(QRect(move->oldPos() + parent, w->size())) + QRect(move->pos() + parent, w->size());
    }
    // Drawn moved or scaled: where it lands is not its own rectangle.
    if (underGraphicsEffect(w)) return QRect(QPoint(0, 0), window->size());
    // A scroll area's viewport moves its pixels on a scroll and paints only the part uncovered.
    const QRegion region = isScrolledViewport(w) ? QRegion(w->rect()) : static_cast<QPaintEvent*>(e)->region();
    return region.translated(w->mapTo(window, QPoint(0, 0)));
}

// Marks a window's sample as changed on any paint of what it holds, at any time, even later in
// the frame it was drawn in once anything else was delivered (the state may have moved on since).
// Paints later in the very paint pass it was drawn in, inside a sample, inside a
// KvBackdrop::Unchanged scope, of glass and of the smooth backgrounds the sample leaves out
// change nothing in it.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!withinPaintPass(e->type())) passOfSample = nullptr;
        if (e->type() == QEvent::Move && !capturingNow && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (const auto it = samples().find(w->window()); it != samples().end()) it->painted += shownAnew(w, e);
            return false;
        }
        if (e->type() != QEvent::Paint || capturingNow || unchangedDepth > 0 || copyDepth > 0 || !o->isWidgetType())
            return false;
        auto& all = samples();
        if (all.isEmpty()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (passOfSample && passOfSample == w->window()) return false;
        const auto it = all.find(w->window());
        if (it == all.end()) return false;
        if (isGlassOrOnGlass(w) || (underlays().contains(w) && !underGraphicsEffect(w))) return false;
        it->painted += shownAnew(w, e);
        return false;
    }
};

// The last paint of a widget that paints the same whatever lies under it, as a picture laid
// again by drift steps until the widget paints on its own.
struct Picture {
    QImage image;  // where it painted anything; null when nothing
    QPoint at;     // its top-left in the widget (logical)
    QRegion region;  // what of the widget it holds
    QSize size;
    double dpr = 0;
    bool valid = false;
    long long ownPaintStep = 0;  // the step count when it last painted on its own
};
QHash<const QWidget*, Picture>& pictures() {
    static QHash<const QWidget*, Picture> p;
    return p;
}
long long pictureSteps = 0;  // laying scopes entered
int layDepth = 0;
bool capturingPicture = false;
int picturesLaidCount = 0;

class PictureWatch : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint || capturingPicture || capturingNow || copyDepth > 0 || !o->isWidgetType())
            return false;
        const auto it = pictures().find(static_cast<QWidget*>(o));
        if (it == pictures().end()) return false;
        if (layDepth == 0) {
            // Painted on its own in part (a meter ticking under it): the rest of its picture holds,
            // unless it is opaque: Qt scrolls such a widget by moving its pixels, painting only
            // what that uncovers.
            auto* w = static_cast<QWidget*>(o);
            const QRegion painted = static_cast<QPaintEvent*>(e)->region();
            it->region -= painted;
            if (copiedWhenMoved(w) || it->region.isEmpty() || (w->visibleRegion() - painted).isEmpty())
                it->valid = false;
            it->ownPaintStep = pictureSteps;
            return false;
        }
        auto* w = static_cast<QWidget*>(o);
        if (!it->valid || it->size != w->size() || it->dpr != w->devicePixelRatioF()) return false;
        if (!(static_cast<QPaintEvent*>(e)->region() - it->region).isEmpty()) return false;
        if (!it->image.isNull()) {
            QPainter p(w);
            p.drawImage(QPointF(it->at), it->image);
        }
        ++picturesLaidCount;
        return true;
    }
};

// What of a window to draw again into its sample, given where it was painted since: that,
// widened to whole sample pixels, or the whole window when that is most of it or the sample
// pixels are not whole window pixels.
QRegion sampleRedraw(const QRegion& painted, const QSize& windowSize, double dpr, double downscale) {
    const QRect all(QPoint(0, 0), windowSize);
    const double per = downscale / dpr;  // window pixels per sample pixel
    const int step = int(per);
    if (step < 1 || step != per) return all;
    QRegion redraw;
    for (const QRect& r : painted & all) {
        const int left = r.left() / step * step, top = r.top() / step * step;
        const int right = (r.right() / step + 1) * step, bottom = (r.bottom() / step + 1) * step;
        redraw += QRect(left, top, right - left, bottom - top);
    }
    // Drawn in pieces, most of the window would cost more than drawn whole.
    std::int64_t area = 0;
    for (const QRect& r : redraw) area += std::int64_t(r.width()) * r.height();
    if (area * 4 > std::int64_t(all.width()) * all.height() * 3 || redraw.rectCount() > 64) return all;
    return redraw;
}

// One sample serves every panel painted in a frame. A later frame draws it anew unless it is a
// drift step of the background (a KvBackdrop::Unchanged scope, entered with every waiting
// update painted first) and nothing the sample holds was painted since: only then is what lies
// on the background known to be as the sample shows it.
// `need`: the area (window coordinates) whose sample pixels the panel reads.
const WindowSample& sampleOf(QWidget* window, QWidget* panel, const QRect& need) {
    const std::pair<QRect, QPointer<QWidget>> use{need, panel};
    auto& all = samples();
    auto it = all.find(window);
    if (it != all.end() && !it->window) {
        all.erase(it);
        it = all.end();
    }
    auto endFrame = [window] {
        QTimer::singleShot(0, qApp, [window] {
            auto& all = samples();
            if (auto at = all.find(window); at != all.end()) at->thisFrame = false;
        });
    };
    if (it != all.end()) {
        if (it->thisFrame) {
            if (!it->used.contains(use)) it->used.append(use);
            return *it;
        }
        if (unchangedDepth > 0 && !it->painted.intersects(need) && it->dpr == window->devicePixelRatioF() &&
            it->size == window->size()) {
            if (!it->used.contains(use)) it->used.append(use);
            it->thisFrame = true;
            endFrame();
            return *it;
        }
    }
    static PaintWatch watch;
    static const bool watching = (qApp->installEventFilter(&watch), true);
    (void)watching;
    WindowSample s;
    s.window = window;
    s.dpr = window->devicePixelRatioF();
    s.size = window->size();
    // The sample is only ever seen blurred by a large sigma, so a quarter of the
    // resolution loses nothing visible and makes the blur 16 times cheaper.
    s.downscale = 4;
    const QSize size(std::max(1, static_cast<int>(std::ceil(window->width() * s.dpr / s.downscale))),
                     std::max(1, static_cast<int>(std::ceil(window->height() * s.dpr / s.downscale))));
    // When only part was painted since the last sample (a meter under a sheet ticking), only that
    // is drawn again, over a copy of it: on whole sample pixels, so each is drawn as a whole
    // sample would draw it.
    const QRegion redraw = it != all.end() && it->image.size() == size && it->dpr == s.dpr && it->size == s.size
                               ? sampleRedraw(it->painted, s.size, s.dpr, s.downscale)
                               : QRegion(QRect(QPoint(0, 0), s.size));
    const bool whole = redraw == QRegion(QRect(QPoint(0, 0), s.size));
    if (whole) {
        s.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        s.image.fill(KvColors::bg());
    } else {
        s.image = it->image;
    }
    static CaptureFilter filter;
    qApp->installEventFilter(&filter);
    capturingNow = true;
    previousHandler = qInstallMessageHandler(quietRecursiveRepaint);
    if (!redraw.isEmpty()) {
        QPainter p(&s.image);
        const double k = s.dpr / s.downscale;
        if (!whole) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : redraw) {
                p.fillRect(QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k).toRect(), KvColors::bg());
            }
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p.scale(k, k);
        // render() lays the region's top-left at the offset given: where it is in the window.
        window->render(&p, whole ? QPoint() : redraw.boundingRect().topLeft(), whole ? QRegion() : redraw,
                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    qInstallMessageHandler(previousHandler);
    capturingNow = false;
    qApp->removeEventFilter(&filter);
    passOfSample = window;
    ++samplesCount;
    s.used = {use};
    s.thisFrame = true;
    if (it == all.end()) {
        QObject::connect(window, &QObject::destroyed, qApp, [window] { samples().remove(window); });
    }
    endFrame();
    return *all.insert(window, s);
}

}  // namespace

namespace {
QHash<QWidget*, KvBackdrop::Fill>& fills() {
    static QHash<QWidget*, KvBackdrop::Fill> f;
    return f;
}
QHash<QWidget*, KvUnderlayPaint>& underlays() {
    static QHash<QWidget*, KvUnderlayPaint> u;
    return u;
}

// Draws the smooth backgrounds of `window` that lie under `r` (in `widget` coordinates),
// clipped to it.
void paintUnderlays(QPainter& p, QWidget* widget, QWidget* window, const QRectF& r) {
    // Marked for the background's drift: such a widget shows it whatever it lies on.
    if (!widget->property(kvLaysBackgroundProperty).toBool()) widget->setProperty(kvLaysBackgroundProperty, true);
    const QPoint origin = widget->mapTo(window, QPoint(0, 0));
    for (auto it = underlays().cbegin(); it != underlays().cend(); ++it) {
        QWidget* u = it.key();
        if (u->window() != window || !u->isVisible()) continue;
        const QPointF at = QPointF(u->mapTo(window, QPoint(0, 0)) - origin);
        const QRectF shown = QRectF(at, QSizeF(u->size())).intersected(r);
        if (shown.isEmpty()) continue;
        p.save();
        p.setClipRect(shown, Qt::IntersectClip);
        if (overDrawing) {
            // The window's picture over its backgrounds leaves them out: the opaque background
            // hides what lies under the panel, so that is cleared.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(shown, Qt::transparent);
        } else {
            p.translate(at);
            it.value()(p, shown.translated(-at));
        }
        p.restore();
    }
}
}  // namespace

namespace {
// Keeps `value` for `widget` until the widget goes; an empty value takes it off.
template <typename Key, typename Value>
void keepForWidget(QHash<Key, Value>& registry, QWidget* widget, Value value) {
    if (!value) {
        registry.remove(widget);
        return;
    }
    if (!registry.contains(widget)) {
        QObject::connect(widget, &QObject::destroyed, qApp, [&registry, widget] { registry.remove(widget); });
    }
    registry.insert(widget, std::move(value));
}

QHash<const QWidget*, KvOpaqueArea>& opaqueAreas() {
    static QHash<const QWidget*, KvOpaqueArea> a;
    return a;
}
}  // namespace

void kvRegisterUnderlay(QWidget* widget, KvUnderlayPaint paint) { keepForWidget(underlays(), widget, std::move(paint)); }

void kvRegisterOpaqueArea(QWidget* widget, KvOpaqueArea area) { keepForWidget(opaqueAreas(), widget, std::move(area)); }

QRegion kvOpaqueAreaOf(const QWidget* widget) {
    const auto it = opaqueAreas().constFind(widget);
    return it == opaqueAreas().cend() ? QRegion() : (*it)() & widget->rect();
}

void KvBackdrop::registerGlass(QWidget* widget, Fill fill) {
    widget->setProperty("kvGlass", true);
    if (!fills().contains(widget)) {
        QObject::connect(widget, &QObject::destroyed, qApp, [widget] { fills().remove(widget); });
    }
    fills().insert(widget, std::move(fill));
}

void KvBackdrop::paintAncestorFills(QPainter& p, QWidget* widget) {
    std::vector<QWidget*> chain;
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->property("kvGlass").toBool() && fills().value(w)) chain.push_back(w);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        QWidget* a = *it;
        p.save();
        p.translate(QPointF(a->mapTo(widget->window(), QPoint(0, 0)) - widget->mapTo(widget->window(), QPoint(0, 0))));
        fills().value(a)(p, QRectF(a->rect()));
        p.restore();
    }
}
int KvBackdrop::samplesTaken() { return samplesCount; }
int KvBackdrop::blursComputed() { return blursCount; }
bool KvBackdrop::capturing() { return capturingNow; }
QImage KvBackdrop::lastSample(QWidget* window) {
    const auto it = samples().constFind(window);
    return it == samples().cend() ? QImage() : it->image;
}
QList<QWidget*> KvBackdrop::panelsPaintedUnder(QWidget* window) {
    QList<QWidget*> stale;
    const auto it = samples().constFind(window);
    if (it == samples().cend() || !it->window) return stale;
    for (const auto& [r, panel] : it->used) {
        if (panel && it->painted.intersects(r) && !stale.contains(panel.data())) stale.append(panel.data());
    }
    return stale;
}
KvBackdrop::Unchanged::Unchanged() { ++unchangedDepth; }
KvBackdrop::Unchanged::~Unchanged() { --unchangedDepth; }

// ---- Pictures laid again ----
namespace {
// Whether `w` paints the same pixels whatever lies under it, so that a picture of its paint over
// nothing, laid source-over, gives what its paint gives: not glass, nothing that lays the
// background, not drawn through an effect (it lands elsewhere), not a window of its own.
bool paintsAlone(const QWidget* w, QWidget* window) {
    if (w == window || w->window() != window || w->internalWinId()) return false;
    if (w->property("kvGlass").toBool() || w->property(kvLaysBackgroundProperty).toBool()) return false;
    if (underlays().contains(const_cast<QWidget*>(w)) || underGraphicsEffect(w)) return false;
    return true;
}

// Captures the pictures the coming repaint of `area` (window coordinates) lays, each of the part
// of its widget within `reach`.
void preparePictures(QWidget* window, const QRegion& area, const QRegion& reach) {
    const double dpr = window->devicePixelRatioF();
    // At a fractional ratio a widget's pixels do not start on a whole device pixel.
    if (dpr != std::floor(dpr) || kvTextProbe()) return;
    static PictureWatch watch;
    static const bool watching = (qApp->installEventFilter(&watch), true);
    (void)watching;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !paintsAlone(w, window)) continue;
        const QPoint origin = w->mapTo(window, QPoint(0, 0));
        const QRegion seen = w->visibleRegion().translated(origin);
        if (!seen.intersects(area)) continue;
        const QRegion part = (seen & reach).translated(-origin);
        auto it = pictures().find(w);
        if (it == pictures().end()) {
            QObject::connect(w, &QObject::destroyed, qApp, [w] { pictures().remove(w); });
            // Not seen painting yet: taken as painted just now.
            it = pictures().insert(w, Picture{});
            it->ownPaintStep = pictureSteps - 1;
        }
        Picture& pic = *it;
        // Only what its picture lacks is captured: the rest still holds.
        const bool holds = pic.valid && pic.size == w->size() && pic.dpr == dpr;
        const QRegion missing = holds ? part - pic.region : part;
        if (missing.isEmpty()) continue;
        // One that paints on its own between steps (an animation) would be captured for nothing.
        if (pic.ownPaintStep > pictureSteps - 2) continue;
        const QRect box = missing.boundingRect();
        QImage image(std::max(1, int(box.width() * dpr)), std::max(1, int(box.height() * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(dpr);
        capturingPicture = true;
        // render() lays the region's top-left at the offset given.
        w->render(&image, QPoint(), missing, QWidget::RenderFlags());
        capturingPicture = false;
        // Kept only where it painted something, on whole logical pixels.
        const int d = int(dpr);
        int top = image.height(), bottom = -1, left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            int x0 = 0;
            while (x0 < image.width() && !row[x0]) ++x0;
            if (x0 == image.width()) continue;
            int x1 = image.width() - 1;
            while (!row[x1]) --x1;
            top = std::min(top, y), bottom = y;
            left = std::min(left, x0), right = std::max(right, x1);
        }
        // Both in the widget's logical coordinates.
        const QRect kept = holds && !pic.image.isNull() ? QRect(pic.at, pic.image.size() / d) : QRect();
        QRect fresh;
        if (bottom >= 0) {
            left = left / d, top = top / d;
            right = std::min(box.width() - 1, right / d), bottom = std::min(box.height() - 1, bottom / d);
            fresh = QRect(box.topLeft() + QPoint(left, top), box.topLeft() + QPoint(right, bottom));
        }
        const QRect all = kept | fresh;
        if (all.isEmpty()) {
            pic.image = QImage();
            pic.at = QPoint();
        } else {
            QImage merged = pic.image;
            if (all != kept) {
                merged = QImage(all.size() * d, QImage::Format_ARGB32_Premultiplied);
                merged.fill(Qt::transparent);
                merged.setDevicePixelRatio(dpr);
            }
            QPainter q(&merged);
            q.setCompositionMode(QPainter::CompositionMode_Source);
            if (all != kept && !kept.isEmpty()) q.drawImage(kept.topLeft() - all.topLeft(), pic.image);
            // What the widget paints now over what its picture held there, nothing included.
            q.setClipRegion(missing.translated(-all.topLeft()));
            q.drawImage(box.topLeft() - all.topLeft(), image);
            q.end();
            pic.image = merged;
            pic.at = all.topLeft();
        }
        pic.region = holds ? pic.region + part : part;
        pic.size = w->size();
        pic.dpr = dpr;
        pic.valid = true;
    }
}
}  // namespace

KvLaidAgain::KvLaidAgain(QWidget* window, const QRegion& area, const QRegion& reach) {
    if (!window) return;
    ++pictureSteps;
    preparePictures(window, area, reach);
    lays_ = true;
    ++layDepth;
}

KvLaidAgain::~KvLaidAgain() {
    if (lays_) --layDepth;
}

int KvLaidAgain::picturesLaid() { return picturesLaidCount; }

KvCopying::KvCopying() { ++copyDepth; }
KvCopying::~KvCopying() { --copyDepth; }
bool KvCopying::active() { return copyDepth > 0; }

namespace {
struct OverPicture {
    QImage image;    // the window's device pixels, its backgrounds left transparent
    QRegion stale;   // window coordinates painted since it was drawn there
    QSize size;
    double dpr = 0;
    // Drops it with its window: another window may come at the same address.
    QMetaObject::Connection gone;
};
QHash<QWidget*, OverPicture>& overPictures() {
    static QHash<QWidget*, OverPicture> o;
    return o;
}
QWidget* layingWindow = nullptr;
QWidget* layingBackground = nullptr;

// Where each window was painted since its picture was drawn there; while a background lays the
// picture, every other paint of its window is skipped.
class OverWatch : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type type = e->type();
        if ((type != QEvent::Paint && type != QEvent::Move) || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (layingWindow) {
            if (type == QEvent::Paint && w != layingBackground && w->window() == layingWindow) return true;
            if (w->window() == layingWindow) return false;
        }
        if (overDrawing || capturingNow || capturingPicture || copyDepth > 0) return false;
        if (const auto it = overPictures().find(w->window()); it != overPictures().end()) it->stale += shownAnew(w, e);
        return false;
    }
};

// Whether every widget of `window` blends what it paints over what lies under it: Qt itself
// fills a widget's see-through background colour, and a native child is not painted by Qt at all.
// Two backgrounds shown (a page sliding over another) would both be left out of the picture.
bool layable(QWidget* window) {
    int backgrounds = 0;
    for (auto it = underlays().cbegin(); it != underlays().cend(); ++it) {
        if (it.key()->window() == window && it.key()->isVisible()) ++backgrounds;
    }
    if (backgrounds > 1) return false;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window) continue;
        if (w->internalWinId()) return false;
        if (w->autoFillBackground() && !w->palette().brush(w->backgroundRole()).isOpaque()) return false;
        // Qt draws a widget through an effect by the effect, not by a paint event to skip.
        if (w->graphicsEffect() && w->graphicsEffect()->isEnabled() &&
            !qobject_cast<const KvTransformEffect*>(w->graphicsEffect()))
            return false;
    }
    return true;
}
}  // namespace

const QImage* KvOverBackground::refresh(QWidget* window, const QRegion& area, const QRegion& anew) {
    if (!window) return nullptr;
    const double dpr = window->devicePixelRatioF();
    // At a fractional ratio a widget's pixels do not start on a whole device pixel.
    if (dpr != std::floor(dpr) || kvTextProbe() || !layable(window)) {
        forget(window);
        return nullptr;
    }
    static OverWatch watch;
    static const bool watching = (qApp->installEventFilter(&watch), true);
    (void)watching;
    auto it = overPictures().find(window);
    if (it == overPictures().end()) {
        it = overPictures().insert(window, OverPicture{});
        it->gone = QObject::connect(window, &QObject::destroyed, qApp, [window] { overPictures().remove(window); });
    }
    OverPicture& over = *it;
    const QRect all(QPoint(0, 0), window->size());
    if (over.size != window->size() || over.dpr != dpr) {
        over.image = QImage(window->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        over.image.setDevicePixelRatio(dpr);
        over.size = window->size();
        over.dpr = dpr;
        over.stale = all;
    }
    const QRegion need = ((over.stale & area) | anew) & all;
    if (!need.isEmpty()) {
        {
            QPainter p(&over.image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setClipRegion(need);
            p.fillRect(all, Qt::transparent);
        }
        // A copy: neither the samples nor the pictures of what it paints change.
        const KvCopying copying;
        overDrawing = true;
        window->render(&over.image, need.boundingRect().topLeft(), need, QWidget::DrawChildren);
        overDrawing = false;
        over.stale -= need;
    }
    return &over.image;
}

bool KvOverBackground::drawing() { return overDrawing; }

void KvOverBackground::forget(QWidget* window) {
    if (const auto it = overPictures().find(window); it != overPictures().end()) {
        QObject::disconnect(it->gone);
        overPictures().erase(it);
    }
}

KvOverBackground::Laying::Laying(QWidget* window, QWidget* background) {
    layingWindow = window;
    layingBackground = background;
}

KvOverBackground::Laying::~Laying() {
    layingWindow = nullptr;
    layingBackground = nullptr;
}

namespace {
struct ScaledBlur {
    qint64 blur = 0;
    QRectF source, within;
    QImage image;
    quint64 used = 0;
};

// `part`'s `source` drawn smoothly onto `within` of a picture whose top-left is a device pixel.
QImage scaledBlur(const QImage& part, const QRectF& source, const QRectF& within) {
    static std::vector<ScaledBlur> cache;
    static quint64 clock = 0;
    for (ScaledBlur& e : cache) {
        if (e.blur == part.cacheKey() && e.source == source && e.within == within) {
            e.used = ++clock;
            return e.image;
        }
    }
    QImage image(std::max(1, int(std::ceil(within.right()))), std::max(1, int(std::ceil(within.bottom()))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter q(&image);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.drawImage(within, part, source);
    }
    if (cache.size() >= blurCacheSize) {
        cache.erase(std::min_element(cache.begin(), cache.end(),
                                     [](const ScaledBlur& a, const ScaledBlur& b) { return a.used < b.used; }));
    }
    cache.push_back({part.cacheKey(), source, within, image, ++clock});
    return image;
}
}  // namespace

void KvBackdrop::paintBehind(QPainter& p, QWidget* widget, const QRectF& r, double sigma) {
    if (capturingNow || !widget || !widget->isVisible() || r.isEmpty()) return;
    QWidget* window = widget->window();
    const QPointF topLeft = QPointF(widget->mapTo(window, QPoint(0, 0))) + r.topLeft();
    // The crop below, in window coordinates with room to spare: two sample pixels around.
    const int spare = int(std::ceil(8 / window->devicePixelRatioF())) + 1;
    const QRect need = QRectF(topLeft, r.size()).toAlignedRect().adjusted(-spare, -spare, spare, spare);
    const WindowSample& s = sampleOf(window, widget, need);
    const double k = s.dpr / s.downscale;
    // The crop reaches one sample pixel past the panel so the exact (fractional)
    // part can be drawn from it.
    const QRectF exact(topLeft.x() * k, topLeft.y() * k, r.width() * k, r.height() * k);
    const QRect crop = exact.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(s.image.rect());
    if (crop.isEmpty()) return;
    const QImage part = blurredCrop(s.image.copy(crop), sigma * k);
    paintUnderlays(p, widget, window, r);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF source = exact.translated(-crop.topLeft());
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxTranslate) {
        p.drawImage(r, part, source);
    } else {
        // Scaled up once and kept: a drift step or a hover over the same blur lays the same
        // pixels again, as a plain copy.
        const QRectF onDevice = device.mapRect(r);
        const QPoint at(int(std::floor(onDevice.x())), int(std::floor(onDevice.y())));
        const QRectF within = onDevice.translated(-at);
        p.drawImage(device.inverted().map(QPointF(at)), scaledBlur(part, source, within));
    }
    p.restore();
}

// ---- Transform effect ----
KvTransformEffect::KvTransformEffect(QObject* parent) : QGraphicsEffect(parent) { setEnabled(false); }

void KvTransformEffect::setScale(double s) {
    if (s == scale_) return;
    scale_ = s;
    refreshEnabled();
    updateBoundingRect();
    update();
}
void KvTransformEffect::setOpacity(double o) {
    if (o == opacity_) return;
    opacity_ = o;
    refreshEnabled();
    update();
}
void KvTransformEffect::setOrigin(std::optional<QPointF> origin) {
    origin_ = origin;
    refreshEnabled();
    update();
}
void KvTransformEffect::setTranslation(QPointF t) {
    if (t == translation_) return;
    translation_ = t;
    refreshEnabled();
    updateBoundingRect();
    update();
}
void KvTransformEffect::setUnderlay(std::function<void(QPainter&, const QRectF&)> underlay, double spill) {
    underlay_ = std::move(underlay);
    spill_ = spill;
    refreshEnabled();
    updateBoundingRect();
    update();
}

QRectF KvTransformEffect::boundingRectFor(const QRectF& rect) const {
    const double grow = std::max(0.0, scale_ - 1) * std::max(rect.width(), rect.height()) / 2 + 2;
    return rect.adjusted(-grow - spill_, -grow - spill_, grow + spill_, grow + spill_)
        .translated(translation_)
        .united(rect);
}

void KvTransformEffect::draw(QPainter* painter) {
    // A step laying the window's picture draws nothing over it: the picture holds this widget,
    // its underlay included, and its source is not painted.
    if (layingWindow) return;
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QPointF origin = origin_ ? bounds.topLeft() + *origin_ : bounds.center();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(translation_);
    painter->translate(origin);
    painter->scale(scale_, scale_);
    painter->translate(-origin);
    painter->setOpacity(painter->opacity() * opacity_);
    if (underlay_) underlay_(*painter, bounds);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

void KvTransformEffect::refreshEnabled() {
    // At rest the widget draws itself directly: cheaper, and nested effects that
    // draw their source directly inside another effect's pixmap land misplaced.
    setEnabled(scale_ != 1 || opacity_ != 1 || !translation_.isNull() || bool(underlay_));
}

}  // namespace tessaro
