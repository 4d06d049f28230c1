// The kit as a keyboard and assistive technology meet it: roles, names, states and actions of
// the controls, Tab, Space, Enter and the arrows, the focus ring, and overlays that keep Tab
// to themselves and give the focus back when they close.
#include "core/theme/kv_scale.h"
#include "core/ui/kv_access.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_press_proxy.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/ui/panel_controls.h"
#include "support/settled.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <set>
#include <memory>

namespace tessaro {
namespace {

// Gives an empty list when the widget has no accessible interface or no actions, so a check on the
// result fails instead of dereferencing null.
QStringList actionsOf(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a && a->actionInterface() ? a->actionInterface()->actionNames() : QStringList();
}

// A window that holds one control and is the active window, so focus and keys reach it.
struct Stage {
    QWidget window;
    // The window owns the layout and takes as children the widgets added to it, so the tests
    // create controls with new and never delete them. It is declared after window because it is
    // built on its address.
    QVBoxLayout* layout = new QVBoxLayout(&window);
    Stage() { window.resize(420, 300); }
    void show() {
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

// The rectangles are indexed in the order given, 0 to 5. From tile 2, centred at (120, 20), Down
// finds tile 4 at (70, 70) and not the bar at (70, 110), even though the bar reaches under tile 2
// and tile 4 does not.
TEST(KvStepItem, ArrowsGoToTheNearestItemThatWayPreferringTheSameRow) {
    // Row 0: three tiles; row 1: two tiles, the second under the middle one; a wide bar below.
    // Down from the last tile of a row goes to the next row's nearest, not past it to the bar.
    const std::vector<QRectF> grid{{0, 0, 40, 40},   {50, 0, 40, 40},   {100, 0, 40, 40},
                                   {0, 50, 40, 40},  {50, 50, 40, 40},  {0, 100, 140, 20}};
    struct Case {
        // A from of -1 means there is no current item, and Right then enters at item 0. A to of -1
        // means no move: nothing lies that way, or the key, such as Escape, is not one that moves.
        // Home and End go to the first and last item wherever they are.
        int from, key, to;
    } cases[] = {
        {0, Qt::Key_Right, 1}, {1, Qt::Key_Right, 2}, {2, Qt::Key_Right, -1}, {0, Qt::Key_Left, -1},
        {0, Qt::Key_Down, 3},  {1, Qt::Key_Down, 4},  {2, Qt::Key_Down, 4},   {4, Qt::Key_Up, 1},
        {4, Qt::Key_Down, 5},  {5, Qt::Key_Up, 4},    {3, Qt::Key_Right, 4},  {4, Qt::Key_Home, 0},
        {0, Qt::Key_End, 5},   {-1, Qt::Key_Right, 0}, {0, Qt::Key_Escape, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvStepItem(grid, c.from, c.key), c.to) << "from " << c.from << " key " << std::hex << c.key;
    EXPECT_EQ(kvStepItem({}, 0, Qt::Key_Right), -1);
}

// Every pressable kind: its role, name and action; Tab reaches it, Space, Enter and the
// accessible action run it, and without an action it is neither reachable nor pressable.
TEST(KvAccessControls, PressablesAreNamedReachedAndPressedWithoutAPointer) {
    struct Case {
        const char* what;
        // Wraps the plain tap callback in whatever the control expects; the switches pass their
        // new bool, which is dropped here because only the number of presses matters.
        std::function<KvPressable*(std::function<void()>)> make;
        QAccessible::Role role;
        // An empty name, as for the bare switch, skips the name check below.
        QString name, action;
    };
    const Case cases[] = {
        {"button", [](auto tap) { return new KvButton("Export", tap); }, QAccessible::Button, "Export",
         QAccessibleActionInterface::pressAction()},
        {"icon button",
         [](auto tap) { return new KvIconButton(QIcon(), tap, 36, false, QStringLiteral("Settings")); },
         QAccessible::Button, "Settings", QAccessibleActionInterface::pressAction()},
        {"switch", [](auto tap) { return new KvSwitch(true, [tap](bool) { tap(); }); }, QAccessible::CheckBox, "",
         QAccessibleActionInterface::toggleAction()},
        {"row switch", [](auto tap) { return new KvRowSwitch("Snap", false, [tap](bool) { tap(); }); },
         QAccessible::CheckBox, "Snap", QAccessibleActionInterface::toggleAction()},
        {"chip", [](auto tap) {
             // The chip is built without a callback and gets it afterwards, so this case also
             // covers setOnTap turning a control pressable.
             auto* c = new KvChoiceChip("1080p", nullptr);
             c->setOnTap(tap);
             c->setSelected(true, false);
             return c;
         },
         QAccessible::RadioButton, "1080p", QAccessibleActionInterface::toggleAction()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage stage;
        int taps = 0;
        KvPressable* w = c.make([&] { ++taps; });
        stage.layout->addWidget(w);
        stage.show();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), c.role);
        if (!c.name.isEmpty()) EXPECT_EQ(a->text(QAccessible::Name), c.name);
        EXPECT_TRUE(actionsOf(w).contains(c.action));
        EXPECT_TRUE(a->state().focusable);
        if (c.role != QAccessible::Button) EXPECT_TRUE(a->state().checkable);

        // Sent to the window while the control is its only stop, so focus has to land on it.
        QTest::keyClick(&stage.window, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w);
        QTest::keyClick(w, Qt::Key_Space);
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Space, Qt::ControlModifier);  // not a press
        a->actionInterface()->doAction(c.action);
        // Four inputs, three taps: Space, Return and the accessible action count, while Space with
        // Control does not.
        EXPECT_EQ(taps, 3);

        // Without an action: no action, no focus, no press.
        w->setOnTap(nullptr);
        // filter matches by substring and looks for this one action, so other action names the
        // widget may still offer do not matter. The interface fetched earlier is used again here:
        // it has to report the widget's present state, not the one at the time of the query.
        EXPECT_TRUE(actionsOf(w).filter(c.action).isEmpty());
        EXPECT_TRUE(a->state().disabled);
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    }
}

// The ring shows while keyboard focus is on a control and not when focus came otherwise.
TEST(KvAccessControls, FocusRingFollowsKeyboardFocusOnly) {
    // The scale is shared by the whole process, so it is fixed for the image comparison and put
    // back at the end for the tests that follow.
    KvScale::set(1.0);
    Stage stage;
    auto* first = new KvButton("One", [] {}, KvButtonKind::ghost);
    auto* second = new KvButton("Two", [] {}, KvButtonKind::ghost);
    stage.layout->addWidget(first);
    stage.layout->addWidget(second);
    stage.show();
    second->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    // The baseline is taken while the button has focus from the mouse. A difference after Tab can
    // then come only from how the focus arrived, not from having it.
    const QImage plain = second->grab().toImage();
    // Puts the focus back on the first button so that Tab moves it to the second one with a
    // keyboard reason.
    first->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), second);
    QApplication::processEvents();
    EXPECT_NE(second->grab().toImage(), plain) << "Tab shows the ring";
    QTest::keyClick(second, Qt::Key_Backtab);
    QApplication::processEvents();
    // The button has no focus now, and had mouse focus in the baseline; equal images mean that
    // neither state draws anything extra.
    EXPECT_EQ(second->grab().toImage(), plain) << "the ring goes with the focus";
    KvScale::set(KvScale::defaultFactor);
}

TEST(KvAccessControls, ChipsPassFocusWithArrowsAndEnterChooses) {
    Stage stage;
    std::vector<QString> chosen;
    auto* row = new KvChoiceRow<QString>({"720p", "1080p", "4K"}, "720p",
                                         {.label = [](const QString& v) { return v; },
                                          .onChanged = [&](const QString& v) { chosen.push_back(v); }});
    stage.layout->addWidget(row);
    stage.show();
    row->chip(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row->chip(0), Qt::Key_Right);
    // Keys go to whichever widget has the focus, since the press before moved it from chip 0 to
    // chip 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), row->chip(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);  // the end stops
    EXPECT_EQ(QApplication::focusWidget(), row->chip(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), row->chip(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // One entry after all those arrow presses shows that moving the focus does not choose; only
    // Return on chip 1 did.
    EXPECT_EQ(chosen, std::vector<QString>{"1080p"});
    QAccessibleInterface* selected = QAccessible::queryAccessibleInterface(row->chip(0));
    // The callback records the choice without handing it back to the row, so the first chip stays
    // checked: the row leaves its selection to the caller.
    EXPECT_TRUE(selected->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(row->chip(1))->state().checked);
}

TEST(KvAccessControls, SliderStepsByKeyAndActionAndTellsItsValue) {
    Stage stage;
    double value = 0.5;
    int starts = 0;
    // Declared before it is created because onChanged captures it by reference and calls setValue
    // on it. It is assigned long before a key can trigger the callback.
    KvSlider* slider = nullptr;
    slider = new KvSlider({.value = value, .min = 0, .max = 1, .label = QStringLiteral("Opacity"),
                           .format = [](double v) { return std::optional<QString>(QString::number(std::lround(v * 100)) + " %"); },
                           .onChanged = [&](double v) { value = v; slider->setValue(v); },
                           .onStart = [&] { ++starts; },
                           .divisions = 4});
    stage.layout->addWidget(slider);
    stage.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(slider);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), "Opacity");
    EXPECT_EQ(a->text(QAccessible::Value), "50 %");
    ASSERT_NE(a->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(a->valueInterface()->maximumValue().toDouble(), 1.0);
    // Four divisions over the range 0 to 1 make a step of 0.25, which the keys and the accessible
    // actions share.
    EXPECT_DOUBLE_EQ(a->valueInterface()->minimumStepSize().toDouble(), 0.25);

    QTest::keyClick(&stage.window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), slider);
    QTest::keyClick(slider, Qt::Key_Right);
    // One step up from 0.5.
    EXPECT_DOUBLE_EQ(value, 0.75);
    QTest::keyClick(slider, Qt::Key_End);
    QTest::keyClick(slider, Qt::Key_Up);  // stays at the end
    EXPECT_DOUBLE_EQ(value, 1.0);
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(value, 0.75);
    // 0.1 / 0.25 = 0.4 of a step, which rounds to division 0.
    a->valueInterface()->setCurrentValue(0.1);  // snaps to a division
    EXPECT_DOUBLE_EQ(value, 0.0);
    // Right, End, Up, the decrease action and the direct value make five. Up at the maximum counts
    // as well, although the value does not change.
    EXPECT_EQ(starts, 5) << "each step is a gesture of its own";
}

TEST(KvAccessControls, TabBarGivesItsTabsAsItemsAndOpensOneWithEnter) {
    Stage stage;
    std::vector<int> opened;
    auto* bar = new KvTabsBar({"Style", "Motion", "Audio"}, 0, [&](int i) { opened.push_back(i); }, true);
    stage.layout->addWidget(bar);
    stage.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bar);
    EXPECT_EQ(a->role(), QAccessible::PageTabList);
    // Fatal, because the lines below use children 0 to 2 without checking them for null.
    ASSERT_GE(a->childCount(), 3);
    EXPECT_EQ(a->child(1)->text(QAccessible::Name), "Motion");
    EXPECT_EQ(a->child(1)->role(), QAccessible::PageTab);
    EXPECT_TRUE(a->child(0)->state().selected);
    // Accessible rectangles are in screen coordinates, so the centre is mapped back into the bar
    // before it is compared with the painted segment. Two pixels of slack allow for rounding.
    EXPECT_LE((bar->mapFromGlobal(a->child(2)->rect().center()) - bar->segmentRect(2).center()).manhattanLength(), 2);

    QTest::keyClick(&stage.window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), bar);
    // The widget focus stays on the bar itself; which tab is current shows only through
    // focusChild.
    EXPECT_EQ(a->focusChild()->text(QAccessible::Name), "Style");
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(a->focusChild()->text(QAccessible::Name), "Audio");
    QTest::keyClick(bar, Qt::Key_Return);
    a->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Return opens the current tab, 2, and the accessible action opens tab 1 directly, without the
    // arrows having to go there first. The arrow presses opened nothing.
    EXPECT_EQ(opened, (std::vector<int>{2, 1}));
}

// A painted view's items that hold a value (curve points, handles): the arrows along the
// value's axis step the current item and the others move between items; assistive technology
// reads and steps the value; the view's own keys come first; the arrows scroll the item they
// reach into view.
TEST(KvAccessItems, ValueItemsStepByKeyAndActionAndTheViewsKeysComeFirst) {
    Stage stage;
    auto* view = new QWidget;
    view->setMinimumSize(200, 40);
    double level = 0.5;
    std::vector<std::pair<int, double>> set;
    std::vector<int> pressed, revealed, viewKeys;
    // The items callback builds its list from level at each call, so a value stored by setValue is
    // what the next key step and the next accessible query start from.
    kvMakeItems(view, {.items =
                           [&] {
                               return std::vector<KvAccessItem>{
                                   {.name = "Point 1",
                                    .rect = QRectF(0, 0, 40, 40),
                                    .role = QAccessible::Slider,
                                    .value = KvAccessValue{.value = level, .min = 0, .max = 1, .step = 0.25},
                                    .valueText = QString::number(std::lround(level * 255))},
                                   {.name = "Reset", .rect = QRectF(60, 0, 40, 40), .role = QAccessible::Button}};
                           },
                       .activate = [&](int i) { pressed.push_back(i); },
                       .setValue =
                           [&](int i, double v) {
                               set.emplace_back(i, v);
                               level = v;
                           },
                       .reveal = [&](int i) { revealed.push_back(i); },
                       .onKey =
                           [&](int i, const QKeyEvent& e) {
                               // Returning true claims the key and stops the default handling.
                               // Only Left on item 1 is claimed, a key that would otherwise move
                               // back to item 0.
                               if (e.key() != Qt::Key_Left || i != 1) return false;
                               viewKeys.push_back(i);
                               return true;
                           }});
    stage.layout->addWidget(view);
    stage.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->childCount(), 2);
    QAccessibleInterface* point = a->child(0);
    EXPECT_EQ(point->role(), QAccessible::Slider);
    // 0.5 * 255 = 127.5, which lround takes to 128. The text comes from the item and need not be
    // the raw number.
    EXPECT_EQ(point->text(QAccessible::Value), "128");
    ASSERT_NE(point->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(point->valueInterface()->minimumStepSize().toDouble(), 0.25);
    // The whole list is compared: an item with a value offers the two steps and no press.
    EXPECT_EQ(point->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()}));

    QTest::keyClick(&stage.window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Up);  // kept at the top
    EXPECT_DOUBLE_EQ(level, 1.0);
    point->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    point->valueInterface()->setCurrentValue(7.0);  // kept in range
    // From 0.5, the three Up presses give 0.75, 1.0 and 1.0, the decrease 0.75, and 7.0 is cut to
    // the maximum, 1.0. setValue is called even when the value is already at its limit, so the
    // view has to accept a repeated value.
    EXPECT_EQ(set, (std::vector<std::pair<int, double>>{{0, 0.75}, {0, 1.0}, {0, 1.0}, {0, 0.75}, {0, 1.0}}));
    QTest::keyClick(view, Qt::Key_Return);  // a value item has nothing to press
    EXPECT_TRUE(pressed.empty());

    QTest::keyClick(view, Qt::Key_Right);  // across the value's axis: to the next item
    EXPECT_EQ(a->focusChild()->text(QAccessible::Name), "Reset");
    // A single entry: stepping the value earlier did not ask to reveal anything, only the move to
    // another item did.
    EXPECT_EQ(revealed, std::vector<int>{1});
    QTest::keyClick(view, Qt::Key_Up);  // no value here: stays
    QTest::keyClick(view, Qt::Key_Left);  // the view's key, not a move
    EXPECT_EQ(viewKeys, std::vector<int>{1});
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(pressed, std::vector<int>{1});
    // Still the five from before, so neither the move, the ignored Up, the claimed Left nor the
    // press reached setValue.
    EXPECT_EQ(set.size(), 5u);
}

// A sheet keeps Tab among its own controls; Escape closes it and the control that opened it
// has the focus again.
TEST(KvAccessOverlays, SheetKeepsTabAndEscapeGivesFocusBack) {
    Stage stage;
    auto* opener = new KvButton("Open", [] {});
    auto* other = new KvButton("Other", [] {});
    stage.layout->addWidget(opener);
    stage.layout->addWidget(other);
    stage.show();
    // The opener needs the focus before the sheet appears, because that is the widget the sheet
    // has to give it back to.
    opener->setFocus(Qt::TabFocusReason);
    // Filled in by the builder below, so that the test can recognise the sheet's own controls.
    QWidget *a = nullptr, *b = nullptr;
    KvSheet* sheet = showKvSheet(&stage.window, [&](KvSheet*) {
        auto* body = new QWidget;
        auto* col = new QVBoxLayout(body);
        col->addWidget(a = new KvButton("Keep", [] {}));
        col->addWidget(b = new KvButton("Discard", [] {}));
        return body;
    });
    ASSERT_NE(sheet, nullptr);
    // Waits until the sheet has come to rest, so the keys below do not arrive while it is still
    // opening.
    ASSERT_TRUE(tessaro_test::waitSettled(sheet));
    std::set<QWidget*> seen;
    // Six presses for two controls go round more than once; if Tab could leave the sheet, one of
    // the buttons behind it would turn up in the set.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.insert(QApplication::focusWidget());
    }
    EXPECT_EQ(seen, (std::set<QWidget*>{a, b}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(QApplication::focusWidget() == a || QApplication::focusWidget() == b);
    // Becomes null when the sheet is deleted, whereas the raw pointer would dangle.
    QPointer<KvSheet> alive(sheet);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Checked straight after Escape, without waiting: the focus returns at once, while the
    // deletion of the sheet may take until later and is waited for below.
    EXPECT_EQ(QApplication::focusWidget(), opener);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive; }, 3000));
}

TEST(KvAccessOverlays, MenuRowsAreItemsTheArrowsAndEnterChoose) {
    Stage stage;
    auto* opener = new KvButton("More", [] {});
    stage.layout->addWidget(opener);
    stage.show();
    opener->setFocus(Qt::TabFocusReason);
    // The actions record their index in items. The separator takes index 1, so rowAt counts it too
    // and rowAt(3) is "Delete".
    std::vector<int> ran;
    std::vector<KvMenuItem> items;
    items.push_back({.label = "Rename", .action = [&] { ran.push_back(0); }});
    items.push_back(KvMenuItem::separator());
    items.push_back({.label = "Locked", .action = [&] { ran.push_back(2); }, .enabled = false});
    items.push_back({.label = "Delete", .action = [&] { ran.push_back(3); }, .destructive = true});
    KvContextMenu* menu = showKvContextMenu(opener, opener->mapToGlobal(QPoint(5, 5)), items);
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(menu->rowAt(3));
    EXPECT_EQ(row->role(), QAccessible::MenuItem);
    EXPECT_EQ(row->text(QAccessible::Name), "Delete");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(menu->rowAt(2))->state().disabled);
    // With no row current, the first Down lands on "Rename"; the next one skips rows 1 and 2 and
    // reaches "Delete".
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);  // past the separator and the disabled row
    QTest::keyClick(menu, Qt::Key_Return);
    // Exactly one action ran: passing over "Rename" did not trigger it, and Return ran only the
    // current row.
    EXPECT_EQ(ran, std::vector<int>{3});
    EXPECT_EQ(QApplication::focusWidget(), opener);
}

}  // namespace
}  // namespace tessaro
