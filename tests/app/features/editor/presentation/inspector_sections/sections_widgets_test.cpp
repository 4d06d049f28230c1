// The kit's editors over a real controller: which controls show, what their
// writes store, how many undo steps they make, and nothing once the layer is gone.
#include "sections_fixture.h"

#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "model/work_area.h"
#include "features/editor/presentation/panels/composition_section.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "features/editor/presentation/panels/layer_meta_bar.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "features/editor/presentation/panels/size_editor.h"
#include "features/editor/presentation/panels/stroke_editor.h"

#include "core/ui/kv_overlay.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tessaro::test {
namespace kit2_widgets {
namespace {

// The id is fixed to "e", so a project holds one of these at a time. It spans 0 to 4000 ms, which
// puts a playhead at 1 s inside it and one at 5 s outside.
LayerPtr emojiLayer(LayerLook look = {}) {
    return ImageLayer::make({.id = "e", .start = 0, .end = 4000}, {.emoji = std::string("x"), .look = look});
}

// Looks the layer up again on each call, so the result is what the controller holds now, not what
// an editor was built with. The layer must exist, as the lookup is dereferenced.
LayerLook lookNow(const Kit2Editor& k, const std::string& id) { return lookOf(*k.layer(id)); }

// The ends are fractions of the strip's width, so a test needn't know the widget's size. A drag
// from 0.5 to 0.8 presses at the middle, moves to 0.65, then to 0.8, and releases there. The
// halfway move gives the slider more than one position within a single press, which the undo-step
// checks rely on.
void drag(KvSlider* s, double from, double to) {
    const QRect strip = s->stripRect();
    auto at = [&](double f) { return QPoint(strip.left() + int(f * strip.width()), strip.center().y()); };
    QTest::mousePress(s, Qt::LeftButton, {}, at(from));
    QTest::mouseMove(s, at((from + to) / 2));
    QTest::mouseMove(s, at(to));
    QTest::mouseRelease(s, Qt::LeftButton, {}, at(to));
}

TEST(Kit2LookEditor, ControlsFollowTheLayerKind) {
    Kit2Editor k({TextLayer::make({.id = "t"}, {.text = "Hi"}), emojiLayer(),
                  ImageLayer::make({.id = "p"}, {.path = std::string("/nowhere/a.png")})});
    struct Case {
        const char* id;
        bool shadow, corners;
    };
    // One flag stands for a group of controls: shadow also covers the outline switch and the
    // mirror chip, corners also covers the crop slider. Text gets neither group, an emoji the
    // first, a picture with a path both; blur and colour correction show for all three.
    for (const Case c : {Case{"t", false, false}, Case{"e", true, false}, Case{"p", true, true}}) {
        LookEditor ed(k.ctx(), k.layer(c.id));
        EXPECT_TRUE(kit2Find<KfSlider>(&ed, "look-blur")) << c.id;
        EXPECT_TRUE(ed.adjustEditor()) << c.id;
        EXPECT_EQ(kit2Find<KvRowSwitch>(&ed, "look-shadow") != nullptr, c.shadow) << c.id;
        EXPECT_EQ(kit2Find<KvRowSwitch>(&ed, "look-outline") != nullptr, c.shadow) << c.id;
        EXPECT_EQ(kit2Find<KitChip>(&ed, "look-mirror-h") != nullptr, c.shadow) << c.id;
        EXPECT_EQ(kit2Find<KvSlider>(&ed, "look-corners") != nullptr, c.corners) << c.id;
        EXPECT_EQ(kit2Find<KvSlider>(&ed, "look-crop-l") != nullptr, c.corners) << c.id;
    }
}

TEST(Kit2LookEditor, SwitchesSlidersAndAStaleLayer) {
    // Each field differs from the shadow that the switch creates, so a restored old shadow
    // couldn't pass for a new one. The hue of 20 makes the colour correction non-neutral, which
    // the Reset check further down needs.
    const LookShadow earlier{.color = 0xFF112233, .blur = 5, .dx = 3, .dy = 3};
    Kit2Editor k({emojiLayer(LayerLook{}.copyWith({.shadow = earlier, .adjust = ColorAdjust{}.withValue("hue", 20)}))});
    LookEditor ed(k.ctx(), k.layer("e"));
    // The drags work out their points from the slider strips, so the editor gets a real size
    // first. Showing it matters too: isVisible() is false for any widget whose window is hidden.
    ed.resize(340, 1400);
    ed.show();
    const auto base = k.steps();
    QTest::mouseClick(kit2Find<KvRowSwitch>(&ed, "look-shadow"), Qt::LeftButton);
    EXPECT_FALSE(lookNow(k, "e").shadow);
    QTest::mouseClick(kit2Find<KvRowSwitch>(&ed, "look-shadow"), Qt::LeftButton);
    ASSERT_TRUE(lookNow(k, "e").shadow);
    // Switching off drops the old shadow for good; switching on writes the standard one, with blur
    // 18 and offset 0, 8, rather than the earlier 5 and 3, 3. Each click is its own undo step.
    EXPECT_EQ(*lookNow(k, "e").shadow, (LookShadow{0x99000000, 18, 0, 8}));
    EXPECT_EQ(k.steps(), base + 2);

    // A drag is one step however many values it writes; the shadow's other fields stay.
    drag(kit2Find<KvSlider>(&ed, "look-shadow-x"), 0.5, 0.8);
    EXPECT_EQ(k.steps(), base + 3);
    EXPECT_GT(lookNow(k, "e").shadow->dx, 10);
    EXPECT_EQ(lookNow(k, "e").shadow->dy, 8);
    drag(kit2Find<KfSlider>(&ed, "look-blur")->slider(), 0.1, 0.4);
    EXPECT_EQ(k.steps(), base + 4);
    EXPECT_GT(lookNow(k, "e").blur, 5);

    // The colour correction's Reset leaves the other values of the look alone.
    ASSERT_TRUE(ed.adjustEditor()->resetLink()->isVisible());
    QTest::mouseClick(ed.adjustEditor()->resetLink(), Qt::LeftButton);
    EXPECT_TRUE(lookNow(k, "e").adjust.isNeutral());
    EXPECT_TRUE(lookNow(k, "e").shadow.has_value());
    EXPECT_FALSE(ed.adjustEditor()->resetLink()->isVisible());

    // Once the layer is gone, writes store nothing and open no step (redo survives).
    k.ed->removeLayer("e");
    k.ed->undo();
    k.ed->redo();
    k.ed->undo();
    k.ed->redo();  // removed again; one step to redo is kept below
    k.ed->undo();
    k.ed->removeLayer("e");
    // Taken after the last removal, so a write by the editor itself is the one thing left that
    // could change the count. The editor's controls are still there to be clicked although their
    // layer is not.
    const auto before = k.steps();
    QTest::mouseClick(kit2Find<KitChip>(&ed, "look-mirror-h"), Qt::LeftButton);
    QTest::mouseClick(kit2Find<KvRowSwitch>(&ed, "look-outline"), Qt::LeftButton);
    drag(kit2Find<KfSlider>(&ed, "look-blur")->slider(), 0.1, 0.6);
    EXPECT_EQ(k.steps(), before);
    EXPECT_FALSE(k.layer("e"));
}

TEST(Kit2SizeModel, WidthHeightLockAndShift) {
    Kit2Editor k({emojiLayer(), ImageLayer::make({.id = "s", .end = 4000}, {.shape = ShapeSpec{}})});
    bool shift = false;
    // Captures the flag by reference, so a model built earlier sees a later change of it. The
    // Shift case below needs this: e1 is built with the flag off and used with it on.
    auto shiftFn = [&] { return shift; };
    // A model is a snapshot: writing through it changes the stored layer but not its own numbers.
    // That is why each check builds a new model and compares it with the old one's width or
    // height.
    auto model = [&](const char* id) { return *SizeModel::build(k.ctx(), k.layer(id), shiftFn); };

    // Shapes start unlocked: a new width keeps the shown height; a new height changes only the stretch.
    auto s0 = model("s");
    EXPECT_FALSE(s0.lock);
    // Width follows the scale, so a width 1.5 times as large with an unchanged height needs the
    // stretch divided by 1.5, from 1 to about 0.667. Rounding that value is what calls for the
    // wider tolerance on the height.
    s0.setWidth(s0.width * 1.5);
    auto s1 = model("s");
    EXPECT_NEAR(s1.width, s0.width * 1.5, 1e-6);
    EXPECT_NEAR(s1.height, s0.height, 0.05);  // the stored stretch is rounded
    s1.setHeight(s1.height * 2);
    auto s2 = model("s");
    EXPECT_NEAR(s2.height, s1.height * 2, 0.05);
    EXPECT_NEAR(s2.t.scale, s1.t.scale, 1e-9);
    EXPECT_TRUE(s2.showResetRatio());

    // Pictures start locked: a height scales uniformly and keeps the stretch.
    auto e0 = model("e");
    EXPECT_TRUE(e0.lock);
    // With the lock on, the height goes through the scale, so half the height also means half the
    // width, and the stretch stays at 1.
    e0.setHeight(e0.height * 0.5);
    auto e1 = model("e");
    EXPECT_NEAR(e1.width, e0.width * 0.5, 1e-6);
    EXPECT_NEAR(e1.stretch, 1, 1e-9);
    // Shift inverts the lock for that change only.
    shift = true;
    // The lock is on and Shift turns it off for this write, so the width doubles while the height
    // stays.
    e1.setWidth(e1.width * 2);
    auto e2 = model("e");
    EXPECT_NEAR(e2.height, e1.height, 0.05);
    shift = false;
    EXPECT_TRUE(model("e").lockNow());

    // Limits: twice the frame, scale 0.01..12.
    e2.setWidth(1e9);
    EXPECT_NEAR(model("e").width, std::min(2 * e2.frame.width(), 12 * e2.unit.width()), 1e-6);
}

TEST(Kit2SizeModel, AnimatedTransformKeysAtThePlayhead) {
    Kit2Editor k({emojiLayer()});
    // One key holding the layer's own transform makes the transform animated without changing how
    // it looks. From then on a size change inside the layer writes a key rather than the base.
    k.ed->setKeyframe("e", 0, std::static_pointer_cast<const ImageLayer>(k.layer("e"))->base());
    // The playhead counts microseconds while keyframes count milliseconds from the layer's start.
    // The layer starts at 0, so this is the key at t = 1000 looked for below.
    k.playheadUs = 1'000'000;
    auto m = *SizeModel::build(k.ctx(), k.layer("e"), [] { return false; });
    ASSERT_TRUE(m.keyTransform);
    const double baseScale = std::static_pointer_cast<const ImageLayer>(k.layer("e"))->scale();
    m.setWidth(m.width * 2);
    // Each write rebuilds the editor; the next handler works from the new build.
    SizeModel::build(k.ctx(), k.layer("e"), [] { return false; })->setPos(100, std::nullopt);
    const auto& keys = k.layer("e")->keyframes();
    const auto at = std::find_if(keys.begin(), keys.end(), [](const Keyframe& kf) { return kf.t == 1000; });
    ASSERT_NE(at, keys.end());
    EXPECT_TRUE(at->keysTransform());
    EXPECT_NEAR(at->scale.value_or(-1), baseScale * 2, 1e-9);
    // Positions are stored as fractions of the frame: 100 px in a frame 1000 px wide would be 0.1.
    EXPECT_NEAR(at->x.value_or(-1), 100 / m.frame.width(), 1e-9);
    EXPECT_EQ(std::static_pointer_cast<const ImageLayer>(k.layer("e"))->scale(), baseScale);

    // Outside the layer the base value changes.
    k.playheadUs = 5'000'000;
    auto out = *SizeModel::build(k.ctx(), k.layer("e"), [] { return false; });
    EXPECT_FALSE(out.keyTransform);
    out.setWidth(out.unit.width() * 0.5);
    EXPECT_NEAR(std::static_pointer_cast<const ImageLayer>(k.layer("e"))->scale(), 0.5, 1e-9);
}

TEST(Kit2SizeEditor, FieldsWriteOneStepAndNothingForAGoneLayer) {
    Kit2Editor k({emojiLayer()});
    SizeEditor ed(k.ctx(), k.layer("e"));
    ed.show();
    // Qt gives a widget keyboard focus only within the active window, hence this call before any
    // typing.
    QApplication::setActiveWindow(&ed);
    ASSERT_TRUE(ed.model());
    EXPECT_FALSE(kit2Find<QWidget>(&ed, "size-reset-ratio")->isVisibleTo(&ed));
    const auto base = k.steps();
    const double w = ed.model()->width;
    // The field is given a whole number, so the expected width is the rounded one and not exactly
    // twice the old.
    kit2Type(kit2Find<KvNumberField>(&ed, "size-w-field"), QString::number(std::lround(w * 2)));
    EXPECT_EQ(k.steps(), base + 1);
    EXPECT_NEAR(ed.model()->width, std::lround(w * 2), 1e-6);
    QTest::mouseClick(kit2Find<KvLockButton>(&ed, "size-lock"), Qt::LeftButton);
    EXPECT_EQ(k.steps(), base + 2);
    // The argument is the answer for a layer with no stored choice. Passing true means that false
    // can come only from a value the click stored.
    EXPECT_FALSE(k.layer("e")->ratioLockedOr(true));
    EXPECT_EQ(kit2Find<KvLockButton>(&ed, "size-lock")->accessibleName(), "Free proportions");

    k.ed->removeLayer("e");
    const auto before = k.steps();
    kit2Type(kit2Find<KvNumberField>(&ed, "size-h-field"), "333");
    QTest::mouseClick(kit2Find<KvLockButton>(&ed, "size-lock"), Qt::LeftButton);
    EXPECT_EQ(k.steps(), before);
}

TEST(Kit2StrokeEditor, WidthClampsAndPositionRepeats) {
    // Records each reported stroke with its flag, which is false for a typed width and true for a
    // chosen position. Starts are counted apart, to show that one typed value opens one step.
    std::vector<std::pair<TextStroke, bool>> got;
    int starts = 0;
    StrokeEditor ed({.stroke = TextStroke{.width = 30, .position = "sideways"},
                     .onChanged = [&](const TextStroke& s, bool h) { got.emplace_back(s, h); },
                     .onStart = [&] { ++starts; },
                     .maxWidth = 24});
    ed.show();
    QApplication::setActiveWindow(&ed);
    // The slider stops at maxWidth while the field shows the real 30, so a wider stroke stays
    // readable. Typing may go beyond the slider as well, up to twice its limit: 60 is stored as
    // 48.
    EXPECT_EQ(ed.widthSlider()->value(), 24);
    EXPECT_EQ(ed.widthField()->text(), "30.0");
    ASSERT_TRUE(ed.positionTabs());
    EXPECT_EQ(ed.positionTabs()->selected(), 0);  // an unknown position reads as outside
    kit2Type(ed.widthField(), "60");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first.width, 48);
    EXPECT_FALSE(got[0].second);
    EXPECT_EQ(starts, 1);

    ed.choosePosition("outside");  // the shown one: nothing
    EXPECT_EQ(got.size(), 1u);
    ed.choosePosition("inside");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first.position, "inside");
    EXPECT_TRUE(got[1].second);

    // A new diamond state (a drag keying the playhead) leaves the controls in place.
    KvSlider* slider = ed.widthSlider();
    ed.setStroke(TextStroke{.width = 5}, {.state = KfState::onKey, .active = true});
    EXPECT_EQ(ed.widthSlider(), slider);
    EXPECT_EQ(slider->value(), 5);

    // Width 0 hides position, opacity and fill.
    ed.setStroke(TextStroke{.width = 0}, {});
    EXPECT_FALSE(ed.positionTabs());
    EXPECT_FALSE(ed.fill());
}

TEST(Kit2MetaBar, TargetsPasteChipAndSavedStyles) {
    Kit2Editor k({TextLayer::make({.id = "a"}, {.text = "A"}), TextLayer::make({.id = "b"}, {.text = "B"}),
                  TextLayer::make({.id = "c"}, {.text = "C"})});
    // The bar is built for layer "a" alone, yet its lock chip must act on the whole selection.
    k.ed->selectLayers({"a", "b", "c"});
    QTemporaryDir tmp;
    // The store writes into a temporary folder, so no saved style carries over between runs.
    // Declaration order matters: host goes first with the bar and row it owns, then the styles
    // they use, then the folder.
    UserStyles styles(std::make_shared<KeyValueStore>(tmp.filePath("prefs.json").toStdString()));
    QWidget host;
    auto* lay = new QVBoxLayout(&host);
    auto* bar = new LayerMetaBar(k.ctx(), k.layer("a"), styles);
    auto* row = new UserStylesRow(k.ctx(), {"text"}, styles);
    lay->addWidget(bar);
    lay->addWidget(row);
    host.resize(400, 400);
    host.show();
    QApplication::setActiveWindow(&host);

    auto allLocked = [&](bool v) {
        return k.layer("a")->locked() == v && k.layer("b")->locked() == v && k.layer("c")->locked() == v;
    };
    QTest::mouseClick(bar->chip(MetaChip::lock), Qt::LeftButton);
    EXPECT_TRUE(allLocked(true));
    EXPECT_TRUE(bar->chip(MetaChip::lock)->isSelected());
    QTest::mouseClick(bar->chip(MetaChip::lock), Qt::LeftButton);
    EXPECT_TRUE(allLocked(false));

    // chip() gives null for a chip that isn't shown, and paste appears only once a style has been
    // copied.
    EXPECT_FALSE(bar->chip(MetaChip::pasteStyle));
    QTest::mouseClick(bar->chip(MetaChip::copyStyle), Qt::LeftButton);
    EXPECT_TRUE(bar->chip(MetaChip::pasteStyle));

    // A blank name saves under the layer's type; the row then lists it.
    EXPECT_FALSE(row->isVisibleTo(&host));
    QTest::mouseClick(bar->chip(MetaChip::saveStyle), Qt::LeftButton);
    QLineEdit* field = nullptr;
    // The dialog opens later than the click and lives inside host. The long limit is only a
    // ceiling, since the wait ends as soon as the field is found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = host.findChild<QLineEdit*>("name-dialog-field")); }, 30000));
    EXPECT_TRUE(field->hasFocus());
    field->setText("   ");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return styles.state() && styles.state()->size() == 1; }, 30000));
    EXPECT_EQ(styles.state()->front().name, "text");
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->chips().size() == 1; }, 30000));
    EXPECT_TRUE(row->isVisibleTo(&host));
    // Rename: Cancel changes nothing, Done hands the text on (the controller trims it).
    auto renameWith = [&](const QString& text, const char* button) {
        QTest::mouseClick(bar->chip(MetaChip::rename), Qt::LeftButton);
        QLineEdit* f = nullptr;
        QWidget* b = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (auto* s : host.findChildren<KvSheet*>()) {
                if (s->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;  // one still closing
                f = s->findChild<QLineEdit*>("name-dialog-field");
                b = s->findChild<QWidget*>(button);
            }
            return f && b;
        }, 30000));
        EXPECT_TRUE(f->placeholderText().isEmpty());
        f->setText(text);
        QTest::mouseClick(b, Qt::LeftButton);
    };
    renameWith("Ignored", "name-dialog-cancel");
    QTest::qWait(50);  // short on purpose: only gives a wrong rename its chance to land
    EXPECT_FALSE(k.layer("a")->extra().contains("name"));
    renameWith("  Title  ", "name-dialog-done");
    ASSERT_TRUE(QTest::qWaitFor([&] { return k.layer("a")->extra().contains("name"); }, 30000));
    EXPECT_EQ(k.layer("a")->extra().at("name"), "Title");

    // A long press deletes it at once.
    QTest::mousePress(row->chips()[0], Qt::LeftButton);
    // The button stays down during the wait, so it is the hold that deletes the style, not the
    // release. By then its chip may be gone, so the release goes to the row when no chip is left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return styles.state()->empty(); }, 30000));
    QTest::mouseRelease(row->chips().empty() ? static_cast<QWidget*>(row) : row->chips()[0], Qt::LeftButton);
}

TEST(Kit2Composition, TypedLengthsAndTheSwitch) {
    Kit2Editor k({TextLayer::make({.id = "a", .start = 0, .end = 6000}, {.text = "A"})});
    CompositionSection sec(*k.ed);
    sec.show();
    QApplication::setActiveWindow(&sec);
    EXPECT_TRUE(kit2Find<KvRowSwitch>(&sec, "comp-auto")->value());
    // Typing a length turns automatic length off, and 0 is raised to the minimum of 100 ms. A
    // plain "1" is read as one second and stored as 1000.
    kit2Type(kit2Find<KvTimecodeField>(&sec, "comp-duration"), "0");
    EXPECT_EQ(WorkAreaSettings::compositionMs(k.ed->project()->settings()), std::optional<std::int64_t>(100));
    EXPECT_FALSE(kit2Find<KvRowSwitch>(&sec, "comp-auto")->value());
    kit2Type(kit2Find<KvTimecodeField>(&sec, "comp-duration"), "1");
    EXPECT_EQ(WorkAreaSettings::compositionMs(k.ed->project()->settings()), std::optional<std::int64_t>(1000));
    // Following the edit again, then switching off, fixes the content's length.
    QTest::mouseClick(kit2Find<KvRowSwitch>(&sec, "comp-auto"), Qt::LeftButton);
    // No stored length means that the composition follows the content. The next click stores the
    // content's current length, which is the 6000 ms end of layer "a".
    EXPECT_EQ(WorkAreaSettings::compositionMs(k.ed->project()->settings()), std::nullopt);
    QTest::mouseClick(kit2Find<KvRowSwitch>(&sec, "comp-auto"), Qt::LeftButton);
    EXPECT_EQ(WorkAreaSettings::compositionMs(k.ed->project()->settings()), std::optional<std::int64_t>(6000));
}

}  // namespace
}  // namespace kit2_widgets
}  // namespace tessaro::test
