/*
 * Shows the editor's keyboard shortcuts as searchable rows of key caps, records new combinations
 * and opens the whole as a sheet. A tap on a cap or add button starts the recorder for one action
 * and slot and moves focus to a tiny hidden widget, which passes key presses to it. Any new
 * bindings are saved to the provider, and rebuild() then draws the page from the bindings, the
 * recorder state and the search text. Rows sit in long-lived holders, so a change to one row
 * leaves its neighbours and the groups around them in place. Every path that changes the recorder
 * or the bindings must end in rebuild().
 */
#include "features/editor/presentation/shortcuts_editor.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_retire.h"
#include "features/editor/presentation/editor_screen.h"
#include "core/ui/settings_kit.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaro {
namespace shortcuts_editor_impl {
namespace {

// Unscaled design sizes: they go through KvScale where they are used, so layout and painting must
// scale them in the same way or text and cross drift apart.
constexpr double kCapPadX = 8, kCapPadY = 4, kCapRadius = 7, kCapFont = 12, kCrossSize = 12, kCrossGap = 4;
constexpr double kButtonSide = 26, kButtonIcon = 16;
const QColor kActiveAccent = QColor::fromRgba(0xFFFF5A1F);

// Shared by KeyCap::sizeHint and KeyCap::paintEvent; measuring with one font and drawing with
// another would make labels overflow the cap.
QFont capFont() { return KvText::mono().withSize(kCapFont).font(); }

// A 26 × 26 square button with one icon: the add button has a hairline frame, the reset one none.
class SquareIconButton : public KvPressable {
public:
    SquareIconButton(const QString& icon, bool framed, const QString& semantic, std::function<void()> onTap,
                     QWidget* parent)
        : KvPressable(parent), icon_(kvIcon(icon)), framed_(framed) {
        setSemanticLabel(semantic);
        setToolTip(semantic);
        setOnTap(std::move(onTap));
        setFixedSize(KvScale::ipx(kButtonSide), KvScale::ipx(kButtonSide));
    }
    // setFixedSize sets the minimum as well, so this is the button's real size. ChipWrap places
    // its chips by sizeHint alone and relies on it.
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the 1 px frame on pixel centres and keeps it from
        // being cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (framed_) {
            p.setPen(QPen(KvColors::stroke(), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, KvScale::px(kCapRadius), KvScale::px(kCapRadius));
        }
        const double s = KvScale::px(kButtonIcon);
        kvPaintIcon(p, icon_, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), KvColors::textMuted());
    }

private:
    QIcon icon_;
    bool framed_;
};

// The cross inside a removable cap. It is a child widget lying on top of the cap, so a click on it
// reaches the cross first and not the cap's own tap.
class CrossButton : public KvPressable {
public:
    CrossButton(const QString& semantic, std::function<void()> onTap, QWidget* parent) : KvPressable(parent) {
        setSemanticLabel(semantic);
        setToolTip(semantic);
        setOnTap(std::move(onTap));
        setPressedScale(0.94);
        setFixedSize(KvScale::ipx(kCrossSize), KvScale::ipx(kCrossSize));
    }
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        kvPaintIcon(p, kvIcon("close"), QRectF(rect()), KvColors::textMuted());
    }
};

// A wrap of chips, `spacing` apart, rows centred on the cross axis.
class ChipWrap : public QWidget {
public:
    explicit ChipWrap(QWidget* parent = nullptr) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The wrap becomes the chip's parent and so its owner. items_ has no removal, so a chip must
    // not be deleted before the wrap. Positions are set only on a resize; chips are expected to be
    // added before the wrap is shown.
    void add(QWidget* w) {
        w->setParent(this);
        items_.push_back(w);
        updateGeometry();
    }
    // At maxWidth() the chips just fit on a single line, so the preferred size is one unbroken
    // row.
    QSize sizeHint() const override { return place(maxWidth(), false); }
    // The narrowest useful wrap has one chip per line, so the width is that of the widest chip.
    // The height is only that of one line; heightForWidth gives the real one.
    QSize minimumSizeHint() const override {
        int w = 0, h = 0;
        for (QWidget* c : items_) {
            w = std::max(w, c->sizeHint().width());
            h = std::max(h, c->sizeHint().height());
        }
        return {w, h};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(w, false).height(); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Each chip adds a gap and the last one is taken off again; with no chips that would be
    // negative, hence the clamp to 0.
    int maxWidth() const {
        int w = 0;
        const int gap = KvScale::ipx(6);
        for (QWidget* c : items_) w += c->sizeHint().width() + gap;
        return std::max(0, w - gap);
    }
    // Measures the wrap for a width and, with apply, also moves the chips, so hints and real
    // layout cannot disagree. Example with gap 6, width 90 and three chips of 40 x 22: the second
    // ends at 86 and fits, the third would end at 132 and starts a new line, giving 86 x 50.
    // Without chips the result is 0 x 0.
    QSize place(int width, bool apply) const {
        const int gap = KvScale::ipx(6);
        // Lines of chips first, then each line centred on its own height.
        std::vector<std::vector<QWidget*>> lines(1);
        int x = 0, widest = 0;
        for (QWidget* c : items_) {
            const int cw = c->sizeHint().width();
            // The x > 0 test keeps a chip wider than the whole wrap on the line it starts, instead
            // of leaving an empty line above it; such a chip sticks out on the right.
            if (x > 0 && x + cw > width) {
                lines.emplace_back();
                x = 0;
            }
            lines.back().push_back(c);
            x += cw + gap;
            // x already includes the gap after this chip, which must not count towards the line's
            // width.
            widest = std::max(widest, x - gap);
        }
        int y = 0;
        for (const auto& line : lines) {
            int lh = 0;
            for (QWidget* c : line) lh = std::max(lh, c->sizeHint().height());
            int lx = 0;
            for (QWidget* c : line) {
                const QSize s = c->sizeHint();
                if (apply) c->setGeometry(lx, y + (lh - s.height()) / 2, s.width(), s.height());
                lx += s.width() + gap;
            }
            y += lh + gap;
        }
        return {widest, std::max(0, y - gap)};
    }
    std::vector<QWidget*> items_;
};

}  // namespace
}  // namespace shortcuts_editor_impl

using namespace shortcuts_editor_impl;

// ---- KeyCap ----

KeyCap::KeyCap(const QString& label, std::function<void()> onTap, std::function<void()> onRemove, bool active,
               const QString& removeTooltip, QWidget* parent)
    : KvPressable(parent),
      label_(label),
      active_(active),
      tween_(active ? 1.0 : 0.0, 140, [](double t) { return t; }, [this](double) { update(); }) {
    if (onTap) {
        setOnTap(std::move(onTap));
        setPressedScale(0.97);
        setHoverScale(1.02);
        setSemanticLabel(label);
    } else {
        // Read-only: no press or hover response, and none of the dimming of an inactive pressable.
        setHoverScale(1.0);
        setPressedScale(1.0);
        setOnTap([] {});
        setCursor(Qt::ArrowCursor);
    }
    // remove_ also decides the extra width in sizeHint, the placement in resizeEvent and the
    // shorter text area in paintEvent; without onRemove the cap has no cross.
    if (onRemove) remove_ = new CrossButton(removeTooltip, std::move(onRemove), this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyCap::sizeHint() const {
    // Layouts ask often; the text is measured again only when the scale changed.
    const double f = KvScale::factor(), tf = KvScale::textFactor();
    // The label and the cross are not part of this check, so changing either after the first call
    // would leave a stale size in hint_.
    if (f == hintFactor_ && tf == hintTextFactor_) return hint_;
    hintFactor_ = f;
    hintTextFactor_ = tf;
    const QFontMetricsF fm(capFont());
    // At scale 1 a 30 px label with a cross needs 30 + 2 * 8 + 4 + 12 = 62 px.
    double w = fm.horizontalAdvance(label_) + 2 * KvScale::px(kCapPadX);
    if (remove_) w += KvScale::px(kCrossGap + kCrossSize);
    const double h = std::max(fm.height(), remove_ ? KvScale::px(kCrossSize) : 0.0) + 2 * KvScale::px(kCapPadY);
    // Room for the shadow under an inactive cap.
    hint_ = QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h + KvScale::px(2))));
    return hint_;
}

// Called on a fresh cap that replaces an older one with the same key. The constructor puts the
// tween at its end state, so it first jumps back to the old look and then runs to the new one.
// With no change the cap simply stays at rest.
void KeyCap::animateFrom(bool wasActive) {
    if (wasActive == active_) return;
    tween_.jumpTo(wasActive ? 1.0 : 0.0);
    tween_.animateTo(active_ ? 1.0 : 0.0);
}

void KeyCap::resizeEvent(QResizeEvent*) {
    if (!remove_) return;
    const int s = KvScale::ipx(kCrossSize);
    // The lowest 2 px belong to the shadow, so the cross is centred on the cap alone: for a height
    // of 26 the cap is 24 and a 12 px cross starts at y = 6.
    const int capH = height() - KvScale::ipx(2);
    remove_->setGeometry(width() - KvScale::ipx(kCapPadX) - s, (capH - s) / 2, s, s);
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double shadow = KvScale::px(2);
    // Leaves the strip for the shadow free at the bottom, matching the extra height in sizeHint,
    // plus half a pixel around for the outline.
    const QRectF cap = QRectF(0.5, 0.5, width() - 1.0, height() - 1.0 - shadow);
    const double r = KvScale::px(kCapRadius);
    // 0 is the inactive look and 1 the active one; outline, fill, text and shadow all follow this
    // one value, so they change together.
    const double t = tween_.value();
    const auto mix = [t](const QColor& a, const QColor& b) { return kvMix(a, b, t); };
    const QColor activeFill = kvWithAlpha(kActiveAccent, 0.18);
    QColor shadowColour = KvColors::strokeStrong();
    // The shadow fades out as the cap becomes active. The active fill is translucent, so a shadow
    // left at full strength would show through it.
    shadowColour.setAlphaF(shadowColour.alphaF() * (1 - t));
    if (shadowColour.alphaF() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(shadowColour);
        p.drawRoundedRect(cap.translated(0, shadow), r, r);
    }
    p.setPen(QPen(mix(KvColors::stroke(), kActiveAccent), 1));
    p.setBrush(mix(KvColors::surfaceHigh(), activeFill));
    p.drawRoundedRect(cap, r, r);
    const QColor text = mix(KvColors::text(), kActiveAccent);
    p.setFont(capFont());
    p.setPen(text);
    QRectF textRect = cap.adjusted(KvScale::px(kCapPadX), 0, -KvScale::px(kCapPadX), 0);
    // Stops the label where the gap before the cross begins, the same amount that sizeHint added.
    if (remove_) textRect.setRight(textRect.right() - KvScale::px(kCrossGap + kCrossSize));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// ---- recorder focus ----

ShortcutRecorderFocus::ShortcutRecorderFocus(QWidget* parent) : QWidget(parent) {
    setObjectName("shortcuts-recorder");
    // Neither Tab nor the mouse brings focus here: Tab skips a click-only policy and mouse events
    // pass through. ShortcutsEditor::startRecording sets it in code.
    setFocusPolicy(Qt::ClickFocus);
    setFixedSize(1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool ShortcutRecorderFocus::event(QEvent* e) {
    // Read before onKey runs, since that key may itself end the recording. Both callbacks may be
    // unset; the widget then behaves like a plain QWidget.
    const bool live = recording && recording();
    if (live && e->type() == QEvent::ShortcutOverride) {
        // Claimed, so it arrives here as a key press instead of running a shortcut.
        e->accept();
        return true;
    }
    // Before QWidget::event, which would move the focus on Tab and Backtab.
    if (live && e->type() == QEvent::KeyPress && onKey && onKey(*static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

// ---- ShortcutsEditor ----

ShortcutsEditor::ShortcutsEditor(tk::ProviderContainer& container, bool scrollable, QWidget* parent)
    : QWidget(parent), container_(container), scrollable_(scrollable) {
    setObjectName("shortcuts-editor");
    auto* column = new QWidget();
    column_ = column;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Keys are claimed only while the recorder has an active recording, so at other times the
    // application's shortcuts work as usual even if focus is still here.
    focus_ = new ShortcutRecorderFocus(column);
    focus_->recording = [this] { return recorder_.recording().has_value(); };
    focus_->onKey = [this](QKeyEvent& e) { return onKey(e); };
    col->addWidget(focus_);

    hint_ = new SText(st("ks.hint"), [] { return KvText::caption(); });
    hint_->setObjectName("ks-hint");
    hint_->setWrap(true);
    col->addWidget(hint_);
    col->addSpacing(KvScale::ipx(10));

    // Each edit of the text filters the rows through rebuild(). The field lies outside the part
    // that rebuild() replaces, so it keeps its text and cursor while typing.
    search_ = new SField({.hint = st("ks.search"), .onChanged = [this](const QString&) { rebuild(); }});
    search_->setObjectName("ks-search");
    if (QLineEdit* line = search_->lineEdit()) line->setInputMethodHints(Qt::ImhNoAutoUppercase);
    col->addWidget(search_);
    col->addSpacing(KvScale::ipx(14));

    // A fixed slot for the replaceable body: rebuild() swaps the widget inside bodyHost_ and
    // leaves the hint and search field alone.
    auto* host = new QWidget();
    bodyHost_ = new QVBoxLayout(host);
    bodyHost_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(host);
    // Takes up spare height in the scroll view, so a short search result stays at the top instead
    // of being spread out.
    if (scrollable) col->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (scrollable) {
        auto* scroll = new QScrollArea();
        scroll->setObjectName("ks-scroll");
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setAttribute(Qt::WA_TranslucentBackground);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(column);
        // setWidget turns the fill on; the sheet's glass shows through.
        column->setAutoFillBackground(false);
        outer->addWidget(scroll);
    } else {
        outer->addWidget(column);
    }

    // Picks up changes to the bindings made elsewhere. The editor's own saves are skipped here, as
    // their callers rebuild once they are done.
    bindingsSub_ = container_.listen(shortcutBindingsProvider, [this](const ShortcutBindings&, const ShortcutBindings&) {
        if (!saving_) rebuild();
    });
    rebuild();
}

// A search leaves the rows it filters out in this parentless state, because rebuild() detaches all
// holders and puts back only the matching ones.
ShortcutsEditor::~ShortcutsEditor() {
    // Holders not in the current body have no parent: delete them with the editor.
    for (auto& [a, h] : holders_)
        if (h.widget && !h.widget->parent()) delete h.widget;
}

// Rows can wrap their caps and grow taller as the width shrinks, so the height has to be asked for
// the given width. The plain size hint serves only when nothing in the column depends on width.
int ShortcutsEditor::contentHeight(int width) const {
    QLayout* l = column_->layout();
    return l && l->hasHeightForWidth() ? l->totalHeightForWidth(width) : column_->sizeHint().height();
}

QSize ShortcutsEditor::sizeHint() const {
    // In a scroll view: as tall as the content, up to the height the sheet allows.
    const QSize content = column_->sizeHint();
    if (!scrollable_) return content;
    return {content.width(), std::min(contentHeight(content.width()), maximumHeight())};
}

int ShortcutsEditor::heightForWidth(int w) const {
    const int h = contentHeight(w);
    return scrollable_ ? std::min(h, maximumHeight()) : h;
}

// The remove and reset handlers call this when tapped, so they edit the bindings of that moment
// and not those their row was built from.
const ShortcutBindings& ShortcutsEditor::bindings() const { return container_.read(shortcutBindingsProvider); }

void ShortcutsEditor::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::LanguageChange) return;
    // The hint and the search placeholder are not part of the rebuilt body, so they get their new
    // text here.
    hint_->setText(st("ks.hint"));
    if (QLineEdit* line = search_->lineEdit()) line->setPlaceholderText(st("ks.search"));
    resetView();
}

// saving_ silences the bindings listener for notifications that arrive during the call, so callers
// must call rebuild() themselves afterwards.
void ShortcutsEditor::save(const ShortcutBindings& b) {
    // The preference write is not awaited: a failed write keeps the bindings for this run.
    saving_ = true;
    (void)saveBindings(container_, b);
    saving_ = false;
}

// slot is the index of the combination to replace, or the current count to append one. Focus is
// taken after the rebuild, so that swapping the rows cannot pull it away again.
void ShortcutsEditor::startRecording(EditorAction a, std::size_t slot) {
    recorder_.start(a, slot);
    rebuild();
    focus_->setFocus(Qt::OtherFocusReason);
}

bool ShortcutsEditor::onKey(QKeyEvent& e) {
    // A held key repeats; the repeats are swallowed so that one press is recorded once and does
    // not run on into the next step.
    if (e.isAutoRepeat()) return true;
    const bool escape = e.key() == Qt::Key_Escape;
    // Escape is reported to the recorder by its own flag and never as a combination.
    const auto combo = escape ? std::nullopt : KeyCombo::fromEvent(e);
    const auto out = recorder_.onKey(escape, combo, bindings(), shortcutActionLabel);
    if (out.save) {
        save(*out.save);
        Haptics::tap();
    }
    // Runs even when nothing was saved, as the key may have changed what the recorder shows. The
    // return value decides whether the key stops here or goes on to QWidget::event.
    rebuild();
    return out.handled;
}

QWidget* ShortcutsEditor::buildRow(const ShortcutRowModel& m) {
    auto* wrap = new ChipWrap();
    const EditorAction a = m.action;
    for (const KeyCapModel& c : m.caps) {
        std::function<void()> tap;
        std::function<void()> remove;
        if (c.slot) {
            // Copied for the lambdas: the model belongs to rows_, which the next rebuild clears
            // while the cap may still be in use.
            const std::size_t slot = *c.slot;
            tap = [this, a, slot] { startRecording(a, slot); };
            if (c.removable) remove = [this, a, slot] { save(bindings().remove(a, slot)); rebuild(); };
        } else {
            // The pending cap of a new combination: pressable, does nothing.
            tap = [] {};
        }
        auto* cap = new KeyCap(c.label, tap, remove, c.active, st("ks.remove"));
        cap->setObjectName(QString::fromStdString(c.key));
        // wasActive_ holds the states of the row being replaced, so a cap that was there before
        // animates to its new look. One with a new key has no entry and starts in its final state.
        if (auto was = wasActive_.find(c.key); was != wasActive_.end()) cap->animateFrom(was->second);
        wrap->add(cap);
    }
    const QString name = QString::fromLatin1(nameOf(a).data(), static_cast<int>(nameOf(a).size()));
    if (m.addButton) {
        // The first free slot: with two combinations in slots 0 and 1, the add button records into
        // slot 2.
        const std::size_t next = bindings().of(a).size();
        auto* add = new SquareIconButton("add", true, st("ks.add"), [this, a, next] { startRecording(a, next); }, nullptr);
        add->setObjectName("kc-add-" + name);
        wrap->add(add);
    }
    if (m.resetButton) {
        auto* reset = new SquareIconButton("restart_alt", false, st("ks.reset"), [this, a] {
            save(bindings().reset(a));
            rebuild();
        }, nullptr);
        reset->setObjectName("kc-reset-" + name);
        wrap->add(reset);
    }
    auto* row = new SRow({.title = m.title, .subtitle = m.subtitle, .trailing = wrap});
    row->setObjectName("ks-row-" + name);
    return row;
}

// Works in two stages: first it refreshes changed rows inside their holders, then it replaces the
// whole body if the layout around them differs. Calling it with nothing changed creates no
// widgets, so it is cheap to call after any event.
void ShortcutsEditor::rebuild() {
    const ShortcutBindings& b = bindings();
    const KeyNames names = shortcutKeyNames();
    const QString query = search_ ? search_->text() : QString();
    const auto groups = matchingShortcutGroups(query, b, shortcutActionLabel, names);

    // Rows are replaced only where what they show changed; the groups around them (and
    // their glass) only when the set of rows shown changes.
    rows_.clear();
    // A flat list of what the body shows: a "g:" entry per group followed by its actions, then two
    // closing entries for the fixed group and the reset button. Comparing it with shape_ tells
    // whether the body must be replaced.
    std::vector<std::string> shape;
    for (const auto& g : groups) {
        shape.push_back("g:" + std::string(nameOf(g.group)));
        for (EditorAction a : g.actions) {
            rows_.push_back(recorder_.row(a, b, shortcutActionLabel, names));
            // Valid only until the next push_back, which may move the rows; the holder therefore
            // keeps its own copy.
            const ShortcutRowModel& m = rows_.back();
            // Creates the holder the first time an action is shown. It is kept from then on, even
            // while a search hides the row, so the row can come back unchanged.
            RowHolder& h = holders_[a];
            if (!h.widget) {
                h.widget = new QWidget();
                auto* lay = new QVBoxLayout(h.widget);
                lay->setContentsMargins(0, 0, 0, 0);
            }
            if (!h.row || !h.model || !(*h.model == m)) {
                // Must be filled before buildRow, which reads it. After resetView there is no old
                // model, so the map stays empty and the caps appear without animation.
                wasActive_.clear();
                if (h.model)
                    for (const auto& c : h.model->caps) wasActive_[c.key] = c.active;
                QWidget* row = buildRow(m);
                // A tap on a cap leads here while its handler is still running inside this old
                // row, so the row is retired rather than deleted on the spot.
                if (h.row) kvRetire(h.row);
                h.row = row;
                h.model = m;
                h.widget->layout()->addWidget(row);
                row->show();
            }
            shape.push_back(std::string(nameOf(a)));
        }
    }
    // The fixed shortcuts are not searched, so they are shown only while the search is blank.
    const bool fixed = query.trimmed().isEmpty();
    const bool resetAll = b.hasCustom();
    shape.push_back(fixed ? "fixed" : "-");
    shape.push_back(resetAll ? "reset" : "-");
    // Changed rows are already in place inside their holders at this point, so the groups can stay
    // as they are.
    if (body_ && shape == shape_) return;
    shape_ = shape;

    auto* body = new QWidget();
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The holders move to the new groups; the old body goes with what is left in it.
    for (auto& [a, h] : holders_)
        if (h.widget) h.widget->setParent(nullptr);
    if (groups.empty()) {
        auto* none = new SText(st("ks.none"), [] { return KvText::bodyMuted(); });
        none->setObjectName("ks-none");
        auto* box = new QHBoxLayout();
        const int m = KvScale::ipx(16);
        box->setContentsMargins(m, m, m, m);
        box->addWidget(none, 0, Qt::AlignHCenter);
        col->addLayout(box);
    }
    for (const auto& g : groups) {
        std::vector<QWidget*> children;
        // These holders exist already: the loop above made one for each action in the same groups.
        for (EditorAction a : g.actions) children.push_back(holders_[a].widget);
        auto* group = new SGroup(st("ks.g." + QString::fromLatin1(nameOf(g.group).data())), std::nullopt, children);
        group->setObjectName("ks-group-" + QString::fromLatin1(nameOf(g.group).data()));
        col->addWidget(group);
        // Detaching a holder from its old parent hid it, and Qt does not show it again by itself.
        for (QWidget* w : children) w->show();
    }
    if (fixed) {
        std::vector<QWidget*> children;
        for (const auto& f : fixedShortcutRows()) {
            auto* wrap = new ChipWrap();
            // Without callbacks the caps are read-only. These rows have no holders and are made
            // anew with each body.
            for (const QString& c : f.caps) wrap->add(new KeyCap(c, nullptr, nullptr, false, {}));
            children.push_back(new SRow({.title = f.title, .trailing = wrap}));
        }
        auto* group = new SGroup(st("ks.g.fixed"), std::nullopt, children);
        group->setObjectName("ks-group-fixed");
        col->addWidget(group);
    }
    if (resetAll) {
        auto* button = new KvButton(st("ks.resetAll"), [this] {
            // rebuild() draws from both the recorder and the bindings, so it has to come after the
            // two changes.
            recorder_.clearMessage();
            save(ShortcutBindings::empty());
            rebuild();
        }, KvButtonKind::secondary);
        button->setObjectName("ks-reset-all");
        button->setIcon(kvIcon("restart_alt"));
        button->setCompact(true);
        col->addWidget(button, 0, Qt::AlignRight);
    }

    // The old body may hold the very control whose tap brought us here.
    if (body_) kvRetire(body_);
    body_ = body;
    bodyHost_->addWidget(body);
    // Shown now, not on the layout's queued show, so heights asked before the first paint count it.
    body->show();
}

// Also covers rows hidden by a search: their cleared model makes them be built anew once they
// match again.
void ShortcutsEditor::resetView() {
    // Texts of every row change (a new language): build every row again.
    for (auto& [a, h] : holders_) h.model.reset();
    // An empty shape never equals the new one, so rebuild() also replaces the body, and with it
    // the group titles and fixed rows.
    shape_.clear();
    rebuild();
}

// ---- sheet ----

KvSheet* showShortcutsSheet(QWidget* context, tk::ProviderContainer& container) {
    // At most one sheet per window: a second call returns the one already open, found by the
    // object name set below.
    QWidget* window = context ? context->window() : nullptr;
    if (window) {
        if (auto* open = window->findChild<KvSheet*>("shortcuts-sheet")) return open;
    }
    // A window 1000 px high allows 780 px. Without a window there is no cap.
    const int maxHeight = window ? static_cast<int>(window->height() * 0.78) : QWIDGETSIZE_MAX;
    // Holds the container by reference, so it must outlive the sheet and the editor inside it.
    auto builder = [&container, maxHeight](KvSheet*) -> QWidget* {
        auto* editor = new ShortcutsEditor(container, true);
        // The sheet's frame does not ask its content for a height by width: fix it to the
        // content's own at the sheet's inner width (dialog and frame paddings), within the cap.
        const int inner = KvScale::ipx(720 - 2 * 24 - 2 * 20);
        // Measured once on opening. The height then stays the same while a search shortens the
        // list, and longer content scrolls.
        editor->setFixedHeight(std::min(editor->heightForWidth(inner), maxHeight));
        return editor;
    };
    KvSheet* sheet = showKvSheet(context, builder, {.maxWidth = 720, .titleOf = [] { return L10n::of().shortcutsTitle(); }});
    if (sheet) sheet->setObjectName("shortcuts-sheet");
    return sheet;
}

}  // namespace tessaro
