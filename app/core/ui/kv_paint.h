#pragma once
// Painting helpers shared by the kit: shadows, tinted icons, glass panels and the
// backdrop sample glass panels blur.
#include <QColor>
#include <QGraphicsEffect>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <functional>

class QPainter;
class QWidget;

namespace tessaro {

struct KvTextStyle;

// `c` with its alpha set to `a` (0..1, clamped).
QColor kvWithAlpha(QColor c, double a);
// From `a` (t = 0) to `b` (t = 1) in every channel, alpha included.
QColor kvMix(const QColor& a, const QColor& b, double t);

struct KvShadow {
    QColor color;
    double blurRadius = 0;  // logical units, as a box-shadow blur radius
    double spread = 0;
    QPointF offset;
};

// Paints a soft shadow of a rounded rectangle (radius < 0 for an ellipse), in
// the painter's current units; `scale` turns logical units into those.
void kvPaintShadow(QPainter& p, const QRectF& rect, double radius, const KvShadow& shadow, double scale);

// Draws one line of text in the style (elided to the rect's width unless told not to) and
// gives back the text shown.
QString kvDrawText(QPainter& p, const QRectF& rect, const KvTextStyle& style, const QString& text,
                   Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool elide = true);
// Keeps `w`'s tooltip at the whole `text` while it is drawn cut short (`shown` differs), and
// takes that tooltip away once the text fits again; a tooltip given otherwise is left alone.
void kvTipWhenElided(QWidget* w, const QString& text, const QString& shown);
// Hears every text kvDrawText draws: the device painted on (the widget, when a widget
// paints), the text asked for, the text shown (shorter when it was elided) and where, in the
// device's coordinates. The checks that walk the screens in every language set it; the
// program leaves it empty.
using KvTextProbe =
    std::function<void(QPaintDevice* device, const QString& text, const QString& shown, const QRectF& where)>;
KvTextProbe& kvTextProbe();
// Width of one line of text in the style, in Qt pixels.
double kvTextWidth(const KvTextStyle& style, const QString& text);

// Paints the icon recoloured to `color` in `rect`.
void kvPaintIcon(QPainter& p, const QIcon& icon, const QRectF& rect, const QColor& color);

// How far along its edges from each corner a glass shape's corner curve reaches.
double kvGlassCornerReach(const QSizeF& size, double radius);
// A rounded rectangle with continuous (squircle-like) corners; circle when asked.
QPainterPath kvGlassShape(const QRectF& rect, double radius, bool circle);

struct KvGlassLook {
    double radius = 20;  // logical
    double blur = 26;    // logical sigma
    double tint = 0.12;
    bool circle = false;
};

// Everything of a glass panel behind its content: backdrop (blurred or the solid
// bg), then the white fill. `rect` is in `widget` coordinates.
void kvPaintGlassBase(QPainter& p, QWidget* widget, const QRectF& rect, const KvGlassLook& look);
// Only the white gradient fill of a glass panel.
void kvPaintGlassFill(QPainter& p, const QRectF& rect, const KvGlassLook& look);
// The rim and sheen painted over the content.
void kvPaintGlassRim(QPainter& p, const QRectF& rect, const KvGlassLook& look);

// The shared backdrop: each window is drawn once per frame with every glass
// panel (and what lies on it) left out, and panels cut their part from it.
class KvBackdrop {
public:
    // Marks a widget as glass: its subtree is left out of backdrop samples. `fill`
    // paints what the panel lays over its backdrop (in its own coordinates), so
    // glass nested in it sees that fill behind itself too.
    using Fill = std::function<void(QPainter&, const QRectF&)>;
    static void registerGlass(QWidget* widget, Fill fill = {});
    // Paints the fills of the glass panels `widget` lies on, outermost first.
    static void paintAncestorFills(QPainter& p, QWidget* widget);
    // Paints what lies behind `rectInWidget`, blurred with `sigma` (Qt pixels) and
    // mirrored at its edges, scaled smoothly from the shared sample.
    static void paintBehind(QPainter& p, QWidget* widget, const QRectF& rectInWidget, double sigma);
    // Number of window samples taken so far; tests check that panels share one.
    static int samplesTaken();
    // Number of backdrop blurs computed so far; an unchanged backdrop is blurred only once.
    static int blursComputed();
    static bool capturing();
    // The window's sample as last drawn (null when none): a sample drawn in part must equal
    // one drawn whole.
    static QImage lastSample(QWidget* window);
    // The glass panels that lay the window's sample where the window was painted anew since
    // the sample was drawn: one painted in the frame of such a paint may still show what was
    // there before.
    static QList<QWidget*> panelsPaintedUnder(QWidget* window);
    // While one lives, paints only draw again what the windows' samples already hold (the
    // background's drift under an unchanged page): panels then reuse the sample they had.
    class Unchanged {
    public:
        Unchanged();
        ~Unchanged();
        Unchanged(const Unchanged&) = delete;
        Unchanged& operator=(const Unchanged&) = delete;
    };
};

// Draws its widget scaled about an origin, faded, with an optional underlay
// (a shadow) that may spill outside the widget's rectangle.
class KvTransformEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit KvTransformEffect(QObject* parent = nullptr);
    void setScale(double s);
    void setOpacity(double o);
    // Origin in the widget's coordinates; none = centre.
    void setOrigin(std::optional<QPointF> origin);
    void setTranslation(QPointF t);
    void setUnderlay(std::function<void(QPainter&, const QRectF&)> underlay, double spill);
    double scale() const { return scale_; }
    double opacity() const { return opacity_; }

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    void refreshEnabled();
    double scale_ = 1, opacity_ = 1, spill_ = 0;
    std::optional<QPointF> origin_;
    QPointF translation_;
    std::function<void(QPainter&, const QRectF&)> underlay_;
};

}  // namespace tessaro
