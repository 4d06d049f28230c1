// The cut, format, reframe, background and speed panels.
#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_text.h"
#include "core/native_pickers.h"
#include "core/ui/await_dialog.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/composition_section.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_kit.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/projects/domain/project_repository.h"
#include "l10n/l10n.h"

#include <QFileDialog>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QVariantAnimation>

#include <cmath>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace settings_panels_impl {
namespace {

// Hands back a pointer into the project's settings rather than a copy, or nullptr when there is no
// editor state or no project. Callers test for null and leave their controls as they were. The
// pointer is meant for use within a single refresh, not for keeping: an edit goes through
// updateSettings(), which builds its result with copyWith() instead of changing this object.
const EditSettings* settingsOf(EditorScreen& page) {
    const auto s = page.controller().state();
    return s && s->project() ? &s->project()->settings() : nullptr;
}

// Measures the sources one after another and stores each envelope in the loudness cache under its
// source id. The engine and cache are taken from the controller before the first co_await, and ctl
// is not touched after that, so the loop does not depend on the controller still being there when
// it resumes.
QCoro::Task<> measureLoudness(QPointer<CutPanel> panel, EditorController* ctl, std::vector<MediaSourcePtr> sources) {
    const auto engine = ctl->services().engine;
    const auto cache = ctl->services().loudness;
    for (const auto& source : sources) {
        if (!engine || !cache) break;
        try {
            // A failure is caught inside the loop, so one unreadable source costs only its own
            // envelope. With sources A, B and C where B throws, A and C still end up in the cache
            // and B stays absent.
            LoudnessEnvelope envelope = co_await engine->loudness(source->id, source->path, 20);
            (*cache)[source->id] = std::move(envelope);
        } catch (...) {
            AppLog::write("auto-cut failed: " + AppLog::describe(std::current_exception()));
        }
        // Tested after the store, so an envelope that has already been computed is kept even when
        // the panel closed during the wait. The remaining sources are then skipped.
        if (!panel) co_return;
    }
    // The caller still has measuring_ set at this point, so this refresh leaves the measuring note
    // visible. measureMissing() clears the flag and refreshes once more.
    if (panel) panel->refresh();
}

// Copies the picked picture into the project, then switches the background to that copy. The kind
// is stored after the copy has succeeded, so a failed import leaves the previous background in
// place and shows the reason in the error label. Panel and label are held by QPointer because both
// can be destroyed while the copy runs.
QCoro::Task<> importBackground(QPointer<BackgroundPanel> panel, EditorController* ctl, std::string projectId,
                               std::string path, QPointer<QLabel> error) {
    const auto repo = ctl->services().repository;
    std::string copy;
    QString failure;
    try {
        if (!repo) throw std::runtime_error("no project folder");
        copy = co_await repo->importMedia(projectId, path);
    } catch (...) {
        failure = QString::fromStdString(AppLog::describe(std::current_exception()));
    }
    if (!failure.isEmpty()) {
        AppLog::write("background picture failed: " + failure.toStdString());
        if (error) {
            error->setText(L10n::of().bgImportFailed(failure));
            error->show();
        }
        co_return;
    }
    // The page (and its controller) may have gone while the file was copied.
    if (!panel || !ctl->state()) co_return;
    // The kind and the path change in one update, so the settings never hold an image background
    // that still points at the previous picture. Working from the settings passed in, not from a
    // snapshot taken before the copy, keeps a colour or blur that was changed meanwhile.
    ctl->updateSettings([copy](const EditSettings& s) {
        return s.copyWith({.background = s.background().copyWith(
                               {.kind = BackgroundKind::image, .mediaPath = copy})});
    });
    // Clears the note that an earlier failed import may have left. BackgroundPanel::refresh() does
    // not touch this label, so it would otherwise stay.
    if (error) error->hide();
}

}  // namespace
}  // namespace settings_panels_impl

using namespace settings_panels_impl;

// One shared table of dialog functions, built on the first call. It is returned by mutable
// reference, so an entry can be replaced and later calls will use the replacement. pickImage may
// also be empty, and BackgroundPanel::pickImage() treats that like a cancelled dialog.
ToolPanelDialogs& toolPanelDialogs() {
    static ToolPanelDialogs d{
        .pickImage = [](QWidget* parent) -> QCoro::Task<std::optional<QString>> {
            const QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
            auto* dialog = new QFileDialog(parent, QString(), dir,
                                           L10n::of().pickImages() + " (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic *.heif *.tif *.tiff)");
            dialog->setObjectName(QStringLiteral("pick-background"));
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            QCoro::Task<QList<QUrl>> running = runFilePanel(dialog, parent);
            const QList<QUrl> chosen = co_await std::move(running);
            // A cancelled dialog gives an empty list, and a chosen URL may yield no path. Both end
            // as nullopt, so the caller has a single "nothing picked" case to handle.
            const auto path = chosen.isEmpty() ? std::nullopt : xfilePath(chosen.front());
            if (!path) co_return std::nullopt;
            co_return QString::fromStdString(*path);
        },
        .saveCaptions = systemCaptionSaveDialog(),
    };
    return d;
}

// ---------------------------------------------------------------- cut

CutPanel::CutPanel(EditorScreen& page, QWidget* parent) : QWidget(parent), page_(page) {
    // The values given to the controls here are starting values that refresh() replaces with the
    // project's own. The callbacks hold the controller as a raw pointer, so the page's controller
    // has to outlive these widgets.
    setObjectName("cut-panel");
    const L10n& l = L10n::of();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* col = new ToolPanelColumn(this);
    lay->addWidget(col);
    EditorController* c = &page.controller();
    // Reads the cut settings at the moment a control changes, not when the panel is built. Each
    // callback then replaces one field of the current settings; a copy captured here would undo
    // changes made since through the other controls. Without a project it falls back to default
    // settings.
    auto cut = [c]() -> CutSettings { return c->project() ? c->project()->settings().cut() : CutSettings{}; };
    counts_ = col->add(toolPanelNote(QString()));
    counts_->setObjectName("cut-counts");
    measuringNote_ = col->add(toolPanelNote(l.cutMeasuring()));
    measuringNote_->setObjectName("cutMeasuring");
    measuringNote_->hide();
    silences_ = col->add(new KvRowSwitch(l.cutSilences(), true, [c, cut](bool v) {
        c->replanCuts(cut().copyWith({.removeSilences = v}), true);
    }));
    silences_->setObjectName("cutSilences");
    // Jump cuts are written straight to the settings, while the other controls in this panel go
    // through replanCuts().
    jump_ = col->add(new KvRowSwitch(l.cutJumpCuts(), false, [c](bool v) {
        c->updateSettings([v](const EditSettings& s) { return s.copyWith({.cut = s.cut().copyWith({.jumpCuts = v})}); });
    }));
    jump_->setObjectName("cutJumpCuts");
    fillers_ = col->add(new KvRowSwitch(l.cutFillers(), true, [c, cut](bool v) {
        c->replanCuts(cut().copyWith({.cutFillers = v}), true);
    }));
    fillers_->setObjectName("cutFillers");
    auto_ = col->add(new KvRowSwitch(l.cutAutoThreshold(), true, [c, cut](bool v) {
        c->replanCuts(cut().copyWith({.autoThreshold = v}), true);
    }));
    auto_->setObjectName("cutAutoThreshold");
    // Each drag is one undo step: the re-plans it sends carry no history of their own.
    auto start = [c] { c->checkpoint(); };
    // The label is rounded but the stored value is not: at -38.4 the slider reads "-38 dB" while
    // -38.4 is sent to the planner.
    threshold_ = col->add(new KvSlider({.value = -38, .min = -60, .max = -20, .label = l.cutThreshold(),
                                        .format = [](double v) -> std::optional<QString> {
                                            return QString::number(std::llround(v)) + " dB";
                                        },
                                        .onChanged = [c, cut](double v) { c->replanCuts(cut().copyWith({.thresholdDb = v})); },
                                        .onStart = start}));
    threshold_->setObjectName("cutThreshold");
    // The slider works in milliseconds and the settings in microseconds. The value is rounded to a
    // whole millisecond first, so 450.6 becomes 451 ms and is stored as 451000. refresh() divides
    // by 1000 on the way back, and the padding slider follows the same scheme.
    minSilence_ = col->add(new KvSlider(
        {.value = 450, .min = 150, .max = 2000, .label = l.cutMinSilence(),
         .format = [](double v) -> std::optional<QString> { return minSilenceLabel(std::llround(v)); },
         .onChanged = [c, cut](double v) { c->replanCuts(cut().copyWith({.minSilence = fromMs(std::llround(v))})); },
         .onStart = start}));
    minSilence_->setObjectName("cutMinSilence");
    padding_ = col->add(new KvSlider(
        {.value = 120, .min = 0, .max = 400, .label = l.cutPadding(),
         .format = [](double v) -> std::optional<QString> { return QString::number(std::llround(v)) + " ms"; },
         .onChanged = [c, cut](double v) { c->replanCuts(cut().copyWith({.padding = fromMs(std::llround(v))})); },
         .onStart = start}));
    padding_->setObjectName("cutPadding");
    followEditorPage(this, page, [this] { refresh(); });
    measureMissing();
}

// Copies project state into the controls. It returns early without a project, so the last shown
// values stay.
void CutPanel::refresh() {
    const auto s = page_.controller().state();
    if (!s || !s->project()) return;
    const ProjectPtr& p = s->project();
    const CutSettings& cut = p->settings().cut();
    const CutCounts n = cutCounts(p->timeline());
    counts_->setText(L10n::of().segmentsKept(n.kept, n.removed));
    silences_->setValue(cut.removeSilences);
    jump_->setValue(cut.jumpCuts);
    fillers_->setValue(cut.cutFillers);
    auto_->setValue(cut.autoThreshold);
    // The manual threshold has no place while the threshold is chosen automatically, so the slider
    // is hidden. Its value is still kept current below, which means it is right as soon as it
    // reappears.
    threshold_->setVisible(!cut.autoThreshold);
    // The clamps fit stored values to the slider ranges without writing anything back here. A
    // stored -72 dB is shown at -60, and a minimum silence of 100000 µs, which is 100 ms, is shown
    // at 150.
    threshold_->setValue(std::clamp(cut.thresholdDb, -60.0, -20.0));
    minSilence_->setValue(std::clamp(double(cut.minSilence) / 1000.0, 150.0, 2000.0));
    padding_->setValue(std::clamp(double(cut.padding) / 1000.0, 0.0, 400.0));
    measuringNote_->setVisible(measuring_);
}

// Finds the timeline's sources that have sound but no cached loudness and measures them in the
// background. It does nothing without a project, cache or engine, or while an earlier run is still
// going.
void CutPanel::measureMissing() {
    EditorController* c = &page_.controller();
    const ProjectPtr p = c->project();
    const auto cache = c->services().loudness;
    if (!p || !cache || !c->services().engine || measuring_) return;
    std::vector<MediaSourcePtr> missing;
    std::set<std::string> seen;
    for (const auto& seg : p->timeline().segments()) {
        // Gaps are tested first, so their source id never enters the set. The insert then lets
        // each source through once however many segments use it: for segments A, gap, A, B with A
        // already cached, only B is queued.
        if (seg->isGap() || !seen.insert(seg->src()).second) continue;
        const MediaSourcePtr src = p->source(seg->src());
        if (src && src->hasAudio && !cache->count(src->id)) missing.push_back(src);
    }
    if (missing.empty()) return;
    // Set before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension and may even finish there. Setting the flag afterwards could leave it stuck on
    // true.
    measuring_ = true;
    measuringNote_->show();
    QPointer<CutPanel> self(this);
    // The lambda captures nothing and receives everything as parameters. Parameters are moved into
    // the coroutine frame, whereas captures live in the lambda object, which is destroyed at the
    // end of this statement while the coroutine may still be waiting.
    unawaited([](QPointer<CutPanel> self, EditorController* c, std::vector<MediaSourcePtr> missing) -> QCoro::Task<> {
        co_await measureLoudness(self, c, std::move(missing));
        if (self) {
            self->measuring_ = false;
            self->refresh();
        }
    }(self, c, std::move(missing)));
}

// ---------------------------------------------------------------- format

class FormatPanel::Tile : public KvPressable {
public:
    // A tappable tile showing the outline of one aspect format above its label. A tap only runs
    // the callback; the selected look comes from setSelected(), which FormatPanel::refresh() calls
    // with the stored format.
    Tile(AspectFormat f, std::function<void()> onTap, QWidget* parent) : KvPressable(parent), f_(f) {
        setOnTap(std::move(onTap));
        setObjectName(QString("format-") + QString::fromUtf8(aspectInfo(f).name.data()));
        setFixedHeight(84);
        anim_ = new QVariantAnimation(this);
        anim_->setDuration(160);
        connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        const auto [w, h] = formatTileBox(f);
        box_ = QSizeF(w, h);
    }
    void setSelected(bool s) {
        // A refresh sets every tile, changed or not, so this check limits repainting to the tiles
        // whose state really flips.
        if (s == selected_) return;
        selected_ = s;
        update();
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(selected_ ? QPen(KvColors::text(), 1.5) : QPen(KvColors::stroke(), 1));
        p.setBrush(KvColors::surface());
        p.drawRoundedRect(r, 10, 10);
        // Centres the outline in a band 44 px high that begins 8 px below the frame. A box 28 px
        // high therefore starts 8 + (44 - 28) / 2 = 16 px below the frame. In the 84 px tile the
        // band spans y 9 to 53 and the label y 59 to 79, so they do not overlap.
        const QRectF box(r.center().x() - box_.width() / 2, r.top() + 8 + (44 - box_.height()) / 2, box_.width(),
                         box_.height());
        p.setPen(QPen(KvColors::text(), 1.5));
        p.setBrush(selected_ ? KvColors::text() : QBrush(Qt::NoBrush));
        p.drawRoundedRect(box, 3, 3);
        p.setPen(KvColors::textMuted());
        p.setFont(KvText::caption().font());
        p.drawText(QRectF(r.left(), r.bottom() - 24, r.width(), 20), Qt::AlignCenter,
                   QString::fromUtf8(aspectInfo(f_).label.data()));
    }

private:
    AspectFormat f_;
    bool selected_ = false;
    QSizeF box_;
    QVariantAnimation* anim_;
};

FormatPanel::FormatPanel(EditorScreen& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName("format-panel");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* col = new ToolPanelColumn(this);
    lay->addWidget(col);
    EditorController* c = &page.controller();
    auto* row = new QWidget;
    auto* grid = new QHBoxLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    // Tiles are added in the order of kAspectFormats, and refresh() pairs tile i with entry i.
    // Skipping or reordering an entry here would highlight the wrong tile.
    for (const auto& info : kAspectFormats) {
        const AspectFormat f = info.value;
        auto* t = new Tile(f, [c, f] { c->updateSettings([f](const EditSettings& s) { return s.copyWith({.format = f}); }); },
                           row);
        tiles_.push_back(t);
        grid->addWidget(t);
    }
    col->add(row);
    // The initial -1 is not one of the offered rates, so no choice matches it. refresh() passes
    // the same value when the project's rate has no matching choice.
    auto* fps = new KvChoiceRow<int>(
        {24, 25, 30, 50, 60}, -1,
        {.label = [](const int& v) { return QString::number(v); },
         .onChanged = [c](const int& v) { c->updateSettings([v](const EditSettings& s) { return s.withFps(v); }); }});
    fps->setObjectName("edFps");
    fps_ = fps;
    col->add(new KvSection(L10n::of().edFps(), fps));
    // Decided once, at construction: a panel built before there is editor state goes without this
    // section, and refresh() does not add it later.
    if (c->state()) col->add(new CompositionSection(*c));
    followEditorPage(this, page, [this] { refresh(); });
}

void FormatPanel::refresh() {
    const EditSettings* s = settingsOf(page_);
    if (!s) return;
    for (std::size_t i = 0; i < tiles_.size(); ++i) tiles_[i]->setSelected(formatSelected(*s, kAspectFormats[i].value));
    // The cast relies on the constructor having stored a KvChoiceRow<int> in fps_; changing the
    // row's value type means changing both places.
    static_cast<KvChoiceRow<int>*>(fps_)->setSelected(fpsChoice(*s).value_or(-1));
}

// ---------------------------------------------------------------- reframe

ReframePanel::ReframePanel(EditorScreen& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName("reframe-panel");
    const L10n& l = L10n::of();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* col = new ToolPanelColumn(this);
    lay->addWidget(col);
    EditorController* c = &page.controller();
    // Wraps a change to the reframe part so that the rest of the settings is carried over. The
    // sliders pass false for history because their onStart has already made the checkpoint for the
    // whole drag; the switch has no such step and passes true.
    auto set = [c](std::function<ReframeSettings(const ReframeSettings&)> fn, bool history) {
        c->updateSettings([fn](const EditSettings& s) { return s.copyWith({.reframe = fn(s.reframe())}); }, history);
    };
    tracking_ = col->add(new KvRowSwitch(l.reframeTracking(), true, [set](bool v) {
        set([v](const ReframeSettings& r) { return r.copyWith({.tracking = v}); }, true);
    }));
    tracking_->setObjectName("reframeTracking");
    // A drag is one undo step.
    auto start = [c] { c->checkpoint(); };
    smoothing_ = col->add(new KvSlider(
        {.value = 0.7, .min = 0, .max = 1, .label = l.reframeSmoothing(),
         .format = [](double v) -> std::optional<QString> { return percentLabel(v); },
         .onChanged = [set](double v) { set([v](const ReframeSettings& r) { return r.copyWith({.smoothing = v}); }, false); },
         .onStart = start}));
    smoothing_->setObjectName("reframeSmoothing");
    offset_ = col->add(new KvSlider(
        {.value = 0, .min = -1, .max = 1, .label = l.toolReframe(),
         .format = [](double v) -> std::optional<QString> { return fmtDecimal(v, 2); },
         .onChanged = [set](double v) {
             set([v](const ReframeSettings& r) { return r.copyWith({.manualOffset = v}); }, false);
         },
         .onStart = start}));
    offset_->setObjectName("reframeOffset");
    followEditorPage(this, page, [this] { refresh(); });
}

void ReframePanel::refresh() {
    const EditSettings* s = settingsOf(page_);
    if (!s) return;
    const ReframeSettings& r = s->reframe();
    tracking_->setValue(r.tracking);
    // Exactly one of the two sliders is visible: smoothing while tracking is on, the manual offset
    // while it is off. Both values are set either way, so toggling reveals an up-to-date slider.
    smoothing_->setVisible(r.tracking);
    offset_->setVisible(!r.tracking);
    smoothing_->setValue(std::clamp(r.smoothing, 0.0, 1.0));
    offset_->setValue(std::clamp(r.manualOffset, -1.0, 1.0));
}

// ---------------------------------------------------------------- background

class BackgroundPanel::Swatch : public KvPressable {
public:
    Swatch(Argb c, std::function<void()> onTap, QWidget* parent) : KvPressable(parent), c_(c) {
        setOnTap(std::move(onTap));
        setFixedSize(34, 34);
        // The colour is written as eight hex digits in upper case, with the prefix restored
        // afterwards because toUpper() changes it too. For 0xff1a2b3c the name is
        // "bg-swatch-FF1A2B3C".
        setObjectName(QString("bg-swatch-%1").arg(c, 8, 16, QChar('0')).toUpper().replace("BG-SWATCH", "bg-swatch"));
    }
    void setChosen(bool on) {
        if (on == chosen_) return;
        chosen_ = on;
        update();
    }
    bool chosen() const { return chosen_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The circle is inset by half the pen width, so the stroke ends at the widget edge and is
        // not clipped. With the 2.5 pen the inset is 1.25 and the path is 31.5 px across in the 34
        // px widget.
        const double w = chosen_ ? 2.5 : 1.0;
        p.setPen(QPen(chosen_ ? QColor(Qt::white) : KvColors::stroke(), w));
        // fromRgba() keeps the alpha byte; building a QColor directly from the number would ignore
        // it and paint the swatch opaque.
        p.setBrush(QColor::fromRgba(c_));
        p.drawEllipse(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }

private:
    Argb c_;
    bool chosen_ = false;
};

BackgroundPanel::BackgroundPanel(EditorScreen& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName("background-panel");
    const L10n& l = L10n::of();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* col = new ToolPanelColumn(this);
    lay->addWidget(col);
    EditorController* c = &page.controller();
    // Same pattern as the reframe panel: one background field changes on top of the settings
    // handed in. The colour swatches pass true for history, while the blur slider passes false and
    // checkpoints when the drag starts.
    auto set = [c](std::function<BackgroundSettings(const BackgroundSettings&)> fn, bool history) {
        c->updateSettings([fn](const EditSettings& s) { return s.copyWith({.background = fn(s.background())}); },
                          history);
    };
    auto* kinds = new KvChoiceRow<BackgroundKind>(
        {BackgroundKind::none, BackgroundKind::color, BackgroundKind::blur, BackgroundKind::image, BackgroundKind::video},
        BackgroundKind::none,
        {.label =
             [&l](const BackgroundKind& k) {
                 switch (k) {
                     case BackgroundKind::none: return l.backgroundNone();
                     case BackgroundKind::color: return l.backgroundKindColor();
                     case BackgroundKind::blur: return l.backgroundKindBlur();
                     case BackgroundKind::image: return l.backgroundImage();
                     case BackgroundKind::video: return l.backgroundKindVideo();
                 }
                 return QString();
             },
         .onChanged = [this](const BackgroundKind& k) { choose(k); }});
    kinds->setObjectName("background-kinds");
    kinds_ = col->add(kinds);
    error_ = col->add(toolPanelNote(QString()));
    error_->setObjectName("bgImportFailed");
    error_->hide();
    swatchRow_ = col->add(new QWidget);
    auto* sw = new QHBoxLayout(swatchRow_);
    sw->setContentsMargins(0, 0, 0, 0);
    sw->setSpacing(10);
    // Swatches follow the order of kSwatches because refresh() matches them by index. A tap
    // changes the colour alone and leaves the kind as it is, which suffices since the row is shown
    // for the colour kind.
    for (Argb color : kSwatches) {
        auto* s = new Swatch(color, [set, color] {
            set([color](const BackgroundSettings& b) { return b.copyWith({.color = color}); }, true);
        }, swatchRow_);
        swatches_.push_back(s);
        sw->addWidget(s);
    }
    sw->addStretch(1);
    blur_ = col->add(new KvSlider(
        {.value = 24, .min = 4, .max = 60, .label = l.backgroundKindBlur(),
         .format = [](double v) -> std::optional<QString> { return QString::number(std::llround(v)); },
         .onChanged = [set](double v) { set([v](const BackgroundSettings& b) { return b.copyWith({.blur = v}); }, false); },
         .onStart = [c] { c->checkpoint(); }}));
    blur_->setObjectName("backgroundBlur");
    soon_ = col->add(toolPanelNote(l.comingSoon()));
    followEditorPage(this, page, [this] { refresh(); });
}

// Every kind but image is stored at once, and the stored picture path is left untouched. Image
// needs a file first, so it opens the picker and the kind is stored later by importBackground().
void BackgroundPanel::choose(BackgroundKind kind) {
    EditorController* c = &page_.controller();
    if (kind != BackgroundKind::image) {
        c->updateSettings([kind](const EditSettings& s) {
            return s.copyWith({.background = s.background().copyWith({.kind = kind})});
        });
        return;
    }
    // Keeps a second tap from opening another dialog while one is up. pickImage() resets the flag
    // once its dialog has closed.
    if (picking_) return;
    picking_ = true;
    unawaited(pickImage(QPointer<BackgroundPanel>(this)));
}

// Takes the panel as a QPointer instead of relying on this, since the panel can be destroyed while
// the dialog is open. After the wait nothing of the panel is touched until self has been checked.
QCoro::Task<> BackgroundPanel::pickImage(QPointer<BackgroundPanel> self) {
    std::optional<QString> picked;
    if (toolPanelDialogs().pickImage) {
        QWidget* parent = self.data();
        QCoro::Task<std::optional<QString>> picking = toolPanelDialogs().pickImage(parent);
        picked = co_await std::move(picking);
    }
    // The editor may have closed while the panel was open.
    if (!self) co_return;
    // Reset before the test for a picked file, so a cancelled dialog also allows another try. The
    // flag covers the dialog and not the copy that follows.
    self->picking_ = false;
    self->refresh();  // the chip shows the stored kind again until the copy lands
    if (!picked) co_return;
    // Every other import copies the file into the project, so moving the original loses nothing.
    unawaited(importBackground(self, &self->page_.controller(), self->page_.projectId(), picked->toStdString(),
                               QPointer<QLabel>(self->error_)));
}

void BackgroundPanel::refresh() {
    const EditSettings* s = settingsOf(page_);
    if (!s) return;
    const BackgroundSettings& b = s->background();
    static_cast<KvChoiceRow<BackgroundKind>*>(kinds_)->setSelected(b.kind);
    swatchRow_->setVisible(b.kind == BackgroundKind::color);
    // Marks the swatch whose colour equals the stored one exactly, alpha included. A colour that
    // is not in kSwatches leaves them all unmarked.
    for (std::size_t i = 0; i < swatches_.size(); ++i) swatches_[i]->setChosen(kSwatches[i] == b.color);
    blur_->setVisible(b.kind == BackgroundKind::blur);
    blur_->setValue(std::clamp(b.blur, 4.0, 60.0));
    soon_->setVisible(b.kind == BackgroundKind::video);
}

// ---------------------------------------------------------------- speed

SpeedToolPanel::SpeedToolPanel(EditorScreen& page, QWidget* parent) : QWidget(parent), page_(page) {
    // Controls for the speed and volume of one clip. They act on target_, the segment index that
    // refresh() last worked out, so the callbacks check it and do nothing when there is no clip.
    setObjectName("speed-panel");
    const L10n& l = L10n::of();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* col = new ToolPanelColumn(this);
    lay->addWidget(col);
    EditorController* c = &page.controller();
    noClip_ = col->add(toolPanelNote(l.speedNoClip()));
    noClip_->setObjectName("speedNoClip");
    body_ = col->add(new QWidget);
    auto* b = new QVBoxLayout(body_);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(10);
    which_ = toolPanelNote(QString());
    which_->setObjectName("speed-which");
    b->addWidget(which_);
    auto* presets = new KvChoiceRow<double>(
        std::vector<double>(kPresets.begin(), kPresets.end()), -1,
        {.label = [](const double& v) { return speedPresetLabel(v); },
         .onChanged = [this, c](const double& v) {
             if (!target_) return;
             Haptics::medium();
             c->setSpeed(*target_, v);
         }});
    presets->setObjectName("speed-presets");
    presets_ = presets;
    b->addWidget(presets);
    // The slider moves over a position from 0 to 1, not over the speed itself. speedFromT() turns
    // the position into the speed shown, speedToCommit() gives the speed to store, and refresh()
    // uses tFromSpeed() to place the handle. A change to the mapping has to keep these in step.
    speed_ = new KvSlider({.value = 0.5, .min = 0, .max = 1, .label = l.speedNormal(),
                           .format = [](double t) -> std::optional<QString> {
                               return fmtDecimal(speedFromT(t), 2) + "×";
                           },
                           .onChanged = [this, c](double t) {
                               if (target_) c->setSpeed(*target_, speedToCommit(t), false);
                           },
                           .onStart = [c] { c->checkpoint(); }});
    speed_->setObjectName("speed-slider");
    b->addWidget(speed_);
    duration_ = toolPanelNote(QString());
    duration_->setObjectName("speedDuration");
    b->addWidget(duration_);
    volume_ = new KvSlider({.value = 1, .min = 0, .max = 2, .label = l.edClipVolume(),
                            .format = [](double v) -> std::optional<QString> { return percentLabel(v); },
                            .onChanged = [this, c](double v) {
                                if (target_) c->setClipVolume(*target_, volumeToCommit(v), false);
                            },
                            .onStart = [c] { c->checkpoint(); }});
    volume_->setObjectName("edClipVolume");
    b->addWidget(volume_);
    followEditorPage(this, page, [this] { refresh(); }, true);
}

// Works out which clip the panel is about from the selection and the playhead, then loads that
// clip's values. target_ is updated before the early return, so when no clip is found the old
// index is dropped and the note replaces the controls.
void SpeedToolPanel::refresh() {
    const auto s = page_.controller().state();
    if (!s || !s->project()) return;
    const Timeline& tl = s->project()->timeline();
    const auto t = speedTarget(tl, s->selectedSegment(), page_.playerHandle().position());
    target_ = t ? std::optional<std::int64_t>(t->index) : std::nullopt;
    noClip_->setVisible(!t);
    body_->setVisible(t.has_value());
    if (!t) return;
    const L10n& l = L10n::of();
    const Segment& seg = *tl[std::size_t(t->index)];
    which_->setText(t->selected ? l.speedSelectedClip() : l.speedClipAtPlayhead());
    // Preset matching is exact. A preset tap passes its own value to setSpeed(), so a speed stored
    // unchanged compares equal; any speed between presets leaves -1 and no preset is marked.
    double sel = -1;
    for (double p : kPresets)
        if (p == seg.speed()) sel = p;
    static_cast<KvChoiceRow<double>*>(presets_)->setSelected(sel);
    speed_->setValue(std::clamp(tFromSpeed(seg.speed()), 0.0, 1.0));
    // The slider's label follows the speed: 0.5 gives the slow motion text, 2 the fast text, and
    // exactly 1 the normal text.
    const QString title = seg.speed() < 1 ? l.speedSlowMotion() : seg.speed() > 1 ? l.speedFast() : l.speedNormal();
    speed_->setLabel(title);
    const auto [src, out] = speedDurationTexts(seg);
    duration_->setText(l.speedDuration(src, out));
    // Volume is shown within the slider's range of 0 to 2, so a stored 2.5 puts the handle at the
    // top end.
    volume_->setValue(std::clamp(seg.volume(), 0.0, 2.0));
}

}  // namespace tessaro
