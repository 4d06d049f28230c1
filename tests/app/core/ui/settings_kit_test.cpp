/*
 * Checks the building blocks of settings pages: rows, groups, sliders, text fields, switches and
 * choice controls. Widgets are built from their options with callbacks that write into locals, and
 * the tests then read their state or click them. Before clicking, a test sizes and shows the
 * widget and processes events, so that its layout is in place. Several rules are also tested as
 * free functions, without a widget.
 */
#include <gtest/gtest.h>

#include <QGraphicsEffect>

#include <QApplication>
#include <QTest>

#include "core/ui/kv_button.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/theme/kv_scale.h"
#include "core/ui/settings_kit.h"

using namespace tessaro;

// An explicit chevron setting wins in both directions. Left unset, the chevron appears only for a
// row that can be tapped and has no trailing widget.
TEST(SettingsKit, RowChevronRule) {
    struct Case { bool onTap, trailing; std::optional<bool> chevron; bool shown; };
    const Case cases[] = {
        {true, true, std::nullopt, false},
        {true, false, std::nullopt, true},
        {false, false, std::nullopt, false},
        {true, false, false, false},
        {true, true, false, false},
        {false, true, true, true},
    };
    for (const auto& c : cases) {
        // The bare rule and a real row built from the same case must agree, so the widget cannot
        // drift from the function.
        EXPECT_EQ(sRowShowsChevron(c.onTap, c.trailing, c.chevron), c.shown);
        SRow::Options o;
        o.title = "Row";
        if (c.onTap) o.onTap = [] {};
        if (c.trailing) o.trailing = new KvButton("Go", [] {});
        o.chevron = c.chevron;
        SRow row(o);
        EXPECT_EQ(row.showsChevron(), c.shown) << c.onTap << c.trailing;
    }
    SRow::Options empty;
    empty.title = "T";
    empty.subtitle = QString();
    EXPECT_FALSE(SRow(empty).showsSubtitle());
}

// A line goes between neighbours, so n children give n - 1: three rows have two lines and a single
// row none. An empty group has to give 0, not -1.
TEST(SettingsKit, GroupHairlinesOnlyBetweenChildren) {
    for (int n : {1, 3}) {
        std::vector<QWidget*> kids;
        for (int i = 0; i < n; ++i) kids.push_back(new SRow({.title = "r"}));
        SGroup g("Title", std::nullopt, kids);
        EXPECT_EQ(g.hairlineCount(), n - 1);
    }
    EXPECT_EQ(sGroupHairlines(0), 0);
}

TEST(SettingsKit, SliderClampsAndStaysQuietUntilDragged) {
    int calls = 0;
    SSlider s({.label = "Share", .value = 1.4, .min = 0, .max = 1, .onChanged = [&](double) { ++calls; },
               .divisions = 10});
    // The starting value 1.4 is above the maximum and is shown as 1.0. That correction is not
    // reported through onChanged, so opening a page changes no stored setting.
    EXPECT_DOUBLE_EQ(s.shownValue(), 1.0);
    EXPECT_EQ(calls, 0);
    s.resize(300, 60);
    s.show();
    QApplication::processEvents();
    auto* k = s.slider();
    const QRect strip = k->stripRect();
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(strip.left() + strip.width() / 2, strip.center().y()));
    QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(strip.left() + strip.width() / 2, strip.center().y()));
    // At least one call rather than exactly one, so the test does not fix how press and release
    // share the reporting.
    EXPECT_GE(calls, 1);
}

// Obscuring overrides maxLines: with 4 requested, the field still uses a one-line QLineEdit, which
// is what offers the password echo mode. A requested count of 0 is raised to 1.
TEST(SettingsKit, ObscuredFieldIsOneLine) {
    SField secret({.obscure = true, .maxLines = 4});
    EXPECT_EQ(secret.lines(), 1);
    ASSERT_NE(secret.lineEdit(), nullptr);
    EXPECT_EQ(secret.lineEdit()->echoMode(), QLineEdit::Password);
    SField notes({.maxLines = 4});
    EXPECT_EQ(notes.lines(), 4);
    EXPECT_NE(notes.textEdit(), nullptr);
    EXPECT_EQ(sFieldLines(false, 0), 1);
}

TEST(SettingsKit, SwitchRowFlipsOnTapButKnobIgnoresPointer) {
    std::vector<bool> got;
    SSwitch sw("Sounds", QString("sub"), true, [&](bool v) { got.push_back(v); });
    sw.resize(400, 60);
    sw.show();
    QApplication::processEvents();
    EXPECT_FALSE(sw.showsChevron());
    EXPECT_TRUE(sw.control()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Not taking input is not being disabled: the knob is drawn at full strength, directly.
    EXPECT_TRUE(sw.control()->isActive());
    // The effect stays attached but switched off, so both its presence and its state are checked.
    ASSERT_NE(sw.control()->graphicsEffect(), nullptr);
    EXPECT_FALSE(sw.control()->graphicsEffect()->isEnabled());
    // Lands on the row, which reports the negated value: it starts at true, so the callback gets
    // false.
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(got, std::vector<bool>{false});
}

TEST(SettingsKit, ChoiceAndSelectUseValueEquality) {
    std::vector<int> picked;
    SChoice<int> c({.title = "Autosave",
                    .options = {0, 15, 30, 60},
                    .value = 0,
                    .labelOf = [](const int& v) { return v == 0 ? QString("Off") : QString::number(v) + " s"; },
                    .onChanged = [&](const int& v) { picked.push_back(v); }});
    EXPECT_EQ(c.selectedIndex(), 0);
    EXPECT_EQ(c.chip(0)->label(), "Off");
    c.resize(400, 120);
    c.show();
    QApplication::processEvents();
    QTest::mouseClick(c.chip(2), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(c.chip(0), Qt::LeftButton, {}, QPoint(5, 5));  // the selected chip answers too
    EXPECT_EQ(picked, (std::vector<int>{30, 0}));

    SChoice<int> none({.title = "t", .options = {1, 2}, .value = 9, .labelOf = [](const int& v) {
                           return QString::number(v);
                       }, .onChanged = [](const int&) {}});
    // A value that matches no option selects nothing and gives -1, so callers cannot use the index
    // unchecked.
    EXPECT_EQ(none.selectedIndex(), -1);

    QString chosen;
    SSelect<QString> sel({.title = "Style", .options = {"clean", "pop"}, .value = "pop",
                          .labelOf = [](const QString& v) { return v.toUpper(); },
                          .onChanged = [&](const QString& v) { chosen = v; }});
    EXPECT_EQ(sel.shownLabel(), "POP");
    const auto entries = sel.entries();
    ASSERT_EQ(entries.size(), 2u);
    // The second member of an entry marks the current option, here "pop" at index 1.
    EXPECT_FALSE(entries[0].second);
    EXPECT_TRUE(entries[1].second);
    // Hands over the option itself, "clean", not its upper-case label.
    sel.choose(0);
    EXPECT_EQ(chosen, "clean");
    // The expected offset goes through KvScale too, so the check holds at whatever scale is set.
    EXPECT_EQ(sSelectMenuAnchor(QPoint(500, 300), true), QPoint(500, 300) - QPoint(KvScale::ipx(250), KvScale::ipx(6)));
    EXPECT_EQ(sSelectMenuAnchor(QPoint(500, 300), false), QPoint(0, 0));
}
