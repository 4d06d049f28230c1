/*
 * Implements two single-line editors, one for plain numbers and one for timecodes. Typing only
 * marks a field as edited; Return, or losing focus while edited, runs submit(), which hands the
 * text and the current limits to the field model, shows the text it returns and reports a value if
 * there is one. submit() does not store the reported value in o_: that changes when the owner
 * calls setValue(), so until then a further entry is judged against the old value.
 */
#include "core/ui/panel_kit.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kit_format.h"
#include "core/utils/timecode.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace tessaro {

namespace {

// The colours are written as #AARRGGBB so that a translucent theme colour keeps its alpha in the
// style sheet.
QString fieldSheet(const QColor& border) {
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                          " padding: 0 %5px; }")
        .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
             border.name(QColor::HexArgb))
        .arg(KvScale::ipx(7))
        .arg(KvScale::ipx(6));
}

}  // namespace

KvNumberField::KvNumberField(Options o, QWidget* parent) : QLineEdit(parent), o_(std::move(o)) {
    setText(QString::fromStdString(fixedDecimals(o_.value, o_.decimals)));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // textEdited fires for user input but not for setText(), so text written by the code does not
    // count as an entry to submit.
    connect(this, &QLineEdit::textEdited, this, [this] { edited_ = true; });
    connect(this, &QLineEdit::returnPressed, this, [this] { submit(); });
    restyle();
}

void KvNumberField::restyle() {
    setFont(KvText::mono().withSize(11).font());
    setStyleSheet(fieldSheet(KvColors::stroke()));
    if (!o_.unit.isEmpty()) {
        const QFontMetricsF fm(KvText::caption().withSize(10).font());
        // Reserves room for the unit that paintEvent() draws over the field, so typed digits do
        // not run under it; an advance of 11.3 px reserves 12 plus the scaled gap.
        setTextMargins(0, 0, int(std::ceil(fm.horizontalAdvance(o_.unit))) + KvScale::ipx(2), 0);
    }
    setFixedHeight(KvScale::ipx(28));
    if (o_.width) setFixedWidth(KvScale::ipx(*o_.width));
}

void KvNumberField::setValue(double value) {
    // Decided before o_.value is overwritten, because the old value is one of the inputs.
    const auto next = numberTextOnRebuild(hasFocus(), o_.value, value, o_.decimals);
    o_.value = value;
    if (next) setText(QString::fromStdString(*next));
}

void KvNumberField::submit() {
    // Cleared before the callbacks run: if one of them moves the focus away, focusOutEvent() finds
    // nothing edited and does not submit a second time.
    edited_ = false;
    const auto r = submitNumber(text().toStdString(), o_.value, {o_.min, o_.max, o_.decimals});
    setText(QString::fromStdString(r.text));
    if (r.report) {
        if (o_.onStart) o_.onStart();
        if (o_.onChanged) o_.onChanged(*r.report);
    }
}

void KvNumberField::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Leaving unedited, or right after Return, is not a new entry.
    if (edited_) submit();
}

void KvNumberField::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    if (o_.unit.isEmpty()) return;
    QPainter p(this);
    const auto style = KvText::caption().withSize(10);
    p.setFont(style.font());
    p.setPen(style.color);
    p.drawText(rect().adjusted(0, 0, -KvScale::ipx(6), 0), Qt::AlignRight | Qt::AlignVCenter, o_.unit);
}

KvTimecodeField::KvTimecodeField(Options o, QWidget* parent) : QLineEdit(parent), o_(std::move(o)) {
    setText(QString::fromStdString(formatFrames(o_.value, o_.fps)));
    setPlaceholderText(QStringLiteral("00:00.00"));
    setAccessibleName(L10n::of().compDuration());
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(this, &QLineEdit::textEdited, this, [this] {
        edited_ = true;
        // The first keystroke after a rejected entry removes the red border; the test spares a
        // style sheet rebuild on the keystrokes that follow.
        if (error_) {
            error_ = false;
            restyle();
        }
    });
    connect(this, &QLineEdit::returnPressed, this, [this] { submit(); });
    restyle();
}

void KvTimecodeField::restyle() {
    setFont(KvText::mono().withSize(12).font());
    setStyleSheet(fieldSheet(error_ ? QColor::fromRgba(0xFFFF453A) : KvColors::stroke()));
    setFixedHeight(KvScale::ipx(28));
}

void KvTimecodeField::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) setAccessibleName(L10n::of().compDuration());
}

void KvTimecodeField::setValue(std::int64_t value, double fps) {
    // Compared before the fields are overwritten. A new frame rate alone also changes the text, as
    // the same frame count then reads as another time. While focused, the value and rate are still
    // stored, so the next submit() uses them.
    const bool changed = value != o_.value || fps != o_.fps;
    o_.value = value;
    o_.fps = fps;
    if (changed && !hasFocus()) setText(QString::fromStdString(formatFrames(value, fps)));
}

void KvTimecodeField::submit() {
    edited_ = false;
    const auto r = submitTimecode(text().toStdString(), o_.value, o_.fps, o_.min, o_.max);
    const bool wasError = error_;
    error_ = r.error;
    setText(QString::fromStdString(r.text));
    if (wasError != error_) restyle();
    if (r.report && o_.onChanged) o_.onChanged(*r.report);
}

void KvTimecodeField::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (edited_) submit();
}

}  // namespace tessaro
