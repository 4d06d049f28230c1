/*
 * Builds the widgets of a settings page: texts, icons, grouped rows, switches, chips, selects,
 * sliders, fields and pills. Text that may follow the language is kept as its SLabel source, and a
 * LanguageChange event makes the widget read a live source again. Sizes follow the KvScale signal,
 * which leads either to updateGeometry() or to a relayout of margins. The switch and the select
 * are rows: they hand SRow a trailing widget while the base is being constructed and look it up
 * again afterwards. Switches and chips report a tap but do not change their own state; the owner
 * answers through the setters.
 */
#include "core/ui/settings_kit.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/glass.h"
#include "core/ui/kv_language.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "l10n/settings_strings.h"

#include <QCoreApplication>
#include <QEvent>

namespace tessaro {
namespace settings_kit_impl {
namespace {

KvTextStyle captionStyle() {
    auto s = KvText::caption();
    s.size = 10.5;
    s.letterSpacing = 0.8;
    s.color = KvColors::textMuted();
    return s;
}

// Runs `f` at once and again on each scale change. Because of the immediate call, a constructor
// must use this after creating the layouts that `f` touches. `w` is the connection's context, so
// the connection ends when the widget is destroyed.
void onScale(QWidget* w, std::function<void()> f) {
    QObject::connect(&KvScale::instance(), &KvScale::changed, w, f);
    f();
}

}  // namespace
}  // namespace settings_kit_impl

using namespace settings_kit_impl;

QColor sDangerColor() { return kvArgb(0xFFFF453A); }
QColor sSuccessColor() { return kvArgb(0xFF32D74B); }
QColor sWarningColor() { return kvArgb(0xFFFF9F0A); }

// An explicit choice wins over the rule; without one, the chevron marks a row that can be tapped
// and has nothing else at its end.
bool sRowShowsChevron(bool hasOnTap, bool hasTrailing, std::optional<bool> chevron) {
    if (chevron) return *chevron;
    return hasOnTap && !hasTrailing;
}

// Lines lie between children, so three children need two; the lower bound makes an empty group
// give 0 instead of -1.
int sGroupHairlines(int children) { return std::max(0, children - 1); }

// Obscured text is forced to one line because the password echo mode belongs to QLineEdit, which
// SField uses for one line. A maximum of zero or less also counts as one.
int sFieldLines(bool obscure, int maxLines) { return obscure ? 1 : std::max(1, maxLines); }

// Steps left and up from the row's bottom right corner: where ipx() leaves its argument unscaled,
// a corner at (900, 400) gives (650, 394). A row without a size has no meaningful corner, so the
// origin is used.
QPoint sSelectMenuAnchor(QPoint rowBottomRightGlobal, bool rowHasSize) {
    if (!rowHasSize) return {0, 0};
    return rowBottomRightGlobal - QPoint(KvScale::ipx(250), KvScale::ipx(6));
}

// Captures the key and not its translation, so the catalog is asked again when the label is read
// after a change of language.
SLabel sk(const QString& key) {
    return SLabel::live([key] { return st(key); });
}

void onLanguageChange(QObject* owner, std::function<void()> f) { kvOnLanguageChange(owner, std::move(f)); }

// ---- SText ----

SText::SText(SLabel text, std::function<KvTextStyle()> style, QWidget* parent)
    : QWidget(parent), text_(text.text()), style_(std::move(style)), label_(std::move(text)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // One line of fixed height is the default; setWrap() replaces this policy.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

void SText::setText(const SLabel& text) {
    // The source is stored before the early return: two sources can give the same text now and
    // different texts in the next language.
    label_ = text;
    const QString t = text.text();
    if (t == text_) return;
    text_ = t;
    updateGeometry();
    update();
}

void SText::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange && label_.isLive()) setText(label_);
    QWidget::changeEvent(e);
}

// text_ keeps its original case; shown() applies the capitals, and both measuring and painting go
// through it, so the size matches what is drawn.
void SText::setUpper(bool upper) {
    upper_ = upper;
    updateGeometry();
    update();
}

void SText::setWrap(bool wrap) {
    wrap_ = wrap;
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask a widget without a layout of its own for heightForWidth() only when its policy
    // carries this flag. The vertical policy also has to stop being Fixed, or the height would
    // stay at the one-line hint.
    sp.setHeightForWidth(wrap);
    setSizePolicy(wrap ? sp : QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed));
    updateGeometry();
}

int SText::heightForWidth(int w) const {
    QFontMetricsF fm(style_().font());
    // The rectangle is a million pixels tall so that only the width limits the wrapping; the width
    // is kept at 1 or more, as a layout may ask with zero.
    return static_cast<int>(std::ceil(fm.boundingRect(QRectF(0, 0, std::max(1, w), 1e6), Qt::TextWordWrap, shown()).height()));
}

QString SText::shown() const { return upper_ ? text_.toUpper() : text_; }

QSize SText::sizeHint() const {
    const auto st = style_();
    QFont f = st.font();
    QFontMetricsF fm(f);
    // The extra pixel leaves slack for rounding, so a text given its full hint is not elided.
    // maxWidth_ is in unscaled units, and zero or less means no cap; a longer text is then cut
    // with an ellipsis when painted.
    double w = fm.horizontalAdvance(shown()) + 1;
    if (maxWidth_ > 0) w = std::min(w, KvScale::px(maxWidth_));
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(std::max(fm.height(), st.lineHeightPx())))};
}

// A minimum width of zero lets a layout squeeze the text below its natural width; paintEvent()
// then elides it, or wraps it if wrapping is on.
QSize SText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void SText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto st = style_();
    p.setFont(st.font());
    p.setPen(st.color);
    QFontMetricsF fm(p.font());
    if (wrap_)
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown());
    else
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(shown(), Qt::ElideRight, width()));
}

// ---- SIcon ----

SIcon::SIcon(const QIcon& icon, double size, std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

QSize SIcon::sizeHint() const { return {KvScale::ipx(size_), KvScale::ipx(size_)}; }

void SIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::px(size_);
    // The icon is centred in whatever size the layout gave. The colour function is called at each
    // paint, so a changed theme colour appears with the next repaint.
    kvPaintIcon(p, icon_, QRectF((width() - s) / 2, (height() - s) / 2, s, s), color_());
}

// ---- SGroup ----

namespace settings_kit_impl {
namespace {
// A separator one pixel high at any scale, drawn with an inset on both sides. In a widget narrower
// than the two insets the width is clamped to zero, and nothing is drawn.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int inset = KvScale::ipx(16);
        p.fillRect(QRect(inset, 0, std::max(0, width() - 2 * inset), 1), KvColors::stroke());
    }
};
}  // namespace
}  // namespace settings_kit_impl

SGroup::SGroup(std::optional<SLabel> title, std::optional<SLabel> footer, std::vector<QWidget*> children,
               QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    outer_ = new QVBoxLayout(this);
    if (title) {
        title_ = new SText(*title, captionStyle, this);
        title_->setUpper(true);
        outer_->addWidget(title_);
    }
    panel_ = new Glass(KvGlassLook{20, 26, 0.12, false}, this);
    auto* body = new QWidget(panel_);
    body->setAttribute(Qt::WA_TranslucentBackground);
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    for (size_t i = 0; i < children.size(); ++i) {
        // The line goes in before each child but the first, so no line touches the top or bottom
        // edge of the panel.
        if (i > 0) {
            auto* line = new Hairline(body);
            hairlines_.push_back(line);
            column_->addWidget(line);
        }
        column_->addWidget(children[i]);
    }
    panel_->setChild(body);
    outer_->addWidget(panel_);
    if (footer) {
        footer_ = new SText(*footer, captionStyle, this);
        footer_->setWrap(true);
        outer_->addWidget(footer_);
    }
    onScale(this, [this] { relayout(); });
}

void SGroup::relayout() {
    outer_->setContentsMargins(0, 0, 0, KvScale::ipx(18));
    outer_->setSpacing(KvScale::ipx(8));
    outer_->setSpacing(KvScale::ipx(8));
}

// ---- SRow ----

SRow::SRow(Options o, QWidget* parent) : KvPressable(parent) {
    auto* content = new QWidget(this);
    content->setAttribute(Qt::WA_TranslucentBackground);
    row_ = new QHBoxLayout(content);
    // Copied out of the options because the style and colour functions below run long after `o` is
    // gone; they must capture the flag by value.
    const bool danger = o.danger;
    // A ready-made leading widget takes precedence over an icon. It may come with another parent
    // or none, so it is moved under the content widget, which then owns it.
    if (o.leading) {
        lead_ = o.leading;
    } else if (!o.icon.isNull()) {
        lead_ = new SIcon(o.icon, 18, [danger] { return danger ? sDangerColor() : KvColors::textMuted(); }, content);
    }
    if (lead_) {
        lead_->setParent(content);
        row_->addWidget(lead_, 0, Qt::AlignVCenter);
    }
    texts_ = new QVBoxLayout();
    texts_->setSpacing(KvScale::ipx(2));
    title_ = new SText(o.title, [danger] {
        auto s = KvText::body().withWeight(500);
        if (danger) s.color = sDangerColor();
        return s;
    }, content);
    texts_->addWidget(title_);
    // With no subtitle, or an empty one, no widget is made and subtitle_ stays null.
    if (o.subtitle && !o.subtitle->isEmpty()) {
        subtitle_ = new SText(*o.subtitle, [] {
            auto s = KvText::caption();
            s.color = KvColors::textMuted();
            return s;
        }, content);
        texts_->addWidget(subtitle_);
    }
    row_->addLayout(texts_, 1);
    if (o.trailing) {
        o.trailing->setParent(content);
        row_->addWidget(o.trailing, 0, Qt::AlignVCenter);
    }
    // Has to be evaluated before onTap is moved into the pressable further down, since a
    // moved-from function no longer tells whether there was an action.
    if (sRowShowsChevron(bool(o.onTap), o.trailing != nullptr, o.chevron)) {
        chevron_ = new SIcon(kvIcon("chevron_right"), 20, [] { return KvColors::textFaint(); }, content);
        row_->addWidget(chevron_, 0, Qt::AlignVCenter);
    }
    setChild(content);
    if (o.onTap) {
        setPressedScale(0.99);
        setHoverScale(1.02);
        setSemanticLabel(o.title.text());
        setOnTap(std::move(o.onTap));
    } else {
        // Inert: no press or hover response. The pressable dims without an action, which an
        // information row must not, so it gets one that does nothing.
        setPressedScale(1.0);
        setHoverScale(1.0);
        setOnTap([] {});
        setCursor(Qt::ArrowCursor);
        inert_ = true;
        setFocusPolicy(Qt::NoFocus);
        setSemanticLabel(o.title.text());
    }
    onScale(this, [this] { relayout(); });
}

void SRow::relayout() {
    row_->setContentsMargins(KvScale::ipx(16), KvScale::ipx(12), KvScale::ipx(16), KvScale::ipx(12));
    row_->setSpacing(KvScale::ipx(12));
    texts_->setSpacing(KvScale::ipx(2));
}

void SRow::setTitle(const SLabel& t) {
    title_->setText(t);
    // The announced name is a separate copy of the title, so it has to be set along with the
    // visible text.
    setSemanticLabel(title_->text());
}

void SRow::setSubtitle(const SLabel& t) {
    // Only replaces the text of an existing subtitle; a row built without one stays without.
    if (subtitle_) subtitle_->setText(t);
}

void SRow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        // The title below hears the change after this row: read its source directly.
        QCoreApplication::sendEvent(title_, e);
        // The title has already re-read its source through the event sent above, so its text is in
        // the new language. A row whose accessible name is empty keeps it empty.
        if (!accessibleName().isEmpty()) setSemanticLabel(title_->text());
    }
    KvPressable::changeEvent(e);
}

// ---- SSwitch ----

SSwitch::SSwitch(const SLabel& title, std::optional<SLabel> subtitle, bool value, std::function<void(bool)> onChanged,
                 QWidget* parent)
    : SRow(
          [&] {
              // This runs before SRow and the members of SSwitch are constructed. `this` may be
              // captured here but not used; the tap handler reads value_ later, when the object is
              // complete.
              Options o;
              o.title = title;
              o.subtitle = std::move(subtitle);
              o.trailing = new KvSwitch(value, nullptr);
              o.chevron = false;
              o.onTap = [this, onChanged] {
                  // Reports the wanted value and leaves value_ alone: from false it sends true,
                  // and the knob moves once the owner calls setValue(true). An owner that refuses
                  // the change simply does not call it.
                  if (onChanged) onChanged(!value_);
              };
              return o;
          }(),
          parent),
      value_(value) {
    // The switch was created without a parent and can be found only now that SRow has placed it
    // inside the content widget.
    switch_ = findChild<KvSwitch*>();
    // The whole row is the target: the knob itself takes no pointer input. It still gets a
    // handler, as a switch without one is drawn dimmed, as disabled (through an offscreen
    // effect on every paint).
    switch_->setAttribute(Qt::WA_TransparentForMouseEvents);
    switch_->setFocusPolicy(Qt::NoFocus);
    switch_->setOnChanged([](bool) {});
    // A picture of the row's value: the row is the control.
    switch_->unsetCursor();
    switch_->setProperty("kvDecorative", true);
}

void SSwitch::setValue(bool v) {
    value_ = v;
    switch_->setValue(v);
}

// ---- SChip ----

SChip::SChip(const SLabel& label, bool selected, std::function<void()> onTap, QWidget* leading, QWidget* parent)
    : KvPressable(parent), label_(label.text()), leading_(leading), selected_(selected), progress_(selected ? 1 : 0), source_(label) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (leading_) leading_->setParent(this);
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(160);
    // progress_ runs from 0 (unselected) to 1 (selected) and mixes the fill, border and text
    // colours. It starts at the end matching the initial state, so a new chip appears without an
    // animation.
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    setPressedScale(0.96);
    setHoverScale(1.02);
    setSemanticLabel(label_);
    setArrowGroup(true);
    setOnTap(std::move(onTap));
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

void SChip::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange && source_.isLive()) setLabel(source_);
    KvPressable::changeEvent(e);
}

void SChip::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    // Stopped first because start() does nothing on a running animation. Starting from the current
    // progress_ avoids a jump: a chip deselected at 0.4 fades from 0.4 back to 0.
    anim_->stop();
    anim_->setStartValue(progress_);
    anim_->setEndValue(s ? 1.0 : 0.0);
    anim_->start();
    updateGeometry();
}

void SChip::setLabel(const SLabel& l) {
    // Stored even when the text turns out equal, since the new source may differ in the next
    // language.
    source_ = l;
    const QString t = l.text();
    if (t == label_) return;
    label_ = t;
    setSemanticLabel(t);
    updateGeometry();
    update();
}

QSize SChip::sizeHint() const {
    // Measured at the selected weight whatever the state, so a chip does not change width when
    // tapped and push its neighbours onto another line.
    QFontMetricsF fm(KvText::label().withWeight(600).font());
    double w = KvScale::px(14) * 2 + fm.horizontalAdvance(label_);
    if (leading_) w += leading_->sizeHint().width() + KvScale::px(6);
    return {static_cast<int>(std::ceil(w)), KvScale::ipx(34)};
}

void SChip::resizeEvent(QResizeEvent*) {
    if (!leading_) return;
    const QSize s = leading_->sizeHint();
    // The left offset equals the one paintEvent() starts from; both must change together, or the
    // label would overlap the leading widget.
    leading_->setGeometry(KvScale::ipx(14), (height() - s.height()) / 2, s.width(), s.height());
}

void SChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = KvScale::px(12);
    // Half a pixel inwards, so that the one-pixel border falls on whole pixels and is not cut off
    // at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = kvMix(KvColors::surfaceHigh(), KvColors::fg(), progress_);
    const QColor border = kvMix(KvColors::stroke(), KvColors::fg(), progress_);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, r, r);
    auto style = KvText::label().withWeight(selected_ ? 600 : 500);
    p.setFont(style.font());
    p.setPen(kvMix(KvColors::text(), KvColors::onFg(), progress_));
    double x = KvScale::px(14);
    if (leading_) x += leading_->sizeHint().width() + KvScale::px(6);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// ---- SChoice ----

SChoiceBase::SChoiceBase(const SLabel& title, std::optional<SLabel> subtitle, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    title_ = new SText(title, [] { return KvText::body().withWeight(500); }, this);
    if (subtitle && !subtitle->isEmpty())
        subtitle_ = new SText(*subtitle, [] {
            auto s = KvText::caption();
            s.color = KvColors::textMuted();
            return s;
        }, this);
    run_ = new QWidget(this);
    run_->setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] {
        updateGeometry();
        // Placed directly as well, because a scale change need not alter this widget's size, and
        // without a resize event the chips would keep their old geometry.
        placeChips(width(), true);
    });
}

void SChoiceBase::build(const std::vector<QString>& labels, int selected, const std::function<QWidget*(int)>& leading,
                        const std::function<void(int)>& onTap) {
    for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
        // A chip only passes on its index and does not select itself. A `selected` outside the
        // range, such as -1, leaves all chips unselected, and selectedIndex() then answers -1.
        // Chips are appended, so a second call adds to the row.
        auto* c = new SChip(labels[static_cast<size_t>(i)], i == selected, [onTap, i] { onTap(i); },
                            leading ? leading(i) : nullptr, run_);
        chips_.push_back(c);
    }
    updateGeometry();
}

int SChoiceBase::selectedIndex() const {
    for (int i = 0; i < count(); ++i)
        if (chip(i)->isSelected()) return i;
    return -1;
}

// Lays out title, subtitle and the wrapping chips; answers the height.
int SChoiceBase::placeChips(int width, bool apply) const {
    // Measuring and placing share this one walk so that the height promised by heightForWidth() is
    // the height the chips really take. With `apply` false no geometry is touched.
    const int padX = KvScale::ipx(16), padY = KvScale::ipx(12), gap = KvScale::ipx(8);
    int y = padY;
    const int inner = std::max(1, width - 2 * padX);
    const int th = title_->sizeHint().height();
    if (apply) title_->setGeometry(padX, y, inner, th);
    y += th;
    if (subtitle_) {
        const int sh = subtitle_->sizeHint().height();
        if (apply) subtitle_->setGeometry(padX, y + KvScale::ipx(2), inner, sh);
        y += sh + KvScale::ipx(2);
    }
    y += KvScale::ipx(10);
    int x = 0, lineH = 0, runY = 0;
    for (auto* c : chips_) {
        const QSize s = c->sizeHint();
        // With 288 px inside, a gap of 8 and chips of 100, the third would start at 216 and end at
        // 316, so it opens a new line. The test for x > 0 keeps a chip wider than the whole line
        // at the start of its line instead of leaving an empty one above it.
        if (x > 0 && x + s.width() > inner) {
            x = 0;
            runY += lineH + gap;
            lineH = 0;
        }
        if (apply) c->setGeometry(x, runY, s.width(), s.height());
        x += s.width() + gap;
        lineH = std::max(lineH, s.height());
    }
    // The last line has not been added to runY yet; without chips both are zero and the run takes
    // no height.
    const int runH = runY + lineH;
    if (apply) run_->setGeometry(padX, y, inner, runH);
    return y + runH + padY;
}

int SChoiceBase::heightForWidth(int w) const { return placeChips(w, false); }

QSize SChoiceBase::sizeHint() const { return {KvScale::ipx(320), placeChips(KvScale::ipx(320), false)}; }

void SChoiceBase::resizeEvent(QResizeEvent*) { placeChips(width(), true); }

void SChoiceBase::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        // The new labels come first because the chip widths depend on them. The chips are then
        // placed by hand, since new labels may leave the widget's own size unchanged and bring no
        // resize event.
        relabel();
        updateGeometry();
        placeChips(width(), true);
    }
    QWidget::changeEvent(e);
}

// ---- SSelect ----

SSelectBase::SSelectBase(const SLabel& title, QWidget* parent)
    : SRow(
          [&] {
              // As in SSwitch, this runs before the object is complete, so `this` is only captured
              // for the later tap.
              Options o;
              o.title = title;
              auto* trailing = new QWidget();
              trailing->setAttribute(Qt::WA_TranslucentBackground);
              auto* h = new QHBoxLayout(trailing);
              h->setContentsMargins(0, 0, 0, 0);
              h->setSpacing(KvScale::ipx(4));
              auto* value = new SText({}, [] { return KvText::bodyMuted(); }, trailing);
              value->setObjectName("s-select-value");
              // Caps the value so that a long option is elided and leaves room for the title.
              value->setMaxWidth(220);
              h->addWidget(value);
              h->addWidget(new SIcon(kvIcon("unfold_more"), 18, [] { return KvColors::textMuted(); }, trailing));
              o.trailing = trailing;
              o.onTap = [this] { openMenu(); };
              return o;
          }(),
          parent) {
    // Looked up by object name because the row's title is an SText too, and a search by type alone
    // could return that one.
    valueText_ = findChild<SText*>("s-select-value");
}

void SSelectBase::setShown(const QString& label) { valueText_->setText(label); }

void SSelectBase::changeEvent(QEvent* e) {
    // The shown value is renewed here, before the row handles its title and announced name.
    if (e->type() == QEvent::LanguageChange) relabel();
    SRow::changeEvent(e);
}

QString SSelectBase::shownLabel() const { return valueText_->text(); }

QPoint SSelectBase::menuAnchor() const {
    // A width or height of zero means the row has not been laid out, which selects the fallback
    // anchor.
    return sSelectMenuAnchor(mapToGlobal(QPoint(width(), height())), width() > 0 && height() > 0);
}

// ---- SSlider ----

SSlider::SSlider(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    KvSlider::Options so;
    // The range must have min no greater than max, as std::clamp is undefined otherwise;
    // setValue() relies on the same.
    so.value = std::clamp(o_.value, o_.min, o_.max);
    so.min = o_.min;
    so.max = o_.max;
    so.label = o_.label.text();
    // Wraps a copy of the formatter to fit the slider's optional result, so the function does not
    // depend on o_ staying unchanged.
    if (o_.format) so.format = [f = o_.format](double x) -> std::optional<QString> { return f(x); };
    so.onChanged = o_.onChanged;
    if (o_.divisions > 0) so.divisions = o_.divisions;
    slider_ = new KvSlider(so, this);
    v->addWidget(slider_);
    if (o_.caption) {
        v->addWidget(new SText(*o_.caption, [] {
            auto s = KvText::caption();
            s.color = KvColors::textMuted();
            return s;
        }, this));
    }
}

double SSlider::shownValue() const { return slider_->value(); }

void SSlider::changeEvent(QEvent* e) {
    // The slider was given the label as a plain string and cannot renew it by itself; the caption
    // is an SText and does so on its own.
    if (e->type() == QEvent::LanguageChange && o_.label.isLive()) slider_->setLabel(o_.label.text());
    QWidget::changeEvent(e);
}

void SSlider::setValue(double v) { slider_->setValue(std::clamp(v, o_.min, o_.max)); }

// ---- SField ----

SField::SField(Options o, QWidget* parent)
    : QWidget(parent), lines_(sFieldLines(o.obscure, o.maxLines)), hint_(o.hint) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(KvScale::ipx(6));
    if (o.label) {
        label_ = new SText(*o.label, settings_kit_impl::captionStyle, this);
        v->addWidget(label_);
    }
    auto* h = new QHBoxLayout();
    h->setSpacing(KvScale::ipx(6));
    // Exactly one of line_ and multi_ is created, and the other methods tell the two forms apart
    // by which pointer is set. Submitting on Return belongs to the single-line form; in the other,
    // Return starts a new line.
    if (lines_ == 1) {
        line_ = new QLineEdit(o.text, this);
        if (o.obscure) line_->setEchoMode(QLineEdit::Password);
        if (o.hint) line_->setPlaceholderText(o.hint->text());
        line_->setEnabled(o.enabled);
        // textChanged also fires for setText(), so an owner that writes a different text hears its
        // own change through onChanged.
        if (o.onChanged) connect(line_, &QLineEdit::textChanged, this, [f = o.onChanged](const QString& t) { f(t); });
        if (o.onSubmitted)
            connect(line_, &QLineEdit::returnPressed, this, [this, f = o.onSubmitted] { f(line_->text()); });
        h->addWidget(line_, 1);
    } else {
        multi_ = new QPlainTextEdit(o.text, this);
        if (o.hint) multi_->setPlaceholderText(o.hint->text());
        multi_->setEnabled(o.enabled);
        if (o.onChanged)
            connect(multi_, &QPlainTextEdit::textChanged, this, [this, f = o.onChanged] { f(multi_->toPlainText()); });
        h->addWidget(multi_, 1);
    }
    if (o.suffix) {
        o.suffix->setParent(this);
        h->addWidget(o.suffix);
    }
    v->addLayout(h);
    restyle();
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { restyle(); });
}

void SField::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange && hint_ && hint_->isLive()) {
        // Placeholders are stored in the editors as plain strings, so a live hint has to be
        // written again.
        if (line_) line_->setPlaceholderText(hint_->text());
        if (multi_) multi_->setPlaceholderText(hint_->text());
    }
    QWidget::changeEvent(e);
}

QString SField::text() const { return line_ ? line_->text() : multi_->toPlainText(); }

void SField::setText(const QString& t) {
    if (line_)
        line_->setText(t);
    else
        multi_->setPlainText(t);
}

void SField::restyle() {
    const auto body = KvText::body().withSize(15);
    // The first arg() call fills %1 and %2 together; each later call takes the lowest number left,
    // so the order of the calls must follow the numbers.
    const QString css = QString("background:%1;border:1px solid %2;border-radius:%3px;padding:%4px %5px;color:%6;")
                            .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::stroke().name(QColor::HexArgb))
                            .arg(KvScale::ipx(12))
                            .arg(KvScale::ipx(10))
                            .arg(KvScale::ipx(12))
                            .arg(body.color.name(QColor::HexArgb));
    QWidget* edit = line_ ? static_cast<QWidget*>(line_) : multi_;
    edit->setFont(body.font());
    edit->setStyleSheet(css);
    QPalette pal = edit->palette();
    // The style sheet sets the colour of typed text; the muted placeholder colour is given through
    // the palette.
    pal.setColor(QPalette::PlaceholderText, KvColors::textMuted());
    edit->setPalette(pal);
    if (multi_) {
        QFontMetricsF fm(body.font());
        // Sized to show the requested lines without scaling the count: four lines with a spacing
        // of 18 give 72, plus the scaled 24.
        multi_->setFixedHeight(static_cast<int>(fm.lineSpacing() * lines_ + KvScale::px(24)));
    }
}

// ---- SPill ----

SPill::SPill(const SLabel& text, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), text_(text.text()), color_(color), source_(text) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

void SPill::setText(const SLabel& t) {
    source_ = t;
    text_ = t.text();
    updateGeometry();
    update();
}

void SPill::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange && source_.isLive()) setText(source_);
    QWidget::changeEvent(e);
}

// Without a colour of its own the pill asks the theme at each paint, so it follows a theme change
// at the next repaint.
QColor SPill::colour() const { return color_.value_or(KvColors::textMuted()); }

QSize SPill::sizeHint() const {
    QFontMetricsF fm(KvText::caption().withWeight(600).font());
    // The text is drawn centred, so the added 20 and 8 split into equal halves on both sides.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_) + KvScale::px(20))),
            static_cast<int>(std::ceil(fm.height() + KvScale::px(8)))};
}

void SPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colour();
    // Fill and border are fainter versions of the text colour, so one colour defines the whole
    // pill. setAlphaF() replaces the alpha, so a translucent input does not make them fainter
    // still.
    QColor fill = c, border = c;
    fill.setAlphaF(0.14);
    border.setAlphaF(0.35);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // A radius of half the height turns both ends into semicircles at any scale.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(KvText::caption().withWeight(600).font());
    p.setPen(c);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---- SBlock ----

SBlock::SBlock(QWidget* child, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    child->setParent(this);
    layout_->addWidget(child);
    // Comes last because it calls relayout() at once, which needs layout_.
    onScale(this, [this] { relayout(); });
}

void SBlock::relayout() {
    layout_->setContentsMargins(KvScale::ipx(16), KvScale::ipx(14), KvScale::ipx(16), KvScale::ipx(16));
}

}  // namespace tessaro
