/*
 * Gives kit widgets one accessible interface and one keyboard behaviour. kvOf finds the
 * KvAccessible of a widget: the widget itself, or a proxy child hung on it by kvMakePressable or
 * kvMakeItems. Keys reach the proxies through event filters, while requests from assistive
 * technology come in through WidgetAccessible and ItemAccessible and end in the same access
 * methods. Painted items are known only by their index in a list that is asked for again at each
 * use, so an index is checked against the current list first. Action callbacks may destroy their
 * owner, which is why they run from local copies.
 */
#include "core/ui/kv_access.h"
#include "core/ui/kv_press_proxy.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaro {

// Toggle is chosen by whether accessChecked holds a state, not by what it is: a toggle that is off
// still gives toggle, and only nullopt gives press. WidgetAccessible::doAction passes on to
// accessDo only names found in this list.
QStringList KvAccessible::accessActions() const {
    if (accessDisabled()) return {};
    if (accessChecked()) return {QAccessibleActionInterface::toggleAction()};
    return {QAccessibleActionInterface::pressAction()};
}

bool KvAccessible::claimsKey(const QKeyEvent& e) const { return kvIsActivateKey(e); }

double kvSteppedValue(const KvAccessValue& v, int steps) {
    return std::clamp(v.value + steps * v.step, std::min(v.min, v.max), std::max(v.min, v.max));
}

namespace {

// Drawn over a control while keyboard focus is on it; takes no pointer events.
class ProxyRing : public QWidget {
public:
    // Starts hidden because the proxy that owns it sets its geometry before showing it. The radius
    // is kept unscaled and goes through KvScale::px at each paint.
    ProxyRing(QWidget* owner, double radius) : QWidget(owner), radius_(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        kvPaintFocusRing(p, QRectF(rect()), KvScale::px(radius_));
    }

private:
    double radius_;
};

// What kvMakePressable hangs on a widget: its keys, its ring and what it tells.
class PressProxy : public QObject, public KvAccessible {
public:
    // kvOf finds the proxy by this object name among the widget's direct children, so the name
    // must match the one it looks for. As a child of the widget, the proxy is deleted with it.
    PressProxy(QWidget* w, KvPressOptions o) : QObject(w), w_(w), o_(std::move(o)) {
        setObjectName(QStringLiteral("kvPressProxy"));
        w->setFocusPolicy(Qt::TabFocus);
        w->installEventFilter(this);
    }

    QAccessible::Role accessRole() const override { return o_.role; }
    QString accessName() const override { return o_.name ? o_.name() : QString(); }
    bool accessDisabled() const override { return !enabled(); }
    std::optional<bool> accessChecked() const override { return o_.checked ? o_.checked() : std::nullopt; }
    // The action name is ignored: press and toggle run the same callback, and press() checks the
    // enabled state again.
    void accessDo(const QString&) override { press(); }
    // Uses the same test as the key handling in eventFilter, so a key is claimed only when it will
    // be handled. A disabled control leaves its keys to the screen.
    bool claimsKey(const QKeyEvent& e) const override { return enabled() && kvIsActivateKey(e); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != w_) return false;
        switch (e->type()) {
            case QEvent::KeyPress: {
                auto* k = static_cast<QKeyEvent*>(e);
                if (!enabled() || !kvIsActivateKey(*k)) return false;
                // A held key presses once. Its repeats are still consumed, so they do not go on to
                // the widget or its parents.
                if (!k->isAutoRepeat()) press();
                return true;
            }
            case QEvent::FocusIn:
                // Focus events are only observed: returning false lets the widget handle them as
                // well.
                ring(kvFocusShown(static_cast<QFocusEvent*>(e)->reason()));
                return false;
            case QEvent::FocusOut: ring(false); return false;
            case QEvent::Resize:
                // The ring is a child widget with its own geometry and does not follow the
                // widget's size by itself.
                if (ring_) ring_->setGeometry(w_->rect());
                return false;
            default: return false;
        }
    }

private:
    // Both the widget and the callback must agree; without a callback, the widget's own state
    // decides.
    bool enabled() const { return w_->isEnabled() && (!o_.enabled || o_.enabled()); }
    void press() {
        if (!enabled() || !o_.press) return;
        // The action may delete the widget and this with it; nothing runs after it.
        auto run = o_.press;
        // Calling o_.press directly could destroy the function object while it is still running,
        // since o_ goes with this proxy. The local copy outlives both.
        run();
    }
    void ring(bool on) {
        // The ring is made the first time it has to show, so a control never focused from the
        // keyboard has none.
        if (on && !ring_) ring_ = new ProxyRing(w_, o_.ringRadius);
        if (!ring_) return;
        if (on) {
            ring_->setGeometry(w_->rect());
            // Children added to the widget after the ring would otherwise be stacked above it and
            // cover it.
            ring_->raise();
        }
        ring_->setVisible(on);
    }
    QWidget* w_;
    KvPressOptions o_;
    QWidget* ring_ = nullptr;
};

// The same for a widget of several painted items.
class ItemsProxy : public QObject, public KvAccessible {
public:
    // Shares its object name with PressProxy, so kvOf finds either kind, and the kvMake functions
    // see that a widget already has one.
    ItemsProxy(QWidget* w, KvItemsOptions o) : QObject(w), w_(w), o_(std::move(o)) {
        setObjectName(QStringLiteral("kvPressProxy"));
        w->setFocusPolicy(Qt::TabFocus);
        w->installEventFilter(this);
    }

    QAccessible::Role accessRole() const override { return o_.role; }
    QString accessName() const override { return o_.name ? o_.name() : QString(); }
    // The view has no press of its own; actions belong to its items. WidgetAccessible can still
    // offer the focus action for it.
    QStringList accessActions() const override { return {}; }
    std::vector<KvAccessItem> accessItems() const override { return o_.items ? o_.items() : std::vector<KvAccessItem>{}; }
    int accessCurrentItem() const override { return current_; }
    // The index may come from assistive technology and be out of date, so it is checked against a
    // fresh list and dropped if it no longer fits.
    void accessActivateItem(int index) override {
        const auto items = accessItems();
        // An item with a value is stepped, not pressed.
        if (index < 0 || index >= int(items.size()) || items[std::size_t(index)].disabled ||
            items[std::size_t(index)].value || !o_.activate)
            return;
        auto run = o_.activate;
        run(index);
    }
    // Does not limit the value. The callers here do that first, through kvSteppedValue or a clamp
    // to the item's range.
    void accessSetItemValue(int index, double value) override {
        const auto items = accessItems();
        if (index < 0 || index >= int(items.size()) || items[std::size_t(index)].disabled || !o_.setValue) return;
        auto run = o_.setValue;
        run(index, value);
    }
    // Serves both as the answer for the item's action list and as the guard of accessShowItemMenu,
    // so a menu that is not offered cannot be opened either.
    bool accessItemHasMenu(int index) const override {
        if (!o_.menu) return false;
        const auto items = accessItems();
        return index >= 0 && index < int(items.size()) && !items[std::size_t(index)].disabled;
    }
    void accessShowItemMenu(int index) override {
        if (!accessItemHasMenu(index)) return;
        // The menu may rebuild the view; the index is what it was asked for.
        current_ = index;
        auto run = o_.menu;
        run(index);
    }
    // With no items (no layer selected on the canvas) the keys stay the screen's.
    bool claimsKey(const QKeyEvent& e) const override {
        // Menu keys are claimed only when there is a menu callback; otherwise they stay available
        // to the screen.
        return (kvIsActivateKey(e) || kvIsMoveKey(e) || (o_.menu && kvIsMenuKey(e))) && !accessItems().empty();
    }
    void focusItem(int index) {
        const auto items = accessItems();
        if (index < 0 || index >= int(items.size())) return;
        // Must be set before the focus moves: the FocusIn handler keeps an index that fits the
        // list and would otherwise choose an item itself.
        current_ = index;
        shown_ = true;
        // Runs before the ring is placed, so placeRing reads the item's rectangle as it stands
        // after the reveal.
        if (o_.reveal) o_.reveal(current_);
        if (w_->hasFocus()) {
            placeRing();
            kvAnnounceItemFocus(w_, current_);
        } else {
            // FocusIn keeps the item and shows the ring for this reason.
            w_->setFocus(Qt::OtherFocusReason);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != w_) return false;
        switch (e->type()) {
            case QEvent::KeyPress: {
                auto* k = static_cast<QKeyEvent*>(e);
                if (!claimsKey(*k)) return false;
                const auto items = accessItems();
                // The clamps below need at least one item: with an empty list the upper bound
                // would be -1, below the lower bound 0, which std::clamp does not allow.
                if (items.empty()) return true;
                if (kvIsActivateKey(*k)) {
                    if (!k->isAutoRepeat()) {
                        // Activating an item may destroy the view and this proxy with it. The
                        // guarded pointer then turns null and the ring is left alone.
                        QPointer<QObject> alive(this);
                        // The clamp covers a current item that is unset or lies past a list that
                        // has shrunk: with three items, -1 acts on item 0 and 5 acts on item 2.
                        accessActivateItem(std::clamp(current_, 0, int(items.size()) - 1));
                        if (alive) placeRing();
                    }
                    return true;
                }
                if (kvIsMenuKey(*k)) {
                    if (!k->isAutoRepeat()) accessShowItemMenu(std::clamp(current_, 0, int(items.size()) - 1));
                    return true;
                }
                // The view's own handler comes before value stepping and movement. When it returns
                // false, the key goes on to those.
                if (current_ >= 0 && current_ < int(items.size()) && o_.onKey && !items[std::size_t(current_)].disabled) {
                    QPointer<QObject> alive(this);
                    auto run = o_.onKey;
                    if (run(current_, *k)) {
                        if (alive) placeRing();
                        return true;
                    }
                }
                if (current_ >= 0 && current_ < int(items.size())) {
                    const KvAccessItem& cur = items[std::size_t(current_)];
                    // Only arrows on the value axis step. With vertical value arrows, Up raises
                    // the value while Left falls through and moves to another item. A disabled
                    // item is not stepped, so every arrow can still move away from it.
                    if (const int dir = valueDirection(k->key()); dir != 0 && cur.value && !cur.disabled) {
                        QPointer<QObject> alive(this);
                        accessSetItemValue(current_, kvSteppedValue(*cur.value, dir));
                        if (alive) {
                            // Stepping from the keyboard shows the ring even if the focus arrived
                            // in a way that did not.
                            shown_ = true;
                            placeRing();
                        }
                        return true;
                    }
                }
                std::vector<QRectF> rects;
                for (const auto& it : items) rects.push_back(it.rect);
                // A result of -1 keeps the current item, so an arrow at the edge changes nothing.
                const int next = kvStepItem(rects, current_, k->key());
                if (next >= 0) {
                    current_ = next;
                    shown_ = true;
                    if (o_.reveal) o_.reveal(current_);
                    placeRing();
                    kvAnnounceItemFocus(w_, current_);
                }
                // Claimed keys are consumed even when nothing moved, so an arrow at the edge does
                // not reach the widget or its parents.
                return true;
            }
            case QEvent::FocusIn: {
                shown_ = kvFocusShown(static_cast<QFocusEvent*>(e)->reason());
                const auto items = accessItems();
                // An index that still fits is kept, so coming back to the view returns to the same
                // item. Otherwise the first selected item is taken, else item 0: with five items,
                // a current index of 7 and item 2 selected, it becomes 2.
                if (current_ < 0 || current_ >= int(items.size())) {
                    current_ = items.empty() ? -1 : 0;
                    for (int i = 0; i < int(items.size()); ++i)
                        if (items[std::size_t(i)].selected) {
                            current_ = i;
                            break;
                        }
                }
                placeRing();
                kvAnnounceItemFocus(w_, current_);
                return false;
            }
            case QEvent::FocusOut:
                // Cleared before placeRing, which then hides the ring without asking for the
                // items.
                shown_ = false;
                placeRing();
                return false;
            // The item rectangles may depend on the view's size, so the ring is placed again from
            // a fresh list.
            case QEvent::Resize: placeRing(); return false;
            default: return false;
        }
    }

private:
    // +1 or -1 when the key steps a value (up and right increase), else 0.
    int valueDirection(int key) const {
        if (o_.valueArrows == Qt::Vertical) return key == Qt::Key_Up ? 1 : key == Qt::Key_Down ? -1 : 0;
        return key == Qt::Key_Right ? 1 : key == Qt::Key_Left ? -1 : 0;
    }
    void placeRing() {
        // Asks for the items only while the ring shows: the focus leaves a view while it is
        // destroyed, when its items can no longer be asked for.
        bool on = shown_ && w_->hasFocus() && current_ >= 0;
        std::vector<KvAccessItem> items;
        if (on) items = accessItems();
        // The list may have become shorter since current_ was set; the ring then hides instead of
        // reading past the end.
        on = on && current_ < int(items.size());
        if (on && !ring_) ring_ = new ProxyRing(w_, o_.ringRadius);
        if (!ring_) return;
        if (on) {
            // Rounds outwards to whole pixels so the ring encloses the item: edges at 10.4 and
            // 20.6 become 10 and 21.
            ring_->setGeometry(items[std::size_t(current_)].rect.toAlignedRect());
            ring_->raise();
        }
        ring_->setVisible(on);
    }
    QWidget* w_;
    KvItemsOptions o_;
    int current_ = -1;
    bool shown_ = false;
    QWidget* ring_ = nullptr;
};

// A widget that implements KvAccessible itself wins over a proxy. Only direct children are
// searched, and a plain or null widget gives null, which callers use as the test for a kit widget.
KvAccessible* kvOf(QWidget* w) {
    if (!w) return nullptr;
    if (auto* k = dynamic_cast<KvAccessible*>(w)) return k;
    for (QObject* c : w->children())
        if (c->objectName() == QLatin1String("kvPressProxy")) return dynamic_cast<KvAccessible*>(c);
    return nullptr;
}

// One painted item of a kit view: a child without an object of its own.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface, public QAccessibleValueInterface {
public:
    // Holds a position, not an item: each query reads whatever is at that index now. The interface
    // turns invalid when the list becomes too short or the view is gone, and valid again if the
    // list grows back.
    ItemAccessible(QWidget* view, int index) : view_(view), index_(index) {}

    bool isValid() const override { return item().has_value(); }
    // There is no QObject behind an item, so WidgetAccessible registers these interfaces and finds
    // them again by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto it = item();
        if (!it) return {};
        if (t == QAccessible::Name) return it->name;
        // Without a text from the view, six significant digits are given, so 0.1 + 0.2 reads as
        // 0.3.
        if (t == QAccessible::Value && it->value)
            return it->valueText.isEmpty() ? QString::number(it->value->value, 'g', 6) : it->valueText;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto it = item();
        if (!it || !view_) return {};
        const QRect r = it->rect.toAlignedRect();
        // Accessible rectangles are in screen coordinates, while the item's is in the view's.
        return QRect(view_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        const auto it = item();
        return it ? it->role : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto it = item();
        if (!it || !view_) {
            s.invalid = true;
            return s;
        }
        s.invisible = !view_->isVisible();
        s.disabled = it->disabled || !view_->isEnabled();
        s.focusable = (view_->focusPolicy() & Qt::TabFocus) != 0;
        // The keyboard focus itself stays on the view; an item counts as focused when the view has
        // it and names this index as current.
        s.focused = view_->hasFocus() && kvOf(view_)->accessCurrentItem() == index_;
        s.selectable = true;
        s.selected = it->selected;
        // Tests whether a state exists, so an item that is off is still reported as checkable.
        if (it->checked) {
            s.checkable = true;
            s.checked = *it->checked;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        if (t == QAccessible::ValueInterface) {
            const auto it = item();
            // The value interface is offered only while the item has a value; other items are not
            // presented as adjustable.
            if (it && it->value) return static_cast<QAccessibleValueInterface*>(this);
        }
        return nullptr;
    }

    QStringList actionNames() const override {
        const auto it = item();
        if (!it || it->disabled) return {};
        // An item with a value gets no press action, in line with accessActivateItem, which
        // refuses such items.
        if (it->value) return {increaseAction(), decreaseAction()};
        QStringList names{it->checked ? toggleAction() : pressAction()};
        if (kvOf(view_)->accessItemHasMenu(index_)) names << showMenuAction();
        return names;
    }
    void doAction(const QString& name) override {
        const auto it = item();
        if (!it || it->disabled || !view_) return;
        // Stepping goes through kvSteppedValue and stays in range: 0.5 with step 0.1 decreases to
        // 0.4. Any other action on a value item is ignored.
        if (it->value) {
            if (name == increaseAction() || name == decreaseAction())
                kvOf(view_)->accessSetItemValue(index_, kvSteppedValue(*it->value, name == increaseAction() ? 1 : -1));
            return;
        }
        if (name == pressAction() || name == toggleAction()) kvOf(view_)->accessActivateItem(index_);
        else if (name == showMenuAction()) kvOf(view_)->accessShowItemMenu(index_);
    }

    QVariant currentValue() const override {
        const auto it = item();
        return it && it->value ? QVariant(it->value->value) : QVariant();
    }
    void setCurrentValue(const QVariant& value) override {
        const auto it = item();
        if (!it || !it->value || it->disabled || !view_) return;
        kvOf(view_)->accessSetItemValue(index_, std::clamp(value.toDouble(), it->value->min, it->value->max));
    }
    QVariant maximumValue() const override {
        const auto it = item();
        return it && it->value ? QVariant(it->value->max) : QVariant();
    }
    QVariant minimumValue() const override {
        const auto it = item();
        return it && it->value ? QVariant(it->value->min) : QVariant();
    }
    QVariant minimumStepSize() const override {
        const auto it = item();
        return it && it->value ? QVariant(it->value->step) : QVariant();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The one way to the item's data, and so the one check of view, provider and index. Callers
    // that get an item may use kvOf(view_) without a null test. It returns a copy because the list
    // is a temporary.
    std::optional<KvAccessItem> item() const {
        if (!view_) return std::nullopt;
        auto* kv = kvOf(view_);
        if (!kv) return std::nullopt;
        auto items = kv->accessItems();
        if (index_ < 0 || index_ >= int(items.size())) return std::nullopt;
        return items[std::size_t(index_)];
    }
    QPointer<QWidget> view_;
    int index_;
};

// Every kit widget: its role, name, state, actions and value from KvAccessible, its painted
// items ahead of its child widgets.
class WidgetAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit WidgetAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
    ~WidgetAccessible() override {
        // Item interfaces have no QObject whose end would remove them from Qt's registry, so the
        // widget's interface, which registered them, must do it.
        for (QAccessible::Id id : items_) QAccessible::deleteAccessibleInterface(id);
    }

    // A kit control drawn as part of another ("kvDecorative") is a picture, not a control.
    bool decorative() const { return widget()->property("kvDecorative").toBool(); }
    QAccessible::Role role() const override { return decorative() ? QAccessible::Graphic : kv()->accessRole(); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            QString n = kv()->accessName();
            if (n.isEmpty()) n = widget()->accessibleName();
            if (n.isEmpty()) n = widget()->toolTip();
            return n;
        }
        if (t == QAccessible::Value) {
            if (const auto v = kv()->accessValue()) {
                const QString shown = kv()->accessValueText();
                return shown.isEmpty() ? QString::number(v->value, 'g', 6) : shown;
            }
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Either side can disable: a control may report itself disabled while its widget is still
        // enabled.
        s.disabled = s.disabled || kv()->accessDisabled();
        if (const auto c = kv()->accessChecked()) {
            s.checkable = true;
            s.checked = *c;
        }
        // accessSelected cannot tell "not selected" from "cannot be selected", so selectable is
        // reported only while the control is selected.
        if (kv()->accessSelected()) {
            s.selectable = true;
            s.selected = true;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface && kv()->accessValue()) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QStringList actionNames() const override {
        if (decorative()) return {};
        QStringList names = kv()->accessActions();
        // accessActions does not have to list these two; they follow from having a value. doAction
        // therefore handles them before it looks in that list.
        if (kv()->accessValue() && !kv()->accessDisabled()) names << increaseAction() << decreaseAction();
        if (widget()->focusPolicy() & Qt::TabFocus) names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (decorative()) return;
        if (name == setFocusAction()) {
            // This reason counts as keyboard focus in kvFocusShown, so the ring appears.
            widget()->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (const auto v = kv()->accessValue(); v && (name == increaseAction() || name == decreaseAction())) {
            // The sum is passed on without a clamp: 0.95 with step 0.1 arrives as 1.05 even if max
            // is 1, so accessSetValue implementations must expect values outside the range.
            kv()->accessSetValue(v->value + (name == increaseAction() ? v->step : -v->step));
            return;
        }
        if (kv()->accessActions().contains(name)) kv()->accessDo(name);
    }

    QVariant currentValue() const override { return kv()->accessValue() ? kv()->accessValue()->value : QVariant(); }
    void setCurrentValue(const QVariant& value) override { kv()->accessSetValue(value.toDouble()); }
    QVariant maximumValue() const override { return kv()->accessValue() ? kv()->accessValue()->max : QVariant(); }
    QVariant minimumValue() const override { return kv()->accessValue() ? kv()->accessValue()->min : QVariant(); }
    QVariant minimumStepSize() const override { return kv()->accessValue() ? kv()->accessValue()->step : QVariant(); }

    // Children share one numbering: items take 0 to n - 1 and child widgets follow. With three
    // items, child(4) is child widget 1. child, indexOfChild and kvAnnounceItemFocus depend on
    // this order.
    int childCount() const override { return itemCount() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        const int n = itemCount();
        if (index < 0) return nullptr;
        if (index < n) return itemAt(index);
        return QAccessibleWidget::child(index - n);
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        if (!c) return -1;
        const int n = itemCount();
        // Both limits are needed: items_ is shorter than the list until interfaces are asked for,
        // and longer once the list has shrunk.
        for (int i = 0; i < n && i < int(items_.size()); ++i)
            if (QAccessible::accessibleInterface(items_[std::size_t(i)]) == c) return i;
        const int w = QAccessibleWidget::indexOfChild(c);
        return w < 0 ? -1 : n + w;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        const auto items = kv()->accessItems();
        // Searched from the end, so where items overlap the one listed later wins.
        for (int i = int(items.size()) - 1; i >= 0; --i)
            if (items[std::size_t(i)].rect.contains(local)) return itemAt(i);
        return QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override {
        const int cur = kv()->accessCurrentItem();
        if (widget()->hasFocus() && cur >= 0 && cur < itemCount()) return itemAt(cur);
        return QAccessibleWidget::focusChild();
    }

private:
    // Used without a null test, because kitFactory builds this class only for widgets where kvOf
    // finds something.
    KvAccessible* kv() const { return kvOf(widget()); }
    int itemCount() const { return int(kv()->accessItems().size()); }
    QAccessibleInterface* itemAt(int index) const {
        // Fills the cache up to the index, so position i always holds the interface for item i:
        // asking for 2 first creates 0, 1 and 2. Entries are kept when the list shrinks and serve
        // again if it grows.
        while (int(items_.size()) <= index)
            items_.push_back(QAccessible::registerAccessibleInterface(new ItemAccessible(widget(), int(items_.size()))));
        return QAccessible::accessibleInterface(items_[std::size_t(index)]);
    }
    mutable std::vector<QAccessible::Id> items_;
};

// Returning null leaves the object to Qt's other factories, so plain widgets keep their usual
// interface.
QAccessibleInterface* kitFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && kvOf(w)) return new WidgetAccessible(w);
    return nullptr;
}

}  // namespace

void kvEnsureAccessibility() {
    // The static initialiser runs once, however often this is called. The kvMake functions call it
    // first, since Qt keeps an interface once it has built one for a widget.
    static const bool installed = [] {
        QAccessible::installFactory(kitFactory);
        return true;
    }();
    (void)installed;
}

bool kvFocusShown(Qt::FocusReason reason) {
    // Other is included because focus set from code here uses that reason. Mouse, popup and window
    // activation are not, so returning to the window does not bring the ring back.
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason ||
           reason == Qt::OtherFocusReason;
}

void kvPaintFocusRing(QPainter& p, const QRectF& rect, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = KvScale::px(2);
    p.setPen(QPen(KvColors::accent(), w));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the pen width to keep the stroke
    // inside the rectangle.
    const QRectF r = rect.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    // Limits the radius to half the shorter side: a 40 by 20 rectangle with a pen of 2 leaves 38
    // by 18, so a radius of 12 becomes 9. The outer max keeps it from going negative when the
    // rectangle is smaller than the pen.
    const double rr = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
    p.drawRoundedRect(r, rr, rr);
    p.restore();
}

bool kvIsActivateKey(const QKeyEvent& e) {
    // Keys on the numeric keypad carry this modifier, so it is masked out; otherwise the keypad's
    // Enter would not count.
    const auto mods = e.modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) return false;
    return e.key() == Qt::Key_Space || e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter;
}

bool kvIsMoveKey(const QKeyEvent& e) {
    const auto mods = e.modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) return false;
    switch (e.key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End: return true;
        default: return false;
    }
}

bool kvIsMenuKey(const QKeyEvent& e) {
    const auto mods = e.modifiers() & ~Qt::KeypadModifier;
    return (e.key() == Qt::Key_Menu && mods == Qt::NoModifier) || (e.key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

namespace {

bool isEscape(const QKeyEvent& e) {
    return e.key() == Qt::Key_Escape && (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

const char* const kEscapeCloses = "kvEscapeCloses";

// Closes its region on an Escape that reaches it from the focused widget inside.
class EscapeCloser : public QObject {
public:
    EscapeCloser(QWidget* region, std::function<void()> close) : QObject(region), close_(std::move(close)) {
        // The mark lets kvFocusClaimsKey reserve Escape for the region, while the event filter
        // does the closing.
        region->setProperty(kEscapeCloses, true);
        region->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !isEscape(*static_cast<QKeyEvent*>(e))) return false;
        // The region may go with what it closes.
        auto run = close_;
        // After this call only a constant is returned and no member is read, since this object may
        // already be deleted.
        run();
        return true;
    }

private:
    std::function<void()> close_;
};

}  // namespace

bool kvFocusClaimsKey(const QWidget* focus, const QKeyEvent& e) {
    // Escape is claimed when the focused widget or any ancestor is a visible closing region, even
    // if the focused widget is not a kit control.
    if (focus && isEscape(e))
        for (const QWidget* w = focus; w; w = w->parentWidget())
            if (w->property(kEscapeCloses).toBool() && w->isVisible()) return true;
    const KvAccessible* kv = kvOf(const_cast<QWidget*>(focus));
    // kvOf gives null for a null focus, so focus is dereferenced only when it exists.
    if (!kv || !focus->isEnabled()) return false;
    // From a control, Tab and Shift+Tab move the focus on, whatever else they are bound to.
    const bool tab = e.key() == Qt::Key_Tab || e.key() == Qt::Key_Backtab;
    // Shift is not among the excluded modifiers, so Shift+Tab is claimed too. Ctrl+Tab and the
    // like go on to claimsKey.
    if (tab && !(e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return true;
    return kv->claimsKey(e);
}

void kvMakePressable(QWidget* w, KvPressOptions options) {
    // A second call changes nothing: the first options stay, and a widget that implements
    // KvAccessible itself gets no proxy.
    if (!w || kvOf(w)) return;
    kvEnsureAccessibility();
    new PressProxy(w, std::move(options));
}

void kvMakeItems(QWidget* w, KvItemsOptions options) {
    if (!w || kvOf(w)) return;
    kvEnsureAccessibility();
    new ItemsProxy(w, std::move(options));
}

// Works only for views set up by kvMakeItems; a null view or one without an ItemsProxy is ignored.
void kvFocusItem(QWidget* view, int index) {
    for (QObject* c : view ? view->children() : QObjectList{})
        if (auto* proxy = dynamic_cast<ItemsProxy*>(c)) {
            proxy->focusItem(index);
            return;
        }
}

void kvCloseOnEscape(QWidget* region, std::function<void()> close) {
    if (region) new EscapeCloser(region, std::move(close));
}

int kvStepItem(const std::vector<QRectF>& rects, int current, int key) {
    const int n = int(rects.size());
    if (n == 0) return -1;
    if (key == Qt::Key_Home) return 0;
    if (key == Qt::Key_End) return n - 1;
    // With no valid current item, an arrow enters the list at its first item whatever its
    // direction.
    if (current < 0 || current >= n) return 0;
    const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
    if (!horizontal && key != Qt::Key_Up && key != Qt::Key_Down) return -1;
    const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
    const QRectF& from = rects[std::size_t(current)];
    auto centre = [horizontal](const QRectF& r) { return horizontal ? r.center().x() : r.center().y(); };
    auto cross = [horizontal](const QRectF& r) { return horizontal ? r.center().y() : r.center().x(); };
    // How far an item lies beyond the current one's edge in the key's direction.
    auto gap = [&](const QRectF& r) {
        const double g = horizontal ? (forward ? r.left() - from.right() : from.left() - r.right())
                                    : (forward ? r.top() - from.bottom() : from.top() - r.bottom());
        return std::max(0.0, g);
    };
    auto overlaps = [&](const QRectF& r) {
        return horizontal ? (r.top() < from.bottom() && r.bottom() > from.top())
                          : (r.left() < from.right() && r.right() > from.left());
    };
    // The nearest line of items that way (within half the current item's size), then in it
    // the item beside the current one, else the one nearest across.
    std::vector<int> ahead;
    double nearest = std::numeric_limits<double>::max();
    for (int i = 0; i < n; ++i) {
        if (i == current) continue;
        const double along = centre(rects[std::size_t(i)]) - centre(from);
        // Only items whose centre lies strictly further that way count, so neighbours centred on
        // the same row are not candidates for Up or Down. Items that overlap the current one can
        // count, with a gap of 0.
        if ((forward ? along : -along) <= 0) continue;
        ahead.push_back(i);
        nearest = std::min(nearest, gap(rects[std::size_t(i)]));
    }
    // Lets slightly uneven items count as one line: from an item 100 wide with gaps of 10, 30 and
    // 200 ahead, the limit is 60 and the first two stay.
    const double slack = (horizontal ? from.width() : from.height()) / 2;
    int best = -1;
    double bestScore = std::numeric_limits<double>::max();
    for (const int i : ahead) {
        const QRectF& r = rects[std::size_t(i)];
        if (gap(r) > nearest + slack) continue;
        // The large penalty puts items sharing the row or column first. In a grid of 100 by 40
        // items spaced 10 apart, Right from the top left scores 10 for its neighbour and 1e9 + 60
        // for the one below that, so the neighbour wins.
        const double score = (overlaps(r) ? 0 : 1e9) + std::abs(cross(r) - cross(from)) + gap(r);
        // The strict comparison gives a tie to the item listed first.
        if (score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

void kvAnnounceItemFocus(QWidget* view, int index) {
    if (!view || !QAccessible::isActive() || !view->hasFocus() || index < 0) return;
    QAccessibleEvent ev(view, QAccessible::Focus);
    // The item index can serve as the child index because WidgetAccessible numbers items ahead of
    // child widgets.
    ev.setChild(index);
    QAccessible::updateAccessibility(&ev);
}

}  // namespace tessaro
