/*
 * Plays the opening animation by clock time: the constructor notes the start, a 16 ms ticker asks
 * for repaints, and each paint derives its whole frame from the time elapsed, so late or dropped
 * ticks don't slow it down. A finished timeline and a mouse press both end in leave(), which works
 * out the target and runs the two callbacks once.
 */
#include "features/splash/presentation/splash_screen.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "features/splash/domain/splash_target.h"
#include "features/splash/domain/splash_timeline.h"
#include "l10n/l10n.h"
#include "toolkit/canvas/image_filters.h"

namespace tessaro {

SplashScreen::SplashScreen(std::optional<std::string> next, std::function<void(const std::string&)> go,
                           std::function<void()> afterLeave, QWidget* parent)
    : QWidget(parent), next_(std::move(next)), go_(std::move(go)), afterLeave_(std::move(afterLeave)) {
    setObjectName("splash");
    // Qt doesn't clear the background with this set, so paintEvent has to fill the whole rect
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto& clock = tk::Scheduler::current();
    started_ = clock.now();
    ticker_ = clock.periodic(tk::Millis(16), [this] { tick(); });
    haptic_ = clock.timer(tk::Millis(kSplashHapticMs), [] { Haptics::light(); });
}

// Elapsed share of the run, held to 0..1: 1150 ms in gives 0.5, and anything past 2300 ms stays at
// 1.
double SplashScreen::value() const {
    const double ms = static_cast<double>((tk::Scheduler::current().now() - started_).count());
    return std::clamp(ms / kSplashDurationMs, 0.0, 1.0);
}

void SplashScreen::tick() {
    update();
    if (value() >= 1.0) leave();
}

// The flag goes up before the callbacks run, so a press or tick arriving during them returns at
// once.
void SplashScreen::leave() {
    if (left_) return;
    left_ = true;
    ticker_.cancel();
    const std::string target = splashTarget(next_);
    // Navigation replaces this page, so nothing of `this` is touched afterwards.
    auto go = go_;
    // The members could die with the page while go runs, so both callbacks are called through
    // local copies.
    auto after = afterLeave_;
    if (go) go(target);
    if (after) after();
}

void SplashScreen::mousePressEvent(QMouseEvent* e) {
    e->accept();
    leave();
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    const SplashFrame f = splashFrameAt(value());
    const SplashMarkGeometry g = splashMarkGeometry(f);

    // The column: a 120-point mark, 22 points, the word.
    KvTextStyle style = KvText::display();
    style.letterSpacing = f.wordSpacing();
    style.color = Qt::white;
    const QFont font = style.font();
    const QString word = L10n::of().appName().toLower();
    const QFontMetricsF fm(font);
    const double markSide = KvScale::px(120);
    const double gap = KvScale::px(22);
    const double wordH = fm.height();
    const double columnH = markSide + gap + wordH;
    const QPointF centre = QRectF(rect()).center();

    p.save();
    p.setOpacity(f.columnOpacity());
    // Move, scale, move back: this keeps the window's centre fixed while the column grows to 1.6
    // times its size on exit.
    p.translate(centre);
    p.scale(f.columnScale(), f.columnScale());
    p.translate(-centre);
    const double top = centre.y() - columnH / 2;

    // Mark.
    p.save();
    p.translate(centre.x() - markSide / 2, top);
    // From here the mark is drawn in its own 100-unit square, so pen widths scale along with the
    // shapes.
    p.scale(markSide / 100, markSide / 100);
    if (f.glow > 0) {
        QRadialGradient glow(QPointF(50, 50), 60);
        glow.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.16 * f.glow));
        glow.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(50, 50), 60, 60);
    }
    p.save();
    p.translate(50, 50);
    p.rotate(g.ringRotation * 180 / M_PI);
    p.translate(-50, -50);
    QPen ring(Qt::white, g.ringStroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // Qt's angles run counter-clockwise in sixteenths of a degree.
    if (g.ringSweepDeg > 0)
        p.drawArc(QRectF(17, 17, 66, 66), int(-g.ringStartDeg * 16), int(-g.ringSweepDeg * 16));
    p.restore();
    if (g.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x5A, 0x1F));
        p.drawEllipse(g.dotCentre, g.dotRadius, g.dotRadius);
    }
    if (g.play) {
        QPen outline(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(outline);
        p.setBrush(Qt::white);
        p.drawPolygon(g.playTriangle);
    }
    p.restore();

    // Word, blurred while it settles.
    if (f.word > 0) {
        const double dpr = devicePixelRatioF();
        const double sigma = KvScale::px(f.wordBlur());
        // A Gaussian has almost faded out three sigmas away, so this margin keeps the blur from
        // being cut at the image edge; a sigma of 12 gives 38.
        const double pad = std::ceil(sigma * 3) + 2;
        const QSizeF textSize(fm.horizontalAdvance(word) + 2 * pad, wordH + 2 * pad);
        // Rendered at device resolution so the text stays sharp on high-density screens;
        // setDevicePixelRatio lets the painter below keep using logical units.
        QImage img((textSize * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        {
            QPainter tp(&img);
            tp.setRenderHint(QPainter::TextAntialiasing);
            tp.setFont(font);
            tp.setPen(Qt::white);
            tp.drawText(QPointF(pad, pad + fm.ascent()), word);
        }
        if (sigma > 0.05) tk::gaussianBlur(img, sigma * dpr);
        p.setOpacity(f.columnOpacity() * f.word);
        // The pad is taken off again so that the glyphs, not the image's transparent margin, start
        // below the gap.
        const QPointF at(centre.x() - textSize.width() / 2, top + markSide + gap - pad + KvScale::px(f.wordShift()));
        p.drawImage(at, img);
    }
    p.restore();
}

}  // namespace tessaro
