/*
 * Builds a scrolling panel that shows either a picture inspector or the import buttons, shape
 * grid, drawing section and emoji grid. A refresh compares the editor's state with what is shown
 * and rebuilds the body only when the project's presence or the inspected layer changes; a new
 * palette alone goes to the live drawing section. That section writes edits to the shared tool and
 * brush notifiers and follows them in turn, so its controls agree with changes made elsewhere.
 * Emoji taps and picture imports are handed on with the editor controller.
 */
#include "features/editor/presentation/panels/stickers_panel.h"
#include "core/ui/kv_press_proxy.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_retire.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/ui/panel_layout.h"
#include "features/editor/application/panel_notifiers.h"
#include "core/ui/color_picker.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/projects/domain/project_repository.h"
#include "l10n/l10n.h"

namespace tessaro {
namespace stickers_panel_ui_impl {
namespace {

// Logical units, turned into pixels through KvScale where geometry is handed to Qt.
constexpr double kEmojiMin = 40, kEmojiGap = 6;
constexpr int kEmojiMaxColumns = 12;

QLabel* hint(const QString& text, QWidget* parent) {
    auto* l = kvStyledLabel(text, KvText::caption().withSize(10).withColor(KvColors::textMuted()), parent);
    l->setWordWrap(true);
    return l;
}

// The first widget takes the spare width, while the second keeps its own and sits at the bottom of
// the row.
QWidget* brushRow(QWidget* a, QWidget* b) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(KvScale::ipx(8));
    row->addWidget(a, 1);
    row->addWidget(b, 0, Qt::AlignBottom);
    return w;
}

}  // namespace
}  // namespace stickers_panel_ui_impl

using namespace stickers_panel_ui_impl;

// ---- emoji grid ----

EmojiGrid::EmojiGrid(std::function<void(int)> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName("stickers-emoji");
    setCursor(Qt::PointingHandCursor);
    // The tiles are painted and not widgets, so their names and areas are listed by hand. The
    // areas come from tileRect, as do the painting and the hit test, which keeps all three in
    // step.
    kvMakeItems(this, {.items =
                           [this] {
                               std::vector<KvAccessItem> out;
                               for (int i = 0; i < int(stickerEmojis().size()); ++i)
                                   out.push_back({.name = stickerEmojis()[std::size_t(i)], .rect = QRectF(tileRect(i))});
                               return out;
                           },
                       .activate =
                           [this](int i) {
                               // Calls a copy, so the function stays alive even if the tap leads
                               // to this grid being destroyed.
                               if (auto fn = onTap_) fn(i);
                           }});
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// Tiles are square, so the tile width also gives the row height. With 3 rows of 44 wide tiles the
// height is 3 * 44 + 2 * 6 = 144 logical units. The max keeps the gap count from going negative
// when there are no rows.
int EmojiGrid::heightForWidth(int w) const {
    const GridLayout g = gridLayout(KvScale::toLogical(w), int(stickerEmojis().size()), kEmojiMin, kEmojiGap,
                                    kEmojiMaxColumns);
    return KvScale::ipx(g.rows * g.tileWidth + std::max(0, g.rows - 1) * kEmojiGap);
}

QSize EmojiGrid::sizeHint() const {
    // Room for six tiles of the minimum size with five gaps: 6 * 40 + 5 * 6 = 270 logical units.
    const int w = KvScale::ipx(6 * kEmojiMin + 5 * kEmojiGap);
    return QSize(w, heightForWidth(w));
}

// Uses the current width with the same limits as heightForWidth and tileWidth. A limit changed in
// one place only would make the tiles disagree with the height the layout reserved.
int EmojiGrid::columns() const {
    return gridLayout(KvScale::toLogical(width()), int(stickerEmojis().size()), kEmojiMin, kEmojiGap, kEmojiMaxColumns)
        .columns;
}

double EmojiGrid::tileWidth() const {
    return gridLayout(KvScale::toLogical(width()), int(stickerEmojis().size()), kEmojiMin, kEmojiGap, kEmojiMaxColumns)
        .tileWidth;
}

QRect EmojiGrid::tileRect(int i) const {
    // At least one column, since the column count divides the index below. With 6 columns of 40
    // wide tiles, index 8 falls in column 2 of row 1, at x = 92 and y = 46 logical units. The
    // result is widened outwards to whole pixels.
    const int cols = std::max(1, columns());
    const double w = tileWidth();
    const double x = (i % cols) * (w + kEmojiGap), y = (i / cols) * (w + kEmojiGap);
    return QRectF(KvScale::px(x), KvScale::px(y), KvScale::px(w), KvScale::px(w)).toAlignedRect();
}

void EmojiGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double w = tileWidth();
    QFont font(QStringLiteral("Noto Color Emoji"));
    // The glyph takes 52% of the tile, held between 16 and 26 logical units: a 40 wide tile gives
    // 20.8, and a 56 wide one gives 29.12, cut to 26. QFont needs a pixel size above zero, hence
    // the outer max.
    font.setPixelSize(std::max(1, int(std::lround(KvScale::px(std::clamp(0.52 * w, 16.0, 26.0))))));
    p.setFont(font);
    QColor fill = KvColors::text();
    fill.setAlphaF(0.06);
    const auto& list = stickerEmojis();
    for (int i = 0; i < int(list.size()); ++i) {
        const QRectF r = QRectF(tileRect(i));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, KvScale::px(10), KvScale::px(10));
        // Text is drawn with the pen, which was switched off for the tile's fill, so it has to be
        // set again for each emoji.
        p.setPen(KvColors::text());
        p.drawText(r, Qt::AlignCenter, list[std::size_t(i)]);
    }
}

// The tile under the release point is the one reported, and a release in a gap reports nothing.
// The method returns right after the callback, so no member is read once the handler has run.
void EmojiGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !onTap_) return;
    for (int i = 0; i < int(stickerEmojis().size()); ++i) {
        if (tileRect(i).contains(e->position().toPoint())) {
            onTap_(i);
            return;
        }
    }
}

// ---- drawing section ----

DrawingSection::DrawingSection(std::vector<Argb> palette, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)) {
    setObjectName("stickers-drawing");
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(KvScale::ipx(10));
    const L10n& l10n = L10n::of();
    auto labelOf = [&l10n](const CanvasTool& t) {
        switch (t) {
            case CanvasTool::select: return l10n.railSelect();
            case CanvasTool::pen: return l10n.railPen();
            case CanvasTool::brush: return l10n.railBrush();
        }
        return QString();
    };
    tool_ = canvasToolNotifier().value();
    // Choosing a tab only activates the tool. The section itself changes when the notifier reports
    // back, so a tool chosen elsewhere takes the same path.
    auto* tabs = new KvTabs<CanvasTool>({CanvasTool::select, CanvasTool::pen, CanvasTool::brush}, tool_,
                                        [](const CanvasTool& t) { DrawingTools::activate(t); }, labelOf, true, this);
    tabs->setObjectName("stickers-tools");
    col_->addWidget(tabs);
    rebuildTool();
    subs_.push_back(canvasToolNotifier().addListener([this, tabs] {
        tabs->setValue(canvasToolNotifier().value());
        // The body is rebuilt only for a different tool, so a repeated notification leaves the
        // controls in place. tool_ is set first because rebuildTool reads it.
        if (canvasToolNotifier().value() != tool_) {
            tool_ = canvasToolNotifier().value();
            rebuildTool();
        }
    }));
    subs_.push_back(brushSettingsNotifier().addListener([this] { syncBrush(); }));
}

void DrawingSection::setPalette(std::vector<Argb> palette) {
    // An equal palette must not cause a rebuild, which would replace the controls while someone
    // may be using them.
    if (palette == palette_) return;
    palette_ = std::move(palette);
    rebuildTool();
}

// Replaces everything below the tabs for the current tool_. The control pointers are cleared
// before anything else is built, because only the brush sets them again and syncBrush takes a null
// width_ to mean that there are no controls to update.
void DrawingSection::rebuildTool() {
    kvRetire(toolBody_);
    width_ = nullptr;
    widthField_ = nullptr;
    smooth_ = nullptr;
    pressure_ = nullptr;
    color_ = nullptr;
    toolBody_ = new QWidget(this);
    col_->addWidget(toolBody_);
    auto* col = new QVBoxLayout(toolBody_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(10));
    const L10n& l10n = L10n::of();
    if (tool_ == CanvasTool::pen) col->addWidget(hint(l10n.penHintDesktop(), toolBody_));
    // Select leaves the body empty and the pen shows only its hint.
    if (tool_ != CanvasTool::brush) return;
    col->addWidget(hint(l10n.brushHint(), toolBody_));
    const BrushSettings b = brushSettingsNotifier().value();
    // Shared by the slider and the number field. Both work in points, which are converted before
    // they reach the notifier; its listener then runs syncBrush, so moving one control updates the
    // other.
    auto setWidth = [](double points) {
        auto& n = brushSettingsNotifier();
        n.setValue(n.value().copyWith({.width = brushWidthFromPoints(points)}));
    };
    // The slider stops at 160 while the field beside it goes to 400. A brush of 300 points
    // therefore shows the slider at its end and 300 in the field.
    width_ = new KvSlider({.value = std::clamp(brushWidthPoints(b.width), 1.0, 160.0),
                           .min = 1,
                           .max = 160,
                           .label = l10n.brushWidth(),
                           .format = [](double v) -> std::optional<QString> {
                               return brushWidthLabel(brushWidthFromPoints(v));
                           },
                           .onChanged = setWidth});
    width_->setObjectName("brush-width");
    widthField_ = new KvNumberField(
        {.value = brushWidthPoints(b.width), .onChanged = setWidth, .min = 1, .max = 400, .unit = "px", .decimals = 0,
         .width = 62});
    widthField_->setObjectName("brush-width-field");
    col->addWidget(brushRow(width_, widthField_));
    smooth_ = new KvSlider({.value = b.smoothing,
                            .min = 0,
                            .max = 1,
                            .label = l10n.brushSmooth(),
                            .format = [](double v) -> std::optional<QString> { return brushSmoothLabel(v); },
                            .onChanged = [](double v) {
                                auto& n = brushSettingsNotifier();
                                n.setValue(n.value().copyWith({.smoothing = v}));
                            }},
                           toolBody_);
    smooth_->setObjectName("brush-smooth");
    col->addWidget(smooth_);
    pressure_ = new KvRowSwitch(l10n.brushPressure(), b.pressure, [](bool on) {
        auto& n = brushSettingsNotifier();
        n.setValue(n.value().copyWith({.pressure = on}));
    }, toolBody_);
    pressure_->setObjectName("brush-pressure");
    col->addWidget(pressure_);
    // The swatches are handed over at construction, so a new palette reaches the picker through
    // the rebuild in setPalette.
    color_ = new KvColorPicker({.value = b.color,
                                .onChanged = [](Argb c) {
                                    auto& n = brushSettingsNotifier();
                                    n.setValue(n.value().copyWith({.color = c}));
                                },
                                .swatches = palette_,
                                .showAlpha = true},
                               toolBody_);
    color_->setObjectName("brush-color");
    col->addWidget(color_);
}

void DrawingSection::syncBrush() {
    // One pointer stands for all five controls, since they are created together and cleared
    // together.
    if (!width_) return;
    const BrushSettings b = brushSettingsNotifier().value();
    // Needs the same clamp as in rebuildTool, because the field can set widths beyond the slider's
    // range.
    width_->setValue(std::clamp(brushWidthPoints(b.width), 1.0, 160.0));
    widthField_->setValue(brushWidthPoints(b.width));
    smooth_->setValue(b.smoothing);
    pressure_->setValue(b.pressure);
    color_->setValue(b.color);
}

// ---- panel ----

StickersToolPanel::StickersToolPanel(ToolPanelEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName("stickers-tool-panel");
    // The shapes, pen and stickers sections together are taller than most panels: they scroll,
    // else the layout squeezes the shape grid down to a strip.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("stickers-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, from which the emoji grid works out its columns
    // and height. Only vertical scrolling is offered.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    col_ = new QVBoxLayout(content);
    col_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    // setWidget turns the fill on; a translucent content paints no background, so the gaps
    // between the sections would be left unpainted.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Both sources are optional. Without a controller there is nothing to listen to, and the
    // refresh below builds an empty body.
    if (env_.ctl)
        subs_.push_back(env_.ctl->listen([this](const EditorStatePtr&, const EditorStatePtr&) { refresh(); }));
    if (env_.listenLayout) subs_.push_back(env_.listenLayout([this] { refresh(); }));
    refresh();
}

// Gathers what the panel should show, then takes the cheapest way there: keep the body, pass on a
// new palette, or rebuild. It runs on every editor state change, so the common case has to leave
// the widgets alone.
void StickersToolPanel::refresh() {
    const EditorStatePtr s = env_.ctl ? env_.ctl->state() : nullptr;
    const bool shown = s && s->project();
    std::optional<std::string> inspected;
    std::vector<Argb> palette;
    if (shown) {
        // Whether the layout has three columns affects which layer is inspected, which is why
        // layout changes also trigger a refresh. A missing callback counts as false.
        inspected = panelInspectedLayer(*s, LayerKind::image, env_.threeColumns && env_.threeColumns());
        if (const auto& brand = s->project()->brand()) palette = brand->palette;
    }
    // The focus is read at each build, not followed.
    const bool shapesOnly = editorPanelFocus().state() == std::optional<std::string>("shapes");
    // A null body_ forces the first build. On later calls, keeping the body preserves the live
    // controls. drawing_ is null while the inspector is shown, and the palette is then only stored
    // for the next rebuild.
    if (body_ && shown == shown_ && inspected == inspected_) {
        if (drawing_ && palette != palette_) drawing_->setPalette(palette);
        palette_ = std::move(palette);
        return;
    }
    // rebuild takes no arguments and reads these members, so they must be set before it runs.
    shown_ = shown;
    inspected_ = inspected;
    palette_ = std::move(palette);
    shapesOnly_ = shapesOnly;
    rebuild();
}

void StickersToolPanel::rebuild() {
    kvRetire(body_);
    // The old section goes with the old body. The early returns below leave this null, and refresh
    // tests it before passing on a palette.
    drawing_ = nullptr;
    body_ = new QWidget;
    col_->addWidget(body_);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(12));
    // With no project the empty body stays in place, so later refreshes see that it is built and
    // don't repeat the work.
    if (!shown_) return;
    if (inspected_) {
        // The inspector comes from an optional factory. If the factory is missing or returns null,
        // a placeholder fills the slot, and the shape grid below is handled the same way.
        QWidget* w = env_.imageInspector ? env_.imageInspector(*inspected_, body_) : nullptr;
        col->addWidget(w ? w : slotPlaceholder("ImageInspector", body_));
        return;
    }
    const L10n& l10n = L10n::of();
    // The narrowed panel leaves out the import buttons here and the emoji grid further down, but
    // keeps shapes and drawing.
    if (!shapesOnly_) {
        auto* row = new QWidget(body_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(KvScale::ipx(8));
        auto* photo = new KvButton(l10n.stickerImportPhoto(), [this] { importPicture(true); }, KvButtonKind::primary, row);
        photo->setObjectName("sticker-photo");
        photo->setIcon(kvIcon("photo_library"));
        photo->setExpand(true);
        auto* file = new KvButton(l10n.stickerImportFile(), [this] { importPicture(false); }, KvButtonKind::secondary, row);
        file->setObjectName("sticker-file");
        file->setIcon(kvIcon("insert_drive_file"));
        file->setExpand(true);
        h->addWidget(photo, 1);
        h->addWidget(file, 1);
        col->addWidget(row);
    }
    auto* shapes = new QWidget;
    auto* shapesCol = new QVBoxLayout(shapes);
    shapesCol->setContentsMargins(0, 0, 0, 0);
    shapesCol->setSpacing(KvScale::ipx(8));
    shapesCol->addWidget(hint(l10n.shapeDragHint(), shapes));
    QWidget* grid = env_.shapeLibraryGrid ? env_.shapeLibraryGrid(shapes) : nullptr;
    shapesCol->addWidget(grid ? grid : slotPlaceholder("ShapeLibraryGrid", shapes));
    auto* shapesSection = new KvSection(l10n.railShapes(), shapes, nullptr, body_);
    shapesSection->setObjectName("stickers-shapes");
    col->addWidget(shapesSection);
    drawing_ = new DrawingSection(palette_);
    col->addWidget(new KvSection(l10n.railPen(), drawing_, nullptr, body_));
    if (!shapesOnly_) {
        auto* emoji = new EmojiGrid([this](int i) { addEmoji(i); });
        auto* section = new KvSection(l10n.toolStickers(), emoji, nullptr, body_);
        section->setObjectName("stickers-emoji-section");
        col->addWidget(section);
    }
    // Takes up the spare height, so the sections stay at the top when the panel is taller than
    // they are.
    col->addStretch(1);
}

void StickersToolPanel::addEmoji(int index) {
    const ProjectPtr p = env_.ctl ? env_.ctl->project() : nullptr;
    const auto& list = stickerEmojis();
    // The method is public, so the index is checked here as well. Without a project or with an
    // index outside the list nothing is added.
    if (!p || index < 0 || index >= int(list.size())) return;
    const auto slot = panelSlot(*p, env_.playheadMs(), 3000);
    auto layer = newEmojiLayer(newLayerId(), list[std::size_t(index)], slot);
    // Copies the seek callback instead of capturing the panel, so playback doesn't depend on the
    // panel staying alive. Times are converted to microseconds for it, and a missing callback is
    // ignored.
    PanelPlayback pb{.seek = [s = env_.seek](Millis t) { if (s) s(toMicros(t)); }, .play = env_.play};
    addPanelLayer(*env_.ctl, layer, pb, true);
}

// Sets up the import and returns without waiting for it. Since the panel may be gone before it
// ends, the callbacks hold copies, a guarded pointer and the controller, never this. The
// controller must outlive the import.
void StickersToolPanel::importPicture(bool photo) {
    EditorController* ctl = env_.ctl;
    if (!ctl) return;
    auto picker = photo ? stickerPickers().photo : stickerPickers().file;
    if (!picker) return;
    // Turns null if the panel is destroyed first, in which case the picker gets a null parent and
    // not a dangling one.
    QPointer<QWidget> self(this);
    PictureImport in;
    in.pick = [picker, self]() { return picker(self.data()); };
    // A lambda's captures live in the lambda object and not in the coroutine's frame, so ctl is
    // read only before the wait. The path is taken by value and repo is a local, so both are kept
    // in the frame. A missing repository throws, which fails the task.
    in.importFile = [ctl](std::string path) -> QCoro::Task<std::string> {
        auto repo = ctl->services().repository;
        if (!repo) throw std::runtime_error("no project store");
        auto copying = repo->importMedia(ctl->projectId(), std::move(path));
        co_return co_await std::move(copying);
    };
    // Copied to a local so that the lambda needn't capture the panel. With no position source the
    // playhead counts as 0.
    auto pos = env_.position;
    in.playheadMs = [pos] { return pos ? toMs(pos()) : std::int64_t(0); };
    unawaited(importStickerPicture(ctl, std::move(in)));
}

}  // namespace tessaro
