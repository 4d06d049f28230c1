/*
 * Lets the user mark words or phrases of a text layer as keywords and tune the colour, size and
 * emphasis of one selected keyword. The widget holds the layer as const and does not edit it: a
 * change leaves through onStyle_ as a function from the old style to the new one. The controls
 * catch up when setLayer runs with the resulting layer, which drops a stale selection, then
 * refreshes the chips and the tuning block. The selection lives only here, as the keyword's text,
 * so it is looked up again in whatever list the current layer has.
 */
#include "features/editor/presentation/panels/keywords_editor.h"

#include "core/theme/kv_colors.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/keyword_edits.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/panels/layer_meta_bar.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_controls.h"
#include "l10n/l10n.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tessaro {
namespace keywords_editor_impl {
namespace {

KeywordList keywordsOf(const TextLayer& l) { return l.style().keywords; }

// Fingerprint of what the chip row depends on, joined with the 0x1f separator. Text "Big sale"
// with "sale" selected and no colour of its own gives the parts "Big sale", "sale", "sale/0" and
// the highlight number. Scale and animation are left out, so changing them does not rebuild the
// chips.
std::string chipsKeyOf(const TextLayer& l, const std::optional<std::string>& selected) {
    std::string k = l.text() + "\x1f" + (selected ? *selected : "");
    for (const auto& kw : l.style().keywords) {
        k += "\x1f" + kw->text() + "/" + std::to_string(kw->color().value_or(0));
    }
    k += "\x1f" + std::to_string(l.style().highlight);
    return k;
}

}  // namespace
}  // namespace keywords_editor_impl

using namespace keywords_editor_impl;

// The layer must not be null, as its style is read while the controls are built.
KeywordsEditor::KeywordsEditor(std::shared_ptr<const TextLayer> layer, std::function<void(StyleFn, bool)> onStyle,
                               std::function<void()> onStart, std::vector<Argb> swatches, QWidget* parent)
    : QWidget(parent),
      layer_(std::move(layer)),
      onStyle_(std::move(onStyle)),
      onStart_(std::move(onStart)),
      swatches_(std::move(swatches)) {
    const L10n& l10n = L10n::of();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(makeKitCaption(l10n.kwHint(), 11, this));
    chipsHost_ = new QVBoxLayout;
    chipsHost_->setContentsMargins(0, 0, 0, 0);
    col->addLayout(chipsHost_);
    phrase_ = new QLineEdit(this);
    phrase_->setObjectName(QStringLiteral("kw-phrase"));
    phrase_->setPlaceholderText(l10n.kwPhrase());
    phrase_->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 6px;")
                               .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
                                    KvColors::stroke().name(QColor::HexArgb)));
    connect(phrase_, &QLineEdit::returnPressed, this, [this] { submitPhrase(phrase_->text()); });
    col->addWidget(phrase_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new KvButton(l10n.kwAuto(), [this] { pickForMe(); }, KvButtonKind::primary, this));
    auto* clear = new KvButton(l10n.kwClear(), [this] { clearAll(); }, KvButtonKind::secondary, this);
    clear_ = clear;
    buttons->addWidget(clear);
    col->addLayout(buttons);
    KvColorPicker::Options all;
    all.value = layer_->style().highlight;
    all.swatches = swatches_;
    all.onStart = onStart_;
    all.onChanged = [this](Argb c) {
        // Changes only the shared highlight; a keyword's own colour stays in the keyword list. The
        // false flag marks this as no history step of its own, since a picker can report many
        // values in one gesture.
        onStyle_([c](const TextStyleSpec& s) { return s.copyWith({.highlight = c}); }, false);
    };
    allColor_ = new KvColorPicker(all, this);
    col->addWidget(new KvSection(l10n.kwAllColor(), allColor_, nullptr, this));
    tuneHost_ = new QVBoxLayout;
    tuneHost_->setContentsMargins(0, 0, 0, 0);
    col->addLayout(tuneHost_);
    // Must come last: setLayer dereferences clear_ and allColor_ and fills the two host layouts
    // made above.
    setLayer(layer_);
}

// Takes the pointer by value, so passing layer_ itself is a valid way to refresh after a selection
// change.
void KeywordsEditor::setLayer(std::shared_ptr<const TextLayer> layer) {
    layer_ = std::move(layer);
    // Runs before the key is computed because the selection is part of the key.
    if (selected_ && !findKeyword(keywordsOf(*layer_), *selected_)) selected_.reset();
    clear_->setVisible(!layer_->style().keywords.empty());
    allColor_->setValue(layer_->style().highlight);
    const std::string ck = chipsKeyOf(*layer_, selected_);
    if (ck != chipsKey_) {
        chipsKey_ = ck;
        rebuildChips();
    }
    rebuildTune();
}

// Replaces the whole chip row. A long press reaches this through setLayer while the pressed chip's
// handler is still running, so the old row is hidden at once but destroyed later, from the event
// loop.
void KeywordsEditor::rebuildChips() {
    if (chips_) {
        chips_->hide();
        chips_->deleteLater();
    }
    auto* wrap = new KitWrap(8, this);
    chips_ = wrap;
    const KeywordList kws = keywordsOf(*layer_);
    const auto selectedIdx = selected_ ? findKeyword(kws, *selected_) : std::nullopt;
    std::vector<QWidget*> items;
    int i = 0;
    for (const auto& w : keywordWords(layer_->text())) {
        auto* chip = new KvChoiceChip(QString::fromStdString(w), nullptr, wrap);
        chip->setObjectName(QStringLiteral("kw-chip-%1").arg(i++));
        chip->setAccessibleName(QString::fromStdString(w));
        // The lookup gives the index of the keyword covering this word. If two words both map to
        // keyword 0, both chips show as selected, and both get kwSelected when keyword 0 is the
        // one being tuned.
        const auto cov = coveringKeyword(kws, w);
        chip->setSelected(cov.has_value(), false);
        if (cov && selectedIdx && *cov == *selectedIdx) chip->setProperty("kwSelected", true);
        chip->setOnTap([this, w] { tapWord(w); });
        chip->setOnLongPress([this, w] { longPressWord(w); });
        items.push_back(chip);
    }
    wrap->setItems(items);
    chipsHost_->addWidget(wrap);
}

// Builds the tuning block when the selected keyword's text changes, and otherwise only pushes
// values into the existing controls. Keeping the widgets matters during a drag, where the slider's
// own edits come back through setLayer.
void KeywordsEditor::rebuildTune() {
    const KeywordList kws = keywordsOf(*layer_);
    const auto idx = selected_ ? findKeyword(kws, *selected_) : std::nullopt;
    const std::string key = idx ? kws[*idx]->text() : std::string();
    if (key != tuneKey_ || (!idx && tune_)) {
        tuneKey_ = key;
        if (tune_) {
            tune_->hide();
            tune_->deleteLater();
            tune_ = nullptr;
            tuneColor_ = nullptr;
            tuneSize_ = nullptr;
        }
        if (!idx) return;
        const L10n& l10n = L10n::of();
        const auto kw = kws[*idx];
        tune_ = new QWidget(this);
        auto* col = new QVBoxLayout(tune_);
        col->setContentsMargins(0, 0, 0, 0);
        const std::string text = kw->text();
        // Finds the keyword by text when the edit is applied, not by the index known now, because
        // the list may have been reordered or shortened since. If the keyword is gone, the style
        // is returned unchanged.
        auto patchKw = [this, text](KeywordSpec::Patch p, bool history) {
            onStyle_(
                [text, p](const TextStyleSpec& s) {
                    const auto i = findKeyword(s.keywords, text);
                    if (!i) return s;
                    return s.copyWith({.keywords = replaceKeyword(s.keywords, *i, p)});
                },
                history);
        };
        KvColorPicker::Options co;
        // A keyword without its own colour shows the layer's highlight.
        co.value = kw->color().value_or(layer_->style().highlight);
        co.swatches = swatches_;
        co.onStart = onStart_;
        co.onChanged = [patchKw](Argb c) { patchKw({.color = c}, false); };
        tuneColor_ = new KvColorPicker(co, tune_);
        col->addWidget(new KvSection(l10n.kwSelected() + QStringLiteral(" « ") + QString::fromStdString(text) +
                                         QStringLiteral(" »"),
                                     tuneColor_, nullptr, tune_));
        KvSlider::Options so;
        // Clamps only what the slider shows: a stored scale of 2.5 appears as 2.0, and the keyword
        // keeps 2.5 until a new value is reported.
        so.value = std::clamp(kw->scale(), 0.8, 2.0);
        so.min = 0.8;
        so.max = 2.0;
        so.label = l10n.kwSize();
        so.format = [](double v) -> std::optional<QString> { return keywordScaleText(v); };
        so.onStart = onStart_;
        so.onChanged = [patchKw](double v) { patchKw({.scale = v}, false); };
        tuneSize_ = new KvSlider(so, tune_);
        tuneSize_->setAccessibleName(l10n.kwSize());
        col->addWidget(tuneSize_);
        KvChoiceRow<std::string>::Options ao;
        ao.label = [&l10n](const std::string& a) { return keywordAnimLabel(l10n, a); };
        ao.onChanged = [patchKw, text, this](const std::string& a) {
            // Compares with the current layer rather than the keyword captured at build time,
            // since this block outlives layer updates.
            const auto i = findKeyword(keywordsOf(*layer_), text);
            if (i && keywordsOf(*layer_)[*i]->anim() == a) return;  // no empty step
            patchKw({.anim = a}, true);
        };
        auto* anims = new KvChoiceRow<std::string>(keywordAnims(), kw->anim(), ao, tune_);
        anims->setObjectName(QStringLiteral("kw-anim"));
        col->addWidget(new KvSection(l10n.kwEmphasis(), anims, nullptr, tune_));
        tuneHost_->addWidget(tune_);
        return;
    }
    if (idx && tune_) {
        const auto kw = kws[*idx];
        tuneColor_->setValue(kw->color().value_or(layer_->style().highlight));
        tuneSize_->setValue(std::clamp(kw->scale(), 0.8, 2.0));
    }
}

// Replaces the full list as one history step, whatever keywords the style passed in holds.
void KeywordsEditor::setKeywords(KeywordList list) {
    onStyle_([list = std::move(list)](const TextStyleSpec& s) { return s.copyWith({.keywords = list}); }, true);
}

void KeywordsEditor::tapWord(const std::string& word) {
    Haptics::tap();
    auto tap = tapKeywordWord(keywordsOf(*layer_), word);
    // Set before the style callback, so that a setLayer call made from inside it already sees the
    // new selection.
    selected_ = tap.selected;
    setKeywords(std::move(tap.keywords));
}

// Selects the covering keyword for tuning without editing the style, so no callback is made and
// the refresh is done here directly. A word no keyword covers is ignored.
void KeywordsEditor::longPressWord(const std::string& word) {
    const KeywordList kws = keywordsOf(*layer_);
    const auto i = coveringKeyword(kws, word);
    if (!i) return;
    selected_ = kws[*i]->text();
    setLayer(layer_);
}

void KeywordsEditor::submitPhrase(const QString& text) {
    const auto list = addKeywordPhrase(keywordsOf(*layer_), text.toStdString());
    // A phrase that yields no list leaves both the input field and the selection as they were.
    if (!list) return;
    // The new keyword is read from the end of the list, and its stored text becomes the selection.
    const std::string added = list->back()->text();
    phrase_->clear();
    selected_ = added;
    setKeywords(*list);
}

// Leaves the selection alone; setLayer drops it if the picked list no longer contains that
// keyword.
void KeywordsEditor::pickForMe() { setKeywords(pickKeywords(keywordsOf(*layer_), layer_->text())); }

void KeywordsEditor::clearAll() {
    selected_.reset();
    setKeywords({});
}

}  // namespace tessaro
