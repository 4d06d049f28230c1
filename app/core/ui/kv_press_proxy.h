#pragma once
// Keyboard and assistive-technology reach for a custom-painted widget that acts on a tap but
// is no KvPressable: Tab reaches it, Space and Enter press it, a ring shows while the keyboard
// is on it, and it is announced with a role, a name and a press action.
#include "core/ui/kv_access.h"

#include <QAccessible>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace tessaro {

struct KvPressOptions {
    std::function<void()> press;                          // what a tap does
    std::function<QString()> name{};                      // none: the accessible name, else the tooltip
    std::function<std::optional<bool>()> checked{};      // a toggle's state
    std::function<bool()> enabled{};                      // none: while the widget is enabled
    QAccessible::Role role = QAccessible::Button;
    double ringRadius = 8;                                // logical units
};

// Gives `w` the keys, focus ring and accessible interface of a pressable control.
void kvMakePressable(QWidget* w, KvPressOptions options);

// The same for a widget that paints several items that act (a row of tools, a grid of
// swatches): its items are its accessible children, the arrows move between them and Space
// or Enter presses the one the keyboard is on.
struct KvItemsOptions {
    std::function<std::vector<KvAccessItem>()> items;  // in reading order, rects in `w`'s coordinates
    std::function<void(int)> activate;                  // what a tap on item i does
    std::function<QString()> name{};
    QAccessible::Role role = QAccessible::List;
    double ringRadius = 8;  // logical units
    // Items with a value: what setting item i to a value does; the arrows along
    // `valueArrows` step the current item's value and the others move between items.
    std::function<void(int, double)> setValue{};
    Qt::Orientation valueArrows = Qt::Vertical;
    // Scrolls item i into view (a scrolled grid) when the arrows reach it.
    std::function<void(int)> reveal{};
    // The view's own keys on item i (a nudge), ahead of the arrows; true when it took the key.
    std::function<bool(int, const QKeyEvent&)> onKey{};
    // What a long press on item i opens: the Menu key and Shift+F10 open it for the item the
    // keyboard is on, assistive technology through the item's show-menu action.
    std::function<void(int)> menu{};
};
void kvMakeItems(QWidget* w, KvItemsOptions options);

// Puts the keyboard on item `index` of a view made by kvMakeItems, with its ring showing, as
// when a menu opened from that item closes.
void kvFocusItem(QWidget* view, int index);

// A region opened from a control that Escape closes, wherever the focus is inside it, ahead
// of the screen's own use of the key (the editor deselects on Escape).
void kvCloseOnEscape(QWidget* region, std::function<void()> close);

}  // namespace tessaro
