/*
 * Lays out wrapping rows of chips and keeps two of them in step with the editor: actions on a
 * layer, and saved styles. Both rows build fresh chips in refresh() and pass them to KitWrap,
 * which retires the previous ones and places the new. LayerMetaBar refreshes on editor state
 * changes and skips the work while its key is unchanged; UserStylesRow refreshes when the style
 * list reports a change. Chip callbacks look up the current state when tapped.
 */
#include "features/editor/presentation/panels/layer_meta_bar.h"

#include "core/ui/kv_retire.h"
#include "core/theme/kv_scale.h"
#include "features/editor/application/look_editor_model.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/style_dialogs.h"
#include "l10n/l10n.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaro {

KitWrap::KitWrap(double gap, QWidget* parent) : QWidget(parent), gap_(gap) {
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on how many lines the chips need, so the layout must ask
    // heightForWidth().
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void KitWrap::setItems(std::vector<QWidget*> items) {
    // The old widgets are retired first, so a new list must not reuse a widget that is still in
    // items_.
    for (auto* w : items_) kvRetire(w);
    items_ = std::move(items);
    for (auto* w : items_) {
        w->setParent(this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        w->show();
    }
    // Places the items at once, since an unchanged size brings no resize event. updateGeometry()
    // then lets the parent layout ask for the new height.
    flow(width(), true);
    updateGeometry();
}

// Measures and places with the same arithmetic, so the reported height matches the layout. With
// width 100, a scaled gap of 8 and three 40 by 30 chips, the second ends at 88 and stays; the
// third would end at 136, so it wraps to y 38 and the height is 68.
int KitWrap::flow(int width, bool place) const {
    const int gap = KvScale::ipx(gap_);
    int x = 0, y = 0, line = 0;
    for (auto* w : items_) {
        QSize s = w->sizeHint();
        // An item wider than the row is cut to the row's width; the floor of 1 keeps the width
        // positive before the first layout.
        s.setWidth(std::min(s.width(), std::max(width, 1)));
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += line + gap;
            line = 0;
        }
        if (place) w->setGeometry(x, y, s.width(), s.height());
        x += s.width() + gap;
        line = std::max(line, s.height());
    }
    return items_.empty() ? 0 : y + line;
}

int KitWrap::heightForWidth(int w) const { return flow(w, false); }
QSize KitWrap::sizeHint() const {
    int w = 0;
    for (auto* i : items_) w += i->sizeHint().width() + KvScale::ipx(gap_);
    // The floor of 300 keeps a row that is still very narrow from reporting the height of a tall
    // column.
    return {std::max(w, 1), flow(std::max(width(), KvScale::ipx(300)), false)};
}
QSize KitWrap::minimumSizeHint() const { return {KvScale::ipx(40), 0}; }
void KitWrap::resizeEvent(QResizeEvent*) { flow(width(), true); }

// ---- LayerMetaBar ----

LayerMetaBar::LayerMetaBar(LayerPanelCtx ctx, LayerPtr layer, UserStyles& styles, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), input_(std::move(layer)), styles_(styles) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, KvScale::ipx(8), 0, 0);
    wrap_ = new KitWrap(8, this);
    col->addWidget(wrap_);
    // key_ is still empty here, so this first call builds the chips.
    refresh();
    sub_ = ctx_.ctl().listen([this](const EditorStatePtr&, const EditorStatePtr&) { refresh(); });
}

// Finds the live layer by id, and falls back to the one given at construction when there is no
// project or the layer is gone.
LayerPtr LayerMetaBar::current() const {
    if (const auto p = ctx_.ctl().project()) {
        if (auto l = liveLayer(*p, input_->id())) return l;
    }
    return input_;
}

KitChip* LayerMetaBar::chip(MetaChip kind) const {
    for (const auto& [k, c] : chips_) {
        if (k == kind) return c;
    }
    return nullptr;
}

void LayerMetaBar::refresh() {
    const LayerPtr layer = current();
    const bool copied = ctx_.ctl().styleClipboard().has_value();
    // Three flags that decide how the chips look: a locked, visible layer with a style on the
    // clipboard gives "101".
    const std::string key = std::to_string(layer->locked()) + std::to_string(layer->hidden()) + std::to_string(copied);
    if (key == key_) return;
    key_ = key;
    chips_.clear();
    std::vector<QWidget*> items;
    for (const auto& spec : metaChipsOf(*layer, copied, L10n::of())) {
        std::function<void()> tap;
        const MetaChip kind = spec.chip;
        tap = [this, kind] {
            const LayerPtr l = current();
            const auto st = ctx_.st();
            if (!st) return;
            // The new lock or visibility value comes from this bar's layer and goes to the whole
            // target list, so mixed targets end up equal instead of each flipping.
            const auto targets = metaTargets(*st, l->id());
            auto& ctl = ctx_.ctl();
            switch (kind) {
                case MetaChip::lock: ctl.setLocked(targets, !l->locked()); break;
                case MetaChip::visibility: ctl.setHidden(targets, !l->hidden()); break;
                case MetaChip::rename: renameLayerDialog(this, ctx_, l); break;
                case MetaChip::copyStyle:
                    ctl.copyStyle(l->id());
                    // The clipboard is not part of the state: nothing else tells the bar.
                    refresh();
                    break;
                case MetaChip::saveStyle: saveStyleDialog(this, ctx_, l, styles_); break;
                case MetaChip::pasteStyle: ctl.pasteStyle(targets); break;
            }
        };
        auto* c = new KitChip(kitIcon(spec.icon), spec.label, spec.selected, tap);
        static const char* names[] = {"meta-lock", "meta-visibility", "meta-rename",
                                      "meta-copy-style", "meta-save-style", "meta-paste-style"};
        // The enum value is the index, so names must follow the order of MetaChip and gain an
        // entry with each new kind.
        c->setObjectName(names[int(kind)]);
        chips_.emplace_back(kind, c);
        items.push_back(c);
    }
    wrap_->setItems(std::move(items));
}

// ---- UserStylesRow ----

UserStylesRow::UserStylesRow(LayerPanelCtx ctx, std::set<std::string> types, UserStyles& styles,
                             std::function<void(const UserStyle&)> onPick, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), types_(std::move(types)), styles_(styles), onPick_(std::move(onPick)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    wrap_ = new KitWrap(8);
    body_ = new KvSection(L10n::of().edMyStyles(), wrap_, nullptr, this);
    col->addWidget(body_);
    refresh();
    sub_ = styles_.listen([this](const UserStyleList&, const UserStyleList&) { refresh(); });
}

std::vector<KitChip*> UserStylesRow::chips() const {
    // The cast holds because refresh() puts nothing but KitChip objects into wrap_.
    std::vector<KitChip*> out;
    for (auto* w : wrap_->items()) out.push_back(static_cast<KitChip*>(w));
    return out;
}

void UserStylesRow::refresh() {
    const auto list = styles_.state();
    // While there is no list yet, it counts as empty and the row stays hidden.
    const auto shown = list ? stylesOfTypes(*list, types_) : std::vector<UserStyle>{};
    std::vector<QWidget*> items;
    for (const auto& style : shown) {
        auto* c = new KitChip(kitIcon("bookmark", KvIconStyle::filled), QString::fromStdString(style.name), false, [this, style] {
            // A given onPick_ replaces the default of applying the style to the selection.
            if (onPick_) {
                onPick_(style);
                return;
            }
            const auto st = ctx_.st();
            // Only the selection: with nothing selected the tap changes nothing.
            if (!st || st->selection().empty()) return;
            ctx_.ctl().applyStyle(st->selection(), style.data);
        });
        c->setOnLongPress([this, id = style.id] { styles_.remove(id); });
        c->setObjectName(QString::fromStdString("style-" + style.id));
        items.push_back(c);
    }
    wrap_->setItems(std::move(items));
    // Nothing of these types: the row takes no space.
    setVisible(!shown.empty());
}

}  // namespace tessaro
