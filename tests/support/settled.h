// Waits for the kit's motion itself (a sheet coming in, a menu fading out, the editor's tool
// panel rising) instead of a guess of how long it takes, which a busy machine overruns.
#pragma once

#include <QPointer>
#include <QTest>
#include <QWidget>

#include "core/ui/kv_overlay.h"
#include "features/editor/presentation/editor_screen.h"

namespace tessaro_test {

// The bound only guards against hanging.
inline constexpr int kSettleBoundMs = 30000;

// What a moving piece of the kit says through its "kvSettled" property: it has come in, or
// has gone, and nothing moves. One that has been deleted counts as settled.
inline bool isSettled(const QObject* o) { return !o || o->property("kvSettled").toBool(); }

inline bool waitSettled(QObject* moving, int ms = kSettleBoundMs) {
    QPointer<QObject> held(moving);
    return QTest::qWaitFor([&] { return isSettled(held); }, ms);
}

// Every sheet and context menu over the window of `inside` has stopped moving: the newest
// is in place and those that were leaving have gone.
inline bool waitOverlaysSettled(QWidget* inside, int ms = kSettleBoundMs) {
    QPointer<QWidget> window(inside ? inside->window() : nullptr);
    return QTest::qWaitFor(
        [&] {
            if (!window) return true;
            for (auto* sheet : window->findChildren<tessaro::KvSheet*>())
                if (!isSettled(sheet)) return false;
            for (auto* menu : window->findChildren<tessaro::KvContextMenu*>())
                if (!isSettled(menu)) return false;
            return true;
        },
        ms);
}

// The editor page has stopped changing by itself: a blank project's set-up has laid out its
// content, and the tool panel it opened has come in.
inline bool waitEditorSettled(tessaro::EditorScreen* editor, int ms = kSettleBoundMs) {
    if (!editor) return false;
    QPointer<tessaro::EditorScreen> page(editor);
    const tk::Future<bool> blank = editor->model().blankSettled();
    return QTest::qWaitFor(
        [&] {
            if (!page) return true;
            if (!blank.isCompleted()) return false;
            for (QWidget* host : page->findChildren<QWidget*>("tool-panel-host"))
                if (!isSettled(host)) return false;
            return true;
        },
        ms);
}

}  // namespace tessaro_test
