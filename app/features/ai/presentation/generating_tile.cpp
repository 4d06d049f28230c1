/*
 * Shows video generation jobs as tiles in a grid, each with either a live progress view or a
 * failure panel. GenerationTiles listens to the job list and signals its owner. The owner's call
 * to update() then matches jobs to tiles by job id and returns the tiles in list order. Each
 * GeneratingTile holds its own copy of the job and rebuilds from it whenever a new one is set.
 * While a job runs, the painted body reads that same copy and moves its progress on by the clock
 * between updates.
 */
#include "features/ai/presentation/generating_tile.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/brand_mark.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_retire.h"
#include "features/ai/application/gen_views.h"
#include "features/ai/application/generations.h"
#include "features/ai/domain/ai_errors.h"
#include "features/ai/presentation/gen_painters.h"
#include "core/ui/settings_kit.h"
#include "l10n/l10n.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tessaro {

// The rounded card: the raised surface, its border, its body clipped to the corners.
class GeneratingTile::Card : public KvPressable {
public:
    // Picks the border colour at the next paint. Setting it does not repaint, so rebuild() calls
    // update() on the card afterwards.
    bool failed = false;
    Card() { setPressedScale(0.94); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = KvScale::px(20);
        p.setBrush(KvColors::surfaceHigh());
        p.setPen(QPen(failed ? kvWithAlpha(KvColors::danger(), 0.55) : KvColors::stroke(), 1));
        // The half-pixel inset centres the 1-pixel pen inside the widget; on the bare rectangle,
        // half of the line would be cut off. RunningBody clips itself to the same radius of 20, so
        // change both together.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// Chip, percentage, mark, step, bar and stages over the shimmer, painted as one.
class GeneratingTile::RunningBody : public QWidget {
public:
    // Two animations run independently: the shimmer loops for as long as the body exists, and the
    // value animation runs only while progress eases to a new target.
    explicit RunningBody(GeneratingTile* tile) : tile_(tile), shimmer_(new QVariantAnimation(this)), value_(new QVariantAnimation(this)) {
        // Presses must pass through to the card underneath, which holds the tap action.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        shimmer_->setStartValue(0.0);
        shimmer_->setEndValue(1.0);
        shimmer_->setDuration(2400);
        shimmer_->setLoopCount(-1);
        connect(shimmer_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // The phase rises linearly from 0 to 1 in each loop, so it is 0.25 after 600 of the
            // 2400 ms.
            phase_ = v.toDouble();
            update();
        });
        shimmer_->start();
        value_->setDuration(700);
        value_->setEasingCurve(QEasingCurve::OutCubic);
        connect(value_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            shown_ = v.toDouble();
            update();
        });
        mark_ = new BrandMark(40, std::nullopt, true, this);
        // Progress depends on the current time as well as on the job, so it is looked up again
        // each second even when no update arrives.
        tick_ = tk::Scheduler::current().periodic(std::chrono::milliseconds(1000), [this] { follow(); });
        // Starts at the current progress, so a tile made for a half-finished job does not count up
        // from zero.
        shown_ = target();
    }
    double target() const {
        const tk::DateTime now = tk::DateTime::now();
        return genShownProgress(tile_->gen_, now);
    }
    // Eases the displayed value from wherever it is now to the latest target. An unchanged target
    // returns early, because restarting would begin the 700 ms easing again. If a new target comes
    // mid-way, say at 0.35 on the way to 0.4, the next run starts from 0.35 and nothing jumps.
    void follow() {
        const double next = target();
        if (std::abs(next - targetValue_) < 1e-6) return;
        targetValue_ = next;
        value_->stop();
        value_->setStartValue(shown_);
        value_->setEndValue(next);
        value_->start();
    }
    // Reports the target rather than the moving value while easing, so callers get a settled
    // figure; painting uses shown_ directly.
    double shown() const { return value_->state() == QAbstractAnimation::Running ? targetValue_ : shown_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The shimmer's pictures for this size, before the next frame needs them.
        prepareGenShimmer(size(), KvColors::text());
        const int s = KvScale::ipx(40);
        // Centres the mark horizontally and puts its middle at 38% of the height. At scale 1 and a
        // height of 200, the middle is at 76 and the top at 56.
        mark_->setGeometry((width() - s) / 2, static_cast<int>(height() * 0.38 - s / 2.0), s, s);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), KvScale::px(20), KvScale::px(20));
        p.setClipPath(clip);
        paintGenShimmer(p, size(), phase_, KvColors::text());
        const L10n& l = L10n::of();
        const Generation& g = tile_->gen_;
        // The look is worked out afresh in each frame because it depends on the time as well as
        // the job.
        const GenTileLook look = genTileLook(l, g, tk::DateTime::now());
        const double m = KvScale::px(12);
        const QRectF in = QRectF(rect()).adjusted(m, m, -m, -m);
        const Fonts& fonts = fontsFor(l, in.width(), look.stage);
        // Top row: the format chip and the percentage.
        p.setFont(fonts.caption);
        const QString format = QString::fromStdString(g.format());
        // The extra 12 leaves 6 on each side of the centred text, before scaling.
        const QRectF chip(in.left(), in.top(), fonts.captionMetrics.horizontalAdvance(format) + KvScale::px(12),
                          fonts.captionMetrics.height() + KvScale::px(4));
        p.setPen(Qt::NoPen);
        p.setBrush(kvWithAlpha(KvColors::text(), 0.1));
        p.drawRoundedRect(chip, KvScale::px(6), KvScale::px(6));
        p.setPen(KvColors::text());
        p.drawText(chip, Qt::AlignCenter, format);
        p.setFont(fonts.label);
        p.drawText(QRectF(in.left(), in.top(), in.width(), chip.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(std::lround(shown_ * 100)) + " %");
        // Bottom: stages, bar, step label, from the bottom up.
        const double stageH = fonts.stageHeight;
        const QRectF stages(in.left(), in.bottom() - stageH, in.width(), stageH);
        for (int i = 0; i < 4; ++i) {
            // Stages already passed are muted, the current one has the full text colour and later
            // ones are faint. With stage 2 current, 0 and 1 are muted and 3 is faint.
            const QColor c = i < look.stage ? KvColors::textMuted() : i == look.stage ? KvColors::text() : KvColors::textFaint();
            const QRectF cell(stages.left() + i * stages.width() / 4, stages.top(), stages.width() / 4, stageH);
            p.setFont(fonts.stage[i]);
            p.setPen(c);
            p.drawText(cell, Qt::AlignCenter, fonts.stageNames[i]);
        }
        const double barH = KvScale::px(4);
        const QRectF bar(in.left(), stages.top() - KvScale::px(8) - barH, in.width(), barH);
        p.setPen(Qt::NoPen);
        p.setBrush(kvWithAlpha(KvColors::text(), 0.12));
        p.drawRoundedRect(bar, KvScale::px(3), KvScale::px(3));
        p.setBrush(KvColors::text());
        // Clamped so that a value outside 0 to 1 cannot draw the bar backwards or past its track.
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * std::clamp(shown_, 0.0, 1.0), barH), KvScale::px(3),
                          KvScale::px(3));
        p.setFont(fonts.caption);
        p.setPen(KvColors::text());
        // Room for two wrapped lines. Bottom alignment keeps a one-line label next to the bar.
        const double stepH = fonts.captionMetrics.height() * 2;
        p.drawText(QRectF(in.left(), bar.top() - KvScale::px(8) - stepH, in.width(), stepH),
                   Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, look.stepLabel);
    }

private:
    // The fonts of one look: made again when the scale, the width, the language or the current
    // stage change, not in every frame of the shimmer.
    struct Fonts {
        // These starting values match no real look, so the first call to fontsFor() builds the
        // set.
        double scale = 0, width = -1;
        QString lang;
        int stageIndex = -1;
        QFont caption, label;
        QFontMetricsF captionMetrics{QFont()};
        double stageHeight = 0;
        QString stageNames[4];
        QFont stage[4];
    };
    // Returns the cached set if all four keys match, otherwise builds a new one. The reference
    // points at the member, so it holds the new values after the next rebuild; use it within one
    // paint only. Anything else that comes to affect the fonts must be added to the keys.
    const Fonts& fontsFor(const L10n& l, double width, int stageIndex) {
        const double scale = KvScale::factor();
        if (fonts_.scale == scale && fonts_.width == width && fonts_.lang == l.localeName && fonts_.stageIndex == stageIndex)
            return fonts_;
        Fonts f;
        f.scale = scale;
        f.width = width;
        f.lang = l.localeName;
        f.stageIndex = stageIndex;
        f.caption = KvText::caption().font();
        f.label = KvText::label().font();
        f.captionMetrics = QFontMetricsF(f.caption);
        const KvTextStyle stage = KvText::caption().withSize(9.5);
        f.stageHeight = QFontMetricsF(stage.font()).height();
        const QString names[4] = {l.genStageScript(), l.genStageVoice(), l.genStageEdit(), l.genStageRender()};
        const double cellW = width / 4;
        for (int i = 0; i < 4; ++i) {
            f.stageNames[i] = names[i];
            QFont font = stage.withWeight(i == stageIndex ? 700 : 500).font();
            const double fits = QFontMetricsF(font).horizontalAdvance(names[i]);
            // Shrinks a name that is too wide in proportion to its cell: a 10-pixel font measuring
            // 50 in a cell of 40 becomes 8. The cast rounds down so the text does not outgrow the
            // cell, and the minimum of 1 is there because Qt rejects pixel sizes of zero or less.
            if (fits > cellW && fits > 0) font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * cellW / fits)));
            f.stage[i] = font;
        }
        fonts_ = std::move(f);
        return fonts_;
    }

    Fonts fonts_;
    GeneratingTile* tile_;
    QVariantAnimation* shimmer_;
    QVariantAnimation* value_;
    BrandMark* mark_;
    tk::ScopedTask tick_;
    double phase_ = 0;
    double shown_ = 0;
    // Lies below zero progress, so the first follow() counts as a change.
    double targetValue_ = -1;
};

GeneratingTile::GeneratingTile(Generation generation, Actions actions, QWidget* parent)
    : QWidget(parent), gen_(std::move(generation)), actions_(std::move(actions)) {
    // Set once from the job id and not renewed by setGeneration(), so a tile has to stay with the
    // same job for life.
    setObjectName(QString::fromStdString("gen-" + gen_.job));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    card_ = new Card;
    col->addWidget(card_, 1);
    col->addSpacing(8);
    prompt_ = new SText({}, [] { return KvText::label().withColor(KvColors::text()); });
    // Reads the status through the tile instead of a copy, since the status changes while the
    // label lives on.
    caption_ = new SText({}, [this] {
        const bool failed = gen_.status == GenStatus::failed || gen_.status == GenStatus::openFailed;
        return KvText::caption().withColor(failed ? KvColors::danger() : KvColors::textMuted());
    });
    col->addWidget(prompt_);
    col->addWidget(caption_);
    // Comes last because it fills in the card and both labels created above.
    rebuild();
}

void GeneratingTile::setGeneration(Generation generation) {
    gen_ = std::move(generation);
    rebuild();
}

// Gives whole percent, rounded, so 0.426 becomes 43. A failed tile has no running body and gives
// 0.
int GeneratingTile::shownPercent() const { return running_ ? static_cast<int>(std::lround(running_->shown() * 100)) : 0; }

// Brings the labels, the card and its content in line with gen_. The failure panel is made anew on
// each call, while the running body is kept so that its animations carry on undisturbed.
void GeneratingTile::rebuild() {
    const L10n& l = L10n::of();
    const GenTileLook look = genTileLook(l, gen_, tk::DateTime::now());
    setAccessibleName(look.accessibleLabel);
    prompt_->setText(gen_.prompt.empty() ? l.genTileGenerating() : QString::fromStdString(gen_.prompt));
    caption_->setText(look.failed ? l.genTileFailed() : l.genTileGenerating() + " · " + QString::fromStdString(gen_.format()));
    card_->failed = look.failed;
    // A failed card gets an empty tap action; its choices are the buttons inside it.
    card_->setOnTap(look.failed ? std::function<void()>() : actions_.open);
    card_->update();
    if (look.failed) {
        if (running_) {
            running_->deleteLater();
            running_ = nullptr;
        }
        // deleteLater() waits for the event loop, so a panel whose own button led to this call is
        // not destroyed while its click is still being handled.
        if (failed_) failed_->deleteLater();
        failed_ = new QWidget;
        auto* col = new QVBoxLayout(failed_);
        const int m = KvScale::ipx(12);
        col->setContentsMargins(m, m, m, m);
        col->setSpacing(0);
        // A job that failed to open gets a different icon in the normal text colour; only a failed
        // generation shows the error icon in the danger colour.
        const bool open = gen_.status == GenStatus::openFailed;
        col->addWidget(new SIcon(kvIcon(open ? "cloud_done" : "error_outline"), 26, [open] {
            return open ? KvColors::text() : KvColors::danger();
        }), 0, Qt::AlignLeft);
        col->addSpacing(8);
        auto* text = new SText(genErrorText(l, gen_), [] { return KvText::caption().withColor(KvColors::text()); });
        text->setWrap(true);
        col->addWidget(text, 1, Qt::AlignTop);
        // The old button goes away with the old panel, and a look without retry leaves this null.
        retry_ = nullptr;
        if (look.retry) {
            retry_ = new KvButton(look.retryLabel, actions_.retry, KvButtonKind::primary);
            retry_->setObjectName("gen-retry");
            retry_->setCompact(true);
            retry_->setExpand(true);
            col->addWidget(retry_);
            col->addSpacing(6);
        }
        remove_ = new KvButton(l.genRemove(), actions_.remove, KvButtonKind::secondary);
        remove_->setObjectName("gen-remove");
        remove_->setCompact(true);
        remove_->setExpand(true);
        col->addWidget(remove_);
        card_->setChild(failed_);
    } else {
        if (failed_) {
            failed_ = nullptr;
            retry_ = remove_ = nullptr;
        }
        if (!running_) {
            running_ = new RunningBody(this);
            card_->setChild(running_);
        }
        // Picks up the new job at once instead of waiting up to a second for the tick. The repaint
        // is still needed, as the step label can change while the progress does not.
        running_->follow();
        running_->update();
    }
}

GenerationTiles::GenerationTiles(QWidget* grid, tk::ProviderContainer& container, tk::Router& router,
                                 std::function<void()> changed)
    : grid_(grid), container_(container), router_(router) {
    // The callback carries no data: it only signals a change, and update() reads the list itself.
    sub_ = container_.listen(generationsProvider, [changed = std::move(changed)](const auto&, const auto&) { changed(); });
}

// Reconciles the tiles with the unfinished jobs. With tiles for a and b and jobs b and c, b is
// updated in place, c is created, a is retired, and the result is b, c. Job ids must be unique in
// the list, since they are the keys.
std::vector<QWidget*> GenerationTiles::update(bool loaded) {
    std::vector<Generation> jobs;
    if (const GenerationList& all = container_.read(generationsProvider))
        for (const Generation& g : *all)
            if (g.status != GenStatus::done) jobs.push_back(g);
    // Until the caller has loaded, no job counts, so existing tiles are retired too.
    if (!loaded) jobs.clear();
    std::map<std::string, GeneratingTile*> kept;
    std::vector<QWidget*> order;
    for (const Generation& g : jobs) {
        auto it = tiles_.find(g.job);
        GeneratingTile* tile = nullptr;
        if (it != tiles_.end()) {
            tile = it->second;
            tile->setGeneration(g);
            // Taking matched tiles out leaves only those whose job is finished or gone, which the
            // loop at the end retires.
            tiles_.erase(it);
        } else {
            auto& jobsCtl = container_.notifier(generationsProvider);
            // The callbacks outlive this loop, so they hold a copy of the id and a plain router
            // pointer, not references to locals. The router and the notifier must outlive the
            // tile.
            const std::string job = g.job;
            tk::Router* router = &router_;
            tile = new GeneratingTile(g,
                                      {.open = [router] { (void)router->push("/generate"); },
                                       .retry = [&jobsCtl, job] { unawaited(jobsCtl.retry(job)); },
                                       .remove = [&jobsCtl, job] { jobsCtl.remove(job); }},
                                      grid_);
            // Qt does not show a child by itself when it is added to a parent that is already
            // visible.
            tile->show();
        }
        kept[g.job] = tile;
        order.push_back(tile);
    }
    for (auto& [job, tile] : tiles_) kvRetire(tile);
    tiles_ = std::move(kept);
    return order;
}

}  // namespace tessaro
