#pragma once

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <QPixmap>

namespace tk::input {

// What a widget does with in-process drags that pass over it. Positions are local to the widget.
struct DropTarget {
    // Whether the widget takes this payload at all; a widget that does not is passed over and
    // its parents are asked.
    std::function<bool(const std::any& payload)> accepts;
    std::function<void(const std::any& payload, QPointF local)> onMove;
    std::function<void()> onLeave;
    std::function<void(const std::any& payload, QPointF local)> onDrop;
};

// Registers (or with an empty target removes) `widget` as a drop target. The registry forgets
// widgets when they are destroyed.
void setDropTarget(QWidget* widget, DropTarget target);

// A drag inside the program's own window: the payload stays a C++ value, the ghost is an
// ordinary child of the window drawn over everything, and the target under the pointer is found
// with the window's own hit test, so a test can drive a whole drag with plain calls. Drags that
// leave the program or come from outside use QDrag and MIME data instead.
// One session runs at a time.
class DragSession {
public:
    // Makes the ghost, a child of the window; the session moves it (top-left at the pointer plus
    // `ghostOffset`) and deletes it at the end.
    using GhostFactory = std::function<QWidget*(QWidget* window)>;

    // Starts a session over `window` (the top-level widget of `source`); ends a running one first
    // (cancelled).
    static DragSession& start(QWidget* source, std::any payload, GhostFactory ghost = {},
                              QPoint ghostOffset = QPoint(14, 10));
    static DragSession* current();

    // The pointer moved to `global`: the ghost follows and the target under it hears of it.
    void moveTo(QPoint global);
    // Drops on the target under `global` (if any); ends the session.
    void drop(QPoint global);
    // Ends without a drop.
    void cancel();

    const std::any& payload() const { return payload_; }
    QPoint globalPosition() const { return global_; }
    QWidget* window() const { return window_; }
    QWidget* ghost() const { return ghost_; }
    QWidget* target() const { return target_; }

    ~DragSession();

private:
    DragSession() = default;
    QWidget* targetAt(QPoint global) const;
    void finish();

    std::any payload_;
    QPointer<QWidget> window_;
    QPointer<QWidget> ghost_;
    QPointer<QWidget> target_;
    QPoint offset_;
    QPoint global_;
};

}  // namespace tk::input

namespace tk::input {

// The one MIME type of drags that leave the window (or arrive from another copy of the program).
inline constexpr const char* kDragMimeType = "application/x-tessaro-drag";

// Payloads of drags by key: what crosses a QDrag is the key, never the value. Keys carry a
// prefix that is new in every process, so a key from another process (or an old one) names
// nothing here.
class DragPayloads {
public:
    static std::string put(std::any payload);
    static std::optional<std::any> get(const std::string& key);
    static void erase(const std::string& key);
};

// Hands a running in-process drag over to a system drag (the pointer left the window): the
// session ends and a QDrag carrying the payload's key runs until it is dropped or abandoned.
// Returns the action the drop took.
Qt::DropAction handOffToSystemDrag(QWidget* source, std::any payload, const QPixmap& picture = {});

}  // namespace tk::input
