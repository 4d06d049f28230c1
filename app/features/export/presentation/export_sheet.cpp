/*
 * Lets the user set up, start and follow one export of a project, then share the result or copy it
 * to the cloud. Option edits land in options_ and refresh() pushes them into the widgets; model_
 * holds the export's state, and its phase decides which action area buildAction() makes. start()
 * hands a copy of the options to a Run, whose stream listener feeds progress back and ends in
 * finishRun() or failRun(). That Run can outlast the sheet, so callbacks reach the sheet through a
 * QPointer and test it first. build() has to come before loadThumb(), which needs the preview it
 * creates.
 */
#include "features/export/presentation/export_sheet.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <filesystem>
#include <utility>

#include "features/engine/data/engine_providers.h"
#include "core/live_activity.h"
#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_layout.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_switch.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_api.h"
#include "features/account/data/service_errors.h"
#include "features/captions/application/caption_files.h"
#include "model/work_area.h"
#include "features/export/application/export_queue.h"
#include "features/export/application/export_runner.h"
#include "features/export/domain/render_policy.h"
#include "features/export/presentation/export_flow_layout.h"
#include "features/export/presentation/export_icons.h"
#include "features/export/presentation/export_options_view.h"
#include "features/export/presentation/export_progress_bar.h"
#include "features/export/presentation/export_queue_view.h"
#include "features/export/presentation/export_share_menu.h"
#include "features/export/presentation/export_widgets.h"
#include "core/prefs/prefs_controller.h"
#include "l10n/l10n.h"

namespace tessaro {
namespace export_sheet_impl {
namespace {

constexpr unsigned kGreen = 0xFF32D74B;
constexpr unsigned kRed = 0xFFFF453A;

// These formats have no picture, so the summary and preview fall back to a fixed 16:9 box with an
// icon.
bool audioOnly(ExportFormat f) { return f == ExportFormat::m4a || f == ExportFormat::wav; }

// True as soon as the project has one caption; the text in it is not looked at.
bool hasCaptionWords(const Project& p) { return !p.captions().empty(); }

// Wraps a column so that it scrolls vertically and lets the sheet's own background show through.
// The area takes ownership of the content and resizes it to its own width, which is why the
// horizontal bar can stay off.
QScrollArea* scroller(QWidget* content) {
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), which turns auto-fill on for the widget it is given.
    content->setAutoFillBackground(false);
    return area;
}

std::optional<std::string> existingFile(const std::optional<std::string>& path) {
    std::error_code ec;
    if (!path || path->starts_with("content://") || !std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
    return path;
}

}  // namespace
}  // namespace export_sheet_impl

// ---- preview box -------------------------------------------------------------------------

class ExportSheetBody::Preview : public QWidget {
public:
    // The box height is an upper limit in unscaled units. Layouts ask for heightForWidth() only
    // when the size policy carries the flag as well, so both are set.
    explicit Preview(bool compact) : boxHeight_(compact ? 170 : 250) {
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        setObjectName("export-preview");
    }
    // Takes a new shape as well as a new state, so the layout must ask for the height again.
    // Progress ticks go through setState(), which only repaints.
    void set(double aspect, bool audio, std::optional<double> progress, bool done) {
        // Zero, negative, NaN and infinite values become 16:9, because heightForWidth() divides by
        // this number.
        aspect_ = aspect > 0 && std::isfinite(aspect) ? aspect : 16.0 / 9.0;
        audio_ = audio;
        progress_ = progress;
        done_ = done;
        updateGeometry();
        update();
    }
    void setState(std::optional<double> progress, bool done) {
        progress_ = progress;
        done_ = done;
        update();
    }
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }
    bool hasImage() const { return !image_.isNull(); }
    bool hasHeightForWidth() const override { return true; }
    // Follows the aspect until the limit is reached. At scale 1 with the 250 limit, a 16:9 picture
    // in 320 px gets 320 / 1.78 = 180; a 9:16 one would need 569 and is held at 250.
    int heightForWidth(int w) const override {
        return std::min(KvScale::ipx(boxHeight_), static_cast<int>(std::lround(w / aspect_)));
    }
    QSize sizeHint() const override {
        return {static_cast<int>(KvScale::px(boxHeight_) * aspect_), KvScale::ipx(boxHeight_)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double h = height();
        // When the height was capped, the picture is narrower than the widget and is centred. A
        // 9:16 box 250 high is about 141 wide, so in a 320 px widget it starts near x = 90.
        const double w = std::min<double>(width(), h * aspect_);
        const QRectF box((width() - w) / 2, 0, w, h);
        const double r = KvScale::px(14);
        QPainterPath clip;
        clip.addRoundedRect(box, r, r);
        // The rounded clip holds for the background, picture and veil. It is undone before the
        // border and the badge, which would otherwise be cut at the corners.
        p.save();
        p.setClipPath(clip);
        QLinearGradient g(box.topLeft(), box.bottomRight());
        // The theme is told from the background's lightness: a light one is tinted with faint
        // black, a dark one with faint white.
        const bool light = KvColors::bg().lightness() > 128;
        g.setColorAt(0, light ? QColor(0, 0, 0, 14) : QColor(255, 255, 255, 20));
        g.setColorAt(1, light ? QColor(0, 0, 0, 4) : QColor(255, 255, 255, 6));
        p.fillRect(box, KvColors::surface());
        p.fillRect(box, g);
        if (!image_.isNull() && !audio_) {
            // Cover fit.
            const QSizeF scaled = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            // The scaled picture covers the box and may stick out on one axis; centring it spreads
            // the excess evenly and the clip cuts it. A square image in a 320 x 180 box is drawn
            // 320 x 320 and loses 70 at the top and 70 at the bottom.
            const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height());
            p.drawImage(target, image_);
        } else {
            const double side = KvScale::px(28);
            const QRectF icon(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
            QColor faint = KvColors::textFaint();
            kvPaintIcon(p, exportIcon(audio_ ? "graphic_eq" : "movie"), icon, faint);
        }
        // The veil is black at 102 of 255, or 40 percent, so white figures can be read on a bright
        // picture. Tabular figures keep the number from shifting as it counts up.
        if (progress_ && !done_) {
            p.fillRect(box, QColor(0, 0, 0, 102));
            KvTextStyle st = KvText::title().withColor(Qt::white);
            st.tabularFigures = true;
            kvDrawText(p, box, st,
                       QString::number(std::llround(ExportProgressBar::clampValue(*progress_) * 100)) +
                           QStringLiteral(" %"),
                       Qt::AlignCenter);
        }
        p.restore();
        p.setPen(QPen(KvColors::stroke(), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1 px line inside the box. Centred on the edge itself,
        // half of it would fall outside.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        if (done_) {
            const double d = KvScale::px(22);
            const QRectF c(box.right() - KvScale::px(8) - d, box.top() + KvScale::px(8), d, d);
            // A white ring keeps the badge readable on any picture.
            p.setPen(QPen(Qt::white, KvScale::px(1.5)));
            p.setBrush(kvArgb(export_sheet_impl::kGreen));
            p.drawEllipse(c);
            QPen pen(Qt::white, KvScale::px(2.2));
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            // The tick's points are fractions of the badge's diameter, so it scales with the
            // badge.
            QPainterPath tick;
            tick.moveTo(c.left() + d * 0.28, c.top() + d * 0.52);
            tick.lineTo(c.left() + d * 0.44, c.top() + d * 0.68);
            tick.lineTo(c.left() + d * 0.74, c.top() + d * 0.36);
            p.drawPath(tick);
        }
    }

private:
    double boxHeight_;
    double aspect_ = 16.0 / 9.0;
    bool audio_ = false;
    // Empty means that no progress is to be shown, which is different from 0: a value of 0 already
    // draws the veil and "0 %".
    std::optional<double> progress_;
    bool done_ = false;
    QImage image_;
};

// ---- one direct export -------------------------------------------------------------------

// Lives until the export has ended, whether the sheet is still there or not: its progress
// stream's listener holds it. It holds neither that stream nor the engine (which keeps the
// export's answer, and so the stream), or an export whose end never arrives would hold
// itself and the engine for good.
struct ExportSheetBody::Run {
    // Turns null by itself when the sheet is destroyed, so it is read afresh before each use.
    QPointer<ExportSheetBody> sheet;
    std::weak_ptr<MediaEngine> engine;
    // Kept from the start of the run, because the caption file is written from it at the end,
    // perhaps with the sheet long closed.
    ProjectPtr project;
    // A copy taken at the start; later edits in the sheet do not reach a run under way.
    ExportOptions options;
    // Read once when the run starts, so finishing needs nothing from the sheet. Empty means no
    // copy is made.
    std::string renderFolder;
    // Set for a run started from an automation map; it adds the "export-auto" lines to the log.
    bool automation = false;
    QElapsedTimer watch;
    tk::Future<std::string> output;  // this run's own file
    bool ended = false;  // the first of error and end settles the run
};

// Fills in the dependencies the caller left out, takes the options from the project, then builds
// the widgets. An automation map also opens the advanced options.
ExportSheetBody::ExportSheetBody(tk::ProviderContainer& container, std::string projectId, bool advanced,
                                 std::optional<Json> autoMap, ExportSheetDeps deps, bool compact, QWidget* parent)
    : QWidget(parent),
      container_(container),
      projectId_(std::move(projectId)),
      auto_(std::move(autoMap)),
      deps_(std::move(deps)),
      compact_(compact),
      advanced_(advanced || auto_.has_value()) {
    setObjectName("export-sheet");
    if (!deps_.engine) deps_.engine = container_.read(mediaEngineProvider);
    if (!deps_.messenger) deps_.messenger = &tk::appMessenger();
    if (!deps_.signedIn) {
        // The default functions hold the container rather than the sheet. The upload function is
        // copied into a coroutine that may still run after the sheet is gone, so the container has
        // to outlive that too.
        tk::ProviderContainer* c = &container_;
        deps_.signedIn = [c] { return c->read(accountProvider).signedIn(); };
    }
    if (!deps_.upload) {
        tk::ProviderContainer* c = &container_;
        deps_.upload = [c](std::string id, std::string path, std::string role, std::function<void(double)> progress) {
            std::shared_ptr<TessaroApi> api = c->read(tessaroApiProvider);
            return api->uploadMedia(std::move(id), std::move(path), std::move(role), std::move(progress));
        };
    }
    if (!deps_.renderFolder) {
        tk::ProviderContainer* c = &container_;
        deps_.renderFolder = [c] { return readPref(*c, prefs::renderFolder); };
    }

    if (ProjectPtr p = project()) {
        // The project's options come first and the automation map is laid over them, so what the
        // map leaves alone can keep the project's value.
        options_ = exportOptionsForProject(*p);
        if (auto_) options_ = exportOptionsFromQa(options_, *auto_);
    }
    if (deps_.project.watch) {
        QPointer<ExportSheetBody> self(this);
        // An edit to the project goes through refresh(), which updates the summary and the options
        // view without building the sheet anew.
        editorSub_ = deps_.project.watch([self] {
            if (self) self->refresh();
        });
    }
    build();
    loadThumb();
    askDevice();
    if (auto_) {
        QPointer<ExportSheetBody> self(this);
        // Put off to the next turn of the event loop, so the constructor has returned and the
        // caller holds the sheet before the export begins.
        QTimer::singleShot(0, this, [self] {
            if (self) self->start();
        });
    }
}

// Nothing here stops an export that is under way; its Run carries on without the sheet.
ExportSheetBody::~ExportSheetBody() = default;

// Asked again on each call, so the sheet works with the project as it stands now. It is null
// without a source for it, and callers have to check.
ProjectPtr ExportSheetBody::project() const {
    return deps_.project.current ? deps_.project.current() : nullptr;
}

bool ExportSheetBody::hasThumbnail() const { return preview_ && preview_->hasImage(); }

// A language change rebuilds the whole widget tree. Without a layout nothing has been built yet,
// so there is nothing to replace.
void ExportSheetBody::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::LanguageChange || !layout()) return;
    // Every text of the sheet is read again; the state and the options stay.
    delete layout();
    // Deleting a layout leaves its widgets alive, so they are removed here; taking the direct
    // children is enough, as their own children go with them. Deletion waits for the event loop,
    // and hiding them keeps the old widgets from showing beside the new ones until then.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    // These point into the tree that was just given up. They must be cleared before build(), since
    // refresh() would otherwise update the old options view instead of making a new one.
    settingsColumn_ = actionColumn_ = nullptr;
    presets_ = nullptr;
    advancedSwitch_ = nullptr;
    optionsView_ = nullptr;
    preview_ = nullptr;
    summary_ = action_ = statusLine_ = etaLine_ = cloudLine_ = nullptr;
    bar_ = cloudBar_ = nullptr;
    // Without this reset, a language change during an export would make refresh() take the
    // progress shortcut and leave the new action area empty.
    builtPhase_.reset();
    build();
    // The new preview starts without a picture.
    loadThumb();
}

// Makes the widgets for the compact or the wide arrangement and lets refresh() fill them. The
// widget must have no layout when this is called. Without a project it stops after the empty outer
// layout, and settingsColumn_ stays null, which refresh() takes as "not built".
void ExportSheetBody::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const ProjectPtr p = project();
    if (!p) return;
    const L10n& l = L10n::of();

    // Settings column.
    auto* settings = new QWidget;
    settings->setObjectName("export-settings");
    settingsColumn_ = new QVBoxLayout(settings);
    settingsColumn_->setContentsMargins(0, 0, 0, 0);
    settingsColumn_->setSpacing(0);
    auto* qualityHeading = new ExportTextLine(l.gpQuality(), [] { return KvText::caption(); });
    settingsColumn_->addWidget(qualityHeading);
    settingsColumn_->addSpacing(KvScale::ipx(6));
    KvChoiceRow<ExportQuality>::Options po;
    po.label = [](const ExportQuality& q) { return QString::fromUtf8(qualityLabel(q).data()); };
    po.onChanged = [this](const ExportQuality& q) {
        // Choosing a preset changes nothing while an export is running.
        if (model_.running()) return;
        setOptions(options_.copyWith({.shortSide = qualityShortSide(q), .clearCustom = true}));
    };
    presets_ = new KvChoiceRow<ExportQuality>({ExportQuality::hd720, ExportQuality::hd1080, ExportQuality::uhd4k},
                                              qualityOfShortSide(options_.shortSide), po);
    presets_->setObjectName("export-presets");
    settingsColumn_->addWidget(presets_);
    settingsColumn_->addSpacing(KvScale::ipx(10));
    advancedSwitch_ = new KvRowSwitch(l.exAdvanced(), advanced_, [this](bool on) { setAdvanced(on); });
    advancedSwitch_->setObjectName("export-advanced");
    settingsColumn_->addWidget(advancedSwitch_);
    // This stretch must stay the last item, because refresh() inserts the advanced options just
    // before it.
    settingsColumn_->addStretch(0);

    // Side column.
    auto* side = new QWidget;
    side->setObjectName("export-summary");
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);
    preview_ = new Preview(compact_);
    sideColumn->addWidget(preview_);
    sideColumn->addSpacing(KvScale::ipx(14));
    summary_ = new QWidget;
    summary_->setObjectName("export-summary-rows");
    // Created empty here because refreshSummary() casts the widget's layout to a grid and fills
    // it.
    new QGridLayout(summary_);
    sideColumn->addWidget(summary_);
    sideColumn->addSpacing(KvScale::ipx(8));
    auto* infoRow = new QHBoxLayout;
    infoRow->setSpacing(KvScale::ipx(6));
    infoRow->addWidget(new ExportIconView(exportIcon("memory"), 14, [] { return KvColors::textMuted(); }), 0,
                       Qt::AlignTop);
    auto* deviceInfo = new ExportTextBlock(l.renderDeviceInfo(), [] { return KvText::caption(); }, 3);
    infoRow->addWidget(deviceInfo, 1);
    sideColumn->addLayout(infoRow);

    // Action area.
    action_ = new QWidget;
    action_->setObjectName("export-action");
    actionColumn_ = new QVBoxLayout(action_);
    actionColumn_->setContentsMargins(0, 0, 0, 0);
    actionColumn_->setSpacing(0);

    auto* queue = new ExportQueueView(container_);

    // On a compact screen everything but the action area scrolls in one column. The action area
    // sits below the scroller, so the start button and the progress stay in view.
    if (compact_) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(side);
        column->addSpacing(KvScale::ipx(18));
        column->addWidget(settings);
        column->addSpacing(KvScale::ipx(14));
        column->addWidget(queue);
        column->addStretch(1);
        outer->addWidget(export_sheet_impl::scroller(content), 1);
        auto* hairline = new QWidget;
        hairline->setFixedHeight(1);
        hairline->setAutoFillBackground(true);
        QPalette pal = hairline->palette();
        pal.setColor(QPalette::Window, KvColors::stroke());
        hairline->setPalette(pal);
        outer->addWidget(hairline);
        outer->addSpacing(KvScale::ipx(10));
        outer->addWidget(action_);
    } else {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(KvScale::ipx(22));
        auto* left = new QWidget;
        auto* leftColumn = new QVBoxLayout(left);
        leftColumn->setContentsMargins(0, 0, 0, 0);
        leftColumn->setSpacing(0);
        leftColumn->addWidget(settings);
        leftColumn->addSpacing(KvScale::ipx(14));
        leftColumn->addWidget(queue);
        leftColumn->addStretch(1);
        auto* right = new QWidget;
        auto* rightColumn = new QVBoxLayout(right);
        rightColumn->setContentsMargins(0, 0, 0, 0);
        rightColumn->setSpacing(0);
        rightColumn->addWidget(side);
        rightColumn->addSpacing(KvScale::ipx(16));
        rightColumn->addWidget(action_);
        rightColumn->addStretch(1);
        // The stretch factors 11 and 9 share the free width at 55 to 45 percent.
        row->addWidget(export_sheet_impl::scroller(left), 11);
        row->addWidget(export_sheet_impl::scroller(right), 9);
        outer->addLayout(row, 1);
        // The row takes the window height less 240, never under 320.
        const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
        // Worked out in unscaled units and scaled back below. A height of 700 gives 460, a height
        // of 500 would give 260 and is raised to 320, and without a parent 800 gives 560. The
        // value is taken when the sheet is built.
        const double windowHeight = window ? KvScale::toLogical(window->height()) : 800;
        setFixedHeight(KvScale::ipx(std::max(320.0, windowHeight - 240)));
    }
    // Comes last, as it fills the presets, summary and action area made above.
    refresh();
}

// Presets and the advanced view both report their edits here, so a change in one shows up in the
// other through refresh().
void ExportSheetBody::setOptions(const ExportOptions& options) {
    options_ = options;
    refresh();
}

void ExportSheetBody::setAdvanced(bool on) {
    advanced_ = on;
    refresh();
}

// Brings the widgets in line with options_, advanced_ and model_. It runs after edits to options
// or project and at changes of phase, so it must stay repeatable. It does nothing before build()
// or without a project.
void ExportSheetBody::refresh() {
    const ProjectPtr p = project();
    if (!p || !settingsColumn_) return;
    presets_->setSelected(qualityOfShortSide(options_.shortSide));
    advancedSwitch_->setValue(advanced_);
    if (advanced_) {
        // The view is locked as long as progress has a value.
        ExportOptionsView::Props props{.options = options_,
                                       .onChanged = [this](const ExportOptions& o) { setOptions(o); },
                                       .settings = p->settings(),
                                       .enabled = !model_.progress.has_value(),
                                       .hasCaptions = export_sheet_impl::hasCaptionWords(*p)};
        if (!optionsView_) {
            optionsView_ = new ExportOptionsView(std::move(props));
            // The column ends in a stretch, and the view goes right before it. With heading, gap,
            // presets, gap, switch and stretch there are 6 items, so it is inserted at index 5,
            // below the switch.
            settingsColumn_->insertWidget(settingsColumn_->count() - 1, optionsView_);
        } else {
            optionsView_->setProps(std::move(props));
        }
    } else if (optionsView_) {
        // Hidden at once because the deletion happens later. Clearing the pointer makes the next
        // switch-on build a fresh view from the current options.
        optionsView_->hide();
        optionsView_->deleteLater();
        optionsView_ = nullptr;
    }
    refreshSummary();
    // When the running area is already there, its widgets are updated in place, so a project edit
    // does not replace the bar and texts in mid-export. An error needs its own line, which only
    // buildAction() adds.
    if (builtPhase_ == ExportSheetPhase::running && model_.phase() == ExportSheetPhase::running && !model_.error) {
        refreshProgress();
    } else {
        buildAction();
    }
}

// Works out the shape of the output for the preview and writes the summary rows anew.
void ExportSheetBody::refreshSummary() {
    const ProjectPtr p = project();
    if (!p || !summary_) return;
    // A ratio chosen for the export goes before the project's own.
    const ExportSize size = options_.sizeFor(options_.ratio.value_or(p->settings().ratio()));
    // A 1080 x 1920 output gives 0.5625. The lower limit of 1 keeps a height of 0 from dividing by
    // zero.
    const double aspect = export_sheet_impl::audioOnly(options_.format) ? 16.0 / 9.0
                                                     : static_cast<double>(size.width) / std::max<double>(1, size.height);
    preview_->set(aspect, export_sheet_impl::audioOnly(options_.format), model_.progress, model_.done);

    auto* grid = static_cast<QGridLayout*>(summary_->layout());
    // takeAt() hands over the layout item but not its widget, so the two are deleted separately.
    // Missing out the widgets would leave old rows lying under the new ones.
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(KvScale::ipx(5));
    grid->setColumnMinimumWidth(0, KvScale::ipx(128));
    grid->setColumnStretch(1, 1);
    int row = 0;
    // False until the device has answered; askDevice() then calls this method again and the rows
    // are corrected.
    const bool hardware = device_ && device_->hardwareEncoderFor(formatCodec(options_.format));
    for (const ExportSummaryRow& r : exportSummaryRows(*p, options_, L10n::of(), hardware)) {
        auto* label = new ExportTextLine(r.label, [] { return KvText::caption().withSize(11); });
        label->setFixedWidth(KvScale::ipx(128));
        auto* value = new ExportTextLine(r.value, [] { return KvText::label().withSize(12).withWeight(600); });
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
}

// Empties the action area and builds the one for the current phase: start and queue buttons,
// progress, or the finished view. An error line goes below whichever was built.
void ExportSheetBody::buildAction() {
    if (!actionColumn_) return;
    const L10n& l = L10n::of();
    while (QLayoutItem* item = actionColumn_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The widgets behind these are on their way to deletion. refreshProgress() skips a null
    // pointer, so it cannot write to them.
    statusLine_ = etaLine_ = cloudLine_ = nullptr;
    bar_ = cloudBar_ = nullptr;
    const ExportSheetPhase phase = model_.phase();
    // Remembered so that refresh() and the progress listener can tell whether the area on screen
    // already suits a running export.
    builtPhase_ = phase;
    if (phase == ExportSheetPhase::idle) {
        auto* startButton = new KvButton(l.renderStart(), [this] { start(); }, KvButtonKind::primary);
        startButton->setIcon(exportIcon("movie"));
        startButton->setExpand(true);
        startButton->setObjectName("export-start");
        actionColumn_->addWidget(startButton);
        actionColumn_->addSpacing(KvScale::ipx(8));
        auto* queueButton = new KvButton(
            l.exAddQueue(),
            [this] {
                // Project and options are read when the button is pressed, so the queue gets their
                // state at that moment. The sheet's own phase is left alone.
                if (ProjectPtr p = project()) container_.notifier(exportQueueProvider).add(p, options_);
            },
            KvButtonKind::ghost);
        queueButton->setIcon(exportIcon("playlist_add"));
        queueButton->setExpand(true);
        queueButton->setObjectName("export-add-queue");
        actionColumn_->addWidget(queueButton);
    } else if (phase == ExportSheetPhase::running) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(KvScale::ipx(6));
        // Starts without text; refreshProgress() at the end of this branch writes the first
        // status.
        auto* status = new ExportTextBlock({}, [] { return KvText::caption().withColor(KvColors::text()); }, 2);
        status->setObjectName("export-status");
        statusLine_ = status;
        row->addWidget(status, 1);
        auto* eta = new QWidget;
        eta->setObjectName("export-eta");
        auto* etaRow = new QHBoxLayout(eta);
        etaRow->setContentsMargins(0, 0, 0, 0);
        etaRow->setSpacing(KvScale::ipx(4));
        etaRow->addWidget(new ExportIconView(exportIcon("schedule"), 13, [] { return KvColors::textMuted(); }));
        auto* etaText = new ExportTextLine({}, [] {
            KvTextStyle st = KvText::caption();
            st.tabularFigures = true;
            return st;
        });
        etaText->setObjectName("export-eta-text");
        etaText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        etaRow->addWidget(etaText);
        // Stays hidden until there is an estimate to show.
        eta->hide();
        etaLine_ = eta;
        row->addWidget(eta, 0, Qt::AlignTop);
        actionColumn_->addWidget(line);
        actionColumn_->addSpacing(KvScale::ipx(10));
        bar_ = new ExportProgressBar(model_.progress.value_or(0), 6);
        bar_->setObjectName("export-progress");
        actionColumn_->addWidget(bar_);
        refreshProgress();
    } else {
        auto* doneText = new ExportTextBlock(l.exportDone(), [] { return KvText::body().withColor(kvArgb(export_sheet_impl::kGreen)); }, 2);
        doneText->setObjectName("export-done");
        actionColumn_->addWidget(doneText);
        actionColumn_->addSpacing(KvScale::ipx(12));
        auto* buttons = new QWidget;
        auto* flow = new ExportFlowLayout(8, 8, buttons);
        if (model_.shareOffered()) {
            // Made without a callback, because the callback needs the button itself as the anchor
            // for the menu.
            auto* shareButton = new KvButton(l.exShare(), {}, KvButtonKind::secondary);
            shareButton->setOnTap([this, shareButton] { share(shareButton); });
            shareButton->setIcon(exportIcon("share"));
            shareButton->setObjectName("export-share");
            flow->addWidget(shareButton);
        }
        // The sign-in state is asked each time the finished view is built, so a change shows at
        // the next rebuild.
        if (model_.cloudOffered(deps_.signedIn && deps_.signedIn())) {
            auto* cloudButton = new KvButton(l.exCloudSave(), [this] { cloud(); }, KvButtonKind::secondary);
            cloudButton->setIcon(exportIcon("cloud_upload"));
            cloudButton->setObjectName("export-cloud");
            flow->addWidget(cloudButton);
        }
        actionColumn_->addWidget(buttons);
        if (model_.cloudProgress) {
            actionColumn_->addSpacing(KvScale::ipx(12));
            auto* line = new ExportTextLine({}, [] { return KvText::caption(); });
            line->setObjectName("export-cloud-line");
            cloudLine_ = line;
            actionColumn_->addWidget(line);
            actionColumn_->addSpacing(KvScale::ipx(8));
            cloudBar_ = new ExportProgressBar(*model_.cloudProgress, 6);
            cloudBar_->setObjectName("export-cloud-progress");
            actionColumn_->addWidget(cloudBar_);
            // Writes the percentage at once, so the new line does not stand empty until the next
            // upload step.
            refreshProgress();
        }
        if (model_.cloudSaved) {
            actionColumn_->addSpacing(KvScale::ipx(10));
            auto* savedRow = new QWidget;
            savedRow->setObjectName("export-cloud-saved");
            auto* h = new QHBoxLayout(savedRow);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(KvScale::ipx(6));
            h->addWidget(new ExportIconView(exportIcon("cloud_done"), 15, [] { return KvColors::text(); }));
            h->addWidget(new ExportTextLine(l.exCloudSaved(), [] { return KvText::caption(); }), 1);
            actionColumn_->addWidget(savedRow);
        }
        if (model_.info) {
            actionColumn_->addSpacing(KvScale::ipx(8));
            auto* info = new ExportTextBlock(*model_.info, [] { return KvText::caption(); }, 3);
            info->setObjectName("export-info");
            actionColumn_->addWidget(info);
        }
    }
    if (model_.error) {
        actionColumn_->addSpacing(KvScale::ipx(8));
        auto* error = new ExportTextBlock(*model_.error, [] { return KvText::caption().withColor(kvArgb(export_sheet_impl::kRed)); }, 4);
        error->setObjectName("export-error");
        actionColumn_->addWidget(error);
    }
}

// Writes new figures into the widgets already on screen. The export and the upload are handled
// apart, each only when its bar and its value exist, so a call in another phase changes nothing.
void ExportSheetBody::refreshProgress() {
    const L10n& l = L10n::of();
    if (bar_ && model_.progress) {
        const double p = *model_.progress;
        bar_->setValue(p);
        // Clamped first, then rounded to the nearest whole number: 0.456 is shown as 46.
        const int percent = static_cast<int>(std::llround(ExportProgressBar::clampValue(p) * 100));
        // The pointer is kept as a plain widget; the cast relies on buildAction() storing an
        // ExportTextBlock there. The cloud line below relies on an ExportTextLine in the same way.
        if (auto* s = static_cast<ExportTextBlock*>(statusLine_)) {
            s->setText(model_.status.value_or(QString()) + QStringLiteral("  ") + l.exportProgress(percent));
        }
        if (etaLine_) {
            // Each pass feeds the estimator the latest progress. With no estimate, or with none of
            // the time left, the whole block with its clock icon is hidden.
            const std::optional<Micros> left = eta_ ? eta_->update(p) : std::nullopt;
            if (left && *left > 0) {
                // The object name has to stay the one buildAction() gives this label.
                etaLine_->findChild<ExportTextLine*>("export-eta-text")
                    ->setText(QStringLiteral("≈ ") + ExportEta::format(*left));
                etaLine_->show();
            } else {
                etaLine_->hide();
            }
        }
        if (preview_) preview_->setState(model_.progress, model_.done);
    }
    if (cloudBar_ && model_.cloudProgress) {
        cloudBar_->setValue(*model_.cloudProgress);
        if (auto* line = static_cast<ExportTextLine*>(cloudLine_)) {
            line->setText(l.exCloudSaving() + QLatin1Char(' ') +
                          QString::number(std::llround(ExportProgressBar::clampValue(*model_.cloudProgress) * 100)) +
                          QStringLiteral(" %"));
        }
    }
}

// Asks the engine once what the device can do. Until the reply comes, device_ is empty and the
// sheet assumes no hardware encoder.
void ExportSheetBody::askDevice() {
    if (!deps_.engine) return;
    QPointer<ExportSheetBody> self(this);
    // The lambda takes what it needs as parameters, not as captures. Parameters are copied into
    // the coroutine's frame and survive the wait, while captures would vanish with the temporary
    // lambda. The shared pointer also keeps the engine alive until it has answered.
    unawaited([](std::shared_ptr<MediaEngine> engine, QPointer<ExportSheetBody> self) -> QCoro::Task<> {
        std::optional<tk::EncodableMap> reply = co_await engine->deviceStatus();
        if (!self) co_return;
        self->device_ = DeviceStatus::fromMap(reply);
        self->refreshSummary();
    }(deps_.engine, self));
}

// True when the user allows it, the device has reported back, and it has an encoder for this
// format's codec. start() picks its status text by this.
bool ExportSheetBody::usesHardwareEncoder() const {
    return options_.hardware && device_ && device_->hardwareEncoderFor(formatCodec(options_.format));
}

// Prefers the thumbnail stored with the project and otherwise asks the engine for a frame of the
// first segment. When neither works out, the preview keeps its icon.
void ExportSheetBody::loadThumb() {
    const ProjectPtr p = project();
    if (!p) return;
    QPointer<ExportSheetBody> self(this);
    const auto show = [self](const std::string& path) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return;
        // Decoding runs on a pool thread so a large picture does not hold up the interface.
        // Passing the sheet as context to then() brings the result back to its thread, where
        // widgets may be touched.
        QtConcurrent::run([path] {
            QImageReader reader(QString::fromStdString(path));
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            // Wide pictures are reduced while being read, which saves decoding them in full: 4000
            // x 3000 becomes 720 x 540. Smaller ones are left as they are.
            if (size.isValid() && size.width() > 720) reader.setScaledSize(size.scaled(720, 720 * size.height() / size.width(), Qt::KeepAspectRatio));
            return reader.read();
        }).then(self.data(), [self, path](QImage image) {
            if (!self || image.isNull()) return;
            self->model_.thumbPath = path;
            self->preview_->setImage(image);
        });
    };
    if (p->thumbnailPath()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(*p->thumbnailPath(), ec)) {
            show(*p->thumbnailPath());
            return;
        }
    }
    const auto& segments = p->timeline().segments();
    if (segments.empty()) return;
    const SegmentPtr& first = segments.front();
    const MediaSourcePtr source = p->source(first->src());
    // Sound has no frame to show, and a segment's source may not be found in the project.
    if (!source || source->kind == "audio") return;
    const std::shared_ptr<MediaEngine> engine = deps_.engine;
    const std::string path = source->path;
    // Half a second past the segment's start: a segment starting at 2 s gives the frame at 2.5 s.
    const Micros at = first->start() + fromMs(500);
    // Parameters again instead of captures, as in askDevice(). A failure is swallowed, since the
    // picture is a decoration and the export does not depend on it.
    [](std::shared_ptr<MediaEngine> engine, std::string path, Micros at, auto show) -> QCoro::Task<> {
        try {
            QCoro::Task<std::string> thumb = engine->thumbnail(path, at, 720);
            const std::string file = co_await std::move(thumb);
            show(file);
        } catch (...) {
        }
    }(engine, path, at, show);
}

// Starts a direct export of the current project and ties its progress, error and end to a new Run.
void ExportSheetBody::start() {
    const ProjectPtr p = project();
    // The project is checked first, so model_ does not enter a started state with nothing to
    // export. When model_ refuses, nothing has been set up yet.
    if (!p || !model_.start()) return;
    const L10n& l = L10n::of();
    // A new estimator for each run, so the pace of an earlier export does not colour this one.
    eta_.emplace();
    auto run = std::make_shared<Run>();
    run->sheet = this;
    run->engine = deps_.engine;
    run->project = p;
    run->options = options_;
    run->renderFolder = deps_.renderFolder ? deps_.renderFolder() : std::string();
    run->automation = auto_.has_value();
    run->watch.start();
    LiveActivity::start("export", "", p->name().empty() ? l.projectUntitled().toStdString() : p->name());
    if (deps_.deviceShare) {
        const RenderDecision decision = decideRender(deps_.deviceShare());
        (void)decision;  // always this machine
    }
    // "GPU and hardware encoder" only when the export really gets one.
    model_.status = usesHardwareEncoder() ? l.renderOnDevice() : l.renderDeviceInfo();
    // Builds the running area before the export begins, so that the first progress value finds its
    // bar.
    refresh();

    ExportRun started = runExport(deps_.engine, p, qualityOfShortSide(options_.shortSide), options_, *deps_.messenger);
    // Stored before listening, so that finishRun() can find the file however soon the stream ends.
    run->output = started.output;
    tk::Subscription sub = started.progress.listen(
        [run](const double& v) {
            // Progress that arrives after the run was settled must not bring the bar back to life.
            if (run->ended) return;
            if (ExportSheetBody* s = run->sheet) {
                // The live activity follows only those steps that model_ reports as worth passing
                // on.
                if (s->model_.setProgress(v)) LiveActivity::update("", v);
                // Progress alone moves the bar, the texts and the veil; nothing else is rebuilt.
                if (s->builtPhase_ == ExportSheetPhase::running) {
                    s->refreshProgress();
                } else {
                    // Taken when the area on screen is not the running one; refresh() then builds
                    // what the phase calls for.
                    s->refresh();
                }
            }
        },
        [run](std::exception_ptr e) { failRun(run, e); }, [run] { finishRun(run); });
    // Lets the listener go on after this function returns and after the sheet closes. The listener
    // in turn keeps the Run alive.
    sub.release();
}

// Finds the output file, writes the captions beside it, copies both to the render folder and
// reports success. All of this works without the sheet, which is only told about the results if it
// still exists.
void ExportSheetBody::finishRun(const std::shared_ptr<Run>& run) {
    // The first call gets false and goes on; a later one gets true and leaves. failRun() uses the
    // same flag, so an error followed by the end of the stream is not reported as a success.
    if (std::exchange(run->ended, true)) return;
    const L10n& l = L10n::of();
    // This run's own file; the engine's last path when the run did not keep it.
    std::optional<std::string> path;
    if (run->output.isCompleted()) {
        try {
            // result() throws when the run's future failed. That leaves path empty, and the engine
            // is asked below, if it still exists.
            path = run->output.result();
        } catch (...) {
        }
    }
    const std::shared_ptr<MediaEngine> engine = run->engine.lock();
    if (!path && engine) path = engine->lastExportPath();
    // Without a real file on disk, the captions and the folder copy are skipped, but the run still
    // counts as finished.
    const std::optional<std::string> output = export_sheet_impl::existingFile(path);
    if (ExportSheetBody* s = run->sheet) s->model_.outputPath = output;

    // The caption file beside the engine's file.
    std::optional<std::string> sidecar;
    if (output && run->options.captionFile) {
        // Any value other than "srt" or "vtt" gives no format, and no caption file is written.
        const std::optional<CaptionFileFormat> format =
            *run->options.captionFile == "srt"   ? std::optional(CaptionFileFormat::srt)
            : *run->options.captionFile == "vtt" ? std::optional(CaptionFileFormat::vtt)
                                                 : std::nullopt;
        if (format) {
            try {
                // Written from the project as it was at the start, so edits made during the export
                // do not slip into the captions. An exception is logged and the export itself
                // still succeeds.
                sidecar = writeCaptionSidecar(*ProjectWorkArea::forExport(run->project), *output, *format);
            } catch (const std::exception& e) {
                AppLog::write(std::string("export: caption file failed: ") + e.what());
            }
            if (ExportSheetBody* s = run->sheet) {
                // Also stored when empty, so the path from an earlier run does not linger.
                s->model_.sidecarPath = sidecar;
                if (sidecar) s->model_.info = l.capSidecarSaved();
            }
        }
    }

    // The copy into the render folder; never over a file already there.
    if (output && !run->renderFolder.empty()) {
        try {
            // The name the copy really got is passed on to the caption file. Were the video stored
            // as clip-2.mp4, the captions would be given clip-2 as well, and the pair stays
            // together.
            const std::filesystem::path copied = copyIntoFolder(*output, run->renderFolder);
            if (sidecar) copyIntoFolder(*sidecar, run->renderFolder, copied.stem().string());
        } catch (const std::exception& e) {
            AppLog::write(std::string("export: copy to render folder failed: ") + e.what());
            if (ExportSheetBody* s = run->sheet) {
                // Added after the note about the caption file, if there is one, so that neither
                // message hides the other.
                s->model_.info = s->model_.info ? *s->model_.info + QLatin1Char(' ') + l.exCopyFolderFailed()
                                                : l.exCopyFolderFailed();
            }
        }
    }

    // The activity ends only after the side files have been dealt with.
    LiveActivity::end("", true);
    Haptics::heavy();
    if (run->automation) {
        // Logs the path as reported, even if no such file was found, or "-" when there was none.
        // The number after it is the run's time in milliseconds.
        const std::string shown = path.value_or("-");
        AppLog::write("export-auto: done " + shown + " " + std::to_string(run->watch.elapsed()));
    }
    if (ExportSheetBody* s = run->sheet) {
        // Called last, so that the finished view is built with the path and the info text already
        // in place.
        s->model_.succeed();
        s->refresh();
    }
}

// Settles the run as failed. The log gets the raw reason, cleaned by logSafe(), while the sheet
// gets the readable text; without a sheet the raw text serves for both.
void ExportSheetBody::failRun(const std::shared_ptr<Run>& run, const std::exception_ptr& error) {
    if (std::exchange(run->ended, true)) return;
    LiveActivity::end("", false);
    ExportSheetBody* s = run->sheet;
    const QString message = s ? exportFailureText(error) : QString::fromStdString(exportFailureRaw(error));
    AppLog::write("export: failed: " + logSafe(exportFailureRaw(error)));
    if (run->automation) AppLog::write("export-auto: error " + message.toStdString());
    if (s) {
        s->model_.fail(message);
        // Drops the estimate along with the run; start() makes a new one.
        s->eta_.reset();
        s->refresh();
    }
}

// Opens the menu under the given widget, or under the sheet when there is none. Without an output
// file there is nothing to pass on.
void ExportSheetBody::share(QWidget* anchor) {
    if (!model_.outputPath) return;
    showExportShareMenu(anchor ? anchor : this, *model_.outputPath);
}

void ExportSheetBody::cloud() {
    // A value in cloudProgress means an upload is under way, so a second press does nothing.
    if (!model_.outputPath || model_.cloudProgress) return;
    // Set before refresh(), because buildAction() makes the cloud line and bar only when this has
    // a value. Clearing the info removes the message of an earlier attempt.
    model_.cloudProgress = 0;
    model_.info.reset();
    refresh();
    QPointer<ExportSheetBody> self(this);
    // Runs for each upload step and changes just the bar and its text.
    const std::function<void(double)> onProgress = [self](double v) {
        if (!self) return;
        self->model_.cloudProgress = v;
        self->refreshProgress();
    };
    // The upload function, project id and path are copied into the coroutine, so closing the sheet
    // does not pull them away from a running upload.
    [](QPointer<ExportSheetBody> self, MediaUploader upload, std::string projectId, std::string path,
       std::function<void(double)> onProgress) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            QCoro::Task<std::string> task =
                uploadExportToCloud(std::move(upload), std::move(projectId), std::move(path), std::move(onProgress));
            co_await std::move(task);
        } catch (...) {
            // Kept for after the block, so that success and failure share the check for the sheet
            // and the reset of the progress.
            failure = std::current_exception();
        }
        if (!self) co_return;
        // Clearing this allows another attempt, and the refresh() below then leaves out the bar.
        self->model_.cloudProgress.reset();
        if (failure) {
            AppLog::write("export: cloud copy failed: " + logSafe(exportFailureRaw(failure)));
            // Goes into the info text and not the error, because the export itself succeeded and
            // its file is still there.
            self->model_.info = L10n::of().exCloudFailed() + QLatin1Char(' ') + v2ErrorMessage(failure);
        } else {
            self->model_.cloudSaved = true;
            Haptics::light();
            showKvToast(self, L10n::of().exCloudSaved(), exportIcon("cloud_done"));
        }
        self->refresh();
    }(self, deps_.upload, projectId_, *model_.outputPath, onProgress);
}

// Opens the sheet over the context's window: full screen on a compact layout, up to 920 wide
// otherwise. Without a context it returns null.
KvSheet* showExportSheet(QWidget* context, tk::ProviderContainer& container, const std::string& projectId,
                         bool advanced, std::optional<Json> autoMap, ExportSheetDeps deps) {
    if (!context) return nullptr;
    const bool compact = kvIsCompact(context);
    KvSheetOptions options;
    // A function instead of a fixed text, so the title can be read again in the language then in
    // use.
    options.titleOf = [] { return L10n::of().renderStart(); };
    options.maxWidth = compact ? 440 : 920;
    options.fullScreen = compact;
    QWidget* window = context->window();
    return showKvSheet(
        context,
        [&container, projectId, advanced, autoMap, deps, compact, window](KvSheet*) -> QWidget* {
            return new ExportSheetBody(container, projectId, advanced, autoMap, deps, compact, window);
        },
        options);
}

}  // namespace tessaro
