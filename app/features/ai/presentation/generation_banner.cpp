/*
 * Announces the end of a generation as a card that drops in at the top of its host. Events from
 * genEventProvider go into GenerationBannerModel, whose onChange calls follow(); that turns the
 * model's state into texts, icon and button label, then starts the fade and the slide. The slide
 * moves the widget through place() on its ticks, and settle() hides it once both motions are over
 * and the model shows nothing. The button and a vertical drag act on the model, not on the widget.
 */
#include "features/ai/presentation/generation_banner.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "model/easing_curves.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/glass.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_tween.h"
#include "features/ai/domain/ai_errors.h"
#include "features/projects/application/projects_controller.h"
#include "l10n/l10n.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QGraphicsOpacityEffect>

namespace tessaro {

// The frosted card: icon, title and text, the button. Painted texts so the two lines elide.
class GenerationBanner::Card : public QWidget {
public:
    explicit Card(GenerationBanner* banner) : banner_(banner) {}
    bool done = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = KvScale::px(20);
        // The uneven margins leave room for the shadow, which is shifted down. place() counts on
        // them: at scale 1 the widget is 92 high, so the box runs from 4 to 76 and its middle is
        // at 40, where the button is centred.
        const QRectF box = QRectF(rect()).adjusted(KvScale::px(12), KvScale::px(4), -KvScale::px(12), -KvScale::px(16));
        // Shadow, then the window colour at 0.82, then the glass fill.
        for (int i = 6; i >= 1; --i) {
            // Six translucent layers, largest first, each at 0.4 * 0.12 = 0.048 alpha. They
            // overlap most near the card, so the shadow thins out towards its edge.
            QColor s = QColor::fromRgba(0x66000000);
            s.setAlphaF(s.alphaF() * 0.12f);
            p.setPen(Qt::NoPen);
            p.setBrush(s);
            p.drawRoundedRect(box.translated(0, KvScale::px(8)).adjusted(-i * 2, -i * 2, i * 2, i * 2), r + i * 2, r + i * 2);
        }
        QColor bg = KvColors::bg();
        bg.setAlphaF(0.82f);
        p.setBrush(bg);
        p.drawRoundedRect(box, r, r);
        kvPaintGlassBase(p, this, box, KvGlassLook{.radius = 20, .blur = 26, .tint = 0.22});
        const QRectF in = box.adjusted(KvScale::px(14), KvScale::px(12), -KvScale::px(10), -KvScale::px(12));
        const double icon = KvScale::px(26);
        kvPaintIcon(p, kvIcon(done ? "check_circle" : "error_outline", done ? KvIconStyle::filled : KvIconStyle::round),
                    QRectF(in.left(), in.center().y() - icon / 2, icon, icon),
                    QColor::fromRgba(done ? 0xFF32D74B : 0xFFFF453A));
        const double buttonW = banner_->button_->sizeHint().width();
        // The 20 taken off the width is the gap of 12 after the icon plus 8 before the button,
        // which is a child widget and not painted here.
        const QRectF text(in.left() + icon + KvScale::px(12), in.top(), in.width() - icon - KvScale::px(20) - buttonW, in.height());
        const KvTextStyle head = KvText::headline();
        p.setFont(head.font());
        p.setPen(head.color);
        const QFontMetricsF hm(head.font());
        p.drawText(QRectF(text.left(), text.top(), text.width(), hm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   hm.elidedText(banner_->title_, Qt::ElideRight, text.width()));
        const KvTextStyle cap = KvText::caption().withColor(KvColors::textMuted());
        const QStringList lines = kvWrapLines(cap, banner_->body_, text.width(), 2);
        p.setFont(cap.font());
        p.setPen(cap.color);
        double y = text.top() + hm.height() + KvScale::px(2);
        const double lh = QFontMetricsF(cap.font()).height();
        for (const QString& line : lines) {
            p.drawText(QRectF(text.left(), y, text.width(), lh), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lh;
        }
    }

private:
    GenerationBanner* banner_;
};

GenerationBanner::GenerationBanner(tk::ProviderContainer& container, tk::Router& router, QWidget* host)
    : QWidget(host), container_(container) {
    setObjectName("generation-banner");
    GenerationBannerModel::Deps deps;
    // The lambdas hold the container and the router by reference, so both must outlive the banner.
    deps.location = [&router] { return router.current().path; };
    deps.markSeen = [&container](const std::string& job) { container.notifier(generationsProvider).markSeen(job); };
    deps.clearEvent = [&container] { container.notifier(genEventProvider).setState(nullptr); };
    deps.retry = [&container](const std::string& job) { unawaited(container.notifier(generationsProvider).retry(job)); };
    deps.push = [&router](const std::string& location) { (void)router.push(location); };
    deps.haptic = [](bool heavy) { heavy ? Haptics::heavy() : Haptics::light(); };
    model_ = std::make_unique<GenerationBannerModel>(std::move(deps));
    model_->onChange = [this] { follow(); };

    card_ = new Card(this);
    // Card's constructor only stores the back pointer; this call puts it in the widget tree and
    // gives the banner ownership.
    card_->setParent(this);
    button_ = new KvButton({}, [this] { model_->press(); }, KvButtonKind::primary, card_);
    button_->setObjectName("gen-banner-button");
    button_->setCompact(true);

    // Fades in 220 ms and slides down from 1.6 card heights above in 380 ms, overshooting a
    // little; hiding runs the same motions backwards.
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    fade_ = std::make_unique<KvTween>(0, 220, [](double t) { return t; }, [this](double v) {
        opacity_->setOpacity(v);
        // At full opacity the effect is switched off, so the card is drawn directly and not
        // through an offscreen image.
        opacity_->setEnabled(v < 0.999);
        settle();
    });
    slide_ = std::make_unique<KvTween>(
        0, 380, [this](double t) { return showing_ ? kvBackOut(t) : 1 - kvBackOut(1 - t); },
        [this](double v) {
            progress_ = v;
            place();
            settle();
        });
    // The filter lets the banner follow the host's size, as it sits in no layout.
    host->installEventFilter(this);
    hide();
    // The event pointer may be null, since clearEvent stores nullptr in this same provider.
    events_ = container_.listen(genEventProvider, [this](const GenEventPtr&, const GenEventPtr& next) { model_->onEvent(next); });
}

// With nothing shown, the old title, body and label are left alone, so the card still has its
// content while it fades out.
void GenerationBanner::follow() {
    const auto& shown = model_->shown();
    if (shown) {
        const L10n& l = L10n::of();
        const bool done = shown->status == GenStatus::done;
        card_->done = done;
        title_ = done ? l.genDoneTitle() : l.genTileFailed();
        body_ = done ? l.genDoneBody(bannerProjectName(*shown, container_.read(projectsProvider).list()))
                     : genErrorText(l, *shown);
        button_->setLabel(done ? l.genOpen() : shown->status == GenStatus::openFailed ? l.genOpenAgain() : l.genRetry());
        show();
        raise();
        card_->update();
    }
    showing_ = shown.has_value();
    fade_->animateTo(showing_ ? 1.0 : 0.0);
    slide_->animateTo(showing_ ? 1.0 : 0.0);
}

// Defined here because the header only forward-declares KvTween, and unique_ptr needs the full
// type to delete it.
GenerationBanner::~GenerationBanner() = default;

// Both tweens call this on their ticks. The fade takes 220 ms and the slide 380 ms, so hiding has
// to wait until neither is running.
void GenerationBanner::settle() {
    // Out of the way, and out of the pointer's way, once the card has gone.
    if (!model_->shown() && !fade_->isRunning() && !slide_->isRunning()) hide();
}

double GenerationBanner::opacity() const { return fade_->value(); }

QRect GenerationBanner::cardRect() const { return geometry(); }

void GenerationBanner::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    const int side = KvScale::ipx(12);
    const int w = std::min(host->width() - 2 * side, KvScale::ipx(520));
    const int h = KvScale::ipx(92);
    // With h = 92 at scale 1, progress 0 gives 8 - 147 = -139, wholly above the host, and progress
    // 1 gives 8. An overshoot to 1.1 makes the rounded term -15, so the card dips to 23 before it
    // settles.
    const int y = KvScale::ipx(8) - static_cast<int>(std::lround((1 - progress_) * 1.6 * h));
    setGeometry((host->width() - w) / 2, y, w, h);
    card_->setGeometry(0, 0, w, h);
    const QSize b = button_->sizeHint();
    button_->setGeometry(w - KvScale::ipx(22) - b.width(), (h - KvScale::ipx(12)) / 2 - b.height() / 2, b.width(), b.height());
    update();
}

// Only watches: the resize is passed on, so the host still handles it.
bool GenerationBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void GenerationBanner::paintEvent(QPaintEvent*) {}

void GenerationBanner::mousePressEvent(QMouseEvent* e) { press_ = e->position().toPoint(); }

void GenerationBanner::mouseReleaseEvent(QMouseEvent* e) {
    // A vertical drag that ends on the card dismisses it, either way.
    if (press_ && std::abs(e->position().y() - press_->y()) > KvScale::px(12) && rect().contains(e->position().toPoint()))
        model_->dismiss();
    press_.reset();
}

}  // namespace tessaro
