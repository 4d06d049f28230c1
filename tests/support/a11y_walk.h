// Walks what assistive technology sees of a screen: the accessibility tree from a top
// widget, and the controls that Tab reaches. A control that acts must be named, carry a
// real role (not the bare client/filler one), offer an action, and be reachable by Tab.
// A view that paints pieces a tap acts on declares them (KvPaintedPieces); a piece that no
// acting accessible item covers counts as an acting control that falls short on all four.
#pragma once

#include "core/ui/kv_access.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tessaro_test {

struct A11yCounts {
    int acting = 0;      // visible controls that act
    int named = 0;       // … with a name
    int roled = 0;       // … with a role other than the bare client (AT-SPI: filler)
    int actionable = 0;  // … with a press, toggle or step action
    int focusable = 0;   // … reached by Tab (painted items: their view is)
    std::vector<std::string> faults;
    // Where the acting controls are, by the widget that owns them (global rects).
    std::vector<std::pair<QWidget*, QRect>> exposed;

    std::string summary() const {
        std::ostringstream s;
        s << "acting " << acting << ", named " << named << ", with a role " << roled << ", actionable " << actionable
          << ", focusable " << focusable;
        return s.str();
    }
    std::string faultList(std::size_t max = 40) const {
        std::ostringstream s;
        for (std::size_t i = 0; i < faults.size() && i < max; ++i) s << "  " << faults[i] << "\n";
        if (faults.size() > max) s << "  … and " << faults.size() - max << " more\n";
        return s.str();
    }
};

// The widgets that keyboard focus visits when Tab is pressed again and again from the
// current focus (or the window's first focusable widget) until it comes round.
inline std::set<QWidget*> tabReached(QWidget* window, int maxSteps = 600) {
    std::set<QWidget*> seen;
    window->activateWindow();
    QApplication::setActiveWindow(window->window());
    QApplication::processEvents();
    QWidget* first = nullptr;
    for (int i = 0; i < maxSteps; ++i) {
        QWidget* f = QApplication::focusWidget();
        QTest::keyClick(f ? f : window, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        if (!first) first = now;
        else if (now == first) break;
        seen.insert(now);
    }
    return seen;
}

namespace a11y_detail {

inline bool actingRole(QAccessible::Role r) {
    switch (r) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::ListItem:
        case QAccessible::Cell:
        case QAccessible::ComboBox:
        case QAccessible::Link:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::TreeItem: return true;
        default: return false;
    }
}

inline bool actingAction(const QStringList& actions) {
    for (const QString& a : actions)
        if (a == QAccessibleActionInterface::pressAction() || a == QAccessibleActionInterface::toggleAction() ||
            a == QAccessibleActionInterface::increaseAction() || a == QAccessibleActionInterface::decreaseAction() ||
            a == QAccessibleActionInterface::showMenuAction())
            return true;
    return false;
}

// The widget an interface belongs to: its own, or its nearest widget ancestor's.
inline QWidget* ownerOf(QAccessibleInterface* iface) {
    for (QAccessibleInterface* a = iface; a; a = a->parent())
        if (auto* w = qobject_cast<QWidget*>(a->object())) return w;
    return nullptr;
}

inline bool pointerActs(QWidget* w) {
    return w && w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
}

inline std::string describe(QAccessibleInterface* iface, QWidget* owner) {
    std::ostringstream s;
    s << "role " << int(iface->role()) << " '" << iface->text(QAccessible::Name).toStdString() << "'";
    if (owner) s << " in " << owner->metaObject()->className() << " '" << owner->objectName().toStdString() << "'";
    if (owner && owner->parentWidget()) s << " of '" << owner->parentWidget()->objectName().toStdString() << "'";
    // The nearest named ancestor tells where an unnamed control sits.
    if (owner && owner->objectName().isEmpty())
        for (QWidget* w = owner->parentWidget(); w; w = w->parentWidget())
            if (!w->objectName().isEmpty()) {
                s << " within '" << w->objectName().toStdString() << "'";
                break;
            }
    return s.str();
}

inline void walk(QAccessibleInterface* iface, const QRect& screen, const std::set<QWidget*>& reached, A11yCounts& c,
                 int depth) {
    if (!iface || !iface->isValid() || depth > 60) return;
    QWidget* own = qobject_cast<QWidget*>(iface->object());
    if (own && !own->isVisible()) return;
    const QAccessible::State st = iface->state();
    if (st.invisible) return;
    QWidget* owner = own ? own : ownerOf(iface);
    const QRect r = iface->rect();
    const bool onScreen = r.isValid() && r.intersects(screen);
    QStringList actions;
    if (auto* act = iface->actionInterface()) actions = act->actionNames();
    const QAccessible::Role role = iface->role();
    const bool acts = onScreen && !st.disabled &&
                      (actingRole(role) || actingAction(actions) || (own && pointerActs(own)));
    if (acts) {
        ++c.acting;
        c.exposed.emplace_back(owner, r);
        std::vector<std::string> why;
        if (!iface->text(QAccessible::Name).trimmed().isEmpty()) ++c.named;
        else why.push_back("unnamed");
        if (role != QAccessible::Client && role != QAccessible::NoRole) ++c.roled;
        else why.push_back("filler role");
        if (actingAction(actions)) ++c.actionable;
        else why.push_back("no action");
        // A painted item is reached through its view; a widget through its own focus.
        // A text field's own buttons (clear) go with the field, which the keys edit directly.
        QWidget* field = own && qobject_cast<QLineEdit*>(own->parentWidget()) ? own->parentWidget() : nullptr;
        const bool focusable = own ? (reached.count(own) > 0 || (field && reached.count(field) > 0))
                                   : (owner && reached.count(owner) > 0 && st.focusable);
        if (focusable) ++c.focusable;
        else why.push_back("not reached by Tab");
        if (!why.empty()) {
            std::string w;
            for (const auto& x : why) w += (w.empty() ? "" : ", ") + x;
            c.faults.push_back(describe(iface, owner) + ": " + w);
        }
    }
    const int n = iface->childCount();
    for (int i = 0; i < n; ++i) walk(iface->child(i), screen, reached, c, depth + 1);
}

}  // namespace a11y_detail

namespace a11y_detail {

// The painted pieces of every shown view under `top` that declares them, each to be covered
// by an acting accessible control of that view (one that contains the piece's centre).
inline void checkPieces(QWidget* top, const QRect& screen, A11yCounts& c) {
    QList<QWidget*> views = top->findChildren<QWidget*>();
    views.prepend(top);
    for (QWidget* w : views) {
        auto* painted = dynamic_cast<tessaro::KvPaintedPieces*>(w);
        if (!painted || !w->isVisible() || !w->isEnabled()) continue;
        for (const tessaro::KvPiece& piece : painted->actingPieces()) {
            const QRect local = piece.rect.toAlignedRect();
            const QRect global(w->mapToGlobal(local.topLeft()), local.size());
            if (local.isEmpty() || !global.intersects(screen) || !QRect(QPoint(0, 0), w->size()).intersects(local))
                continue;
            bool covered = false;
            for (const auto& [owner, r] : c.exposed)
                if ((owner == w || (owner && w->isAncestorOf(owner))) && r.contains(global.center())) covered = true;
            if (covered) continue;
            ++c.acting;
            std::ostringstream s;
            s << "painted piece '" << piece.key.toStdString() << "' in " << w->metaObject()->className() << " '"
              << w->objectName().toStdString() << "': not exposed";
            c.faults.push_back(s.str());
        }
    }
}

}  // namespace a11y_detail

// Counts the acting controls under `top` that are on screen (inside `top`'s window).
inline A11yCounts walkAccessible(QWidget* top, const std::set<QWidget*>& reached) {
    A11yCounts c;
    QWidget* win = top->window();
    const QRect screen(win->mapToGlobal(QPoint(0, 0)), win->size());
    a11y_detail::walk(QAccessible::queryAccessibleInterface(top), screen, reached, c, 0);
    a11y_detail::checkPieces(top, screen, c);
    return c;
}

}  // namespace tessaro_test
