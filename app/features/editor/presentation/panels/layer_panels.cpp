/*
 * Builds the controls for a layer's transform and for a text layer's tabs, and keeps them in step
 * with the project. Both editors look up the live layer by id through current() and keep the one
 * they were given as a fallback. Building a body also fills a list of closures that push fresh
 * values into its controls; a refresh compares a shape key and either runs those closures or
 * rebuilds the body. TextInspector has a second list for what depends on the playhead, which
 * playerMoved() runs alone. Sliders and pickers take a checkpoint when a drag starts, then write
 * without history.
 */
#include "features/editor/presentation/panels/layer_panels.h"

#include "core/qa_hooks.h"
#include "core/theme/kv_colors.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "features/editor/application/inspector_kits.h"
#include "features/editor/application/project_fonts.h"
#include "features/editor/application/user_styles.h"
#include "features/editor/presentation/editor_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/panels/eyedropper.h"
#include "features/editor/presentation/panels/font_picker.h"
#include "features/editor/presentation/panels/gradient_fill_editor.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "features/editor/presentation/panels/keywords_editor.h"
#include "features/editor/presentation/panels/layer_meta_bar.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/editor/presentation/panels/size_editor.h"
#include "features/editor/presentation/panels/stroke_editor.h"
#include "features/layers/domain/text_presets.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace layer_panels_impl {
namespace {

QVBoxLayout* column(QWidget* w, int spacing = 10) {
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    return col;
}

// Builds a slider whose start value is forced into its range: a text size of 300 on the 20 to 260
// slider shows as 260, while the layer keeps 300 until the user moves the slider. min must not
// exceed max, as std::clamp requires.
KvSlider* slider(const QString& label, double value, double min, double max,
                 std::function<QString(double)> format, std::function<void(double)> onChanged,
                 std::function<void()> onStart, QWidget* parent) {
    KvSlider::Options o;
    o.value = std::clamp(value, min, max);
    o.min = min;
    o.max = max;
    o.label = label;
    o.format = [format](double v) -> std::optional<QString> { return format(v); };
    o.onChanged = std::move(onChanged);
    o.onStart = std::move(onStart);
    auto* s = new KvSlider(o, parent);
    s->setAccessibleName(label);
    return s;
}

QString twoDecimals(double v) { return fmtDecimal(v, 2); }

// The design system's rounded field look for plain text editors.
void styleField(QWidget* field) {
    // The colours are written into the style sheet as they are at this moment, so a later palette
    // change reaches the field only when it is styled again.
    field->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 6px;")
                             .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
                                  KvColors::stroke().name(QColor::HexArgb)));
}

// Reads the top byte of the colour as a share of one: 0x80 is 128, which gives about 0.502.
double alphaOf(Argb c) { return double((c >> 24) & 0xFF) / 255.0; }

// The QPointer turns null if the owner is destroyed before the dropper is used. The lambda returns
// the task without being a coroutine itself, so no coroutine frame of its own depends on the
// captures.
KvColorPicker::Eyedropper eyedropperFor(QWidget* owner, const LayerPanelCtx& ctx) {
    QPointer<QWidget> guard(owner);
    return [guard, ctx]() -> QCoro::Task<std::optional<Argb>> { return pickColorFromFrame(guard, ctx); };
}

}  // namespace
}  // namespace layer_panels_impl

using namespace layer_panels_impl;

// ---- IconChip ----

IconChip::IconChip(const QString& icon, bool selected, std::function<void()> onTap, QWidget* parent)
    : KvPressable(parent), icon_(icon), selected_(selected) {
    setOnTap(std::move(onTap));
    setFixedSize(40, 36);
}

// Changes the look without running the tap callback, so updaters can call it without causing an
// edit.
void IconChip::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    update();
}

void IconChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset centres the one pixel outline on the pixel grid and keeps it from
    // being cut at the edge. The 40 by 36 chip then has its centre at 20, 18, and the 18 pixel
    // icon spans 11 to 29 across and 9 to 27 down.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    if (selected_) {
        p.fillPath(path, KvColors::fg());
    } else {
        QColor faint = KvColors::fg();
        faint.setAlphaF(0.06);
        p.fillPath(path, faint);
        p.setPen(QPen(KvColors::stroke(), 1));
        p.drawPath(path);
    }
    const QRectF icon(r.center().x() - 9, r.center().y() - 9, 18, 18);
    kvPaintIcon(p, kvIcon(icon_), icon, selected_ ? KvColors::onFg() : KvColors::text());
}

// ---- LayerDangerActions ----

QWidget* makeLayerDangerActions(const LayerPanelCtx& ctx, const std::string& layerId, QWidget* parent) {
    // The callback holds its own copies of the context and the id, because the arguments are
    // references that may end before the button is tapped.
    auto* row = new KvDangerRow({KvAction{QStringLiteral("delete"), L10n::of().layerDelete(),
                                          [ctx, layerId] { ctx.ctl().removeLayer(layerId); }}},
                                parent);
    row->setObjectName(QStringLiteral("layer-danger-row"));
    return row;
}

// ---- TransformEditor ----

TransformEditor::TransformEditor(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), layer_(std::move(layer)) {
    setObjectName(QStringLiteral("transform-editor"));
    col_ = column(this, 0);
    // The order matters: shapeKey() reads table_, and rebuild() reads it for every row. Storing
    // shape_ before building keeps the first refresh() from building the same body again.
    table_ = transformTable(*current(), ctx_.pos());
    shape_ = shapeKey();
    rebuild();
}

// Looks the layer up again on each call, because edits replace layers in the project and the
// stored pointer would show old values. If there is no project or the layer has been removed, the
// stored one is returned, so callers can use the result without a null check.
LayerPtr TransformEditor::current() const {
    const auto p = ctx_.ctl().project();
    if (p) {
        if (auto l = p->layer(layer_->id())) return l;
    }
    return layer_;
}

// Covers what the body fixes while it is built: whether the keyframe rows exist, and the number in
// the section heading. Three keyframes give "13", none gives "00". Anything else that decides
// which widgets are built must be added here, or refresh() will keep the old ones.
std::string TransformEditor::shapeKey() const {
    const auto& t = table_;
    return std::to_string(t.hasKeys) + std::to_string(current()->keyframes().size());
}

// Takes a new table for the playhead's position, then picks the cheaper path. In-place updates
// leave the sliders alive during a drag; a rebuild replaces them and ends by running the updaters
// itself, hence the early return.
void TransformEditor::refresh() {
    table_ = transformTable(*current(), ctx_.pos());
    const std::string k = shapeKey();
    if (k != shape_) {
        shape_ = k;
        rebuild();
        return;
    }
    for (const auto& u : updaters_) u();
}

void TransformEditor::rebuild() {
    // The closures hold plain pointers to widgets of the old body, so they must go before it does.
    updaters_.clear();
    if (body_) {
        // Hidden at once so that two bodies don't show together, but deleted later, since a
        // rebuild can be set off by a control inside this very body whose handler is still
        // running.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* col = column(body_, 10);
    const L10n& l10n = L10n::of();
    const LayerPtr layer = current();
    const std::string id = layer->id();
    auto* size = new SizeEditor(ctx_, layer, body_);
    col->addWidget(size);
    // The size editor refreshes itself, so the closure passes the signal on without a value.
    updaters_.push_back([size] { size->refresh(); });

    // The sliders' start callbacks capture this controller by reference, so it must outlive the
    // body.
    auto& ctl = ctx_.ctl();
    // One row describes a slider over a single field of the transform: get reads the shown value,
    // and put returns a copy with that field replaced and the others kept.
    struct Row {
        QString label;
        double min, max;
        std::function<double(const LayerTransform&)> get;
        std::function<LayerTransform(LayerTransform, double)> put;
        std::function<QString(double)> fmt;
    };
    // The scale limits depend on the layer and are read once per build. The position rows run from
    // -0.5 to 1.5, one unit either side of 0.5, the value that the centre buttons below set.
    const SliderRange sr = transformScaleRange(*layer);
    const std::vector<Row> rows{
        {l10n.edPosX(), -0.5, 1.5, [](const LayerTransform& t) { return t.x; },
         [](LayerTransform t, double v) { return t.copyWith({.x = v}); }, positionText},
        {l10n.edPosY(), -0.5, 1.5, [](const LayerTransform& t) { return t.y; },
         [](LayerTransform t, double v) { return t.copyWith({.y = v}); }, positionText},
        {l10n.layerScale(), sr.min, sr.max, [](const LayerTransform& t) { return t.scale; },
         [](LayerTransform t, double v) { return t.copyWith({.scale = v}); }, roundPercentText},
        {l10n.layerRotation(), -180, 180, [](const LayerTransform& t) { return shownRotation(t.rot); },
         [](LayerTransform t, double v) { return t.copyWith({.rot = v}); }, degreesText},
        {l10n.layerOpacity(), 0, 1, [](const LayerTransform& t) { return t.opacity; },
         [](LayerTransform t, double v) { return t.copyWith({.opacity = v}); }, roundPercentText},
    };
    // Makes the diamond's model from table_ as it is at the call. The updaters keep their own copy
    // of this lambda, because the local one ends with rebuild(), and its callbacks read the table
    // again when tapped.
    auto diamondNow = [this]() {
        KfDiamondModel d;
        d.state = table_.state;
        d.active = table_.inside;
        d.onToggle = [this] { transformKey(ctx_.ctl(), *current(), table_); };
        d.onClear = [this] { transformClear(ctx_.ctl(), *current(), table_); };
        return d;
    };
    for (const auto& row : rows) {
        KfSlider::Options o;
        o.label = row.label;
        o.min = row.min;
        o.max = row.max;
        o.format = row.fmt;
        o.model.shown = row.get(table_.shown);
        o.model.diamond = diamondNow();
        // One checkpoint at the start of a drag covers its many changes, which are then written
        // with false as the last argument. A drag from 0.2 to 0.6 is thus undone in one step.
        o.model.onStart = [&ctl] { ctl.checkpoint(); };
        // Reads the table when the value lands: the playhead may have moved since.
        o.model.onChanged = [this, put = row.put](double v) {
            table_ = transformTable(*current(), ctx_.pos());
            // put starts from the whole shown transform, so the other four values stay as they
            // appear at the playhead.
            transformSet(ctx_.ctl(), *current(), table_, put(table_.shown, v), false);
        };
        auto* s = new KfSlider(o, body_);
        s->setAccessibleName(row.label);
        s->slider()->setAccessibleName(row.label);
        col->addWidget(s);
        // get is copied into the closure, as rows is a local list. The slider receives the shown
        // value and a new diamond together, so neither lags behind the other.
        updaters_.push_back([this, s, get = row.get, diamondNow] { s->update(get(table_.shown), diamondNow()); });
    }
    // A button has no drag start and so takes no checkpoint beforehand; these calls pass true
    // where the sliders pass false.
    col->addWidget(new KvActionRow(
        {KvAction{QStringLiteral("align_horizontal_center"), l10n.edCenterH(),
                  [this] {
                      transformSet(ctx_.ctl(), *current(), table_, table_.shown.copyWith({.x = 0.5}), true);
                  }},
         KvAction{QStringLiteral("align_vertical_center"), l10n.edCenterV(),
                  [this] {
                      transformSet(ctx_.ctl(), *current(), table_, table_.shown.copyWith({.y = 0.5}), true);
                  }}},
        false, body_));

    // Keyframes.
    auto* kf = new QWidget(body_);
    auto* kcol = column(kf, 8);
    auto* nav = new QHBoxLayout;
    // Keyframe times count from the start of the layer, so the start is added before seeking: a
    // key at 500 in a layer that starts at 2000 seeks to 2500 ms. With no earlier key the tap does
    // nothing.
    auto* previous = new IconChip(QStringLiteral("chevron_left"), false, [this] {
        if (table_.previous) ctx_.seek(fromMs(current()->start() + table_.previous->t));
    }, kf);
    previous->setObjectName(QStringLiteral("keyframe-previous"));
    previous->setSemanticLabel(l10n.a11yKeyframePrevious());
    nav->addWidget(previous);
    // Built without a label or a tap; the updater below supplies both, and it first runs at the
    // end of rebuild().
    auto* main = new KvButton(QString(), nullptr, KvButtonKind::primary, kf);
    main->setObjectName(QStringLiteral("keyframe-main"));
    main->setIcon(kvIcon(QStringLiteral("diamond")));
    nav->addWidget(main, 1);
    auto* next = new IconChip(QStringLiteral("chevron_right"), false, [this] {
        if (table_.next) ctx_.seek(fromMs(current()->start() + table_.next->t));
    }, kf);
    next->setObjectName(QStringLiteral("keyframe-next"));
    next->setSemanticLabel(l10n.a11yKeyframeNext());
    nav->addWidget(next);
    kcol->addLayout(nav);
    // What depends on the playhead is built once and shown or hidden in place.
    updaters_.push_back([this, main] {
        const L10n& t = L10n::of();
        main->setLabel(table_.current ? t.keyframeUpdate() : t.keyframeAdd());
        main->setKind(table_.current ? KvButtonKind::secondary : KvButtonKind::primary);
        // With the playhead outside the layer the button gets an empty callback, so a tap there
        // can't write a key. The label and kind tell whether a tap updates the key under the
        // playhead or adds one.
        main->setOnTap(table_.inside ? std::function<void()>([this] {
            transformMainButton(ctx_.ctl(), *current(), table_);
        })
                                     : std::function<void()>());
    });
    auto* curveBox = new QWidget(kf);
    auto* ccol = column(curveBox, 6);
    ccol->addWidget(makeKitCaption(l10n.edCurveToNext(), 11, curveBox));
    CurvePicker::Options co;
    // The picker needs a value even when no key lies under the playhead. "inout" only fills that
    // gap, since the box is hidden until there is a current key.
    co.value = table_.current ? EaseId(curveIdOf(*table_.current)) : EaseId(std::string("inout"));
    co.allowDefault = false;
    co.onStart = [&ctl] { ctl.checkpoint(); };
    co.onChanged = [this](const EaseId& id) { transformCurve(ctx_.ctl(), *current(), table_, id); };
    auto* curve = new CurvePicker(co, curveBox);
    ccol->addWidget(curve);
    kcol->addWidget(curveBox);
    updaters_.push_back([this, curveBox, curve] {
        curveBox->setVisible(table_.current.has_value());
        // The curve is read only behind the check, because table_.current is empty between keys.
        if (table_.current) curve->setValue(curveIdOf(*table_.current));
    });
    // This branch is settled per build, which is sound because hasKeys is part of shapeKey(): the
    // first key added or the last one removed leads to a rebuild.
    if (table_.hasKeys) {
        auto removeRow = new KvActionRow(
            {KvAction{QStringLiteral("remove_circle_outline"), l10n.keyframeRemove(),
                      [this] { ctx_.ctl().removeKeyframeAt(current()->id(), table_.playhead); }},
             KvAction{QStringLiteral("layers_clear"), l10n.keyframeClear(),
                      [this] { ctx_.ctl().clearKeyframes(current()->id()); }}},
            false, kf);
        auto clearRow = new KvActionRow({KvAction{QStringLiteral("layers_clear"), l10n.keyframeClear(),
                                                  [this] { ctx_.ctl().clearKeyframes(current()->id()); }}},
                                        false, kf);
        kcol->addWidget(removeRow);
        kcol->addWidget(clearRow);
        // Both rows exist and exactly one shows. On a key the user can remove that key or clear
        // the lot; between keys there is nothing to remove, so the row with clearing alone takes
        // its place.
        updaters_.push_back([this, removeRow, clearRow] {
            removeRow->setVisible(table_.current.has_value());
            clearRow->setVisible(!table_.current.has_value());
        });
    } else {
        kcol->addWidget(makeKitCaption(l10n.keyframeHint(), 11, kf));
    }
    // The count is a fixed caption without an updater. It stays right because the number of
    // keyframes is in the shape key.
    const int n = static_cast<int>(layer->keyframes().size());
    auto* count = makeKitCaption(n ? QStringLiteral("%1 ◆").arg(n) : QString(), 11, body_);
    col->addWidget(new KvSection(l10n.keyframes(), kf, count, body_));

    // Blend mode.
    KvChoiceRow<std::string>::Options bo;
    bo.label = [&l10n](const std::string& n) { return blendLabel(n, l10n); };
    bo.onChanged = [this](const std::string& name) {
        if (name == table_.blend) return;  // the shown choice: no empty step
        ctx_.ctl().updateLayer(current()->id(), [name](const LayerPtr& l) { return withBlend(l, name); });
    };
    auto* blend = new KvChoiceRow<std::string>(blendNames(), table_.blend, bo, body_);
    blend->setObjectName(QStringLiteral("blend-row"));
    col->addWidget(new KvSection(l10n.blendMode(), blend, nullptr, body_));
    // Follows blend changes made elsewhere, such as by undo; should the row report that value
    // back, the check in onChanged finds it equal to table_.blend and stops.
    updaters_.push_back([this, blend] { blend->setSelected(table_.blend); });

    // Order.
    col->addWidget(new KvSection(
        l10n.layerOrder(),
        new KvActionRow({KvAction{QStringLiteral("flip_to_front"), l10n.layerForward(),
                                  [this, id] { ctx_.ctl().moveLayerZ(id, +1); }},
                         KvAction{QStringLiteral("flip_to_back"), l10n.layerBackward(),
                                  [this, id] { ctx_.ctl().moveLayerZ(id, -1); }},
                         KvAction{QStringLiteral("content_copy"), l10n.layerDuplicate(),
                                  [this, id] { ctx_.ctl().duplicateLayer(id); }}},
                        true, body_),
        nullptr, body_));
    col_->addWidget(body_);
    // Runs the closures once so that labels, visibility and callbacks left open during the build
    // are set before the body is first seen.
    for (const auto& u : updaters_) u();
}

// ---- TextInspector ----

TextInspector::TextInspector(LayerPanelCtx ctx, LayerPtr layer, EditorScreen* page, QWidget* parent)
    : QWidget(parent),
      ctx_(std::move(ctx)),
      id_(layer->id()),
      layer_(std::static_pointer_cast<const TextLayer>(layer)),
      page_(page),
      tab_(initialTextTab(QaHooks::current().kwdemo, QaHooks::current().edtab)) {
    // The layer must be a text layer: the cast above is unchecked, unlike the one in setLayer().
    setObjectName(QStringLiteral("text-inspector"));
    col_ = column(this, 4);
    const L10n& l10n = L10n::of();
    tabs_ = new KvTabs<TextTab>(
        textTabs(), tab_, [this](const TextTab& t) { setTab(t); },
        [](const TextTab& t) { return textTabLabel(L10n::of(), t); }, true, this);
    tabs_->setObjectName(QStringLiteral("text-tabs"));
    col_->addWidget(tabs_);
    // Comes between the tabs and the danger row on purpose: rebuild() puts the tab body at index 1
    // of the column, with the tabs at 0, and the danger row is then appended after it.
    rebuild();
    col_->addWidget(makeLayerDangerActions(ctx_, id_, this));
}

// Defined here, where UserStyles is a complete type, as deleting ownStyles_ requires.
TextInspector::~TextInspector() = default;

// Returns the live text layer, or the last one set when the project, the layer or its text type is
// missing. The asText() test is what makes the static cast valid.
std::shared_ptr<const TextLayer> TextInspector::current() const {
    const auto p = ctx_.ctl().project();
    if (p) {
        if (auto l = p->layer(id_); l && l->asText()) return std::static_pointer_cast<const TextLayer>(l);
    }
    return layer_;
}

// The brand's colours serve as swatches for the pickers. Without a project or a brand the list is
// empty.
std::vector<Argb> TextInspector::palette() const {
    const auto p = ctx_.ctl().project();
    if (p && p->brand()) return p->brand()->palette;
    return {};
}

// Passed to sliders and pickers as their start callback. Ending the typing run first means that
// text typed after the drag takes a checkpoint of its own instead of joining the one from before.
void TextInspector::cp() {
    typing_.end();
    ctx_.ctl().checkpoint();
}

// The path for edits other than typing. f receives the layer that updateLayer() hands over, not a
// copy taken when the control was built, so fields changed in the meantime are kept. A layer that
// isn't text is returned unchanged. Callers that have already called cp() pass false for history.
void TextInspector::set(const std::function<LayerPtr(const std::shared_ptr<const TextLayer>&)>& f, bool history) {
    typing_.end();
    ctx_.ctl().updateLayer(
        id_,
        [f](const LayerPtr& l) -> LayerPtr {
            if (!l->asText()) return l;
            return f(std::static_pointer_cast<const TextLayer>(l));
        },
        history);
}

// Narrows set() to the style: f returns a new style and the rest of the layer is carried over.
void TextInspector::style(const std::function<TextStyleSpec(const TextStyleSpec&)>& f, bool history) {
    set([f](const std::shared_ptr<const TextLayer>& l) -> LayerPtr { return l->copyWith({.style = f(l->style())}); },
        history);
}

void TextInspector::setTab(TextTab t) {
    if (t == tab_) return;
    // Stored before the tab strip is told, so a call coming back from setValue() with the same tab
    // ends at the check above.
    tab_ = t;
    static_cast<KvTabs<TextTab>*>(tabs_)->setValue(t);
    rebuild();
}

// Names the tab and the style facts that decide which widgets it contains. The text, stroke and
// layer tabs, among others, add nothing, as their widgets are the same for each style. A condition
// in a build method that adds or drops a control needs its counterpart here.
std::string TextInspector::shapeKey() const {
    const auto l = current();
    const auto& st = l->style();
    std::string k = textTabName(tab_);
    switch (tab_) {
        case TextTab::style:
            // The weight row and the highlight section may be absent, hence the two flags. The
            // font is included too, because the weights on offer are read from it at build time.
            k += std::to_string(weightsFor(st.font).size() >= 2) + std::to_string(highlightOffered(l->anim())) +
                 st.font;
            break;
        case TextTab::bg: k += std::to_string(static_cast<int>(st.bg.kind)); break;
        case TextTab::shadow: k += std::to_string(st.shadow.enabled); break;
        default: break;
    }
    return k;
}

void TextInspector::setLayer(LayerPtr layer) {
    // Null and layers of another type are ignored, which keeps layer_ usable as the fallback of
    // current().
    if (!layer || !layer->asText()) return;
    layer_ = std::static_pointer_cast<const TextLayer>(layer);
    update();
}

// Skips the shape check, as the playhead's position isn't part of the key. This keeps the work per
// frame small during playback.
void TextInspector::playerMoved() {
    for (const auto& u : playerUpdaters_) u();
}

// Runs both lists, since a change to the layer can also alter what is shown at the playhead. A
// closure therefore belongs in one list, not in both.
void TextInspector::update() {
    const std::string k = shapeKey();
    if (k != shape_) {
        rebuild();
        return;
    }
    for (const auto& u : updaters_) u();
    for (const auto& u : playerUpdaters_) u();
}

void TextInspector::rebuild() {
    // Both lists and text_ point into the body about to be replaced, so they are emptied first.
    // swapTabBody() then gets a callback that builds the new tab, and that build fills the lists
    // again. The tab's name is passed along with it.
    updaters_.clear();
    playerUpdaters_.clear();
    text_ = nullptr;
    shape_ = shapeKey();
    swapTabBody(col_, 1, body_, [this] { return buildTab(tab_); },
                QStringLiteral("text-tab-") + QString::fromStdString(textTabName(tab_)));
}

QWidget* TextInspector::buildTab(TextTab t) {
    switch (t) {
        case TextTab::text: return textTab();
        case TextTab::keywords: return keywordsTab();
        case TextTab::style: return styleTab();
        case TextTab::bg: return bgTab();
        case TextTab::stroke: return strokeTab();
        case TextTab::shadow: return shadowTab();
        case TextTab::anim: {
            // The inspector may be built without a page, and the slot may return null; both cases
            // end in the placeholder.
            QWidget* w = page_ ? page_->panels().animationEditor(*page_, id_, this) : nullptr;
            return w ? w : slotPlaceholder(QStringLiteral("animationEditor"), this);
        }
        case TextTab::look: return lookTab();
        case TextTab::layer: return layerTab();
    }
    // Reached if t holds a value outside the enum; an empty widget keeps the result from being
    // null.
    return new QWidget(this);
}

bool TextInspector::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_) {
        // Leaving the field closes the typing run, so the next visit starts a new undo step. The
        // event itself goes on to the field, which still has to handle the loss of focus.
        if (event->type() == QEvent::FocusOut) {
            typing_.end();
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Returning true consumes Escape, so the first press leaves the field and doesn't
            // reach whatever else listens for the key.
            typing_.end();
            text_->clearFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* TextInspector::textTab() {
    const L10n& l10n = L10n::of();
    auto* w = new QWidget(this);
    auto* col = column(w);
    const auto l = current();
    text_ = new QPlainTextEdit(w);
    text_->setObjectName(QStringLiteral("text-field"));
    text_->setAccessibleName(l10n.tabText());
    text_->setTabChangesFocus(true);
    styleField(text_);
    // Set before textChanged is connected, so loading the text doesn't count as an edit.
    text_->setPlainText(QString::fromStdString(l->text()));
    {
        QFont f = text_->font();
        f.setPointSizeF(16);
        text_->setFont(f);
        // The field grows from one line to five, with 26 pixels for padding and border: a line
        // spacing of 20 gives 46 to 126. Longer text scrolls.
        const int line = QFontMetrics(f).lineSpacing();
        text_->setMinimumHeight(line + 26);
        text_->setMaximumHeight(line * 5 + 26);
    }
    text_->installEventFilter(this);
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        if (settingText_) return;
        // begin() decides whether this change opens a new typing run, and a checkpoint is taken
        // only then, so a run of keystrokes is undone together. The write goes straight to
        // updateLayer() because set() would end the run at each keystroke.
        if (typing_.begin()) ctx_.ctl().checkpoint();
        const std::string t = text_->toPlainText().toStdString();
        ctx_.ctl().updateLayer(
            id_, [t](const LayerPtr& x) -> LayerPtr {
                if (const auto* tl = x->asText()) return tl->copyWith({.text = t});
                return x;
            },
            false);
    });
    col->addWidget(text_);
    updaters_.push_back([this] {
        // While the user is typing, the field is ahead of the project; writing to it would move
        // the cursor.
        if (!text_ || text_->hasFocus()) return;
        const QString t = QString::fromStdString(current()->text());
        if (text_->toPlainText() == t) return;
        // setPlainText() emits textChanged at once. The flag keeps that signal from writing the
        // text back as if the user had typed it.
        settingText_ = true;
        text_->setPlainText(t);
        settingText_ = false;
    });
    // Focus waits for the event loop, because the tab isn't in the layout yet while it is being
    // built. The QPointer covers the case where the tab is replaced before the call runs.
    if (textWantsFocus(l10n, l->text())) {
        QPointer<QPlainTextEdit> field(text_);
        QMetaObject::invokeMethod(this, [field] {
            if (field) field->setFocus();
        }, Qt::QueuedConnection);
    }

    // Alignment, upper case, italic.
    auto* chips = new QWidget(w);
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const std::vector<std::pair<TextAlign, QString>> aligns{{TextAlign::left, QStringLiteral("format_align_left")},
                                                            {TextAlign::center, QStringLiteral("format_align_center")},
                                                            {TextAlign::right, QStringLiteral("format_align_right")}};
    // Each chip sets its own alignment and lights up by comparing it with the layer's, so the
    // three act as one choice without knowing of each other.
    for (const auto& [a, icon] : aligns) {
        const TextAlign align = a;
        auto* chip = new IconChip(icon, l->style().align == align, [this, align] {
            style([align](const TextStyleSpec& s) { return s.copyWith({.align = align}); });
        }, chips);
        const L10n& t = L10n::of();
        chip->setSemanticLabel(align == TextAlign::left    ? t.edAlignLeft()
                               : align == TextAlign::right ? t.edAlignRight()
                                                           : t.edCenterH());
        row->addWidget(chip);
        updaters_.push_back([this, chip, align] { chip->setSelected(current()->style().align == align); });
    }
    row->addSpacing(8);
    // The toggle flips the value found in the style at the time of the edit, not the one the chip
    // shows, so an outdated chip can't write a wrong state.
    auto* upper = new IconChip(QStringLiteral("text_fields"), l->style().uppercase, [this] {
        style([](const TextStyleSpec& s) { return s.copyWith({.uppercase = !s.uppercase}); });
    }, chips);
    auto* italic = new IconChip(QStringLiteral("format_italic"), l->style().italic, [this] {
        style([](const TextStyleSpec& s) { return s.copyWith({.italic = !s.italic}); });
    }, chips);
    upper->setSemanticLabel(L10n::of().a11yUppercase());
    italic->setSemanticLabel(L10n::of().a11yItalic());
    row->addWidget(upper);
    row->addWidget(italic);
    row->addStretch(1);
    updaters_.push_back([this, upper, italic] {
        upper->setSelected(current()->style().uppercase);
        italic->setSelected(current()->style().italic);
    });
    col->addWidget(new KvSection(l10n.textAlign(), chips, nullptr, w));

    // Pairs a reader and a writer for one number of the style, so one loop can build the sliders,
    // their edits and their updaters.
    struct S {
        QString label;
        double min, max;
        std::function<double(const TextStyleSpec&)> get;
        std::function<TextStyleSpec(const TextStyleSpec&, double)> put;
        std::function<QString(double)> fmt;
    };
    const std::vector<S> sliders{
        {l10n.textLineHeight(), 0.7, 2.0, [](const TextStyleSpec& s) { return s.lineHeight; },
         [](const TextStyleSpec& s, double v) { return s.copyWith({.lineHeight = v}); }, twoDecimals},
        {l10n.textLetterSpacing(), -10, 40, [](const TextStyleSpec& s) { return s.letterSpacing; },
         [](const TextStyleSpec& s, double v) { return s.copyWith({.letterSpacing = v}); },
         [](double v) { return QString::number(std::lround(v)); }},
        {l10n.edBoxWidth(), 0.2, 1.0, [](const TextStyleSpec& s) { return s.maxWidth; },
         [](const TextStyleSpec& s, double v) { return s.copyWith({.maxWidth = v}); }, roundPercentText},
    };
    for (const auto& sd : sliders) {
        auto put = sd.put;
        // cp() runs when the drag starts and the steps pass false, which makes a whole drag one
        // undo step. put is copied because the table of sliders ends with this method.
        auto* s = slider(sd.label, sd.get(l->style()), sd.min, sd.max, sd.fmt,
                         [this, put](double v) { style([put, v](const TextStyleSpec& st) { return put(st, v); }, false); },
                         [this] { cp(); }, w);
        col->addWidget(s);
        updaters_.push_back([this, s, get = sd.get] { s->setValue(get(current()->style())); });
    }
    col->addStretch(1);
    return w;
}

QWidget* TextInspector::keywordsTab() {
    // The editor hands back style transforms instead of writing the layer itself. They go through
    // style() and cp(), so keyword edits follow the same typing and history rules as the other
    // tabs.
    auto* ed = new KeywordsEditor(
        current(),
        [this](KeywordsEditor::StyleFn f, bool history) { style(f, history); }, [this] { cp(); }, palette(), this);
    updaters_.push_back([this, ed] { ed->setLayer(current()); });
    return ed;
}

QWidget* TextInspector::styleTab() {
    const L10n& l10n = L10n::of();
    auto* w = new QWidget(this);
    auto* col = column(w);
    const auto l = current();
    const auto p = ctx_.ctl().project();
    // Builds the picker's inputs from the live layer on each call, so one lambda serves both the
    // first build and later updates.
    auto fontOptions = [this, p]() {
        const auto cur = current();
        FontPicker::Options o;
        if (p) o.families = ProjectFonts::families(*ctx_.ctl().project());
        o.current = cur->style().font;
        o.sample = QString::fromStdString(cur->text());
        if (p && p->brand()) o.brandFont = p->brand()->font;
        o.onChanged = [this](const std::string& family) {
            style([family](const TextStyleSpec& s) {
                // Font and weight change in a single edit. The weight is picked from the new
                // family's own list, starting from the present one, so undo brings back the pair
                // together.
                return s.copyWith({.font = family, .weight = nearestWeight(weightsFor(family), s.weight)});
            });
        };
        return o;
    };
    auto* fonts = new FontPicker(fontOptions(), w);
    col->addWidget(new KvSection(l10n.textFont(), fonts, nullptr, w));
    updaters_.push_back([fonts, fontOptions] { fonts->setInputs(fontOptions()); });

    const auto weights = weightsFor(l->style().font);
    // With fewer than two weights there is nothing to choose, so the section is left out. A font
    // change alters the shape key and builds this row again with the new family's weights.
    if (weights.size() >= 2) {
        KvChoiceRow<int>::Options wo;
        wo.label = [](const int& v) { return QString::number(v); };
        wo.onChanged = [this](const int& v) {
            style([v](const TextStyleSpec& s) { return s.copyWith({.weight = v}); });
        };
        auto* row = new KvChoiceRow<int>(weights, static_cast<int>(l->style().weight), wo, w);
        row->setObjectName(QStringLiteral("weight-row"));
        col->addWidget(new KvSection(l10n.textWeight(), row, nullptr, w));
        updaters_.push_back([this, row] { row->setSelected(static_cast<int>(current()->style().weight)); });
    }

    auto* size = slider(l10n.textSize(), l->style().size, 20, 260,
                        [](double v) { return QStringLiteral("%1 px").arg(std::lround(v)); },
                        [this](double v) { style([v](const TextStyleSpec& s) { return s.copyWith({.size = v}); }, false); },
                        [this] { cp(); }, w);
    col->addWidget(size);
    updaters_.push_back([this, size] { size->setValue(current()->style().size); });

    // Colour: follows the playhead.
    auto fillOptions = [this]() {
        // Reads the layer, its style and the playhead afresh, because a keyframed colour can
        // differ from the style's colour from one frame to the next. colour.shown is what the
        // editor displays; st.color is the base value.
        const auto cur = current();
        const PropKit kit(ctx_, cur);
        const auto& st = cur->style();
        const auto colour = kit.color(st.color, [](const LayerPtr& x, Argb c) -> LayerPtr {
            if (const auto* t = x->asText()) return t->copyWith({.style = t->style().copyWith({.color = c})});
            return x;
        });
        GradientFillEditor::Options o;
        o.color = colour.shown;
        o.gradient = st.fillGradient();
        o.onColor = colour.set;
        o.onGradient = [this](std::optional<GradientSpec> g) {
            // No gradient has to be stated through clearGradient; an empty value can't be passed
            // as the new gradient. Undo is covered by cp() in onStart.
            style(
                [g](const TextStyleSpec& s) {
                    return g ? s.copyWith({.gradient = *g}) : s.copyWith({.clearGradient = true});
                },
                false);
        };
        o.onStart = [this] { cp(); };
        o.swatches = palette();
        o.onEyedropper = eyedropperFor(this, ctx_);
        o.showAlpha = true;
        // The angle starts from the gradient's own value if there is one, and otherwise from the
        // one kept in the style.
        const double angleBase = st.fillGradient() ? st.fillGradient()->angle : st.gradAngle;
        const KfBinding ak = gradAngleKit(kit, angleBase);
        o.angleKit = AngleKit{ak.state, ak.toggle, ak.clear, ak.active};
        o.diamond = kit.colorDiamond(colour.shown, st.color);
        return o;
    };
    auto* fill = new GradientFillEditor(fillOptions(), w);
    col->addWidget(new KvSection(l10n.textColor(), fill, nullptr, w));
    // Registered with the player updaters so that the swatch and the gradient follow keyframed
    // values as the playhead moves.
    playerUpdaters_.push_back([fill, fillOptions] {
        const auto o = fillOptions();
        fill->setFill(o.color, o.gradient);
    });

    // Offered for some animations only. The same test is part of shapeKey(), so the section comes
    // and goes when the animation changes.
    if (highlightOffered(l->anim())) {
        KvColorPicker::Options ho;
        ho.value = l->style().highlight;
        ho.swatches = palette();
        ho.onStart = [this] { cp(); };
        ho.onEyedropper = eyedropperFor(this, ctx_);
        ho.onChanged = [this](Argb c) {
            style([c](const TextStyleSpec& s) { return s.copyWith({.highlight = c}); }, false);
        };
        auto* hl = new KvColorPicker(ho, w);
        col->addWidget(new KvSection(l10n.textHighlight(), hl, nullptr, w));
        updaters_.push_back([this, hl] { hl->setValue(current()->style().highlight); });
    }
    col->addStretch(1);
    return w;
}

QWidget* TextInspector::bgTab() {
    const L10n& l10n = L10n::of();
    auto* w = new QWidget(this);
    auto* col = column(w);
    const auto l = current();
    const TextBg bg = l->style().bg;
    KvChoiceRow<TextBgKind>::Options ko;
    ko.label = [&l10n](const TextBgKind& k) {
        switch (k) {
            case TextBgKind::none: return l10n.bgNone();
            case TextBgKind::solid: return l10n.bgSolid();
            case TextBgKind::rounded: return l10n.bgRounded();
            case TextBgKind::gradient: return l10n.bgGradient();
        }
        return QString();
    };
    ko.onChanged = [this](const TextBgKind& k) {
        // Replaces the kind alone; colours, radius and padding stay in the style and return when
        // the user switches back. The new kind alters the shape key, so the tab is rebuilt with
        // the controls that fit it.
        style([k](const TextStyleSpec& s) { return s.copyWith({.bg = s.bg.copyWith({.kind = k})}); });
    };
    auto* kinds = new KvChoiceRow<TextBgKind>(
        {TextBgKind::none, TextBgKind::solid, TextBgKind::rounded, TextBgKind::gradient}, bg.kind, ko, w);
    col->addWidget(new KvSection(l10n.tabBackground(), kinds, nullptr, w));
    if (bg.kind != TextBgKind::none) {
        // Makes a picker for one of the two background colours. put receives the background as it
        // is when the colour changes, so the other fields are not overwritten with values from
        // build time.
        auto picker = [this, w](Argb v, std::function<TextBg(const TextBg&, Argb)> put) {
            KvColorPicker::Options o;
            o.value = v;
            o.swatches = palette();
            o.showAlpha = true;
            o.onStart = [this] { cp(); };
            o.onEyedropper = eyedropperFor(this, ctx_);
            o.onChanged = [this, put](Argb c) {
                style([put, c](const TextStyleSpec& s) { return s.copyWith({.bg = put(s.bg, c)}); }, false);
            };
            return new KvColorPicker(o, w);
        };
        auto* c1 = picker(bg.color, [](const TextBg& b, Argb c) { return b.copyWith({.color = c}); });
        col->addWidget(new KvSection(l10n.textColor(), c1, nullptr, w));
        updaters_.push_back([this, c1] { c1->setValue(current()->style().bg.color); });
        if (bg.kind == TextBgKind::gradient) {
            auto* c2 = picker(bg.color2, [](const TextBg& b, Argb c) { return b.copyWith({.color2 = c}); });
            col->addWidget(new KvSection(l10n.bgColor2(), c2, nullptr, w));
            updaters_.push_back([this, c2] { c2->setValue(current()->style().bg.color2); });
        }
        // Joins a slider to one number of the background and registers its updater, so the calls
        // below need just a reader and a writer.
        auto bgSlider = [this, w, col](const QString& label, double v, double min, double max,
                                       std::function<TextBg(const TextBg&, double)> put,
                                       std::function<double(const TextBg&)> get) {
            auto* s = slider(label, v, min, max, [max](double x) { return styleSliderText(max, x); },
                             [this, put](double x) {
                                 style([put, x](const TextStyleSpec& st) { return st.copyWith({.bg = put(st.bg, x)}); },
                                       false);
                             },
                             [this] { cp(); }, w);
            col->addWidget(s);
            updaters_.push_back([this, s, get] { s->setValue(get(current()->style().bg)); });
        };
        // Opacity has no field of its own: it is the alpha of the colours. Moving the slider gives
        // both colours the same alpha, while the shown value is read from the first. With alphas
        // of 1.0 and 0.4, the slider shows 1.0, and a move to 0.5 sets both to 0.5.
        bgSlider(l10n.styleOpacity(), alphaOf(bg.color), 0, 1,
                 [](const TextBg& b, double a) {
                     return b.copyWith({.color = withAlpha(b.color, a), .color2 = withAlpha(b.color2, a)});
                 },
                 [](const TextBg& b) { return alphaOf(b.color); });
        // The radius is offered for the rounded and gradient kinds; a plain solid background goes
        // straight on to the padding.
        if (bg.kind == TextBgKind::rounded || bg.kind == TextBgKind::gradient) {
            bgSlider(l10n.bgRadius(), bg.radius, 0, 80, [](const TextBg& b, double v) { return b.copyWith({.radius = v}); },
                     [](const TextBg& b) { return b.radius; });
        }
        bgSlider(l10n.bgPadding(), bg.pad, 4, 80, [](const TextBg& b, double v) { return b.copyWith({.pad = v}); },
                 [](const TextBg& b) { return b.pad; });
    }
    col->addStretch(1);
    return w;
}

QWidget* TextInspector::strokeTab() {
    const L10n& l10n = L10n::of();
    auto* w = new QWidget(this);
    auto* col = column(w);
    const auto l = current();
    KvChoiceRow<double>::Options co;
    co.label = [&l10n](const double& v) { return outlineChipLabel(l10n, v); };
    co.onChanged = [this](const double& v) {
        style([v](const TextStyleSpec& s) { return s.copyWith({.stroke = s.stroke.copyWith({.width = v})}); });
    };
    // A width between chips selects none.
    auto* chips = new KvChoiceRow<double>(outlineChipWidths(), outlineChip(l->style().stroke.width).value_or(-1), co, w);
    // The -1 used above stands for no match. Widths aren't negative, so it leaves the row without
    // a selected chip.
    chips->setObjectName(QStringLiteral("outline-chips"));
    col->addWidget(chips);
    updaters_.push_back([this, chips] { chips->setSelected(outlineChip(current()->style().stroke.width).value_or(-1)); });

    // Turns the width's keyframe binding into the diamond's model. It is called again on each
    // playhead update, since state and activity depend on the position.
    auto widthKit = [this]() {
        const auto cur = current();
        const KfBinding b = strokeWidthKit(PropKit(ctx_, cur), cur->style().stroke.width);
        KfDiamondModel d;
        d.state = b.state;
        d.active = b.active;
        d.onToggle = b.toggle;
        d.onClear = b.clear;
        return d;
    };
    StrokeEditor::Options so;
    so.stroke = l->style().stroke;
    so.maxWidth = 24;
    so.onStart = [this] { cp(); };
    so.swatches = palette();
    so.onEyedropper = eyedropperFor(this, ctx_);
    so.widthKit = widthKit();
    so.onChanged = [this](const TextStroke& next, bool history) {
        const auto cur = current();
        const double width = cur->style().stroke.width;
        const auto now = ctx_.pos();
        // The start belongs to the layer and the end doesn't: a layer from 1000 to 3000 counts as
        // inside at 1000 and as outside at 3000.
        const bool inside = cur->start() <= now && now < cur->end();
        // An animated width goes into a keyframe at the playhead, while the style takes the other
        // stroke fields and keeps its base width. With a base of 4 and a new width of 9, the key
        // gets 9 and the style stays at 4. Without the split, the base value would be overwritten
        // by a value meant for one moment.
        if (next.width != width && animates(cur->keyframes(), "strokeWidth") && inside) {
            ctx_.ctl().setPropKeyframe(id_, now, PropKit::propKey("strokeWidth", next.width), false);
            TextStroke kept = next;
            kept.width = width;
            style([kept](const TextStyleSpec& s) { return s.copyWith({.stroke = kept}); }, false);
            return;
        }
        // Without width keys, or with the playhead outside the layer, the whole stroke goes into
        // the style, with the history flag the editor chose.
        style([next](const TextStyleSpec& s) { return s.copyWith({.stroke = next}); }, history);
    };
    auto* editor = new StrokeEditor(so, w);
    col->addWidget(editor);
    playerUpdaters_.push_back([this, editor, widthKit] {
        const auto cur = current();
        TextStroke shown = cur->style().stroke;
        // The editor shows the width at the playhead, not the base width, and so agrees with the
        // picture while the width is animated.
        shown.width = strokeWidthKit(PropKit(ctx_, cur), shown.width).shown;
        editor->setStroke(shown, widthKit());
    });
    col->addStretch(1);
    return w;
}

QWidget* TextInspector::shadowTab() {
    const L10n& l10n = L10n::of();
    auto* w = new QWidget(this);
    auto* col = column(w);
    const auto l = current();
    const TextShadow sh = l->style().shadow;
    auto* on = new KvRowSwitch(l10n.shadowEnabled(), sh.enabled, [this](bool v) {
        // Switching the shadow alters the shape key, so the controls below appear or vanish with
        // the next update().
        style([v](const TextStyleSpec& s) { return s.copyWith({.shadow = toggledShadow(s.shadow, v)}); });
    }, w);
    on->setAccessibleName(l10n.shadowEnabled());
    col->addWidget(on);
    updaters_.push_back([this, on] { on->setValue(current()->style().shadow.enabled); });
    if (sh.enabled) {
        KvColorPicker::Options o;
        o.value = sh.color;
        o.swatches = palette();
        o.showAlpha = true;
        o.onStart = [this] { cp(); };
        o.onEyedropper = eyedropperFor(this, ctx_);
        o.onChanged = [this](Argb c) {
            style([c](const TextStyleSpec& s) { return s.copyWith({.shadow = s.shadow.copyWith({.color = c})}); }, false);
        };
        auto* picker = new KvColorPicker(o, w);
        col->addWidget(new KvSection(l10n.textColor(), picker, nullptr, w));
        updaters_.push_back([this, picker] { picker->setValue(current()->style().shadow.color); });
        struct S {
            QString label;
            double min, max;
            std::function<double(const TextShadow&)> get;
            std::function<TextShadow(const TextShadow&, double)> put;
        };
        // The last row has no field of its own: it edits the alpha of the shadow colour, which the
        // picker above can change too. Both read the layer again in their updaters, so a change in
        // one shows in the other.
        const std::vector<S> rows{
            {l10n.shadowBlur(), 0, 60, [](const TextShadow& s) { return s.blur; },
             [](const TextShadow& s, double v) { return s.copyWith({.blur = v}); }},
            {l10n.shadowX(), -40, 40, [](const TextShadow& s) { return s.dx; },
             [](const TextShadow& s, double v) { return s.copyWith({.dx = v}); }},
            {l10n.shadowY(), -40, 40, [](const TextShadow& s) { return s.dy; },
             [](const TextShadow& s, double v) { return s.copyWith({.dy = v}); }},
            {l10n.styleOpacity(), 0, 1, [](const TextShadow& s) { return alphaOf(s.color); },
             [](const TextShadow& s, double v) { return s.copyWith({.color = withAlpha(s.color, v)}); }},
        };
        for (const auto& r : rows) {
            const double max = r.max;
            auto put = r.put;
            // max is copied for the label, because r refers to an entry of a local list and the
            // formatter outlives it.
            auto* s = slider(r.label, r.get(sh), r.min, r.max, [max](double v) { return styleSliderText(max, v); },
                             [this, put](double v) {
                                 style([put, v](const TextStyleSpec& st) { return st.copyWith({.shadow = put(st.shadow, v)}); },
                                       false);
                             },
                             [this] { cp(); }, w);
            col->addWidget(s);
            updaters_.push_back([this, s, get = r.get] { s->setValue(get(current()->style().shadow)); });
        }
    }
    col->addStretch(1);
    return w;
}

QWidget* TextInspector::lookTab() {
    auto* w = new QWidget(this);
    auto* col = column(w);
    auto* look = new LookEditor(ctx_, current(), w);
    col->addWidget(look);
    // Listed with the player updaters, so the look editor refreshes on layer changes as well as on
    // playhead moves.
    playerUpdaters_.push_back([look] { look->refresh(); });
    col->addStretch(1);
    return w;
}

QWidget* TextInspector::layerTab() {
    const L10n& l10n = L10n::of();
    auto* w = new QWidget(this);
    auto* col = column(w);
    // Created on the first visit to this tab and kept for the inspector's lifetime. The bar below
    // holds a reference to it, so a new store per build would leave an earlier bar pointing at a
    // destroyed one.
    if (!ownStyles_) ownStyles_ = std::make_unique<UserStyles>();
    auto* meta = new LayerMetaBar(ctx_, current(), *ownStyles_, w);
    col->addWidget(meta);
    updaters_.push_back([meta] { meta->refresh(); });
    auto* tr = new TransformEditor(ctx_, current(), w);
    col->addWidget(tr);
    // The transform table is computed for one position, so this editor must refresh with the
    // playhead. The bar above depends on layer state alone and uses the other list.
    playerUpdaters_.push_back([tr] { tr->refresh(); });
    auto* brand = new KvRowSwitch(l10n.followBrand(), current()->useBrand(), [this](bool v) {
        set([v](const std::shared_ptr<const TextLayer>& l) -> LayerPtr { return l->copyWith({.brand = v}); });
    }, w);
    brand->setAccessibleName(l10n.followBrand());
    col->addWidget(brand);
    updaters_.push_back([this, brand] { brand->setValue(current()->useBrand()); });
    col->addStretch(1);
    return w;
}

}  // namespace tessaro
