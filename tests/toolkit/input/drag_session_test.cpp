/*
 * Drives a drag session by hand through global positions and checks which drop target hears what,
 * using a log that the target's callbacks fill. A session is started from a source widget,
 * receives moves, and finishes with a drop or a cancel, after which it is no longer current. The
 * last test covers the store that exchanges a payload for a string key.
 */
#include "toolkit/input/drag_session.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <string>
#include <vector>

namespace {

// The left half holds outer with inner nested at (10, 10); the right half holds plain, a sibling
// of outer that never becomes a target.
struct Window {
    QWidget window;
    QWidget* outer;
    QWidget* inner;
    QWidget* plain;
    Window() {
        window.resize(400, 300);
        outer = new QWidget(&window);
        outer->setGeometry(0, 0, 200, 300);
        inner = new QWidget(outer);
        inner->setGeometry(10, 10, 100, 100);
        plain = new QWidget(&window);
        plain->setGeometry(200, 0, 200, 300);
        window.show();
    }
    QPoint global(QWidget* w, QPoint local) const { return w->mapToGlobal(local); }
};

TEST(DragSessionTest, TargetsAreFoundUpTheParentsAndHearMovesLeavesAndTheDrop) {
    Window w;
    std::vector<std::string> log;
    // Builds a target that accepts an int payload only: any_cast on a pointer yields null for
    // another type instead of throwing.
    auto record = [&](const std::string& who) {
        return tk::input::DropTarget{
            .accepts = [who](const std::any& a) { return std::any_cast<int>(&a) != nullptr; },
            .onMove = [&log, who](const std::any&, QPointF p) {
                log.push_back(who + " move " + std::to_string(int(p.x())) + "," + std::to_string(int(p.y())));
            },
            .onLeave = [&log, who] { log.push_back(who + " leave"); },
            .onDrop = [&log, who](const std::any& a, QPointF) {
                log.push_back(who + " drop " + std::to_string(std::any_cast<int>(a)));
            }};
    };
    tk::input::setDropTarget(w.outer, record("outer"));
    auto& s = tk::input::DragSession::start(w.inner, std::any(7), [](QWidget* win) {
        auto* g = new QLabel("ghost", win);
        g->setObjectName("ghost");
        return g;
    });
    ASSERT_EQ(tk::input::DragSession::current(), &s);
    s.moveTo(w.global(w.inner, {5, 5}));  // inner is no target: its parent is
    // The ghost sits 14 px right of and 10 px below the pointer, in window coordinates.
    EXPECT_EQ(w.window.findChild<QWidget*>("ghost")->pos(), w.window.mapFromGlobal(w.global(w.inner, {5, 5})) + QPoint(14, 10));
    s.moveTo(w.global(w.plain, {5, 5}));
    EXPECT_EQ(s.target(), nullptr);
    s.moveTo(w.global(w.outer, {150, 20}));
    s.drop(w.global(w.outer, {150, 20}));
    // Inner's (5, 5) is outer's (15, 15), as positions are given in the target's own coordinates.
    // The drop follows the last move with no leave between them.
    EXPECT_EQ(log, (std::vector<std::string>{"outer move 15,15", "outer leave", "outer move 150,20", "outer drop 7"}));
    EXPECT_EQ(tk::input::DragSession::current(), nullptr);
    EXPECT_EQ(w.window.findChild<QWidget*>("ghost"), nullptr);  // the ghost goes with the session

    // A target that does not take the payload is passed over; a cancel only leaves.
    log.clear();
    auto& s2 = tk::input::DragSession::start(w.inner, std::any(std::string("text")));
    s2.moveTo(w.global(w.outer, {150, 20}));
    s2.cancel();
    EXPECT_TRUE(log.empty());
}

TEST(DragSessionTest, PayloadKeysAreGoodOnlyInThisProcessAndUntilErased) {
    const std::string key = tk::input::DragPayloads::put(std::any(42));
    ASSERT_TRUE(tk::input::DragPayloads::get(key).has_value());
    EXPECT_EQ(std::any_cast<int>(*tk::input::DragPayloads::get(key)), 42);
    // Only the part before the colon is replaced, so the lookup has to fail because of the prefix.
    const std::string foreign = "otherprocess:" + key.substr(key.find(':') + 1);
    EXPECT_FALSE(tk::input::DragPayloads::get(foreign).has_value());
    tk::input::DragPayloads::erase(key);
    EXPECT_FALSE(tk::input::DragPayloads::get(key).has_value());
    // Equal payloads still get different keys.
    EXPECT_NE(tk::input::DragPayloads::put(std::any(1)), tk::input::DragPayloads::put(std::any(1)));
}

}  // namespace
