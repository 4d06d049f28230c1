// The editor's multitrack timeline: one custom-painted widget over the
// geometry of timeline_geometry.h. Every clip, bar, block and header is
// painted; only text entry uses child widgets. The view never edits the
// project: it reports through the callbacks in its Props.
#pragma once

#include "core/ui/kv_access.h"
#include "features/editor/application/timeline_gestures.h"
#include "features/editor/application/timeline_headers.h"
#include "features/editor/application/timeline_tiles.h"
#include "features/editor/presentation/widgets/timeline_painters.h"
#include "features/editor/presentation/widgets/timeline_thumbs.h"
#include "toolkit/input/gesture_detector.h"
#include "toolkit/input/pointer_event.h"
#include "toolkit/input/recognizers.h"
#include "toolkit/state/notifier.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaro {

class Filmstrip;
class Waveforms;

// A one-line field that reports its text exactly once: on Return or on
// losing the focus, whichever comes first, the text as typed. With a cancel
// action, Escape ends it with that action instead and reports no text.
class RenameField : public QLineEdit {
public:
    RenameField(const QString& text, std::function<void(const std::string&)> onDone, QWidget* parent = nullptr);
    void finish(const QString& text);
    void setOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }
    bool cancels() const { return bool(onCancel_); }

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void(const std::string&)> onDone_;
    std::function<void()> onCancel_;
    bool done_ = false;
};

class TimelineView : public QWidget, public KvAccessible {
public:
    struct Props {
        Timeline timeline;
        LayerList layers;
        TrackLayout tracks;
        std::vector<CaptionLine> captions;
        Micros position = 0;
        bool desktop = true;
        bool compact = false;
        double rowHeight = 22;
        bool snap = true;
        bool showThumbs = true;
        std::optional<std::size_t> selectedSegment{};
        std::optional<std::size_t> selectedCaption{};
        std::optional<std::size_t> selectedTransition{};
        std::optional<std::string> selectedLayer{};
        std::set<std::string> selectedLayers{};
        std::optional<std::pair<std::int64_t, std::int64_t>> workArea{};
        std::int64_t compositionMs = 0;
        std::vector<std::int64_t> markers{};
        std::function<std::string(const std::string&)> label{};
        std::shared_ptr<const Filmstrip> filmstrip{};
        std::shared_ptr<const Waveforms> waveforms{};
        std::function<std::string(const std::string&)> sourcePath{};
        std::function<double(const std::string&)> sourceAspect{};
        TimelineZoomController* zoom = nullptr;
        TimelineDropController* drop = nullptr;
        std::function<void(std::size_t)> onSelectTransition{};
        std::function<void(std::size_t)> onOpenTransition{};
        std::function<void()> onTransitionEditStart{};
        std::function<void(std::size_t, std::int64_t)> onTransitionMs{};
        std::function<void(std::size_t)> onAddTransition{};
        std::function<void(const std::string&, const std::string&)> onRenameTrack{};
        std::function<void(const std::string&, const TrackStatePatch&)> onTrackState{};
        // The header's add-lane button, with the kind of the new lane.
        std::function<void(const std::string&)> onAddTrack{};
        // Edits, selection and seeking from pointer input (a plain struct the editor page fills).
        TimelineCallbacks callbacks{};
        Micros previewDuration = 0;
        std::function<std::optional<Micros>(const std::string&)> sourceDuration{};
        // Library drags: the shared valid/invalid value the ghost shows, and the drop.
        LibraryDropValidNotifier* libraryDropValid = nullptr;
        // The player's position: every change moves the playhead (and may scroll the view).
        tk::Notifier<Micros>* positionSource = nullptr;
        std::function<void(const LibraryDrag&, const LibraryDropTarget&)> onLibraryDrop{};
        // Files from the file manager ("text/uri-list"), with where they would land.
        std::function<void(const std::vector<std::string>&, const TimelineDropInfo&)> onFilesDrop{};
    };

    explicit TimelineView(QWidget* parent = nullptr);
    ~TimelineView() override;

    void setProps(Props props);
    const Props& props() const { return props_; }
    // Playback: in the free layout only the playhead's old and new strips repaint.
    void setPosition(Micros position);

    // Key → rectangle (logical pixels) of the keyed pieces shown now.
    std::map<std::string, QRectF> keyedRects() const;
    const TimelineViewport& viewport() const { return vp_; }
    void setScroll(double x, double y);
    // Opens the name field over a lane's header.
    void startRename(const std::string& laneId);

    // Library drag hover (the in-process drag session drives these).
    void libraryHover(const LibraryDrag& drag, QPointF local);
    void libraryLeave();
    // A library item dropped at `local`: resolved and handed to onLibraryDrop when valid.
    void libraryDrop(const LibraryDrag& drag, QPointF local);

    double playheadX() const;

    // Its clips, captions and layer bars are items ("Clip 2, interview.mp4, 00:04.0 to
    // 00:09.5"); Tab reaches the view, the arrows move between them, Space or Enter selects
    // the one the keyboard is on, so the editor's commands act on it.
    QAccessible::Role accessRole() const override { return QAccessible::List; }
    QString accessName() const override;
    QStringList accessActions() const override { return {}; }
    std::vector<KvAccessItem> accessItems() const override;
    int accessCurrentItem() const override { return a11yCurrent_; }
    void accessActivateItem(int index) override;
    bool claimsKey(const QKeyEvent& e) const override;

    // The pointer logic (state, gesture kind, scroll and zoom moves).
    TimelineGestures& gestures() { return *gestures_; }
    const TimelineGestures& gestures() const { return *gestures_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // What an item of accessItems() stands for.
    struct A11yTarget {
        enum class Kind { clip, caption, layer } kind = Kind::clip;
        std::size_t index = 0;
        std::string layerId;
    };
    std::vector<std::pair<KvAccessItem, A11yTarget>> a11yPieces() const;
    void relayout();
    void handleInput(QEvent* e);
    void handlePointer(const tk::input::PointerEvent& e);
    // Transition handles, header switches, cut badges and the scrollbar take a press first.
    bool piecesPress(const tk::input::PointerEvent& e);
    void piecesMove(QPointF pos);
    void piecesRelease();
    void piecesHover(QPointF pos);
    void syncFields();
    void openCaptionField(std::size_t block);
    void updateCursor();
    void paintGestureOverlays(QPainter& p, double origin);
    void bindControllers(TimelineZoomController* oldZoom, TimelineDropController* oldDrop);
    void fitToWidth();
    TimelineDropScene scene() const;
    std::vector<TransitionBlock> blocks() const;
    QRectF playheadStrip(Micros position) const;
    void paintHeaders(QPainter& p);
    void paintCompactPills(QPainter& p);
    void paintCaptions(QPainter& p, double origin);
    void paintLanes(QPainter& p, double origin, const QRect& dirty);
    void paintMainTrack(QPainter& p, double origin, const QRect& dirty);
    void paintWorkArea(QPainter& p, const TimelineAxis& axis, double origin);
    std::string text(const std::string& key) const;
    // The name a lane's header shows.
    std::string trackName(std::size_t index) const;
    double lw() const;
    double lh() const;

    Props props_;
    TimelineViewport vp_;
    std::vector<LaneItem> items_;
    TimelineThumbs thumbs_;
    mutable std::map<std::string, QRectF> keyed_;
    // Header switches shown by the last paint, for taps: lane id and button.
    std::vector<std::pair<std::string, HeaderButton>> headerButtons_;
    std::optional<std::size_t> hoverBlock_;
    std::optional<TransitionLengthDrag> trDrag_;
    std::optional<double> trDragX_;
    int trSide_ = 0;
    bool scrollHover_ = false;
    std::optional<std::string> renaming_;
    QPointer<RenameField> renameField_;
    std::optional<LibraryDrag> libDrag_;
    std::optional<LibraryDropTarget> libTarget_;
    QPointF libPointer_;

    TimelineInputs inputs_;
    std::unique_ptr<TimelineGestures> gestures_;
    tk::input::PointerEventAdapter adapter_;
    std::unique_ptr<tk::input::GestureDetector> detector_;
    std::unique_ptr<tk::input::GestureDetector> rulerDetector_;  // centred layout's ruler strip
    tk::input::TouchpadGestureTracker touchpad_;
    enum class Route { none, pieces, ruler, gestures };
    Route route_ = Route::none;
    std::optional<double> scrollbarDragX_;
    QPointer<RenameField> captionField_;
    std::optional<std::size_t> captionFieldBlock_;
    tk::Notifier<Micros>* positionSource_ = nullptr;
    int a11yCurrent_ = -1;
    bool a11yRing_ = false;
    tk::Subscription positionSub_;
};

}  // namespace tessaro
