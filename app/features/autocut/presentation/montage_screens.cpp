/*
 * Holds the two montage screens and the step between them. The sheet collects a template and three
 * switches, asks for video files and returns both to its caller; startMontage then creates the
 * project with that request in it and moves on to processing. The proposals screen shows what its
 * model has planned as painted cards, fills in their stills one by one and passes the choice back
 * to the model. Work that waits runs in coroutines, which hold guarded pointers and check them
 * after waiting, because a widget can be closed meanwhile.
 */
#include "features/autocut/presentation/montage_screens.h"

#include "core/ui/kv_access.h"
#include "core/ui/kv_press_proxy.h"
#include "features/engine/data/engine_providers.h"
#include "core/app_log.h"
#include "core/native_pickers.h"
#include "core/theme/kv_colors.h"
#include "model/easing_curves.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/glass.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_language.h"
#include "core/ui/kv_geometry.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_switch.h"
#include "core/ui/kv_tween.h"
#include "core/utils/timecode.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/projects/application/projects_controller.h"
#include "features/sfx/data/sound_library_provider.h"
#include "l10n/l10n.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <tuple>
#include <cmath>

namespace tessaro {

namespace montage_screens_impl {
namespace {

double lu(double v) { return KvScale::px(v); }

// Turns the picture according to its orientation data. A file that cannot be read gives a null
// image, which the card shows as a plain block. It returns a QImage, not a pixmap, because it runs
// on a worker thread.
QImage decodeStill(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// Draws text into a rectangle, cut with an ellipsis to `lines` lines.
void drawWrapped(QPainter& p, const KvTextStyle& style, const QColor& color, const QString& text, const QRectF& r,
                 int lines) {
    // The font goes on the painter before anything is measured, since the line height below comes
    // from the painter's own metrics.
    p.setFont(style.font());
    p.setPen(color);
    const QStringList parts = kvWrapLines(style, text, r.width(), lines);
    const double lh = p.fontMetrics().height();
    for (int i = 0; i < parts.size(); ++i)
        p.drawText(QRectF(r.left(), r.top() + i * lh, r.width(), lh), Qt::AlignLeft | Qt::AlignVCenter, parts[i]);
}

}  // namespace
}  // namespace montage_screens_impl

using montage_screens_impl::lu;

// ---------------------------------------------------------------- sheet

// One template row: icon, name, two lines of description, the format's outline and the
// length; drawn inverted while selected, the change eased over 150 ms.
class MontageSheetBody::Tile : public QWidget, public KvPaintedPieces {
public:
    // Each step of the tween only asks for a repaint; the colours are worked out in paintEvent
    // from the tween's value.
    Tile(const MontageTemplate& tpl, std::function<void()> onTap)
        : tpl_(tpl), onTap_(std::move(onTap)),
          tween_(0, MontageSheetBody::kSelectMs, KvCurves::easeOut, [this](double) { update(); }) {
        setObjectName(QStringLiteral("mt-tpl-") + QString::fromUtf8(tpl.id.data(), int(tpl.id.size())));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_TranslucentBackground);
        kvMakePressable(this, {.press =
                                   [this] {
                                       // A copy of the handler is called, so it stays alive even
                                       // if the call leads to this tile being destroyed.
                                       if (auto fn = onTap_) fn();
                                   },
                               .name = [this] { return montageTemplateLabel(L10n::of(), tpl_.id).name; },
                               .checked = [this] { return std::optional<bool>(isSelected()); },
                               .role = QAccessible::RadioButton,
                               .ringRadius = 14});
    }
    // The jump without animation is for the first state, so the sheet does not open with a tile
    // fading in.
    void setSelected(bool on, bool animate) {
        if (animate) tween_.animateTo(on ? 1 : 0);
        else tween_.jumpTo(on ? 1 : 0);
    }
    // Reads where the tween is heading, not where it is, so the checked state reported to
    // accessibility changes at once while the colours still ease.
    bool isSelected() const { return tween_.target() > 0.5; }
    std::vector<KvPiece> actingPieces() const override { return {{objectName(), QRectF(rect())}}; }
    QSize sizeHint() const override { return QSize(KvScale::ipx(360), KvScale::ipx(56)); }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release has to happen inside the tile, so a press can be called off by dragging
        // away.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double t = std::clamp(tween_.value(), 0.0, 1.0);
        // At t = 1 the fill takes the foreground colour and the texts take the background colour,
        // which gives the inverted look; values in between blend the two.
        const QColor fill = kvMix(KvColors::surfaceHigh(), KvColors::fg(), t);
        const QColor fg = kvMix(KvColors::text(), KvColors::bg(), t);
        const QColor muted = kvMix(KvColors::textMuted(), KvColors::bg(), t);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, lu(14), lu(14));
        const MontageTemplateLabel label = montageTemplateLabel(L10n::of(), tpl_.id);
        const double pad = lu(12);
        const QRectF icon(pad, (height() - lu(24)) / 2, lu(24), lu(24));
        kvPaintIcon(p, kvIcon(label.icon), icon, fg);
        // Right: the format outline over the length.
        const double side = lu(22);
        const QString target = montageTargetText(tpl_);
        const KvTextStyle small = KvText::caption();
        p.setFont(small.font());
        // The column is at least as wide as the outline, so outline and length can both be centred
        // in it, whichever is wider.
        const double tw = std::max(side, double(p.fontMetrics().horizontalAdvance(target)));
        const double rx = width() - pad - tw;
        p.save();
        p.translate(rx + (tw - side) / 2, height() / 2.0 - side + lu(2));
        p.setPen(QPen(fg, lu(1.6)));
        p.setBrush(Qt::NoBrush);
        const double ratio = aspectInfo(tpl_.format).ratio();
        const QRectF outline = kvAspectIconRect(ratio, 22);
        // kvAspectIconRect is given plain design units here, so the painter is scaled instead of
        // the rectangle. The surrounding save and restore keep that scale and shift away from the
        // text drawn next.
        p.scale(KvScale::factor(), KvScale::factor());
        p.drawRoundedRect(outline, 0.12 * 20.4, 0.12 * 20.4);
        p.restore();
        p.setFont(small.font());
        p.setPen(muted);
        p.drawText(QRectF(rx, height() / 2.0 + lu(4), tw, lu(16)), Qt::AlignHCenter | Qt::AlignTop, target);
        // Name and description.
        const double x = icon.right() + pad;
        // On a very narrow tile the text column shrinks to zero instead of turning negative.
        const double w = std::max(0.0, rx - pad - x);
        const KvTextStyle name = KvText::body().withWeight(600);
        p.setFont(name.font());
        const double nh = p.fontMetrics().height();
        const KvTextStyle desc = KvText::caption();
        QFontMetricsF dm(desc.font());
        // Room for two description lines is reserved even if the text needs one, so the name sits
        // at the same height in each tile.
        const double dh = dm.height() * 2;
        const double top = (height() - nh - dh) / 2;
        p.setPen(fg);
        p.drawText(QRectF(x, top, w, nh), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(label.name, Qt::ElideRight, int(w)));
        montage_screens_impl::drawWrapped(p, desc, muted, label.description, QRectF(x, top + nh, w, dh), 2);
    }

private:
    // A reference into the static template table, which outlives the widgets.
    const MontageTemplate& tpl_;
    std::function<void()> onTap_;
    KvTween tween_;
};

// Each visible text is set once and then bound to its string getter, so a language change updates
// it without rebuilding the sheet. The switches write straight into the members that request()
// reads.
MontageSheetBody::MontageSheetBody(std::function<void(MontageRequest)> onPick, QWidget* parent)
    : QWidget(parent), onPick_(std::move(onPick)) {
    setObjectName("montage-sheet");
    const L10n& l = L10n::of();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(KvScale::ipx(6));
    auto* intro = kvStyledLabel(l.mtIntro(), KvText::caption());
    intro->setWordWrap(true);
    kvBindText(intro, &QLabel::setText, kvText(&L10n::mtIntro));
    v->addWidget(intro);
    v->addSpacing(KvScale::ipx(4));
    for (const MontageTemplate& tpl : MontageTemplate::all()) {
        const std::string id(tpl.id);
        // The id is captured as an owned string, and the tiles are added in table order, because
        // select() pairs them with the templates by position.
        auto* tile = new Tile(tpl, [this, id] { select(id); });
        tile->setSelected(id == selected_, false);
        tiles_.push_back(tile);
        v->addWidget(tile);
    }
    v->addSpacing(KvScale::ipx(4));
    auto* music = new KvRowSwitch(l.mtMusic(), music_, [this](bool on) { music_ = on; });
    music->setObjectName("mt-music");
    kvBindText(music, &KvRowSwitch::setLabel, kvText(&L10n::mtMusic));
    // The "Captions" text of the tools until the shared key lands.
    auto* captions = new KvRowSwitch(l.captions(), captions_, [this](bool on) { captions_ = on; });
    captions->setObjectName("mt-captions");
    kvBindText(captions, &KvRowSwitch::setLabel, kvText(&L10n::captions));
    auto* cutout = new KvRowSwitch(l.mtCutout(), cutout_, [this](bool on) { cutout_ = on; });
    cutout->setObjectName("mt-cutout");
    kvBindText(cutout, &KvRowSwitch::setLabel, kvText(&L10n::mtCutout));
    v->addWidget(music);
    v->addWidget(captions);
    v->addWidget(cutout);
    v->addSpacing(KvScale::ipx(4));
    auto* pick = new KvButton(l.mtPickRushes(), [this] {
        // The request is put together at the moment of the press, so it carries the latest
        // template and switches.
        if (onPick_) onPick_(request());
    }, KvButtonKind::primary);
    pick->setObjectName("mt-pick");
    kvBindText(pick, &KvButton::setLabel, kvText(&L10n::mtPickRushes));
    pick->setIcon(kvIcon("video_library"));
    pick->setExpand(true);
    v->addWidget(pick);
}

MontageRequest MontageSheetBody::request() const {
    return MontageRequest{.templateId = selected_, .cutout = cutout_, .music = music_, .captions = captions_};
}

void MontageSheetBody::select(const std::string& id) {
    // Choosing the current template again does nothing, and an unknown id can never become the
    // selection.
    if (id == selected_ || !MontageTemplate::byId(id)) return;
    selected_ = id;
    const auto& all = MontageTemplate::all();
    for (std::size_t i = 0; i < tiles_.size(); ++i) tiles_[i]->setSelected(std::string(all[i].id) == id, true);
}

// Gives a result only if files were picked; it is empty when there is no context, the sheet could
// not be shown, or it was closed without a pick. The result travels in shared storage, because the
// sheet's callback writes it and this coroutine reads it once the sheet has closed.
QCoro::Task<std::optional<MontageSheetResult>> showMontageSheet(QWidget* context) {
    if (!context) co_return std::nullopt;
    auto result = std::make_shared<std::optional<MontageSheetResult>>();
    // Set while the file picker is open, so a second press cannot open another one.
    auto picking = std::make_shared<bool>(false);
    KvSheetOptions options;
    options.titleOf = [] { return L10n::of().mtTitle(); };
    options.maxWidth = 520;
    const std::function<QWidget*(KvSheet*)> builder = [result, picking](KvSheet* sheet) -> QWidget* {
        QPointer<KvSheet> s(sheet);
        return new MontageSheetBody([s, result, picking](MontageRequest request) {
            if (*picking || !s) return;
            *picking = true;
            // The coroutine lambda captures nothing and takes its state as parameters. Parameters
            // are copied into the coroutine frame, while captures would vanish with the lambda
            // object at the first suspension.
            unawaited([](QPointer<KvSheet> s, MontageRequest request,
                         std::shared_ptr<std::optional<MontageSheetResult>> result,
                         std::shared_ptr<bool> picking) -> QCoro::Task<> {
                auto choosing = pickPaths(PickType::video, {}, s ? s->window() : nullptr);
                std::vector<std::string> paths = co_await std::move(choosing);
                *picking = false;
                // Nothing picked (or the panel cancelled): the sheet stays.
                if (!s || paths.empty()) co_return;
                *result = MontageSheetResult{std::move(request), std::move(paths)};
                // The result is stored before closing, since closing is what wakes the waiting
                // caller. The value passed makes the sheet's answer valid, unlike a plain
                // dismissal.
                s->close(true);
            }(s, std::move(request), result, picking));
        });
    };
    KvSheet* sheet = showKvSheet(context, builder, options);
    if (!sheet) co_return std::nullopt;
    sheet->setObjectName("montage-sheet-overlay");
    auto closed = sheet->result();
    const QVariant v = co_await closed;
    // Both checks are needed: the first recognises a dismissed sheet, the second makes sure files
    // were really stored.
    if (!v.isValid() || !*result) co_return std::nullopt;
    co_return std::move(*result);
}

// Creates the project and opens its processing page. The container and router are held by
// reference across the wait, so both have to outlive the coroutine; the widget may go away and is
// therefore guarded.
QCoro::Task<> startMontage(QWidget* context, tk::ProviderContainer& container, tk::Router& router,
                           MontageRequest request, std::vector<std::string> paths) {
    QPointer<QWidget> guard(context);
    const MontageTemplate* tpl = MontageTemplate::byId(request.templateId);
    // An id missing from the table falls back to vlog, which is in it, so tpl is not null from
    // here on.
    if (!tpl) tpl = MontageTemplate::byId("vlog");
    auto& projects = container.notifier(projectsProvider);
    ProjectPtr ready;
    try {
        const std::string name = montageTemplateLabel(L10n::of(), tpl->id).name.toStdString();
        // The request goes in before the project's first and only save.
        std::function<ProjectPtr(const ProjectPtr&)> shape = [tpl, request](const ProjectPtr& created) {
            return withMontageRequest(created, *tpl, request);
        };
        auto creating = projects.create(std::move(paths), name, std::move(shape));
        ready = co_await std::move(creating);
    } catch (...) {
        // Any failure ends here: it is logged in each case, shown as a toast only if the widget
        // still exists, and followed by no navigation.
        const std::string reason = AppLog::describe(std::current_exception());
        AppLog::write("montage: start failed: " + reason);
        if (guard)
            showKvToast(guard, L10n::of().editSaveFailed(QString::fromStdString(reason)), kvIcon("error_outline"));
        co_return;
    }
    // If the user has left in the meantime, the project stays created but the page does not change
    // under them.
    if (guard) (void)router.push("/process/" + ready->id());
}

// ---------------------------------------------------------------- proposals

// One proposal: badge, title and length; three stills; the rhythm bar; the facts; the
// choose button.
class MontageProposalsScreen::Card : public Glass {
public:
    // Paints everything on the card except the button. It reads the card's fields directly, so
    // whoever changes them has to call update() on it.
    class Face : public QWidget {
    public:
        explicit Face(Card* card) : card_(card) { setAttribute(Qt::WA_TranslucentBackground); }
        // Adds up the same vertical steps that paintEvent takes, and the two must change together.
        // With three facts at scale 1 that is 22 + 12 + 64 + 10 + 8 + 12 for the upper part, then
        // 60 for the rows and 8 for the gaps between them, 196 in all.
        int wantedHeight() const {
            const double facts = double(card_->facts_.size());
            return int(lu(22) + lu(12) + lu(64) + lu(10) + lu(8) + lu(12) + facts * lu(20) + (facts - 1) * lu(4));
        }
        QSize sizeHint() const override { return QSize(KvScale::ipx(240), wantedHeight()); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const Card& c = *card_;
            const double w = width();
            // Header.
            const double b = lu(22);
            p.setPen(Qt::NoPen);
            p.setBrush(KvColors::fg());
            p.drawRoundedRect(QRectF(0, 0, b, b), lu(6), lu(6));
            KvTextStyle letter = KvText::label().withWeight(700);
            p.setFont(letter.font());
            p.setPen(KvColors::bg());
            p.drawText(QRectF(0, 0, b, b), Qt::AlignCenter, QString::fromStdString(c.proposal_.letter).toUpper());
            const KvTextStyle mono = KvText::mono();
            p.setFont(mono.font());
            const QString length =
                QString::fromStdString(formatTimecode(std::chrono::microseconds(c.proposal_.project->timeline().duration())));
            const double lw = p.fontMetrics().horizontalAdvance(length);
            p.setPen(mono.color);
            p.drawText(QRectF(w - lw, 0, lw, b), Qt::AlignRight | Qt::AlignVCenter, length);
            const KvTextStyle title = KvText::body().withWeight(600);
            p.setFont(title.font());
            p.setPen(title.color);
            // The length is measured first and kept whole; the title gets what is left and is
            // shortened with an ellipsis.
            const double tx = b + lu(10), tw = std::max(0.0, w - lw - lu(10) - tx);
            p.drawText(QRectF(tx, 0, tw, b), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(proposalTitle(L10n::of(), c.proposal_.letter), Qt::ElideRight, int(tw)));
            // Stills.
            double y = b + lu(12);
            const int n = int(c.stills_.size());
            const double gap = lu(4);
            const double sh = lu(64);
            if (n > 0) {
                // The stills share the width evenly after the gaps: 240 wide with three stills and
                // gaps of 4 gives about 77.3 each.
                const double sw = (w - gap * (n - 1)) / n;
                for (int i = 0; i < n; ++i) {
                    const QRectF r(i * (sw + gap), y, sw, sh);
                    QPainterPath clip;
                    clip.addRoundedRect(r, lu(8), lu(8));
                    p.save();
                    p.setClipPath(clip);
                    // Painted under the picture, so a still that is loading or has failed shows as
                    // a calm block.
                    p.fillRect(r, KvColors::surfaceHigh());
                    const QImage& img = c.stills_[std::size_t(i)];
                    if (!img.isNull()) {
                        // The larger factor makes the picture cover the slot, and the clip cuts
                        // off the excess. A 320 by 180 picture in an 80 by 64 slot is scaled by
                        // about 0.356 to 114 by 64, losing its sides.
                        const double s = std::max(r.width() / img.width(), r.height() / img.height());
                        const QSizeF d = QSizeF(img.size()) * s;
                        p.drawImage(QRectF(r.center().x() - d.width() / 2, r.center().y() - d.height() / 2, d.width(),
                                           d.height()),
                                    img);
                    }
                    p.restore();
                }
            } else {
                // Without any enabled shot one block fills the row, so the parts below keep their
                // places.
                p.fillRect(QRectF(0, y, w, sh), KvColors::surfaceHigh());
            }
            y += sh + lu(10);
            // Rhythm.
            double total = 0;
            for (auto ms : c.rhythm_) total += double(ms);
            double x = 0;
            const double rh = lu(8);
            QPainterPath rhythmClip;
            rhythmClip.addRoundedRect(QRectF(0, y, w, rh), rh / 2, rh / 2);
            p.save();
            p.setClipPath(rhythmClip);
            for (std::size_t i = 0; i < c.rhythm_.size(); ++i) {
                // Each bar's width is its share of the total: 2000, 1000 and 1000 over 240 give
                // 120, 60 and 60. A total of zero gives empty bars instead of a division by zero.
                const double bw = total > 0 ? w * double(c.rhythm_[i]) / total : 0;
                QColor col = KvColors::fg();
                // Every second bar is paler, so neighbouring shots can be told apart without gaps.
                if (i % 2 == 1) col.setAlphaF(0.55);
                // The extra half pixel covers hairline seams between bars. It is not added to x,
                // so the bars do not drift.
                p.fillRect(QRectF(x, y, bw + 0.5, rh), col);
                x += bw;
            }
            p.restore();
            y += rh + lu(12);
            // Facts.
            const KvTextStyle cap = KvText::caption();
            for (const ProposalFact& f : c.facts_) {
                const double fh = lu(20);
                kvPaintIcon(p, kvIcon(f.icon), QRectF(0, y + (fh - lu(16)) / 2, lu(16), lu(16)), KvColors::textMuted());
                p.setFont(cap.font());
                p.setPen(cap.color);
                const double fx = lu(24);
                p.drawText(QRectF(fx, y, w - fx, fh), Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(f.text, Qt::ElideRight, int(w - fx)));
                y += fh + lu(4);
            }
        }

    private:
        Card* card_;
    };

    // The face and the button have to exist before retext(), which labels the button and sizes the
    // face.
    Card(MontageProposal proposal, std::optional<std::string> musicTitle, std::function<void()> onChoose)
        : proposal_(std::move(proposal)), musicTitle_(std::move(musicTitle)), onChoose_(std::move(onChoose)) {
        setObjectName(QString("mt-card-%1").arg(QString::fromStdString(proposal_.letter)));
        setPadding(16, 16, 16, 16);
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(KvScale::ipx(14));
        face_ = new Face(this);
        v->addWidget(face_);
        choose_ = new KvButton(L10n::of().mtChoose(), onChoose_, KvButtonKind::primary);
        choose_->setObjectName(QString("mt-choose-%1").arg(QString::fromStdString(proposal_.letter)));
        choose_->setIcon(kvIcon("check"));
        choose_->setExpand(true);
        v->addWidget(choose_);
        setChild(body);
        retext();
        int shots = 0;
        // Counts enabled shots up to three, the same rule by which rebuild() numbers its slots; if
        // the two differ, stills land in the wrong place or are dropped.
        for (const auto& s : proposal_.project->timeline().segments())
            if (s->enabled() && shots < 3) ++shots;
        stills_.assign(std::size_t(shots), QImage());
    }

    // Works out the facts again, since they hold translated text, and then fixes the face's height
    // anew, as it depends on how many facts there are.
    void retext() {
        facts_ = proposalFacts(L10n::of(), proposal_, musicTitle_, [](std::string_view id) {
            return id == "none" ? L10n::of().trNone() : TransitionsToolPanel::labelOf(L10n::of(), id);
        });
        rhythm_ = rhythmOf(*proposal_.project);
        choose_->setLabel(L10n::of().mtChoose());
        face_->setFixedHeight(face_->wantedHeight());
        face_->update();
    }
    // The button is switched off by giving it an empty handler; onChoose_ itself is kept, so the
    // choice can be switched on again.
    void setEnabledChoice(bool on) { choose_->setOnTap(on ? onChoose_ : std::function<void()>{}); }
    void setStill(std::size_t i, QImage image) {
        // A slot beyond those reserved is ignored, so a late or surplus still cannot write out of
        // range.
        if (i < stills_.size()) stills_[i] = std::move(image);
        face_->update();
    }
    const MontageProposal& proposal() const { return proposal_; }
    // The face, the 14 of spacing, the button, and 16 of padding above and below. relayoutCards()
    // places the cards by this number, so it has to follow the constructor's spacing.
    int wantedHeight() const { return face_->wantedHeight() + KvScale::ipx(14) + choose_->sizeHint().height() + KvScale::ipx(32); }

private:
    MontageProposal proposal_;
    std::optional<std::string> musicTitle_;
    std::function<void()> onChoose_;
    Face* face_;
    KvButton* choose_;
    std::vector<ProposalFact> facts_;
    std::vector<std::int64_t> rhythm_;
    std::vector<QImage> stills_;
};

MontageProposalsScreen::MontageProposalsScreen(std::string projectId, MontageProposalsModel::Deps deps, StillFn still,
                                               std::function<void()> back, QWidget* parent)
    : QWidget(parent), still_(std::move(still)), back_(std::move(back)) {
    setObjectName("montage-proposals");
    const L10n& l = L10n::of();
    header_ = new QWidget(this);
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(KvScale::ipx(10));
    auto* backButton = new KvIconButton(kvIcon("arrow_back"), [this] {
        if (back_) back_();
    }, 36, false, l.tbBack());
    backButton->setObjectName("mt-back");
    h->addWidget(backButton);
    title_ = kvStyledLabel(l.mtProposals(), KvText::title());
    h->addWidget(title_);
    h->addStretch(1);
    templateName_ = kvStyledLabel({}, KvText::label().withColor(KvColors::textMuted()));
    templateName_->setObjectName("mt-template-name");
    h->addWidget(templateName_);
    hint_ = kvStyledLabel(l.mtProposalsHint(), KvText::caption());
    static_cast<QLabel*>(hint_)->setWordWrap(true);
    // This label was made without a parent; unparented it would not be part of the screen.
    hint_->setParent(this);
    computing_ = kvStyledLabel(l.mtComputing(), KvText::bodyMuted(), this);
    computing_->setObjectName("mt-computing");
    static_cast<QLabel*>(computing_)->setAlignment(Qt::AlignCenter);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // relayoutCards() sizes the card box itself, so the scroll area must not stretch it.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
    cardsBox_ = new QWidget;
    cardsBox_->setObjectName("mt-cards");
    scroll_->setWidget(cardsBox_);
    scroll_->hide();
    keepAll_ = new KvButton(l.mtKeepAll(), [this] { model_->choose(0, true); }, KvButtonKind::secondary, this);
    keepAll_->setObjectName("mt-keep-all");
    keepAll_->setIcon(kvIcon("library_add"));
    keepAll_->hide();

    // The model comes after the widgets because its callbacks use them. Both callbacks are set
    // before start(), so no change is missed, and the refresh in between shows the waiting state.
    model_ = std::make_unique<MontageProposalsModel>(std::move(projectId), std::move(deps));
    model_->onChanged = [this] { refresh(); };
    model_->onSaveFailed = [this](const std::string& reason) {
        showKvToast(this, L10n::of().editSaveFailed(QString::fromStdString(reason)), kvIcon("error_outline"));
    };
    refresh();
    model_->start();
}

// The callbacks given to the model capture this screen, so the model is shut down before any
// member or child widget is destroyed.
MontageProposalsScreen::~MontageProposalsScreen() { model_->dispose(); }

// Brings the widgets in line with the model and may run any number of times. It is called on each
// change the model reports and after a language change.
void MontageProposalsScreen::refresh() {
    const MontageTemplate* tpl = model_->tpl();
    static_cast<QLabel*>(templateName_)->setText(tpl ? montageTemplateLabel(L10n::of(), tpl->id).name : QString());
    // The cards are built only once, when the plan first appears; later calls merely update them.
    if (model_->planned() && !built_) rebuild();
    computing_->setVisible(!model_->planned());
    // A failed load uses the same label as the waiting text, which stays visible because no plan
    // arrives.
    static_cast<QLabel*>(computing_)->setText(model_->openFailed() ? L10n::of().processingOpenFailed()
                                                                    : L10n::of().mtComputing());
    keepAll_->setVisible(model_->planned());
    const bool busy = model_->busy();
    // While the model is busy each way to choose is emptied, so a second choice cannot start
    // during the first.
    keepAll_->setOnTap(busy ? std::function<void()>{} : std::function<void()>([this] { model_->choose(0, true); }));
    for (Card* c : cards_) c->setEnabledChoice(!busy);
    relayoutCards();
}

// Makes one card per proposal and then starts loading the stills. The index captured for each
// button is the proposal's place in the plan, which is what choose() is given.
void MontageProposalsScreen::rebuild() {
    built_ = true;
    const MontagePlan& plan = *model_->plan();
    for (std::size_t i = 0; i < plan.proposals.size(); ++i) {
        auto* card = new Card(plan.proposals[i], plan.musicTitle, [this, i] { model_->choose(i, false); });
        card->setParent(cardsBox_);
        // Qt keeps a child hidden if it is added after its parent was shown, so each card is shown
        // explicitly.
        card->show();
        cards_.push_back(card);
    }
    scroll_->show();
    // Stills one after another, cards in order.
    std::vector<std::tuple<std::size_t, std::size_t, std::string, std::int64_t>> asks;
    for (std::size_t c = 0; c < plan.proposals.size(); ++c) {
        const Project& p = *plan.proposals[c].project;
        std::size_t k = 0;
        for (const auto& s : p.timeline().segments()) {
            if (!s->enabled()) continue;
            if (k >= 3) break;
            const MediaSourcePtr source = p.source(s->src());
            // The frame is taken 300 ms into the shot, a little past the cut. A shot whose source
            // is missing asks for nothing but still uses up its slot, so the next stills stay
            // lined up with their shots.
            if (source) asks.emplace_back(c, k, source->path, toMs(s->start()) + 300);
            ++k;
        }
    }
    if (!still_ || asks.empty()) return;
    QPointer<MontageProposalsScreen> self(this);
    // The requests are handed over by value, so the loop does not depend on the plan or on this
    // screen staying alive.
    unawaited([](QPointer<MontageProposalsScreen> self, StillFn still,
                 std::vector<std::tuple<std::size_t, std::size_t, std::string, std::int64_t>> asks) -> QCoro::Task<> {
        for (auto& [card, slot, path, at] : asks) {
            std::string file;
            try {
                auto asking = still(path, at);
                file = co_await std::move(asking);
            } catch (...) {
                continue;  // the placeholder block stays
            }
            // Checked after each wait before the screen is touched; once it is gone the remaining
            // requests are given up.
            if (!self) co_return;
            const QString f = QString::fromStdString(file);
            // Decoding runs on a pool thread so that large pictures do not hold up the interface;
            // the result is picked up here again after the wait.
            auto decoding = QtConcurrent::run([f] { return montage_screens_impl::decodeStill(f); });
            QImage image = co_await std::move(decoding);
            if (!self) co_return;
            if (card < self->cards_.size()) self->cards_[card]->setStill(slot, std::move(image));
        }
    }(self, still_, std::move(asks)));
}

// Places everything by hand: header, hint and cards from the top, the keep-all button from the
// bottom right, and the scroll area in what remains. It runs on each resize and at the end of each
// refresh().
void MontageProposalsScreen::relayoutCards() {
    const int pad = KvScale::ipx(20);
    const int w = width() - 2 * pad;
    header_->setGeometry(pad, pad, w, std::max(header_->sizeHint().height(), KvScale::ipx(36)));
    int y = header_->geometry().bottom() + KvScale::ipx(8);
    // The height of a wrapped text depends on the width, so it is asked for afresh each time. A
    // label without such a height answers with a negative number, which the limits below turn into
    // zero.
    const int hh = static_cast<QLabel*>(hint_)->heightForWidth(w);
    hint_->setGeometry(pad, y, w, std::max(hh, 0));
    y += std::max(hh, 0) + KvScale::ipx(16);
    computing_->setGeometry(0, y, width(), std::max(0, height() - y - pad));
    const int keepH = keepAll_->sizeHint().height();
    const int keepW = keepAll_->sizeHint().width();
    keepAll_->setGeometry(width() - pad - keepW, height() - pad - keepH, keepW, keepH);
    // Room above the bottom edge is kept for the keep-all button only once there is a plan, since
    // the button is hidden until then.
    const int bottom = model_->planned() ? height() - pad - keepH - KvScale::ipx(12) : height() - pad;
    scroll_->setGeometry(pad, y, w, std::max(0, bottom - y));
    const int gap = KvScale::ipx(12);
    // The scroll area's own width: its viewport is only resized at its next layout.
    sideBySide_ = proposalsSideBySide(KvScale::toLogical(w));
    // Before the plan arrives there is nothing to place, and the column width below divides by the
    // number of cards.
    if (cards_.empty()) return;
    // Starting at minus one gap cancels the gap counted after the last card: three cards of 300
    // with a gap of 12 give 924, not 936.
    int stackedH = -gap;
    for (Card* c : cards_) stackedH += c->wantedHeight() + gap;
    int tallest = 0;
    for (Card* c : cards_) tallest = std::max(tallest, c->wantedHeight());
    const int contentH = sideBySide_ ? tallest : stackedH;
    // The scroll bar's width is given up only if the cards are taller than the area, so that the
    // bar does not cover their right edge.
    const int avail = contentH > scroll_->height() ? w - scroll_->verticalScrollBar()->sizeHint().width() : w;
    int boxH = 0;
    if (sideBySide_) {
        // With 924 available, three cards and gaps of 12, each card is (924 - 24) / 3 = 300 wide.
        const int cw = (avail - gap * int(cards_.size() - 1)) / int(cards_.size());
        int ch = 0;
        // Side by side, all cards take the height of the tallest, so their lower edges line up.
        for (Card* c : cards_) ch = std::max(ch, c->wantedHeight());
        for (std::size_t i = 0; i < cards_.size(); ++i) cards_[i]->setGeometry(int(i) * (cw + gap), 0, cw, ch);
        boxH = ch;
    } else {
        int cy = 0;
        for (Card* c : cards_) {
            const int ch = c->wantedHeight();
            c->setGeometry(0, cy, avail, ch);
            cy += ch + gap;
        }
        boxH = cy - gap;
    }
    cardsBox_->resize(avail, boxH);
}

void MontageProposalsScreen::resizeEvent(QResizeEvent*) { relayoutCards(); }

void MontageProposalsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), KvColors::bg());
}

void MontageProposalsScreen::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) retext();
}

// The cards are redone before the final refresh(), because new texts can change their heights and
// refresh() lays them out again.
void MontageProposalsScreen::retext() {
    const L10n& l = L10n::of();
    static_cast<QLabel*>(title_)->setText(l.mtProposals());
    static_cast<QLabel*>(hint_)->setText(l.mtProposalsHint());
    static_cast<QLabel*>(computing_)->setText(model_->openFailed() ? l.processingOpenFailed() : l.mtComputing());
    keepAll_->setLabel(l.mtKeepAll());
    for (Card* c : cards_) c->retext();
    refresh();
}

// Connects the screen to the app's providers. The closures keep plain pointers to the projects
// notifier and the router, so both have to outlive the screen.
std::unique_ptr<QWidget> MontageProposalsScreen::create(tk::ProviderContainer& container, tk::Router& router,
                                                        const std::string& projectId) {
    MontageProposalsModel::Deps deps;
    auto repository = container.read(projectRepositoryProvider);
    deps.load = [repository](std::string id) { return repository->get(std::move(id)); };
    deps.music = MontageMusicSource::of(container.read(soundLibraryProvider));
    auto* projects = &container.notifier(projectsProvider);
    deps.store.upsert = [projects](ProjectPtr p) { return projects->upsert(std::move(p)); };
    deps.store.duplicateOf = [projects](ProjectPtr p, std::string name) {
        return projects->duplicateOf(std::move(p), std::move(name));
    };
    // Only the language part of the locale name is passed on, so a name like en_US gives en.
    deps.lang = L10n::of().localeName.left(2).toStdString();
    tk::Router* r = &router;
    // The editor takes the place of this page, so going back from it does not lead to proposals
    // that were already decided.
    deps.open = [r](const std::string& id) { r->replace("/editor/" + id); };
    auto engine = container.read(mediaEngineProvider);
    StillFn still = [engine](std::string path, std::int64_t atMs) {
        return engine->thumbnail(std::move(path), fromMs(atMs), 200);
    };
    auto back = [r] {
        // If there is no page to return to, for instance when this one was opened directly, back
        // leads to the start page.
        if (r->canPop()) (void)r->pop();
        else r->go("/");
    };
    return std::make_unique<MontageProposalsScreen>(projectId, std::move(deps), std::move(still), back);
}

}  // namespace tessaro
