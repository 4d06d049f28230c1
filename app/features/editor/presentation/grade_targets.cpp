/*
 * Hosts a ColorGradePanel for a clip, a layer or a whole track, feeding it the current grade and
 * callbacks that write changes back through the project's editor. The clip and layer tabs show the
 * grade at once, then start a coroutine that brings a preview picture and histogram and ends in
 * loaded(), which passes them on through refresh(). Editor state changes reach the tabs through
 * listeners set up by the make functions, while the track content listens for itself. The
 * container passed in is held by reference and must outlive these widgets.
 */
#include "features/editor/presentation/grade_targets.h"

#include "core/app_log.h"
#include "core/media_paths.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/grade_targets_model.h"
#include "features/effects/presentation/color_grade_panel.h"
#include "features/engine/data/media_engine.h"
#include "features/layers/render/layer_image_cache.h"
#include "model/project.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace tessaro {

struct ClipColorTabLoad {
    static void done(ClipColorTab* tab, QImage picture, std::optional<GradeHistogram> h) {
        tab->loaded(std::move(picture), std::move(h));
    }
};

struct LayerColorTabLoad {
    static void done(LayerColorTab* tab, QImage picture, std::optional<GradeHistogram> h) {
        tab->loaded(std::move(picture), std::move(h));
    }
};

namespace grade_targets_impl {
namespace {

// What the decoding worker hands back. The histogram stays empty when the picture could not be
// read.
struct DecodedThumb {
    QImage picture;
    std::optional<GradeHistogram> histogram;
};

// Fills the part of the props common to clip, layer and track. Histogram and preview image are
// left unset, so the tabs' refresh() has to add them each time. The theme is read at the moment of
// the call, so a panel sees a theme change only with its next props.
ColorGradePanel::Props gradeHostProps(const ColorGrade& grade, const GradeHostCallbacks& cb) {
    ColorGradePanel::Props p;
    p.grade = grade;
    // A host treats a change without the flag as recorded; the panel always gives it.
    p.onChanged = cb.onChanged;
    p.onCheckpoint = cb.onCheckpoint;
    p.onApplyToTrack = cb.onApplyToTrack;
    p.initialTab = GradeTab::filters;
    p.dark = !KvTheme::isLight();
    return p;
}

// The layout installs itself on the widget and is owned by it, which is why the track content can
// later fetch it again with layout().
QVBoxLayout* gradeHostColumn(QWidget* w) {
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(10));
    return col;
}

// Everything is taken by value because the coroutine outlives the constructor call that starts it;
// the shared pointer keeps the engine alive across the waits, and the QPointer turns null if the
// tab is destroyed.
QCoro::Task<void> loadClipThumb(QPointer<ClipColorTab> tab, std::shared_ptr<MediaEngine> engine, std::string path,
                                Micros at) {
    std::string file;
    try {
        auto asking = engine->thumbnail(path, at, 320);
        file = co_await std::move(asking);
    } catch (...) {
        // A failed request is treated like an empty answer: decoding is skipped and the tab still
        // gets a null picture, so its loading state ends.
        file.clear();
    }
    if (!tab) co_return;
    DecodedThumb decoded;
    if (!file.empty()) {
        const QString f = QString::fromStdString(file);
        // Reading the file and counting its pixels runs on a pool thread to keep the interface
        // responsive. The lambda captures only the file name and never touches the tab; QImage,
        // unlike a widget, may be used there.
        auto decoding = QtConcurrent::run([f] {
            DecodedThumb d;
            d.picture = QImage(f);
            if (!d.picture.isNull()) d.histogram = GradeHistogram::of(d.picture);
            return d;
        });
        decoded = co_await std::move(decoding);
    }
    // A tab gone in the meantime stores nothing; the picture goes with this frame.
    if (!tab) co_return;
    ClipColorTabLoad::done(tab, std::move(decoded.picture), std::move(decoded.histogram));
}

// Same contract as loadClipThumb(): whatever happens, a tab that still lives gets exactly one
// done() call, with a null image and no histogram when loading fails.
QCoro::Task<void> loadLayerPicture(QPointer<LayerColorTab> tab, std::string path) {
    std::optional<QImage> picture;
    std::optional<GradeHistogram> histogram;
    try {
        tk::Future<std::optional<QImage>> loading = LayerImageCache::instance().load(path);
        picture = co_await loading;
        // The cache can answer with no value or with a null image; both count as no picture and
        // get no histogram.
        if (picture && !picture->isNull())
            histogram = GradeHistogram::of(*picture);
        else
            AppLog::write("layer colour tab: no picture from " + path);
    } catch (...) {
        AppLog::write("layer colour tab: " + AppLog::describe(std::current_exception()));
    }
    if (!tab) co_return;
    LayerColorTabLoad::done(tab, picture ? *picture : QImage(), std::move(histogram));
}

// Keeps a tab's subscription as long as the tab lives.
class GradeTabLink : public QObject {
public:
    explicit GradeTabLink(QObject* owner) : QObject(owner) {}
    // The link is a child of the tab, so it goes only in the tab's base-class destructor, after
    // the tab's own members. The listeners therefore also check a QPointer before they call the
    // tab.
    tk::Subscription sub;
};

}  // namespace
}  // namespace grade_targets_impl

using namespace grade_targets_impl;

// ---- clip tab ----

ClipColorTab::ClipColorTab(tk::ProviderContainer& container, std::string projectId, std::int64_t index,
                           SegmentPtr segment, MediaSourcePtr source, QWidget* parent)
    : QWidget(parent),
      container_(container),
      projectId_(std::move(projectId)),
      index_(index),
      segment_(std::move(segment)),
      source_(std::move(source)) {
    // The index is part of the name, so the tab for index 2 is called "clip-color2".
    setObjectName(QStringLiteral("clip-color%1").arg(index_));
    auto* col = gradeHostColumn(this);
    const ColorGrade grade = segment_ ? clipGradeOf(*segment_) : ColorGrade{};
    panel_ = new ColorGradePanel(gradeHostProps(grade, clipGradeCallbacks(container_, projectId_, index_)), this);
    col->addWidget(panel_);
    col->addStretch(1);
    EditorController* ed = gradeHostController(container_, projectId_);
    std::shared_ptr<MediaEngine> engine = ed ? ed->services().engine : nullptr;
    if (segment_ && source_ && engine) {
        // Set before the call, and with panel_ already built, because the coroutine starts running
        // at once: if it finished without waiting, loaded() would clear this flag and use the
        // panel inside the constructor.
        loading_ = true;
        loadClipThumb(QPointer<ClipColorTab>(this), engine, source_->path, clipThumbnailAt(*segment_));
    }
}

ClipColorTab::~ClipColorTab() = default;

// Swaps in the newer state of the clip and shows its grade. No new thumbnail is requested, so the
// picture and histogram already loaded stay.
void ClipColorTab::setClip(SegmentPtr segment, MediaSourcePtr source) {
    segment_ = std::move(segment);
    source_ = std::move(source);
    refresh();
}

// Rebuilds the full props from the stored members. Picture and histogram must be set again here,
// or the panel would be given props without them.
void ClipColorTab::refresh() {
    auto p = gradeHostProps(segment_ ? clipGradeOf(*segment_) : ColorGrade{},
                            clipGradeCallbacks(container_, projectId_, index_));
    p.histogram = histogram_;
    p.previewImage = picture_;
    panel_->setProps(std::move(p));
}

// Ends the load, successful or not. The panel is updated before the signal, so a receiver of
// loadFinished() finds it already showing the result.
void ClipColorTab::loaded(QImage picture, std::optional<GradeHistogram> histogram) {
    loading_ = false;
    picture_ = std::move(picture);
    histogram_ = std::move(histogram);
    refresh();
    emit loadFinished();
}

// ---- layer tab ----

LayerColorTab::LayerColorTab(tk::ProviderContainer& container, std::string projectId, LayerPtr layer,
                             QWidget* parent)
    : QWidget(parent), container_(container), projectId_(std::move(projectId)), layer_(std::move(layer)) {
    setObjectName(QStringLiteral("layer-color") + QString::fromStdString(layer_ ? layer_->id() : std::string()));
    auto* col = gradeHostColumn(this);
    const ColorGrade grade = layer_ ? layerGradeOf(*layer_) : ColorGrade{};
    panel_ = new ColorGradePanel(
        gradeHostProps(grade, layerGradeCallbacks(container_, projectId_, layer_ ? layer_->id() : std::string())),
        this);
    col->addWidget(panel_);
    col->addStretch(1);
    const ImageLayer* image = layer_ ? layer_->asImage() : nullptr;
    if (image && image->path()) {
        // Only an image layer whose stored path resolves to a file path starts a load; for other
        // layers the panel works without picture and histogram.
        if (const auto path = MediaPaths::resolve(*image->path())) {
            loading_ = true;
            loadLayerPicture(QPointer<LayerColorTab>(this), *path);
        }
    }
}

LayerColorTab::~LayerColorTab() = default;

// Shows the grade of the layer's newer state and keeps the picture loaded at construction.
void LayerColorTab::setLayer(LayerPtr layer) {
    layer_ = std::move(layer);
    refresh();
}

void LayerColorTab::refresh() {
    auto p = gradeHostProps(layer_ ? layerGradeOf(*layer_) : ColorGrade{},
                            layerGradeCallbacks(container_, projectId_, layer_ ? layer_->id() : std::string()));
    p.histogram = histogram_;
    p.previewImage = picture_;
    panel_->setProps(std::move(p));
}

void LayerColorTab::loaded(QImage picture, std::optional<GradeHistogram> histogram) {
    loading_ = false;
    picture_ = std::move(picture);
    histogram_ = std::move(histogram);
    refresh();
    emit loadFinished();
}

// ---- track sheet ----

TrackGradeContent::TrackGradeContent(tk::ProviderContainer& container, std::string projectId, std::string trackId,
                                     QWidget* parent)
    : QWidget(parent), container_(container), projectId_(std::move(projectId)), trackId_(std::move(trackId)) {
    setObjectName(QStringLiteral("track-grade"));
    // Must come before the first refresh(), which casts layout() to this column and adds widgets
    // to it.
    gradeHostColumn(this);
    QPointer<TrackGradeContent> self(this);
    // Subscribes only if the project's editor already exists. Otherwise the content is settled by
    // the single refresh() below.
    if (container_.exists(editorProvider(projectId_)))
        sub_ = container_.listen(editorProvider(projectId_),
                                 [self](const EditorStatePtr&, const EditorStatePtr&) {
                                     if (self) self->refresh();
                                 });
    refresh();
}

// Has three outcomes: without a controller it removes the content, with a panel it only passes new
// props, and otherwise it builds hint and panel. Keeping the existing panel avoids replacing the
// widget during an edit.
void TrackGradeContent::refresh() {
    auto* col = static_cast<QVBoxLayout*>(layout());
    EditorController* ed = gradeHostController(container_, projectId_);
    if (!ed) {
        // Without an open project the sheet shows nothing.
        if (panel_) {
            // deleteLater() waits for the event loop, so the panel is hidden at once. Clearing the
            // pointer lets a later refresh() build a new one.
            panel_->hide();
            panel_->deleteLater();
            panel_ = nullptr;
        }
        if (hint_) {
            hint_->hide();
            hint_->deleteLater();
            hint_ = nullptr;
        }
        return;
    }
    auto props = gradeHostProps(trackGradeOf(*ed->project(), trackId_),
                                trackGradeCallbacks(container_, projectId_, trackId_));
    if (panel_) {
        panel_->setProps(std::move(props));
        return;
    }
    auto* hint = new QLabel(L10n::of().cgTrackHint(), this);
    hint->setObjectName(QStringLiteral("track-grade-hint"));
    hint->setWordWrap(true);
    hint->setFont(KvText::caption().font());
    // HexArgb writes the colour as #AARRGGBB, which keeps its transparency in the style sheet.
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(KvColors::textMuted().name(QColor::HexArgb)));
    col->addWidget(hint);
    hint_ = hint;
    panel_ = new ColorGradePanel(std::move(props), this);
    col->addWidget(panel_);
}

KvSheet* showTrackGradeSheet(QWidget* context, tk::ProviderContainer& container, const std::string& projectId,
                             const std::string& trackId) {
    // The builder lambda holds this pointer but copies of both ids, so the strings may go after
    // the call while the container must stay.
    tk::ProviderContainer* pc = &container;
    KvSheetOptions o;
    o.maxWidth = 400;
    o.titleOf = [] { return L10n::of().cgTrackColor(); };
    return showKvSheet(
        context, [pc, projectId, trackId](KvSheet*) -> QWidget* { return new TrackGradeContent(*pc, projectId, trackId); },
        o);
}

// ---- wiring ----

ClipColorTab* makeClipColorTab(tk::ProviderContainer& container, const std::string& projectId, int clipIndex,
                               QWidget* parent) {
    // Looks the clip up afresh on each call, since edits can replace segments. It yields two null
    // pointers without a controller or with an index out of range: with three segments, -1 and 3
    // both do.
    auto clipAt = [&container, projectId, clipIndex]() -> std::pair<SegmentPtr, MediaSourcePtr> {
        EditorController* ed = gradeHostController(container, projectId);
        if (!ed) return {};
        const auto& segs = ed->project()->timeline().segments();
        if (clipIndex < 0 || clipIndex >= int(segs.size())) return {};
        const SegmentPtr s = segs[std::size_t(clipIndex)];
        return {s, ed->project()->source(s->src())};
    };
    auto [seg, src] = clipAt();
    auto* tab = new ClipColorTab(container, projectId, clipIndex, seg, src, parent);
    // The tab follows its clip in place; the inspector makes another one for another index.
    auto* link = new GradeTabLink(tab);
    QPointer<ClipColorTab> guard(tab);
    link->sub = container.listen(editorProvider(projectId),
                                 [guard, clipAt](const EditorStatePtr&, const EditorStatePtr&) {
                                     if (!guard) return;
                                     auto [s, source] = clipAt();
                                     // When the index no longer has a clip, the tab keeps showing
                                     // the last one instead of falling back to a default grade.
                                     if (s) guard->setClip(s, source);
                                 });
    return tab;
}

LayerColorTab* makeLayerColorTab(tk::ProviderContainer& container, const std::string& projectId,
                                 const std::string& layerId, QWidget* parent) {
    // Looks up by id rather than position, so the tab stays with its layer when the order changes.
    auto layerOf = [&container, projectId, layerId]() -> LayerPtr {
        EditorController* ed = gradeHostController(container, projectId);
        return ed ? ed->project()->layer(layerId) : nullptr;
    };
    auto* tab = new LayerColorTab(container, projectId, layerOf(), parent);
    auto* link = new GradeTabLink(tab);
    QPointer<LayerColorTab> guard(tab);
    link->sub = container.listen(editorProvider(projectId), [guard, layerOf](const EditorStatePtr&, const EditorStatePtr&) {
        if (!guard) return;
        // A layer that is no longer found leaves the tab with its last state.
        if (LayerPtr l = layerOf()) guard->setLayer(l);
    });
    return tab;
}

}  // namespace tessaro
