// Library tiles (sounds, effects, text presets, transitions) dragged onto the
// timeline: the wrapper that turns a press into an in-process drag carrying a
// LibraryDrag, and the ghost that follows the pointer over the main window and
// tells whether the place under it would take the item.
#pragma once

#include "core/ui/library_drag.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/input/pointer_event.h"
#include "toolkit/input/recognizers.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tessaro {

// The ghost's label and icon name for a payload (a sound's title, the payload's label otherwise;
// music note for music, equaliser for other sounds, the payload's icon otherwise).
std::string libraryGhostLabel(const LibraryDrag& drag);
std::string libraryGhostIcon(const LibraryDrag& drag);

// The three looks of the ghost: unknown (no target), valid, invalid.
struct LibraryGhostLook {
    QColor fill;
    QColor outline;
    bool noEntry = false;
    static LibraryGhostLook of(std::optional<bool> valid);
    static LibraryGhostLook lerp(const LibraryGhostLook& a, const LibraryGhostLook& b, double t);
};

// The dragged tile's own picture at 85 %, for drags that carry the tile itself.
class LibraryPictureGhost : public QWidget {
public:
    LibraryPictureGhost(QPixmap picture, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap picture_;
};

// A rounded chip with the preview (or icon) and the label, re-coloured over 120 ms whenever
// libraryDropValid changes. objectName "library-drag-ghost".
class LibraryDragGhost : public QWidget {
public:
    LibraryDragGhost(std::string label, QIcon icon, std::optional<QPixmap> preview, LibraryDropValidNotifier* valid,
                     QWidget* parent = nullptr);

    const LibraryGhostLook& look() const { return look_; }
    std::optional<bool> shownValid() const { return target_; }
    static constexpr double kMaxLabelW = 180;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void animateTo(std::optional<bool> valid);

    std::string label_;
    QIcon icon_;
    std::optional<QPixmap> preview_;
    std::optional<bool> target_;
    LibraryGhostLook from_, look_;
    tk::Millis started_{0};
    tk::ScopedTask tick_;
    tk::Subscription sub_;
};

// Wraps a tile: mouse and trackpad drag at once, touch, stylus and unknown pointers after resting
// 300 ms (earlier movement leaves the pointer to the panel, for its scrolling). While dragging the
// tile shows at 0.45 opacity. Disabled, it is the tile alone.
class LibraryDraggable : public QWidget {
public:
    LibraryDraggable(LibraryDrag drag, QWidget* child, LibraryDropValidNotifier* valid, bool enabled = true,
                     std::optional<QPixmap> preview = std::nullopt, QWidget* parent = nullptr);
    ~LibraryDraggable() override;

    bool dragging() const { return dragging_; }
    QWidget* child() const { return child_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void begin(QPoint global);
    void end(std::optional<QPoint> dropAt);

    LibraryDrag drag_;
    QPointer<QWidget> child_;
    LibraryDropValidNotifier* valid_;
    bool enabled_;
    std::optional<QPixmap> preview_;
    tk::input::PointerEventAdapter adapter_;
    std::unique_ptr<tk::input::DelayedDragRecognizer> recognizer_;
    bool dragging_ = false;
};

}  // namespace tessaro
