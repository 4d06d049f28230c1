/*
 * Lets the user edit one caption block: its text, its start and end on the timeline, its
 * highlighted words, and split, merge and delete. The inspector is a thin frame with a hint around
 * the editor, which keeps its own copy of the block. Edits go out through the page's controller,
 * and a new state of the block comes in through setBlock. The part below the text field is built
 * anew only when its structure changes; otherwise stored updaters refresh the times in the
 * existing widgets.
 */
#include "features/editor/presentation/panels/caption_inspector.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_label.h"
#include "core/utils/timecode.h"
#include "model/caption_split.h"
#include "model/caption_style.h"
#include "features/editor/application/caption_block_edits.h"
#include "features/editor/application/editor_page_player.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/layer_meta_bar.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "l10n/l10n.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tessaro {
namespace caption_inspector_impl {
namespace {

// The layout installs itself on the widget, so the widget must not have one yet.
QVBoxLayout* ccol(QWidget* w, int spacing = 10) {
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    return col;
}

}  // namespace
}  // namespace caption_inspector_impl

using namespace caption_inspector_impl;

CaptionInspector::CaptionInspector(EditorScreen& page, CaptionLine block, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("caption-inspector"));
    auto* col = ccol(this);
    editor_ = new CaptionBlockEditor(page, std::move(block), this);
    col->addWidget(editor_);
    col->addSpacing(10);
    col->addWidget(makeKitCaption(L10n::of().capEditHint(), 11, this));
}

// The block is stored first because both the text field and the lower part are filled from it.
CaptionBlockEditor::CaptionBlockEditor(EditorScreen& page, CaptionLine block, QWidget* parent)
    : QWidget(parent), page_(page), block_(std::move(block)) {
    const L10n& l10n = L10n::of();
    auto* col = ccol(this);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("cap-text"));
    text_->setAccessibleName(l10n.capText());
    // Tab moves the focus on instead of typing a tab, so leaving the field this way commits the
    // text like any other loss of focus.
    text_->setTabChangesFocus(true);
    // Lines wrap at the field's width: a sideways bar would only eat a line.
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 6px;")
                             .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
                                  KvColors::stroke().name(QColor::HexArgb)));
    text_->setPlainText(QString::fromStdString(captionFlatText(block_)));
    // Room for three lines plus 20 pixels for padding and border: a line spacing of 16 gives at
    // most 68.
    const int line = QFontMetrics(text_->font()).lineSpacing();
    text_->setMaximumHeight(line * 3 + 20);
    text_->installEventFilter(this);
    col->addWidget(new KvSection(l10n.capText(), text_, nullptr, this));
    // This layout stays for the editor's whole life, while rebuildLower swaps the widget inside
    // it. It must exist before the first rebuildLower below.
    lowerHost_ = new QVBoxLayout;
    lowerHost_->setContentsMargins(0, 0, 0, 0);
    col->addLayout(lowerHost_);
    // A click anywhere else takes the field's focus, and so commits it.
    qApp->installEventFilter(this);
    rebuildLower();
}

// Serves the text field and, through the application-wide filter, presses on every other object.
// Only Return and Enter in the field are swallowed; everything else goes on to its target, so the
// click that ends the editing still does its own work.
bool CaptionBlockEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && text_ && text_->hasFocus()) {
        // Presses also arrive for objects that are not widgets, such as the window, and the cast
        // drops those. The field's own children, such as its viewport, count as inside it and keep
        // the focus.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != text_ && !text_->isAncestorOf(w)) text_->clearFocus();
    }
    if (watched == text_) {
        if (event->type() == QEvent::FocusOut) commitText();
        if (event->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                commitText();
                text_->clearFocus();
                // Consuming the key keeps a line break out of the text.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// captionTextToCommit compares the typed text with the block; without a result the controller is
// not called.
void CaptionBlockEditor::commitText() {
    const auto t = captionTextToCommit(text_->toPlainText().toStdString(), block_);
    if (t) page_.controller().setCaptionBlockText(block_, *t);
}

// While the field has the focus, what the user is typing stays and only the lower part follows the
// new block. Equal text is not set again, since setPlainText would reset the cursor and the undo
// history.
void CaptionBlockEditor::setBlock(CaptionLine block) {
    block_ = std::move(block);
    if (!text_->hasFocus()) {
        const QString t = QString::fromStdString(captionFlatText(block_));
        if (text_->toPlainText() != t) text_->setPlainText(t);
    }
    rebuildLower();
}

// Each number field passes only its own end; the other is taken from the block's current span. The
// seconds are rounded to whole milliseconds, so 1.23 becomes 1230. The result is a timeline span,
// which captionRetimeSource turns into source times before the controller gets it; without a
// project, span or source nothing changes.
void CaptionBlockEditor::submitSpan(std::optional<double> startS, std::optional<double> endS) {
    const auto p = page_.controller().project();
    if (!p) return;
    const auto span = captionSpan(p->timeline(), block_);
    if (!span) return;
    MicrosSpan out = *span;
    if (startS) out.start = fromMs(std::llround(*startS * 1000));
    if (endS) out.end = fromMs(std::llround(*endS * 1000));
    const auto src = captionRetimeSource(p->timeline(), block_, out);
    if (!src) return;
    page_.controller().retimeCaptionBlock(block_, src->start, src->end, false);
}

// The split point comes from the player's current source and position. Where that gives no index,
// it returns before the haptic, so the user feels a tick only when a split is sent.
void CaptionBlockEditor::split() {
    const auto& player = page_.player();
    const auto k = captionSplitIndex(block_, player.currentSourceId(), player.sourcePosition());
    if (!k) return;
    Haptics::medium();
    page_.controller().splitCaptionBlock(block_, static_cast<std::int64_t>(*k));
}

void CaptionBlockEditor::rebuildLower() {
    const auto p = page_.controller().project();
    if (!p) return;
    const L10n& l10n = L10n::of();
    const auto span = captionSpan(p->timeline(), block_);
    const auto style = p->settings().captions().effectiveStyle(p->brand());
    const auto flags = captionKeywordFlags(block_, *style);
    const auto blocks = page_.controller().captionBlocks();
    // The key holds what decides which widgets exist. A block with a span, three words and no
    // merge, its second word highlighted, gives "130hi-there*you-". Times are left out on purpose:
    // a retime then takes the updater path and keeps the number fields alive while they are in
    // use.
    std::string key = std::to_string(bool(span)) + std::to_string(block_.words().size()) +
                      std::to_string(captionCanMerge(blocks, block_));
    for (std::size_t i = 0; i < block_.words().size(); ++i) key += block_.words()[i]->text + (flags[i] ? "*" : "-");
    if (key == lowerKey_) {
        for (const auto& u : updaters_) u();
        return;
    }
    lowerKey_ = key;
    // The updaters hold plain pointers to the old labels and fields, so they must go before those
    // widgets do.
    updaters_.clear();
    if (lower_) {
        // Deletion waits for the event loop, so a child whose callback led here can still return.
        // Hiding keeps the old part from showing beside the new one until then.
        lower_->hide();
        lower_->deleteLater();
    }
    lower_ = new QWidget(this);
    auto* col = ccol(lower_);
    // Duration.
    auto* dur = kvStyledLabel(QString(), KvText::mono(), lower_);
    // Reads the project and block_ afresh on each run. Without a span on the timeline, the length
    // comes from the block's own times.
    updaters_.push_back([this, dur] {
        const auto proj = page_.controller().project();
        const auto sp = proj ? captionSpan(proj->timeline(), block_) : std::nullopt;
        const Micros len = sp ? sp->end - sp->start : block_.shownEnd() - block_.start();
        dur->setText(QString::fromStdString(formatTimecode(std::chrono::microseconds(len), true)));
    });
    QWidget* durBody;
    // Without a span there is no start or end to edit, so a caption takes the place of the fields.
    if (!span) {
        durBody = makeKitCaption(l10n.edGapSelected(), 11, lower_);
    } else {
        durBody = new QWidget(lower_);
        auto* row = new QHBoxLayout(durBody);
        row->setContentsMargins(0, 0, 0, 0);
        const double total = double(toMs(p->timeline().duration())) / 1000.0;
        EditorController* ctl = &page_.controller();
        KvNumberField::Options so{.value = double(toMs(span->start)) / 1000.0,
                                  .onChanged = [this](double v) { submitSpan(v, std::nullopt); },
                                  .onStart = [ctl] { ctl->checkpoint(); },
                                  .min = 0, .max = total, .unit = QStringLiteral(" s"), .decimals = 2, .width = 76};
        auto* start = new KvNumberField(so, durBody);
        start->setObjectName(QStringLiteral("cap-start"));
        // The end field shares the start field's checkpoint, minimum and format. Its limit is one
        // second past the timeline: with 12.5 seconds, start stops at 12.5 and end at 13.5.
        KvNumberField::Options eo = so;
        eo.value = double(toMs(span->end)) / 1000.0;
        eo.max = total + 1;
        eo.onChanged = [this](double v) { submitSpan(std::nullopt, v); };
        auto* end = new KvNumberField(eo, durBody);
        end->setObjectName(QStringLiteral("cap-end"));
        row->addWidget(kvStyledLabel(l10n.capStart(), KvText::label(), durBody));
        row->addWidget(start);
        row->addWidget(kvStyledLabel(l10n.capEnd(), KvText::label(), durBody));
        row->addWidget(end);
        row->addStretch(1);
        updaters_.push_back([this, start, end] {
            const auto proj = page_.controller().project();
            if (!proj) return;
            if (const auto sp = captionSpan(proj->timeline(), block_)) {
                start->setValue(double(toMs(sp->start)) / 1000.0);
                end->setValue(double(toMs(sp->end)) / 1000.0);
            }
        });
    }
    col->addWidget(new KvSection(l10n.capDuration(), durBody, dur, lower_));
    // Highlighted words.
    auto* words = new QWidget(lower_);
    auto* wcol = ccol(words, 6);
    wcol->addWidget(makeKitCaption(l10n.capBlockWords(), 11, words));
    auto* wrap = new KitWrap(4, words);
    std::vector<QWidget*> chips;
    const auto& all = p->captions();
    for (std::size_t i = 0; i < block_.words().size(); ++i) {
        const auto& w = block_.words()[i];
        auto* chip = new KvChoiceChip(QString::fromStdString(w->text), nullptr, wrap);
        chip->setSelected(flags[i], false);
        chip->setObjectName(QStringLiteral("cap-word-%1").arg(i));
        // The controller toggles a word by its position in the project's whole caption list, not
        // in the block. It stays -1 when the word is not found, and a tap then does nothing.
        std::int64_t index = -1;
        for (std::size_t j = 0; j < all.size(); ++j) {
            if (all[j] == w) {
                index = static_cast<std::int64_t>(j);
                break;
            }
        }
        // The state as built is enough: a toggled word changes its mark in the key, so the chips
        // are made again with the new flag.
        const bool flag = flags[i];
        EditorController* ctl = &page_.controller();
        chip->setOnTap([ctl, index, flag] {
            if (index >= 0) ctl->toggleCaptionKeyword(index, flag);
        });
        chips.push_back(chip);
    }
    wrap->setItems(chips);
    wcol->addWidget(wrap);
    col->addWidget(new KvSection(l10n.captionsKeywords(), words, nullptr, lower_));
    // Actions.
    EditorController* ctl = &page_.controller();
    // Merge and delete carry this copy and the controller, so they do not reach into the editor;
    // split goes through it to read the player.
    const CaptionLine b = block_;
    // An action that does not apply gets an empty callback: split for a block of fewer than two
    // words, merge when captionCanMerge refuses.
    std::vector<KvAction> acts{
        KvAction{QStringLiteral("content_cut"), l10n.capSplitBlock(),
                 block_.words().size() >= 2 ? std::function<void()>([this] { split(); }) : std::function<void()>()},
        KvAction{QStringLiteral("merge"), l10n.capMergeNext(),
                 captionCanMerge(blocks, block_) ? std::function<void()>([ctl, b] { ctl->mergeCaptionBlockWithNext(b); })
                                                 : std::function<void()>()},
        KvAction{QStringLiteral("delete"), l10n.capDeleteBlock(), [ctl, b] { ctl->deleteCaptionBlock(b); }}};
    col->addWidget(new KvActionRow(acts, false, lower_));
    col->addWidget(makeKitCaption(l10n.capSplitHint(), 11, lower_));
    lowerHost_->addWidget(lower_);
    // The duration label was created empty, and this first run fills it.
    for (const auto& u : updaters_) u();
}

}  // namespace tessaro
