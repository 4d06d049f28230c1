/*
 * The panel shows one of three things: nothing without a project, the inspector of a text layer,
 * or a page with an add button, saved styles, templates and the project's texts. Changes of the
 * editor state, the layout and the saved styles all call refresh(), which works out what should
 * show and calls rebuild() only when that differs from the last time. Taps act on the controller
 * and do not touch the panel, whose display follows through the same listeners.
 */
#include "features/editor/presentation/panels/text_tool_panel.h"
#include "core/ui/kv_press_proxy.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_retire.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "features/editor/application/layer_panel_ctx.h"
#include "features/editor/presentation/panels/layer_meta_bar.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

namespace tessaro {
namespace text_tool_panel_impl {
namespace {

// One row of "Project texts": the title icon, the text on one line and its start.
class TextRow : public QWidget {
public:
    TextRow(ProjectTextRow row, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), row_(std::move(row)), onTap_(std::move(onTap)) {
        setObjectName(QString::fromStdString("text-row-" + row_.id));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setToolTip(row_.text);
        kvMakePressable(this, {.press = [this] {
                                   // Runs a copy, because a tap selects a layer and can make the
                                   // panel replace this row while the function is still running.
                                   if (auto fn = onTap_) fn();
                               },
                               .name = [this] { return row_.text + ", " + row_.start; },
                               .role = QAccessible::ListItem});
    }
    QSize sizeHint() const override { return QSize(KvScale::ipx(200), KvScale::ipx(34)); }
    const ProjectTextRow& row() const { return row_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(KvColors::surfaceHigh());
            p.drawRoundedRect(r, KvScale::px(8), KvScale::px(8));
        }
        const double pad = KvScale::px(8), icon = KvScale::px(16);
        kvPaintIcon(p, kvIcon("title"), QRectF(pad, (height() - icon) / 2, icon, icon), KvColors::textMuted());
        const KvTextStyle time = KvText::caption().withColor(KvColors::textMuted());
        p.setFont(time.font());
        // The start time is measured first because it is shown in full. The text gets the width
        // that is left and is elided to it.
        const double timeW = p.fontMetrics().horizontalAdvance(row_.start) + 1;
        p.setPen(time.color);
        p.drawText(QRectF(width() - pad - timeW, 0, timeW, height()), Qt::AlignVCenter | Qt::AlignRight, row_.start);
        const KvTextStyle body = KvText::body().withSize(12.5).withColor(KvColors::text());
        p.setFont(body.font());
        p.setPen(body.color);
        const double x = pad + icon + KvScale::px(8);
        // With 8 px pads and a 16 px icon x is 32, so a row 200 wide with a 31 px time leaves 200
        // - 32 - 31 - 16 = 121. The lower bound keeps a very narrow row from giving a negative
        // width.
        const double w = std::max(0.0, width() - x - timeW - 2 * pad);
        p.drawText(QRectF(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(row_.text, Qt::ElideRight, int(w)));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Releasing the button outside the row drops the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    ProjectTextRow row_;
    std::function<void()> onTap_;
};

}  // namespace
}  // namespace text_tool_panel_impl

using namespace text_tool_panel_impl;

TextToolPanel::TextToolPanel(ToolPanelEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName("text-tool-panel");
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    // The sources in env_ may be absent, and each is tested before it is listened to. The
    // callbacks hold this, so their subscriptions are kept in subs_ and must not outlive the
    // panel.
    if (env_.ctl)
        subs_.push_back(env_.ctl->listen([this](const EditorStatePtr&, const EditorStatePtr&) { refresh(); }));
    if (env_.listenLayout) subs_.push_back(env_.listenLayout([this] { refresh(); }));
    if (env_.container)
        subs_.push_back(env_.container->notifier(userStylesProvider)
                            .listen([this](const UserStyleList&, const UserStyleList&) { refresh(); }));
    refresh();
}

void TextToolPanel::refresh() {
    const EditorStatePtr s = env_.ctl ? env_.ctl->state() : nullptr;
    const bool shown = s && s->project();
    std::optional<std::string> inspected;
    std::vector<ProjectTextRow> rows;
    if (shown) {
        // The layout counts as well as the selection, which is why a layout change also calls
        // refresh(). While a layer is inspected rows stays empty, so edits to other texts do not
        // disturb the inspector.
        inspected = panelInspectedLayer(*s, LayerKind::text, env_.threeColumns && env_.threeColumns());
        if (!inspected) rows = projectTextRows(*s->project());
    }
    // Kept while the same things show: the inspector keeps its state, the grid its scroll.
    const bool styles = hasTextStyles();
    // body_ is null on the first call, which forces a build even when everything found equals the
    // initial values.
    if (body_ && shown == shown_ && inspected == inspected_ && rows == rows_ && styles == styles_) return;
    styles_ = styles;
    shown_ = shown;
    inspected_ = inspected;
    rows_ = std::move(rows);
    rebuild();
}

// Answers only whether a text style exists. Adding a second one therefore does not rebuild the
// panel; the row of styles is given the notifier itself.
bool TextToolPanel::hasTextStyles() const {
    if (!env_.container) return false;
    const auto list = env_.container->notifier(userStylesProvider).state();
    if (!list) return false;
    for (const auto& st : *list)
        if (st.type == "text") return true;
    return false;
}

void TextToolPanel::rebuild() {
    // A tap inside the old body can lead here while its handler is still running, so the body goes
    // to kvRetire and is not deleted directly.
    kvRetire(body_);
    body_ = new QWidget(this);
    col_->addWidget(body_);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(12));
    if (!shown_) return;
    // The inspector takes the whole panel. A placeholder stands in when its slot is not set or
    // returns null.
    if (inspected_) {
        QWidget* w = env_.textInspector ? env_.textInspector(*inspected_, body_) : nullptr;
        col->addWidget(w ? w : slotPlaceholder("TextInspector", body_));
        return;
    }
    const L10n& l10n = L10n::of();
    auto* add = new KvButton(l10n.menuAddText(), [this] { addTemplate(firstTextPresetEntry()); },
                             KvButtonKind::primary, body_);
    add->setObjectName("text-add");
    add->setIcon(kvIcon("add"));
    add->setExpand(true);
    col->addWidget(add);
    if (env_.container && env_.ctl && styles_) {
        UserStyles& styles = env_.container->notifier(userStylesProvider);
        {
            auto pos = env_.position;
            // The position function is copied, so the row does not reach back into env_. Without
            // one the time is 0.
            LayerPanelCtx ctx(env_.ctl, [pos] { return pos ? std::int64_t(pos()) : std::int64_t(0); });
            auto* row = new UserStylesRow(ctx, {"text"}, styles, [this](const UserStyle& st) { addStyle(st); }, body_);
            row->setObjectName("text-user-styles");
            col->addWidget(row);
        }
    }
    QWidget* grid = env_.textTemplatesGrid ? env_.textTemplatesGrid(body_) : nullptr;
    col->addWidget(new KvSection(l10n.textPresets(), grid ? grid : slotPlaceholder("TextTemplatesGrid", nullptr),
                                 nullptr, body_));
    if (!rows_.empty()) {
        auto* list = new QWidget;
        list->setObjectName("text-rows");
        auto* rowsCol = new QVBoxLayout(list);
        rowsCol->setContentsMargins(0, 0, 0, 0);
        rowsCol->setSpacing(KvScale::ipx(2));
        // The row handlers hold copies of these and not the panel, because selectLayer may rebuild
        // the panel before the seek that follows it. The controller cannot be null here, as rows_
        // is filled only from its state.
        EditorController* ctl = env_.ctl;
        auto seek = env_.seek;
        for (const auto& r : rows_) {
            const std::string id = r.id;
            const std::int64_t start = r.startMs;
            rowsCol->addWidget(new TextRow(r, [ctl, seek, id, start] {
                ctl->selectLayer(id);
                if (seek) seek(fromMs(start));
            }, list));
        }
        col->addWidget(new KvSection(l10n.textLayers(), list, nullptr, body_));
    }
    col->addStretch(1);
}

void TextToolPanel::addTemplate(const CatalogEntry& entry) {
    if (!env_.ctl) return;
    // Playback seeks in milliseconds while env_.seek takes microseconds, so 1500 becomes 1500000.
    // Without a seek function the call does nothing.
    PanelPlayback pb{.seek = [s = env_.seek](Millis t) { if (s) s(toMicros(t)); }, .play = env_.play};
    addTextTemplate(*env_.ctl, entry, env_.playheadMs(), L10n::of().textDefault().toStdString(), pb);
}

void TextToolPanel::addStyle(const UserStyle& style) {
    const ProjectPtr p = env_.ctl ? env_.ctl->project() : nullptr;
    if (!p) return;
    // The slot is worked out from the project as it stands at the tap, which is why a missing
    // project ends the method above. The layer also gets a fresh id, so the same style can be
    // added repeatedly.
    const auto slot = panelSlot(*p, env_.playheadMs(), 3000);
    auto layer = textLayerFromStyle(style, newLayerId(), L10n::of().textDefault().toStdString(), slot);
    PanelPlayback pb{.seek = [s = env_.seek](Millis t) { if (s) s(toMicros(t)); }, .play = env_.play};
    addPanelLayer(*env_.ctl, layer, pb, true);
}

}  // namespace tessaro
