/*
 * Shows one ProcessingRun as a screen and passes its retry button on to it. The constructor builds
 * the widgets first, then the run, the repaint ticker and finally the start, because a change in
 * the run leads to refresh(), which touches nearly all of those widgets. refresh() copies the
 * run's whole state into the rows, the bar, the still and the error lines, then relayout() places
 * everything by hand. The still is decoded on a worker thread and joins the layout when it is
 * ready. create() binds the run's dependencies to the application's providers and router.
 */
#include "features/processing/presentation/processing_screen.h"

#include "features/captions/application/transcription_language.h"
#include "features/engine/data/engine_providers.h"
#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "model/easing_curves.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/brand_mark.h"
#include "core/ui/glass.h"
#include "core/ui/kv_ambient.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_tween.h"
#include "features/projects/application/projects_controller.h"
#include "l10n/l10n.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <numbers>

namespace tessaro {

namespace processing_screen_impl {
namespace {

const QColor kWhite(255, 255, 255);
constexpr double kColumnMax = 480;
constexpr CubicCurve kBarCurve{0.16, 1.0, 0.3, 1.0};

double lu(double v) { return KvScale::px(v); }

// Ping-pong 0→1→0 over two periods of `periodMs`, eased in and out (sine).
double slowMoEase(tk::Millis now, int periodMs) {
    // With a period of 14000 ms, a clock at 21000 gives cycle 1.5, which folds back to v = 0.5 and
    // eases to 0.5. The clock is taken modulo two periods, so the motion has no jump when it
    // repeats.
    const double cycle = std::fmod(double(now.count()), 2.0 * periodMs) / periodMs;
    const double v = cycle <= 1 ? cycle : 2 - cycle;
    return -(std::cos(std::numbers::pi * v) - 1) / 2;
}

// Reads the picture at about the smallest size that still covers the target, which saves memory
// and time on large stills. A 1920×1080 file for a 300×540 target gives s = max(0.156, 0.5) = 0.5,
// so it is read at 960×540. A failed read returns a null image, which setThumbnail() drops.
QImage decodeCover(const QString& path, QSize target) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && target.isValid() && !target.isEmpty()) {
        const double s = std::max(double(target.width()) / full.width(), double(target.height()) / full.height());
        // Only shrinks: a still smaller than the target is read as it is. The lower bound of 1×1
        // keeps a very long, thin picture from rounding to an empty size.
        if (s < 1) reader.setScaledSize((QSizeF(full) * s).toSize().expandedTo(QSize(1, 1)));
    }
    return reader.read();
}

}  // namespace
}  // namespace processing_screen_impl

using processing_screen_impl::kWhite;
using processing_screen_impl::lu;

// The overall bar: a 4-high track with a glowing white fill that eases to each value.
class ProcessingBar : public QWidget {
public:
    explicit ProcessingBar(QWidget* parent = nullptr)
        : QWidget(parent), tween_(0, ProcessingScreen::kBarMs, processing_screen_impl::kBarCurve, [this](double) {
              update();
          }) {
        // The 6 units above and below the track leave room for the glow, whose widest ring reaches
        // 4.5 units beyond the fill; a tighter height would clip it.
        setFixedHeight(KvScale::ipx(4) + 2 * KvScale::ipx(6));
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // Compares with the target and not with the value now drawn, since refresh() calls this on
    // each change of the run and an unchanged value must leave a running ease alone.
    void setProgress(double v) {
        v = std::clamp(v, 0.0, 1.0);
        if (v != tween_.target()) tween_.animateTo(v);
    }
    double shown() const { return tween_.value(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double h = lu(4), r = lu(3);
        const QRectF track(0, (height() - h) / 2, width(), h);
        p.setPen(Qt::NoPen);
        p.setBrush(KvColors::surfaceHigher());
        p.drawRoundedRect(track, r, r);
        const double w = track.width() * std::clamp(tween_.value(), 0.0, 1.0);
        // At zero the fill and its glow are skipped, or the widened rings would still show as a
        // white spot at the left end.
        if (w <= 0) return;
        const QRectF fill(track.left(), track.top(), w, h);
        // A soft glow: a few widening, fading strokes under the fill.
        for (int i = 3; i >= 1; --i) {
            QColor glow = kWhite;
            // Runs from the widest ring to the narrowest: alpha 0.07 at 4.5 units, 0.14 at 3 and
            // 0.21 at 1.5. The rings overlap, so the light builds up toward the fill.
            glow.setAlphaF(0.07 * (4 - i));
            p.setBrush(glow);
            const double g = lu(1.5 * i);
            p.drawRoundedRect(fill.adjusted(-g, -g, g, g), r + g, r + g);
        }
        p.setBrush(kWhite);
        p.drawRoundedRect(fill, r, r);
    }

private:
    KvTween tween_;
};

// One step: the circle (done, running with the spinner, pending), the label and, while
// running, the percentage.
class ProcessingStepRow : public QWidget {
public:
    // The fade starts out finished at 1, so a new row paints its pending circle at full strength
    // without a cross-fade.
    explicit ProcessingStepRow(QWidget* parent = nullptr)
        : QWidget(parent), fade_(1, ProcessingScreen::kCircleMs, KvCurves::easeOut, [this](double) { update(); }) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedHeight(KvScale::ipx(26));
    }
    // Called for each row on every refresh, mostly with little changed. A new label or fraction
    // only marks the text for layout, while a new state also restarts the circle's cross-fade.
    void set(const QString& label, StepRowState state, double fraction) {
        if (label != label_ || state != state_ || fraction != fraction_) textDirty_ = true;
        label_ = label;
        fraction_ = fraction;
        if (state != state_) {
            // The old state has to be kept before it is overwritten, because paintEvent() draws it
            // fading out beneath the new one.
            from_ = state_;
            state_ = state;
            fade_.jumpTo(0);
            fade_.animateTo(1);
        }
        update();
    }
    StepRowState state() const { return state_; }
    void tick() {
        // Only the spinner needs the clock. A row in another state is repainted by set() or by its
        // fade's own callback.
        if (state_ == StepRowState::running) update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The label's elision and the percentage's place both depend on the width, so they are
        // worked out again at the next paint.
        textDirty_ = true;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = lu(26);
        const QRectF circle(0, (height() - d) / 2, d, d);
        const double t = std::clamp(fade_.value(), 0.0, 1.0);
        // Cross-fades the two circles: at t = 0.25 the old one is drawn at 0.75 opacity and the
        // new one at 0.25. Once t reaches 1 the old one is skipped.
        if (t < 1) {
            p.setOpacity(1 - t);
            paintCircle(p, circle, from_);
        }
        p.setOpacity(t);
        paintCircle(p, circle, state_);
        // Back to full opacity, or the text would fade along with the circle.
        p.setOpacity(1);

        // The running row repaints every frame for its spinner: its text is laid out only
        // when the label, state, size, scale or theme changed.
        layOutText(circle.right() + lu(12));
        if (state_ == StepRowState::running) {
            p.setFont(look_.mono);
            p.setPen(look_.monoColor);
            p.drawText(pctRect_, Qt::AlignVCenter | Qt::AlignRight, pct_);
        }
        const bool muted = state_ == StepRowState::pending;
        p.setFont(muted ? look_.muted : look_.body);
        p.setPen(muted ? look_.mutedColor : look_.bodyColor);
        p.drawText(textRect_, Qt::AlignVCenter | Qt::AlignLeft, elided_);
    }

private:
    void paintCircle(QPainter& p, const QRectF& c, StepRowState state) {
        const double stroke = lu(2);
        switch (state) {
            case StepRowState::done: {
                p.setPen(Qt::NoPen);
                p.setBrush(kWhite);
                p.drawEllipse(c);
                QPainterPath check;
                check.moveTo(c.left() + c.width() * 0.28, c.top() + c.height() * 0.52);
                check.lineTo(c.left() + c.width() * 0.44, c.top() + c.height() * 0.67);
                check.lineTo(c.left() + c.width() * 0.72, c.top() + c.height() * 0.36);
                p.setPen(QPen(QColor(0, 0, 0), stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                p.drawPath(check);
                break;
            }
            case StepRowState::running: {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(kWhite, stroke));
                // Inset by half the pen, since a stroke is centred on its path; the ring's outer
                // edge then matches the filled disc of a finished step.
                p.drawEllipse(c.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
                // The spinner: an open arc of 4.2 rad, one turn every 900 ms.
                const double turn = double(tk::Scheduler::current().now().count() % ProcessingScreen::kSpinnerMs) /
                                    ProcessingScreen::kSpinnerMs;
                const QRectF arc = c.adjusted(lu(6), lu(6), -lu(6), -lu(6));
                p.setPen(QPen(kWhite, stroke, Qt::SolidLine, Qt::RoundCap));
                // Qt counts arc angles counter-clockwise from three o'clock in sixteenths of a
                // degree, so the negative values turn the spinner clockwise. A quarter turn gives
                // a start of -90°, passed as -1440, and the span is about -240.6°, passed as
                // -3850.
                const double start = -turn * 360.0;
                const double span = -4.2 * 180.0 / std::numbers::pi;
                p.drawArc(arc, int(start * 16), int(span * 16));
                break;
            }
            case StepRowState::pending: {
                p.setBrush(Qt::NoBrush);
                const QColor ring = KvTheme::isLight() ? QColor::fromRgba(0x1A000000) : QColor(255, 255, 255, 31);
                p.setPen(QPen(ring, stroke));
                p.drawEllipse(c.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
                break;
            }
        }
    }

    // The fonts and colours of the last layout, with the scale and theme they were made for. The
    // factors start at -1 so that the first paint finds a difference and fills them in.
    struct Look {
        double factor = -1, textFactor = -1;
        bool light = false;
        QFont body, muted, mono;
        QColor bodyColor, mutedColor, monoColor;
    };

    // Runs inside paintEvent(), so a change of scale or theme is noticed at the next paint without
    // any signal. It returns early when nothing has changed, which keeps the spinner's frames
    // cheap.
    void layOutText(double x) {
        const double f = KvScale::factor(), tf = KvScale::textFactor();
        const bool light = KvTheme::isLight();
        if (f != look_.factor || tf != look_.textFactor || light != look_.light) {
            const KvTextStyle body = KvText::body(), muted = KvText::bodyMuted(), mono = KvText::mono();
            look_ = Look{f, tf, light, body.font(), muted.font(), mono.font(), body.color, muted.color, mono.color};
            textDirty_ = true;
        }
        if (!textDirty_) return;
        textDirty_ = false;
        double right = width();
        pct_.clear();
        if (state_ == StepRowState::running) {
            pct_ = stepPercentText(fraction_);
            const double pw = QFontMetricsF(look_.mono).horizontalAdvance(pct_);
            pctRect_ = QRectF(width() - pw, 0, pw, height());
            // The label gives way to the percentage. In a row 400 wide at scale 1, a percentage 30
            // wide moves the right edge to 360, and a label starting at 38 gets 322.
            right -= pw + lu(10);
        }
        textRect_ = QRectF(x, 0, std::max(0.0, right - x), height());
        // Must pick the same font as paintEvent() does, or the label would be shortened for a
        // width it is not drawn at.
        const QFont& font = state_ == StepRowState::pending ? look_.muted : look_.body;
        elided_ = QFontMetrics(font).elidedText(label_, Qt::ElideRight, int(textRect_.width()));
    }

    QString label_;
    StepRowState state_ = StepRowState::pending;
    // The state being faded out; it matters only while fade_ is below 1.
    StepRowState from_ = StepRowState::pending;
    double fraction_ = 0;
    KvTween fade_;
    Look look_;
    bool textDirty_ = true;
    QString pct_, elided_;
    QRectF pctRect_, textRect_;
};

// The still in a 9:16 frame, corners of 26, a thin white rim and glow, zooming about its
// centre by 1.05 + 0.12 × ease(t) as t runs 0→1 in 14 s and back.
class SlowMoPreview : public QWidget {
public:
    explicit SlowMoPreview(QWidget* parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }
    void setImage(QImage image) {
        image_ = std::move(image);
        update();
    }
    bool hasImage() const { return !image_.isNull(); }
    void tick() {
        if (hasImage()) update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double glow = lu(10);
        // relayout() adds the same glow margin on both sides to the widget's size, so the inset
        // frame comes out at 9:16. Change the two together.
        const QRectF frame = QRectF(rect()).adjusted(glow, glow, -glow, -glow);
        const double r = lu(26);
        for (int i = 3; i >= 1; --i) {
            QColor g = kWhite;
            g.setAlphaF(0.025 * (4 - i));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            const double s = glow * i / 3.0;
            p.drawRoundedRect(frame.adjusted(-s, -s, s, s), r + s, r + s);
        }
        QPainterPath clip;
        clip.addRoundedRect(frame, r, r);
        // The clip applies to the picture alone; it is undone before the rim, whose outer half
        // lies outside the frame.
        p.save();
        p.setClipPath(clip);
        const double e = processing_screen_impl::slowMoEase(tk::Scheduler::current().now(), ProcessingScreen::kSlowMoMs);
        const double scale = 1.05 + 0.12 * e;
        const QSizeF src = image_.size();
        // Covers the frame, then zooms by at least 1.05, so no edge of the picture shows inside
        // it. For a 1920×1080 still in a 162×288 frame, 288/1080 wins: 0.267 × 1.05 = 0.28, drawn
        // at about 538×302.
        const double cover = std::max(frame.width() / src.width(), frame.height() / src.height()) * scale;
        const QSizeF drawn = src * cover;
        const QRectF target(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        p.drawImage(target, image_);
        p.restore();
        QColor rim = kWhite;
        rim.setAlphaF(0.2);
        p.setPen(QPen(rim, lu(1)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, r, r);
    }

private:
    QImage image_;
};

ProcessingScreen::ProcessingScreen(std::string projectId, ProcessingDeps deps, QWidget* parent) : QWidget(parent) {
    setObjectName("processing");
    // Entered before any child is made and matched by exitDark() in the destructor.
    KvTheme::enterDark();
    const L10n& l = L10n::of();
    ambient_ = new KvAmbient(this);
    ambient_->setObjectName("processing-ambient");

    column_ = new QWidget(this);
    column_->setObjectName("processing-column");
    auto* v = new QVBoxLayout(column_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(KvScale::ipx(20));
    preview_ = new SlowMoPreview;
    preview_->setObjectName("processing-preview");
    // Stays hidden, and so takes no room in the column, until setThumbnail() has a decoded
    // picture.
    preview_->hide();
    v->addWidget(preview_, 0, Qt::AlignHCenter);

    card_ = new Glass;
    card_->setObjectName("processing-card");
    card_->setPadding(22, 20, 22, 22);
    auto* body = new QWidget;
    auto* bv = new QVBoxLayout(body);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(KvScale::ipx(12));
    auto* header = new QWidget;
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->setSpacing(KvScale::ipx(12));
    hh->addWidget(new BrandMark(34, QColor::fromRgba(0xFFFF5A1F), true));
    auto* title = kvStyledLabel(l.processingTitle(), KvText::title());
    title->setWordWrap(true);
    title->setObjectName("processing-title");
    title_ = title;
    hh->addWidget(title, 1);
    bv->addWidget(header);
    bv->addSpacing(KvScale::ipx(4));
    bar_ = new ProcessingBar;
    bar_->setObjectName("processing-bar");
    bv->addWidget(bar_);
    bv->addSpacing(KvScale::ipx(2));
    for (int i = 0; i < 4; ++i) {
        rows_[i] = new ProcessingStepRow;
        rows_[i]->setObjectName(QString("processing-step-%1").arg(i));
        bv->addWidget(rows_[i]);
    }
    auto* error = kvStyledLabel({}, KvText::body());
    error->setWordWrap(true);
    error->setObjectName("processing-error");
    error->hide();
    errorText_ = error;
    bv->addWidget(error);
    // run_ does not exist yet at this point; the callback reads it only when the button is
    // clicked.
    retry_ = new KvButton(l.processingRetry(), [this] { run_->retrySave(); }, KvButtonKind::primary);
    retry_->setObjectName("processing-retry");
    retry_->setIcon(kvIcon("refresh"));
    retry_->setExpand(true);
    retry_->hide();
    bv->addWidget(retry_);
    card_->setChild(body);
    v->addWidget(card_);

    // A sibling of column_, not a child, because refresh() shows exactly one of the two.
    failedBox_ = new QWidget(this);
    failedBox_->setObjectName("processing-open-failed");
    auto* fv = new QVBoxLayout(failedBox_);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(KvScale::ipx(16));
    auto* failed = kvStyledLabel(l.processingOpenFailed(), KvText::headline());
    failed->setAlignment(Qt::AlignCenter);
    failed->setWordWrap(true);
    failedText_ = failed;
    fv->addWidget(failed);
    back_ = new KvButton(l.processingBack(), [this] {
        // Without a callback from setOnBack() the button does nothing.
        if (onBack_) onBack_();
    }, KvButtonKind::secondary);
    back_->setObjectName("processing-back");
    back_->setIcon(kvIcon("arrow_back"));
    fv->addWidget(back_, 0, Qt::AlignHCenter);
    failedBox_->hide();

    run_ = std::make_unique<ProcessingRun>(std::move(projectId), std::move(deps));
    run_->onChanged = [this] { refresh(); };
    // One clock for the spinner and the slow zoom; fake time drives it in tests.
    ticker_ = tk::Scheduler::current().periodic(tk::Millis{16}, [this] {
        // Both kinds of tick ask for a repaint only when there is something to move: a picture to
        // zoom or a running row.
        preview_->tick();
        for (auto* r : rows_) r->tick();
    });
    refresh();
    relayout();
    // Comes last, so that a change reported during the start finds the widgets filled in and
    // placed.
    run_->start();
}

ProcessingScreen::~ProcessingScreen() {
    // The ticker and the run both hold callbacks that capture this object, so both are stopped
    // before its members and child widgets go.
    ticker_.cancel();
    run_->dispose();
    KvTheme::exitDark();
}

double ProcessingScreen::shownProgress() const { return bar_->shown(); }

// isHidden() reads the preview's own flag, so the answer holds even while the window itself is not
// shown, when isVisible() would be false.
bool ProcessingScreen::showsPreview() const { return !preview_->isHidden() && preview_->hasImage(); }

// Sets everything from the run's present state and keeps no record of what changed, so it can be
// called at any time after run_ is made, as retext() does for a new language.
void ProcessingScreen::refresh() {
    const ProcessingRun& r = *run_;
    const bool failed = r.phase() == ProcessingRun::Phase::openFailed;
    failedBox_->setVisible(failed);
    column_->setVisible(!failed);
    const L10n& l = L10n::of();
    // Once the done event has arrived every row is done.
    const auto rows = r.rows();
    // Pairs rows by index, so the run must supply four steps in the order they are to be shown.
    for (int i = 0; i < 4; ++i) rows_[i]->set(stepLabel(l, rows[i].step), rows[i].state, rows[i].fraction);
    bar_->setProgress(r.overall());
    setThumbnail(r.thumbnailPath());
    const bool saveFailed = r.phase() == ProcessingRun::Phase::saveFailed;
    static_cast<QLabel*>(errorText_)
        ->setText(saveFailed ? l.editSaveFailed(QString::fromStdString(r.saveError().value_or(""))) : QString());
    errorText_->setVisible(saveFailed);
    retry_->setVisible(saveFailed);
    // The error text and retry button change the column's height, and its centring is computed by
    // hand.
    relayout();
}

// thumbPath_ holds the path last asked for and decides which decode may still be shown. A missing
// path counts as empty: it is passed to the ambient background, while the preview keeps the
// picture it has.
void ProcessingScreen::setThumbnail(const std::optional<std::string>& path) {
    const QString p = path ? QString::fromStdString(*path) : QString();
    if (p == thumbPath_) return;
    thumbPath_ = p;
    ambient_->setImagePath(p);
    if (p.isEmpty()) return;
    // Decoded off the UI thread; a later path wins.
    const QSize target(KvScale::ipx(300), KvScale::ipx(540));
    QPointer<ProcessingScreen> self(this);
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // parameters into its own frame. Captures would live in the temporary lambda, which is gone by
    // the time the decode finishes.
    unawaited([](QPointer<ProcessingScreen> self, QString path, QSize target) -> QCoro::Task<> {
        auto decoding = QtConcurrent::run([path, target] { return processing_screen_impl::decodeCover(path, target); });
        QImage image = co_await std::move(decoding);
        // The screen may have been deleted during the wait, which clears self. If path B was set
        // while A was decoding, A no longer equals thumbPath_ and is dropped; an unreadable file
        // leaves the preview unchanged.
        if (!self || self->thumbPath_ != path || image.isNull()) co_return;
        self->preview_->setImage(std::move(image));
        self->preview_->show();
        self->relayout();
    }(self, p, target));
}

void ProcessingScreen::relayout() {
    ambient_->setGeometry(rect());
    ambient_->lower();
    const double pad = lu(24);
    // At scale 1 a window 1000 wide leaves 952 between the margins, capped to 480, so the column
    // starts at x = 260.
    const int w = int(std::min(lu(processing_screen_impl::kColumnMax), std::max(0.0, width() - 2 * pad)));
    // Sized before the column is measured, since its height is part of the column's. In a window
    // 1000 high the frame is 300 by 168.75, and with the glow the widget is 188×320.
    if (preview_->hasImage()) {
        const double glow = lu(10);
        const double h = height() * 0.30;
        preview_->setFixedSize(QSize(int(h * 9 / 16 + 2 * glow), int(h + 2 * glow)));
    }
    column_->setFixedWidth(std::max(w, 1));
    // Wrapped labels make the height depend on the width. A layout without such a dependence
    // reports no positive height here, and the size hint is used.
    const int ch = column_->layout()->totalHeightForWidth(w) > 0 ? column_->layout()->totalHeightForWidth(w)
                                                                   : column_->sizeHint().height();
    // A column taller than the window starts at the top edge, so its beginning stays in view.
    column_->setGeometry((width() - w) / 2, std::max(0, (height() - ch) / 2), w, ch);
    column_->raise();
    const int fw = std::min(w, KvScale::ipx(420));
    const int fh = failedBox_->layout()->totalHeightForWidth(fw);
    failedBox_->setGeometry((width() - fw) / 2, std::max(0, (height() - fh) / 2), fw, std::max(fh, 1));
    failedBox_->raise();
}

void ProcessingScreen::resizeEvent(QResizeEvent*) { relayout(); }

void ProcessingScreen::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Qt sends this event when the installed translation changes.
    if (e->type() == QEvent::LanguageChange) retext();
}

// Resets the texts that the constructor set once; the step labels and the save error are looked up
// anew by refresh().
void ProcessingScreen::retext() {
    const L10n& l = L10n::of();
    static_cast<QLabel*>(title_)->setText(l.processingTitle());
    static_cast<QLabel*>(failedText_)->setText(l.processingOpenFailed());
    retry_->setLabel(l.processingRetry());
    back_->setLabel(l.processingBack());
    refresh();
}

// The callbacks keep raw pointers to the router and to the two notifiers from the container, so
// both must outlive the screen and its run.
std::unique_ptr<QWidget> ProcessingScreen::create(tk::ProviderContainer& container, tk::Router& router,
                                                  const std::string& projectId,
                                                  TranscriptionServicePtr transcription) {
    ProcessingDeps deps;
    auto repository = container.read(projectRepositoryProvider);
    deps.load = [repository](std::string id) { return repository->get(std::move(id)); };
    auto engine = container.read(mediaEngineProvider);
    auto loudness = container.read(loudnessCacheProvider);
    auto* failures = &container.notifier(transcriptionFailuresProvider);
    deps.pipeline = [engine, transcription, loudness, failures](ProjectPtr project) {
        // The pipeline object lives as long as its run's stream needs it.
        auto pipeline = std::make_shared<AutoEditPipeline>(engine, transcription, loudness);
        // The editor shows why a project has no captions; a new run starts from a clean slate.
        const std::string id = project->id();
        // Old failures go before the new run can report any, as the stream starts working only
        // when listened to. The id was copied beforehand because the project is moved away below.
        failures->clear(id);
        // Has to be set before run(), since the callback applies only to runs started after it.
        pipeline->setOnTranscriptionFailure([failures, id](const std::string& error) { failures->report(id, error); });
        return pipeline->run(std::move(project));
    };
    auto* projects = &container.notifier(projectsProvider);
    deps.save = [projects](ProjectPtr project) { return projects->upsert(std::move(project)); };
    deps.live = LiveActivitySink::app();
    tk::Router* r = &router;
    deps.replaceRoute = [r](const std::string& location) { r->replace(location); };
    auto screen = std::make_unique<ProcessingScreen>(projectId, std::move(deps));
    screen->setOnBack([r] { r->go("/"); });
    return screen;
}

}  // namespace tessaro
