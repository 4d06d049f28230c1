#pragma once
// What assistive technology and the keyboard get from the kit: every control that acts has
// a role, a name, a state and an action; painted views give their items as children; a
// control that has the focus takes Space and Enter (and arrows inside groups) before any
// shortcut of its screen, and shows a ring while focus came from the keyboard.
#include <QAccessible>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <type_traits>
#include <vector>

class QKeyEvent;
class QPainter;
class QWidget;

namespace tessaro {

// A control's value: increase and decrease move it by its step.
struct KvAccessValue {
    double value = 0, min = 0, max = 1, step = 0.1;
};

// One painted item of a view as assistive technology sees it.
struct KvAccessItem {
    QString name;
    QRectF rect;  // in the view's coordinates
    QAccessible::Role role = QAccessible::ListItem;
    bool selected = false;
    std::optional<bool> checked{};
    bool disabled = false;
    // An item that holds a value (a curve point, a handle) is stepped instead of pressed.
    std::optional<KvAccessValue> value{};
    QString valueText{};  // the value as the view shows it; empty: the number
};

// A painted piece a tap acts on, keyed as tests and automation find it.
struct KvPiece {
    QString key;
    QRectF rect;  // in the view's coordinates
};

// A view that paints pieces a tap acts on declares them, so what it paints and what it
// exposes to assistive technology can be held against each other.
class KvPaintedPieces {
public:
    virtual ~KvPaintedPieces() = default;
    virtual std::vector<KvPiece> actingPieces() const = 0;
};

// The pieces of a keyedRects() map (string or QString keys, QRect or QRectF rects) whose key
// starts with `prefix`.
template <typename Map>
std::vector<KvPiece> kvPiecesOf(const Map& keyed, const QString& prefix = {}) {
    std::vector<KvPiece> out;
    for (auto it = keyed.begin(); it != keyed.end(); ++it) {
        QString key;
        if constexpr (requires { it->first; }) {
            if constexpr (std::is_same_v<std::decay_t<decltype(it->first)>, QString>) key = it->first;
            else key = QString::fromStdString(it->first);
            if (key.startsWith(prefix)) out.push_back({key, QRectF(it->second)});
        } else {
            key = it.key();
            if (key.startsWith(prefix)) out.push_back({key, QRectF(it.value())});
        }
    }
    return out;
}

// A widget that speaks for itself. The kit's controls and the painted views implement it;
// one accessible interface serves them all.
class KvAccessible {
public:
    virtual ~KvAccessible() = default;
    virtual QAccessible::Role accessRole() const { return QAccessible::Button; }
    // Empty: the widget's accessible name, else its tooltip.
    virtual QString accessName() const { return {}; }
    virtual bool accessDisabled() const { return false; }
    // The state of a toggle; none for a plain control.
    virtual std::optional<bool> accessChecked() const { return std::nullopt; }
    virtual bool accessSelected() const { return false; }
    // The press action, or the toggle action for toggles; none when disabled.
    virtual QStringList accessActions() const;
    // Runs an action of accessActions() as the pointer would.
    virtual void accessDo(const QString& action) { (void)action; }

    using Value = KvAccessValue;
    // Sliders have a value; increase and decrease move it by its step.
    virtual std::optional<Value> accessValue() const { return std::nullopt; }
    virtual void accessSetValue(double value) { (void)value; }
    // The value as the control shows it; empty: the number.
    virtual QString accessValueText() const { return {}; }

    // The painted items, in reading order, and the one the keyboard is on (-1 none).
    virtual std::vector<KvAccessItem> accessItems() const { return {}; }
    virtual int accessCurrentItem() const { return -1; }
    // Presses an item as a tap on it would.
    virtual void accessActivateItem(int index) { (void)index; }
    // Whether an item opens a menu as a long press on it would, and opening it.
    virtual bool accessItemHasMenu(int index) const {
        (void)index;
        return false;
    }
    virtual void accessShowItemMenu(int index) { (void)index; }
    // Sets the value of an item that has one, as a drag of it would.
    virtual void accessSetItemValue(int index, double value) {
        (void)index;
        (void)value;
    }

    // Keys the control takes while it has the focus, before its screen's shortcuts:
    // Space, Enter and Return without modifiers.
    virtual bool claimsKey(const QKeyEvent& e) const;
};

// Installs the kit's accessible factory once per process.
void kvEnsureAccessibility();

// Whether a control that takes focus for this reason shows its focus ring: only when the
// keyboard moved it there.
bool kvFocusShown(Qt::FocusReason reason);
// The ring around a focused control or item, `rect` in the painter's coordinates, radius in
// the same units.
void kvPaintFocusRing(QPainter& p, const QRectF& rect, double radius);

// Space, Enter or Return without modifiers.
bool kvIsActivateKey(const QKeyEvent& e);
// Left, Right, Up, Down, Home or End without modifiers.
bool kvIsMoveKey(const QKeyEvent& e);
// The Menu key, or Shift+F10: what opens a control's context menu from the keyboard.
bool kvIsMenuKey(const QKeyEvent& e);
// Whether the focused widget (a kit control) takes this key itself; Tab and Shift+Tab always,
// since from a control they move the focus.
bool kvFocusClaimsKey(const QWidget* focus, const QKeyEvent& e);

// The item an arrow (or Home, End) moves to from `current` among items laid out at `rects`:
// the nearest one in that direction, preferring those that share the row (or the column).
// Home and End go to the first and last. -1 when nothing lies that way.
int kvStepItem(const std::vector<QRectF>& rects, int current, int key);

// The value `steps` steps on, kept in its range.
double kvSteppedValue(const KvAccessValue& v, int steps);

// Tells assistive technology that the keyboard is on item `index` of the view.
void kvAnnounceItemFocus(QWidget* view, int index);

}  // namespace tessaro
