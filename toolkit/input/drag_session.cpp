/*
 * Runs one in-process drag at a time and stores payloads by key for drags that go through QDrag.
 * One static map links widgets to their drop callbacks, and one static owner holds the running
 * session. start() fills that owner, moveTo() looks up the target afresh on each call, and drop()
 * or cancel() destroys the session, so a reference from start() must not be used after either. The
 * hand-off to a system drag cancels the session first and puts only the key in the MIME data.
 */
#include "toolkit/input/drag_session.h"

#include <QObject>
#include <map>

namespace tk::input {
namespace drag_session_impl {
namespace {

std::map<QWidget*, DropTarget>& registry() {
    static std::map<QWidget*, DropTarget> r;
    return r;
}

std::unique_ptr<DragSession>& running() {
    static std::unique_ptr<DragSession> s;
    return s;
}

}  // namespace
}  // namespace drag_session_impl

using namespace drag_session_impl;

void setDropTarget(QWidget* widget, DropTarget target) {
    if (!widget) return;
    auto& r = registry();
    const bool known = r.count(widget) > 0;
    // onLeave alone does not make a target: without one of the other three callbacks the widget is
    // removed.
    if (!target.accepts && !target.onMove && !target.onDrop) {
        r.erase(widget);
        return;
    }
    r[widget] = std::move(target);
    // Keys are raw pointers, so an entry must go when its widget dies. Replacing a known widget's
    // callbacks adds no second connection.
    if (!known) QObject::connect(widget, &QObject::destroyed, [widget] { registry().erase(widget); });
}

DragSession& DragSession::start(QWidget* source, std::any payload, GhostFactory ghost, QPoint ghostOffset) {
    // The old target gets its onLeave here, before the new session exists.
    if (running()) running()->cancel();
    auto s = std::unique_ptr<DragSession>(new DragSession());
    s->payload_ = std::move(payload);
    s->window_ = source ? source->window() : nullptr;
    s->offset_ = ghostOffset;
    if (ghost && s->window_) {
        s->ghost_ = ghost(s->window_);
        if (s->ghost_) {
            // Hit testing skips widgets with this attribute, so a ghost lying under the pointer
            // does not hide the target below it.
            s->ghost_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            s->ghost_->hide();
        }
    }
    running() = std::move(s);
    return *running();
}

DragSession* DragSession::current() { return running().get(); }

DragSession::~DragSession() {
    // The window owns the ghost as its child and may have deleted it already; the QPointer is then
    // null.
    if (ghost_) delete ghost_.data();
}

QWidget* DragSession::targetAt(QPoint global) const {
    if (!window_) return nullptr;
    QWidget* w = window_->childAt(window_->mapFromGlobal(global));
    // childAt() finds nothing over the window's bare background, yet the window itself may be a
    // registered target.
    if (!w && window_->rect().contains(window_->mapFromGlobal(global))) w = window_;
    for (; w; w = w->parentWidget()) {
        if (w == ghost_) continue;
        const auto it = registry().find(w);
        // A target without an accepts callback takes any payload; one that refuses lets the climb
        // go on to its parent.
        if (it != registry().end() && (!it->second.accepts || it->second.accepts(payload_))) return w;
        if (w == window_) break;
    }
    return nullptr;
}

void DragSession::moveTo(QPoint global) {
    global_ = global;
    if (ghost_ && window_) {
        ghost_->move(window_->mapFromGlobal(global) + offset_);
        ghost_->show();
        ghost_->raise();
    }
    QWidget* next = targetAt(global);
    // The old target hears onLeave before the new one hears onMove. The registry is searched again
    // because the widget may have been unregistered since the last move.
    if (target_ && target_ != next) {
        const auto it = registry().find(target_);
        if (it != registry().end() && it->second.onLeave) it->second.onLeave();
    }
    target_ = next;
    if (!next) return;
    const auto it = registry().find(next);
    if (it != registry().end() && it->second.onMove) it->second.onMove(payload_, next->mapFromGlobal(QPointF(global)));
}

void DragSession::drop(QPoint global) {
    global_ = global;
    QWidget* at = targetAt(global);
    if (target_ && target_ != at) {
        const auto it = registry().find(target_);
        if (it != registry().end() && it->second.onLeave) it->second.onLeave();
    }
    if (at) {
        const auto it = registry().find(at);
        if (it != registry().end() && it->second.onDrop) {
            // Copy the callback and payload and map the position before finish(), which frees the
            // session. The callback then runs with no session active, so it may start another drag
            // or change its own registration.
            auto onDrop = it->second.onDrop;
            auto payload = payload_;
            const QPointF local = at->mapFromGlobal(QPointF(global));
            finish();
            onDrop(payload, local);
            return;
        }
    }
    finish();
}

void DragSession::cancel() {
    if (target_) {
        const auto it = registry().find(target_);
        if (it != registry().end() && it->second.onLeave) it->second.onLeave();
    }
    finish();
}

void DragSession::finish() {
    // Destroys this session: nothing may touch members afterwards.
    if (running().get() == this) running().reset();
}

}  // namespace tk::input

#include "toolkit/base/random.h"

#include <QDrag>
#include <QMimeData>
#include <mutex>

namespace tk::input {
namespace drag_payloads_impl {
namespace {

struct Store {
    std::mutex m;
    std::map<std::string, std::any> values;
    std::uint64_t next = 0;
    std::string prefix;
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace
}  // namespace drag_payloads_impl

std::string DragPayloads::put(std::any payload) {
    auto& s = drag_payloads_impl::store();
    std::lock_guard lock(s.m);
    if (s.prefix.empty()) s.prefix = tk::randomString(12);
    // The counter is raised before use, so the first key ends in ":1" and the second in ":2".
    const std::string key = s.prefix + ":" + std::to_string(++s.next);
    s.values[key] = std::move(payload);
    return key;
}

std::optional<std::any> DragPayloads::get(const std::string& key) {
    auto& s = drag_payloads_impl::store();
    std::lock_guard lock(s.m);
    const auto it = s.values.find(key);
    if (it == s.values.end()) return std::nullopt;
    // Hands out a copy made under the lock; the entry stays, so a key can be read repeatedly until
    // it is erased.
    return it->second;
}

void DragPayloads::erase(const std::string& key) {
    auto& s = drag_payloads_impl::store();
    std::lock_guard lock(s.m);
    s.values.erase(key);
}

Qt::DropAction handOffToSystemDrag(QWidget* source, std::any payload, const QPixmap& picture) {
    // The payload was taken by value, so it survives the end of the session it may have come from.
    if (auto* running = DragSession::current()) running->cancel();
    const std::string key = DragPayloads::put(std::move(payload));
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData();
    mime->setData(QString::fromLatin1(kDragMimeType), QByteArray::fromStdString(key));
    drag->setMimeData(mime);
    if (!picture.isNull()) drag->setPixmap(picture);
    // exec() returns only once the drag is over, so the key still resolves while a drop is being
    // handled.
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    // The key is good for this one drag only.
    DragPayloads::erase(key);
    return action;
}

}  // namespace tk::input
