// The text inspector and keywords editor as widgets over a real controller:
// one undo step per typing run, no empty steps for the choice already shown,
// a focused field left alone, and updates in place on player notifications.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/panels/keywords_editor.h"
#include "features/editor/presentation/panels/layer_panels.h"
#include "features/editor/presentation/panels/stroke_editor.h"
#include "core/prefs/key_value_store.h"
#include "inspectors_fixture.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"

namespace tessaro::test {
namespace {

// Operates the text inspector and the keywords editor with key presses, clicks and direct calls,
// and checks both the widgets and the project behind them. TextPanel joins a controller to an
// inspector in a shown window; tests call its follow() to hand a changed layer back to the widget,
// which is the host's part. allOf() finds widgets by C++ type and skips hidden ones, so the window
// must be shown first. Its results keep the order of findChildren, and the tests pick chips by
// their position in it.
template <typename T>
std::vector<T*> allOf(QWidget* root) {
    std::vector<T*> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<T*>(w); t && w->isVisible()) out.push_back(t);
    }
    return out;
}

// The layer passed in must have the id "t", by which the inspector and layer() look it up. The
// order of the members matters: window is destroyed before e, so the inspector goes while the
// controller and playhead it reads still exist.
struct TextPanel {
    InspEditor e;
    QWidget window;
    TextInspector* ti = nullptr;

    explicit TextPanel(LayerPtr layer) : e({.layers = {std::move(layer)}}) {
        e.playheadUs = fromMs(1000);
        window.resize(380, 900);
        ti = new TextInspector(e.ctx(), e.layer("t"), nullptr, &window);
        ti->resize(380, 900);
        window.show();
        QApplication::processEvents();
    }
    // What the host does after each change of the project.
    void follow() {
        ti->setLayer(e.layer("t"));
        QApplication::processEvents();
    }
    // Refers to a layer owned by the project, so call it again after an edit instead of keeping
    // the reference.
    const TextLayer& layer() const { return *e.layer("t")->asText(); }
};

LayerPtr hello(TextStyleSpec style = {}) {
    return TextLayer::make({.id = "t", .start = 0, .end = 4000}, {.text = "Hello", .style = std::move(style)});
}

TEST(TextInspectorWidget, TypingRunEndsWhenAnotherCommitLands) {
    TextPanel p(hello());
    QPlainTextEdit* field = p.ti->textField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field, " big");
    p.follow();
    // Four key presses, the space included, make a single step.
    EXPECT_EQ(p.e.steps(), 1u);
    EXPECT_EQ(p.layer().text(), "Hello big");
    // A chip tap leaves the field focused; it still ends the run.
    auto chips = allOf<IconChip>(p.ti);
    ASSERT_GE(chips.size(), 5u);
    // Text is centred by default, so this click changes the style and is not dropped as a repeat
    // of the current choice.
    QTest::mouseClick(chips[0], Qt::LeftButton);  // align left: a real change
    p.follow();
    EXPECT_EQ(p.layer().style().align, TextAlign::left);
    const auto afterChip = p.e.steps();
    field->setFocus();
    QTest::keyClicks(field, "!");
    p.follow();
    EXPECT_EQ(p.e.steps(), afterChip + 1) << "the next keystroke opens its own step";
    // Undo must take back the "!" alone; had the typing run gone on past the chip, " big" would be
    // lost with it.
    p.e.ed->undo();
    EXPECT_EQ(p.e.layer("t")->asText()->text(), "Hello big");
}

TEST(TextInspectorWidget, ChoiceAlreadyShownCommitsNothing) {
    TextPanel p(hello());
    auto chips = allOf<IconChip>(p.ti);
    ASSERT_GE(chips.size(), 3u);
    ASSERT_TRUE(chips[1]->isSelected());  // centre
    QTest::mouseClick(chips[1], Qt::LeftButton);
    p.follow();
    EXPECT_EQ(p.e.steps(), 0u);
    QTest::mouseClick(chips[2], Qt::LeftButton);
    p.follow();
    EXPECT_EQ(p.e.steps(), 1u);
    // The chip pointers were taken before both clicks, so this also shows that the row is updated
    // and not rebuilt.
    EXPECT_TRUE(chips[2]->isSelected());
}

TEST(TextInspectorWidget, FocusedFieldKeepsTypedTextAndUpdatesStayInPlace) {
    TextPanel p(hello());
    QPlainTextEdit* field = p.ti->textField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field, "!");
    // Changes the text behind the field's back while it has the focus. The first follow() must
    // keep what was typed; the one after clearFocus() must load the project's text.
    p.e.ed->updateLayer("t", [](const LayerPtr& l) { return l->asText()->copyWith({.text = std::string("Elsewhere")}); });
    p.follow();
    EXPECT_EQ(field->toPlainText(), "Hello!");
    field->clearFocus();
    p.follow();
    EXPECT_EQ(field->toPlainText(), "Elsewhere");
    // Player notifications keep the same widgets.
    p.ti->setTab(TextTab::style);
    QApplication::processEvents();
    auto* size = allOf<KvSlider>(p.ti).front();
    // The layer runs from 0 to 4000 ms, so the times cover its start, its inside, its last
    // millisecond and a point past its end. The same slider pointer afterwards proves that no move
    // of the playhead rebuilt the panel.
    for (int ms : {0, 500, 3999, 4500}) {
        p.e.playheadUs = fromMs(ms);
        p.ti->playerMoved();
    }
    QApplication::processEvents();
    EXPECT_EQ(allOf<KvSlider>(p.ti).front(), size);
}

TEST(TextInspectorWidget, OutlineBetweenChipsAndHighlightForKaraoke) {
    TextStyleSpec st;
    st.stroke.width = 5;
    TextPanel p(hello(st));
    p.ti->setTab(TextTab::stroke);
    QApplication::processEvents();
    ASSERT_EQ(allOf<StrokeEditor>(p.ti).size(), 1u);
    auto rows = allOf<KvChoiceRowBase>(p.ti);
    ASSERT_FALSE(rows.empty());
    // A width of 5 matches none of the offered choices, so no chip may be lit, not even the
    // nearest.
    for (int i = 0; i < rows.front()->count(); ++i) EXPECT_FALSE(rows.front()->chip(i)->isSelected()) << i;

    p.ti->setTab(TextTab::style);
    QApplication::processEvents();
    // The count is compared with an earlier one because the tab has other pickers too; karaoke
    // must add exactly one, for the highlight.
    const auto pickersBefore = allOf<KvColorPicker>(p.ti).size();
    p.e.ed->updateLayer("t", [](const LayerPtr& l) {
        return l->asText()->copyWith({.anim = TextAnim{.inId = "karaoke"}});
    });
    p.follow();
    EXPECT_EQ(allOf<KvColorPicker>(p.ti).size(), pickersBefore + 1);
}

// Chips that show only an icon are named from the message catalog, in the interface's
// language; the settings screen's table keeps to the settings screen.
TEST(TextInspectorWidget, IconOnlyChipsAreNamedInEveryLanguage) {
    struct Case {
        const char* lang;
        const char *upper, *italic, *previous, *next;
    };
    const Case cases[] = {
        {"en", "Uppercase", "Italic", "Previous keyframe", "Next keyframe"},
        {"es", "Mayúsculas", "Cursiva", "Fotograma clave anterior", "Fotograma clave siguiente"},
        {"fr", "Majuscules", "Italique", "Image clé précédente", "Image clé suivante"},
        {"it", "Maiuscolo", "Corsivo", "Fotogramma chiave precedente", "Fotogramma chiave successivo"},
        {"nl", "Hoofdletters", "Cursief", "Vorige keyframe", "Volgende keyframe"},
    };
    const auto was = L10n::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // Set before the panel is built, so that its chips are named in this language.
        L10n::setCurrent(lookupL10n(c.lang));
        TextPanel p(hello());
        // Left, centre and right, then uppercase and italic.
        const auto chips = allOf<IconChip>(p.ti);
        ASSERT_GE(chips.size(), 5u);
        EXPECT_EQ(chips[3]->accessibleName(), QString::fromUtf8(c.upper));
        EXPECT_EQ(chips[4]->accessibleName(), QString::fromUtf8(c.italic));
        p.ti->setTab(TextTab::layer);
        QApplication::processEvents();
        auto* previous = p.ti->findChild<IconChip*>("keyframe-previous");
        auto* next = p.ti->findChild<IconChip*>("keyframe-next");
        ASSERT_TRUE(previous && next);
        EXPECT_EQ(previous->accessibleName(), QString::fromUtf8(c.previous));
        EXPECT_EQ(next->accessibleName(), QString::fromUtf8(c.next));
        // The lookup gives back the key itself when the table has no such text, so equality with
        // the key proves that it is absent.
        EXPECT_EQ(st(c.lang, "text.italic"), "text.italic") << "no longer a settings text";
    }
    L10n::setCurrent(was);
}

TEST(KeywordsEditorWidget, TapsClearAllAndSelectedKeyword) {
    auto layer = std::static_pointer_cast<const TextLayer>(hello());
    layer = layer->copyWith({.text = std::string("Big SALE, today!")});
    std::vector<std::pair<bool, TextStyleSpec>> calls;
    KeywordsEditor* ed = nullptr;
    // The callback needs the editor it is passed to, so ed is declared first and captured by
    // reference; it is set by the time a tap calls back.
    ed = new KeywordsEditor(
        layer,
        [&](KeywordsEditor::StyleFn f, bool history) {
            // Plays the host: f turns the current style into the new one, the result is stored in
            // the layer, and setLayer() shows it to the editor. Without that last call the next
            // tap would work from old keywords.
            calls.emplace_back(history, f(layer->style()));
            layer = layer->copyWith({.style = calls.back().second});
            ed->setLayer(layer);
        },
        [] {}, {});
    ed->show();
    QApplication::processEvents();
    ed->tapWord("SALE");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls.back().first);
    EXPECT_EQ(layer->style().keywords.size(), 1u);
    EXPECT_EQ(ed->selected(), "SALE");
    // The lower-case word matches the keyword "SALE", so the tap removes it instead of adding a
    // second one.
    ed->tapWord("sale");  // covered: removed, selection gone
    EXPECT_TRUE(layer->style().keywords.empty());
    EXPECT_FALSE(ed->selected());
    ed->submitPhrase("big deal");
    // "deal" is only one word of the phrase, yet the press selects the whole keyword that contains
    // it.
    ed->longPressWord("deal");
    EXPECT_EQ(ed->selected(), "big deal");
    ed->clearAll();
    EXPECT_TRUE(layer->style().keywords.empty());
    EXPECT_FALSE(ed->selected());
    // The editor was created without a parent, so nothing else deletes it.
    delete ed;
}

}  // namespace
}  // namespace tessaro::test
