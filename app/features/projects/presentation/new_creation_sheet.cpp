/*
 * Shows the sheet for setting up a new creation and hands back the resulting spec, or nothing when
 * the sheet is dismissed. One form object holds the choices: a control writes its value there and
 * then calls refresh(), which derives the texts, previews and selections from the form again. Tabs
 * and tiles whose own click changes the preset list are replaced in a later microtask instead of
 * on the spot. Saved size presets are read from the key-value store when the body is built and
 * written back after a change to the list. The painting code at the end draws the checkerboard,
 * the template sketch and the preview box.
 */
#include "features/projects/presentation/new_creation_sheet.h"
#include "core/ui/kv_press_proxy.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_layout.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_slider.h"
#include "core/ui/color_picker.h"
#include "core/ui/panel_controls.h"
#include "features/projects/presentation/home_icons.h"
#include "features/projects/presentation/home_panels.h"
#include "core/prefs/key_value_store.h"
#include "core/ui/kv_language.h"
#include "l10n/l10n.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {
// Not unnamed: the sheet coroutine's frame holds a pointer to its body.
namespace new_creation_sheet_impl {

// Maps the key stored with a frame ratio to its caption in the given language. A key that matches
// none of the tests gets the cinema caption, so a new key needs its own line here. The key must
// not be null, since it is turned into a std::string.
QString l10nUse(const L10n& l, const char* key) {
    const std::string k = key;
    if (k == "ncUseVertical") return l.ncUseVertical();
    if (k == "ncUseLandscape") return l.ncUseLandscape();
    if (k == "ncUseSquare") return l.ncUseSquare();
    if (k == "ncUsePortrait") return l.ncUsePortrait();
    if (k == "ncUseClassic") return l.ncUseClassic();
    return l.ncUseCinema();
}

// Any group without a test of its own is labelled as the user's own presets; that is how "mine"
// gets its name.
QString groupLabel(const L10n& l, const std::string& g) {
    if (g == "social") return l.ncGroupSocial();
    if (g == "video") return l.trackVideo();
    if (g == "web") return l.ncGroupWeb();
    if (g == "mobile") return l.ncGroupMobile();
    return l.ncGroupMine();
}

// "blank" has no test of its own: it and any unknown id get the blank label, just as
// paintTemplateSketch draws nothing for them.
QString templateLabel(const L10n& l, const std::string& t) {
    if (t == "title") return l.ncTplTitle();
    if (t == "lowerThird") return l.ncTplLowerThird();
    if (t == "endCard") return l.ncTplEndCard();
    return l.ncTplBlank();
}

// Outlines the largest w:h frame that fits a square as wide as the shorter side of the box,
// centred in it. In a 26 by 26 box, 16:9 gives 26 by about 14.6 and 9:16 gives about 14.6 by 26. h
// must not be zero.
void paintAspect(QPainter& p, const QRectF& box, double w, double h, const QColor& c) {
    const double side = std::min(box.width(), box.height());
    const double x = w / h;
    const QSizeF s = x >= 1 ? QSizeF(side, side / x) : QSizeF(side * x, side);
    const QRectF r(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height());
    p.setPen(QPen(c, KvScale::px(1.6)));
    p.setBrush(Qt::NoBrush);
    // The inset of one pixel per side keeps the stroke from spilling out of the computed frame.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), KvScale::px(2.5), KvScale::px(2.5));
}

// A selectable tile: an aspect icon, a title and a caption.
class ChoiceTile : public QWidget {
public:
    // iconSide only chooses between two layouts: above 20 the tile is 88 high with icon, title and
    // caption stacked, otherwise 56 high with the icon at the left. The icons are drawn at 26 and
    // 18 whatever the exact value. Ratio tiles pass 26, preset tiles 18.
    ChoiceTile(int index, QString title, QString caption, double rw, double rh, double iconSide, bool monoCaption,
               std::function<void()> onTap, std::function<void()> onLongPress = {})
        : index_(index), title_(std::move(title)), caption_(std::move(caption)), rw_(rw), rh_(rh), icon_(iconSide),
          mono_(monoCaption), onTap_(std::move(onTap)), onLong_(std::move(onLongPress)) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(KvScale::ipx(iconSide > 20 ? 88 : 56));
        // Gives assistive technology a radio button named "title, caption", or the title alone
        // without a caption. The press handler calls a local copy of onTap_, so the closure lives
        // until the call returns, whatever it does to the tile.
        kvMakePressable(this, {.press =
                                   [this] {
                                       if (auto fn = onTap_) fn();
                                   },
                               .name = [this] { return caption_.isEmpty() ? title_ : title_ + ", " + caption_; },
                               .checked = [this] { return std::optional<bool>(selected_); },
                               .role = QAccessible::RadioButton});
    }
    int index() const { return index_; }
    void setSelected(bool s) {
        // refresh() sets the selection on each tile it finds after any change, so an unchanged
        // value must not cost a repaint.
        if (s == selected_) return;
        selected_ = s;
        update();
    }
    bool isSelected() const { return selected_; }

protected:
    // The secondary action has two ways in: a right click runs it at once, another button held
    // down for 500 ms runs it from the timer. Tiles built without onLongPress start no timer.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            if (onLong_) onLong_();
            return;
        }
        longFired_ = false;
        if (onLong_)
            long_ = tk::Scheduler::current().timer(tk::Millis(500), [this] {
                longFired_ = true;
                onLong_();
            });
    }
    // Cancelling the timer first makes a short press a plain tap. Released after 300 ms inside the
    // tile, the left button runs onTap_; held for 600 ms, the secondary action has already run at
    // 500 ms and longFired_ keeps the release from selecting the tile as well. Releasing outside
    // the tile does nothing.
    void mouseReleaseEvent(QMouseEvent* e) override {
        long_.cancel();
        if (e->button() == Qt::LeftButton && !longFired_ && rect().contains(e->pos()) && onTap_) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = KvColors::fg();
        fill.setAlphaF(selected_ ? 0.12 : 0.04);
        p.setBrush(fill);
        p.setPen(QPen(selected_ ? KvColors::fg() : KvColors::stroke(), selected_ ? 1.4 : 1));
        p.drawRoundedRect(box, KvScale::px(12), KvScale::px(12));
        KvTextStyle t = KvText::label();
        t.color = KvColors::text();
        t.weight = 600;
        KvTextStyle c = mono_ ? KvText::mono() : KvText::caption();
        c.color = KvColors::textMuted();
        if (mono_) c.size = 11;
        const double pad = KvScale::px(10);
        // Stacked layout, in unscaled units from the top: the icon takes 10 to 36, the title 40 to
        // 58 and the caption 58 to 74 of the 88 available. Changing one offset means moving those
        // below it.
        if (icon_ > 20) {
            paintAspect(p, QRectF(box.center().x() - KvScale::px(13), box.top() + pad, KvScale::px(26), KvScale::px(26)),
                        rw_, rh_, KvColors::text());
            kvDrawText(p, QRectF(box.left() + 4, box.top() + pad + KvScale::px(30), box.width() - 8, KvScale::px(18)), t,
                       title_, Qt::AlignCenter);
            kvDrawText(p, QRectF(box.left() + 4, box.top() + pad + KvScale::px(48), box.width() - 8, KvScale::px(16)), c,
                       caption_, Qt::AlignCenter);
        } else {
            // Row layout: the icon takes 10 to 28 from the left and the text starts at 36.
            // Vertically the title takes 8 to 26 and the caption 28 to 44 of the 56 available.
            paintAspect(p, QRectF(box.left() + pad, box.center().y() - KvScale::px(9), KvScale::px(18), KvScale::px(18)),
                        rw_, rh_, KvColors::text());
            const double x = box.left() + pad + KvScale::px(26);
            kvDrawText(p, QRectF(x, box.top() + pad - 2, box.right() - x - pad, KvScale::px(18)), t, title_);
            kvDrawText(p, QRectF(x, box.top() + pad + KvScale::px(18), box.right() - x - pad, KvScale::px(16)), c,
                       caption_);
        }
    }

private:
    int index_;
    QString title_, caption_;
    double rw_, rh_, icon_;
    bool mono_;
    std::function<void()> onTap_, onLong_;
    bool selected_ = false, longFired_ = false;
    // The pending long press; a release cancels it.
    tk::ScopedTask long_;
};

// Six colour swatches and the transparent one.
class SwatchRow : public QWidget {
public:
    // The tap handler gets the swatch index: 0 to 5 are the colours in the order of
    // creationSwatches(), which must hold at least six, and 6 is the transparent one. The row
    // changes nothing itself; the owner answers a tap by calling set().
    SwatchRow(std::function<void(int)> onTap) : onTap_(std::move(onTap)) {
        setFixedHeight(KvScale::ipx(30));
        // Seven circles of 26, six gaps of 8 and a margin of 2 at either end: 182 + 48 + 4 = 234.
        setMinimumWidth(KvScale::ipx(7 * 26 + 6 * 8 + 4));
        setCursor(Qt::PointingHandCursor);
        kvMakeItems(this, {.items =
                               [this] {
                                   std::vector<KvAccessItem> out;
                                   const auto& sw = creationSwatches();
                                   for (int i = 0; i < 7; ++i) {
                                       // Index 6 has no entry in the colour list, so it must be
                                       // told apart before the list is read.
                                       const bool colour = i < 6;
                                       const Argb c = colour ? sw[std::size_t(i)] : 0;
                                       out.push_back({.name = colour ? QColor::fromRgba(c).name().toUpper()
                                                                     : L10n::of().a11yTransparent(),
                                                      .rect = swatchRect(i),
                                                      .role = QAccessible::RadioButton,
                                                      .checked = colour ? !transparent_ && bg_ == c : transparent_});
                                   }
                                   return out;
                               },
                           .activate = [this](int i) { onTap_(i); },
                           .ringRadius = 14});
    }
    // Takes the selection from outside without calling onTap_, so refresh() can use it without
    // starting another round.
    void set(Argb bg, bool transparent) {
        bg_ = bg;
        transparent_ = transparent;
        update();
    }
    // The one source of geometry for painting, hit testing and accessibility, so the three can't
    // drift apart. At scale 1, swatch 3 starts at 2 + 3 * 34 = 104 and swatch 6 ends at 232, which
    // leaves the right margin of 2.
    QRectF swatchRect(int i) const {
        const double d = KvScale::px(26), gap = KvScale::px(8);
        return {2 + i * (d + gap), (height() - d) / 2.0, d, d};
    }

protected:
    // A release in a gap hits no rectangle and is ignored. The whole square around a circle counts
    // as a hit.
    void mouseReleaseEvent(QMouseEvent* e) override {
        for (int i = 0; i < 7; ++i)
            if (swatchRect(i).contains(e->position())) onTap_(i);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& sw = creationSwatches();
        for (int i = 0; i < 7; ++i) {
            const QRectF r = swatchRect(i);
            QPainterPath circle;
            circle.addEllipse(r);
            bool on = false;
            if (i < 6) {
                p.fillPath(circle, QColor::fromRgba(sw[std::size_t(i)]));
                // Colours are compared exactly, so a colour from the picker that is not among the
                // six marks no swatch. While transparent is on, no colour is marked even if bg_
                // still equals one.
                on = !transparent_ && bg_ == sw[std::size_t(i)];
            } else {
                // The checkerboard is made of squares and needs the circle as a clip; restoring
                // the painter afterwards keeps that clip off the ring drawn below.
                p.save();
                p.setClipPath(circle);
                CheckerPainter{KvScale::px(5)}.paint(p, r);
                p.restore();
                on = transparent_;
            }
            const double ring = on ? KvScale::px(2.5) : 1;
            p.setPen(QPen(on ? KvColors::fg() : KvColors::stroke(), ring));
            p.setBrush(Qt::NoBrush);
            // Half of the pen's width is taken off each side, so a thick ring stays inside the
            // swatch and its outer edge doesn't move on selection.
            p.drawEllipse(r.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
        }
    }

private:
    std::function<void(int)> onTap_;
    Argb bg_ = 0xFF000000;
    bool transparent_ = false;
};

// The tiles below a widget (they carry no meta-object of their own, so no qobject_cast).
std::vector<ChoiceTile*> tilesIn(QWidget* root) {
    std::vector<ChoiceTile*> out;
    // The search goes through the whole subtree, since the tiles sit inside a grid and not
    // directly under the given widget. Tiles that are themselves hidden are passed over.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<ChoiceTile*>(w); t && !t->isHidden()) out.push_back(t);
    return out;
}

// Empties a container so that it can be filled again. The old widgets vanish at once but are
// deleted later, which keeps a chip alive while its own tap handler is still running.
void clearBox(QWidget* box) {
    // deleteLater() leaves the list of children as it is while the loop walks it; deleting
    // outright would change it under the iterator. The layout is also among the children, and the
    // cast passes it over.
    for (QObject* o : box->children())
        if (auto* w = qobject_cast<QWidget*>(o)) w->deleteLater(), w->hide();
    // A widget takes a new layout only when it has none, so the old one must go now. On the first
    // call there is none, and deleting null does nothing.
    delete box->layout();
}

// Wraps a column so that it scrolls vertically only. The area takes ownership of the column and
// fits it to its own width; the area itself has no parent until the caller adds it to a layout.
QScrollArea* scrollColumn(QWidget* column) {
    auto* area = new QScrollArea;
    area->setWidget(column);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The second selector reaches the column inside the viewport; with both transparent, what lies
    // behind the area shows through.
    area->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
    return area;
}

// A heading over a group of the form, in the language of the moment.
QLabel* heading(const QString& (L10n::*key)() const) {
    QLabel* label = homeLabel(QString());
    kvBindText(label, &QLabel::setText, kvText(key));
    return label;
}

// The content of the sheet. Handlers change form_ first and then call refresh(), so the form is
// the state and the widgets only mirror it. spec() reads the form alone, so a value that never
// reaches form_ never reaches the result.
class NewCreationBody : public QWidget {
public:
    NewCreationBody(KvSheet* sheet, bool compact) : sheet_(sheet), compact_(compact) {
        setObjectName("new-creation");
        const L10n& l = L10n::of();
        // Loaded before the preset list is built, as the saved entries decide which groups it
        // offers. With nothing stored, or text that doesn't parse, the form keeps the list it
        // started with.
        if (auto stored = KeyValueStore::shared()->getString(NewCreationForm::kPresetsKey)) {
            if (auto saved = parseSavedPresets(*stored)) form_.saved = *saved;
        }
        auto* left = new QWidget;
        auto* lv = new QVBoxLayout(left);
        lv->setContentsMargins(0, 0, 0, 0);
        lv->setSpacing(KvScale::ipx(8));
        name_ = new HomeField(l.ncName(), l.projectUntitled());
        name_->follow(kvText(&L10n::ncName), kvText(&L10n::projectUntitled));
        name_->edit()->setObjectName("nc-name");
        // The name is only noted here; refresh() is not called for it, and spec() picks it up from
        // the form.
        QObject::connect(name_->edit(), &QLineEdit::textChanged, this, [this](const QString& t) { form_.name = t; });
        lv->addWidget(name_);
        // Changing the mode can change the size texts in the form, and refresh() doesn't write the
        // two size fields, so they are synced first.
        modeTabs_ = new KvTabs<bool>(
            {false, true}, false, [this](const bool& c) { form_.setMode(c); syncSizeTexts(); refresh(); },
            [](const bool& c) { return c ? L10n::of().ncCustom() : L10n::of().ncQuick(); }, true);
        modeTabs_->setObjectName("nc-mode");
        lv->addWidget(modeTabs_);

        quick_ = new QWidget;
        auto* qv = new QVBoxLayout(quick_);
        qv->setContentsMargins(0, 0, 0, 0);
        qv->setSpacing(KvScale::ipx(8));
        qv->addWidget(heading(&L10n::ncFormat));
        ratioGrid_ = new KvGrid(
            int(creationRatios().size()),
            [this](int i, double) -> QWidget* {
                const L10n& l = L10n::of();
                const FrameRatio& r = creationRatios()[std::size_t(i)];
                // The index is both the tile's identity in refresh() and the position in
                // creationRatios(), so both must follow the same order. The icon side of 26
                // chooses the stacked layout.
                auto* tile = new ChoiceTile(i, r.label, l10nUse(l, r.use), r.w, r.h, 26, false, [this, i] {
                    form_.ratioIndex = i;
                    refresh();
                });
                tile->setObjectName(QString("nc-ratio-%1").arg(r.label));
                // A tile starts with the selection the form has now; later changes reach it
                // through refresh().
                tile->setSelected(!form_.custom && form_.ratioIndex == i);
                return tile;
            },
            96, 8);
        qv->addWidget(ratioGrid_);
        qv->addWidget(heading(&L10n::ncResolution));
        std::vector<int> sides = creationShortSides();
        resTabs_ = new KvTabs<int>(
            sides, form_.shortSide, [this](const int& s) { form_.shortSide = s; refresh(); },
            [](const int& s) { return shortSideLabel(s); }, true);
        resTabs_->setObjectName("nc-resolution");
        qv->addWidget(resTabs_);
        lv->addWidget(quick_);

        custom_ = new QWidget;
        auto* cv = new QVBoxLayout(custom_);
        cv->setContentsMargins(0, 0, 0, 0);
        cv->setSpacing(KvScale::ipx(8));
        cv->addWidget(heading(&L10n::ncSizePx));
        auto* sizeRow = new QHBoxLayout;
        sizeRow->setSpacing(KvScale::ipx(8));
        width_ = new HomeField(l.ncWidth(), "1920", form_.widthText);
        width_->edit()->setObjectName("nc-width");
        height_ = new HomeField(l.ncHeight(), "1080", form_.heightText);
        height_->edit()->setObjectName("nc-height");
        width_->follow(kvText(&L10n::ncWidth));
        height_->follow(kvText(&L10n::ncHeight));
        // Only what the user types runs the edit rules; texts the form sets do not.
        QObject::connect(width_->edit(), &QLineEdit::textEdited, this, [this](const QString& t) {
            // True means that the form has changed the height text too, so that field is written
            // again. The field being typed in is left alone, since setting its text would move the
            // cursor. The height handler mirrors this.
            if (form_.onWidthEdited(t)) height_->setText(form_.heightText);
            refresh();
        });
        QObject::connect(height_->edit(), &QLineEdit::textEdited, this, [this](const QString& t) {
            if (form_.onHeightEdited(t)) width_->setText(form_.widthText);
            refresh();
        });
        lock_ = new KvIconButton(homeIcon("link"), [this] { form_.toggleLock(); refresh(); }, 30, false, l.ncLockRatio());
        lock_->setObjectName("nc-lock");
        kvBindText(lock_, &QWidget::setToolTip, kvText(&L10n::ncLockRatio));
        kvBindText(lock_, &QWidget::setAccessibleName, kvText(&L10n::ncLockRatio));
        // Swapping changes both texts in the form, so both fields must be written before refresh()
        // derives the rest.
        auto* swap = new KvIconButton(homeIcon("swap_horiz"), [this] {
            Haptics::tap();
            form_.swap();
            syncSizeTexts();
            refresh();
        }, 30, false, l.ncSwap());
        swap->setObjectName("nc-swap");
        kvBindText(swap, &QWidget::setToolTip, kvText(&L10n::ncSwap));
        kvBindText(swap, &QWidget::setAccessibleName, kvText(&L10n::ncSwap));
        sizeRow->addWidget(width_, 1);
        sizeRow->addWidget(lock_, 0, Qt::AlignBottom);
        sizeRow->addWidget(height_, 1);
        sizeRow->addWidget(swap, 0, Qt::AlignBottom);
        cv->addLayout(sizeRow);
        auto* ratioLine = new QHBoxLayout;
        ratio_ = homeLabel({}, "label");
        ratio_->setObjectName("nc-ratio-line");
        ratioLine->addWidget(ratio_, 1);
        // The handler doesn't wait for the name: askPresetName() goes on by itself when its dialog
        // closes.
        auto* savePreset = new KvButton(l.ncSavePreset(), [this] { unawaited(askPresetName()); }, KvButtonKind::ghost);
        savePreset->setObjectName("nc-save-preset");
        kvBindText(savePreset, &KvButton::setLabel, kvText(&L10n::ncSavePreset));
        savePreset->setIcon(homeIcon("bookmark_border"));
        savePreset->setCompact(true);
        ratioLine->addWidget(savePreset);
        cv->addLayout(ratioLine);
        cv->addWidget(heading(&L10n::ncPresets));
        presets_ = new QWidget;
        cv->addWidget(presets_);
        lv->addWidget(custom_);
        lv->addStretch(1);

        auto* right = new QWidget;
        auto* rv = new QVBoxLayout(right);
        rv->setContentsMargins(0, 0, 0, 0);
        rv->setSpacing(KvScale::ipx(8));
        rv->addWidget(heading(&L10n::sndPreview));
        preview_ = new TemplatePreview;
        preview_->setObjectName("nc-preview");
        rv->addWidget(preview_, 0, Qt::AlignHCenter);
        rv->addWidget(heading(&L10n::ncFps));
        fpsBox_ = new QWidget;
        rv->addWidget(fpsBox_);
        // Built in any case; refresh() shows it only while the custom rate is chosen, so the typed
        // text survives a change to a fixed rate and back.
        customFps_ = new HomeField({}, "30", form_.customFpsText);
        customFps_->edit()->setObjectName("nc-fps-custom");
        customFps_->setFixedWidth(KvScale::ipx(140));
        QObject::connect(customFps_->edit(), &QLineEdit::textEdited, this, [this](const QString& t) {
            form_.customFpsText = t;
            refresh();
        });
        rv->addWidget(customFps_);
        rv->addWidget(heading(&L10n::ncBackground));
        // Indexes below 6 pick a colour and 6 toggles transparency. The picker must be set here
        // because refresh() doesn't touch it. It is created further down, which works because this
        // runs only on a tap.
        swatches_ = new SwatchRow([this](int i) {
            if (i < 6) form_.chooseSwatch(creationSwatches()[std::size_t(i)]);
            else form_.toggleTransparent();
            picker_->setValue(form_.background);
            refresh();
        });
        swatches_->setObjectName("nc-swatches");
        kvBindText(swatches_, &QWidget::setToolTip, kvText(&L10n::ncTransparentHint));
        rv->addWidget(swatches_);
        KvColorPicker::Options po;
        po.value = form_.background;
        // A colour from the picker takes the same path through the form as a swatch. It isn't
        // written back to the picker, which already shows it.
        po.onChanged = [this](Argb c) {
            form_.chooseSwatch(c);
            refresh();
        };
        picker_ = new KvColorPicker(po);
        // The swatch strip is wider than this column: a scroll bar would cover its swatches.
        if (auto* strip = picker_->findChild<QScrollArea*>()) strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        rv->addWidget(picker_);
        // 59 divisions between 1 and 60 make steps of (60 - 1) / 59 = 1 second. The slider works
        // in doubles, so the value is rounded for both the label and the form.
        KvSlider::Options so;
        so.value = form_.durationS;
        so.min = 1;
        so.max = 60;
        so.divisions = 59;
        so.label = l.ncDuration();
        so.format = [](double v) -> std::optional<QString> { return QString::number(std::lround(v)) + " s"; };
        so.onChanged = [this](double v) {
            form_.durationS = int(std::lround(v));
            refresh();
        };
        duration_ = new KvSlider(so);
        duration_->setObjectName("nc-duration");
        kvBindText(duration_, &KvSlider::setLabel, kvText(&L10n::ncDuration));
        rv->addWidget(duration_);
        rv->addWidget(heading(&L10n::ncColorSpace));
        auto* cs = new KvTabs<std::string>(
            creationColorSpaces(), form_.colorSpace, [this](const std::string& c) { form_.colorSpace = c; refresh(); },
            [](const std::string& c) { return QString::fromStdString(c).toUpper(); }, true);
        cs->setObjectName("nc-colorspace");
        rv->addWidget(cs);
        csCaption_ = homeLabel({});
        csCaption_->setWordWrap(true);
        rv->addWidget(csCaption_);
        rv->addWidget(heading(&L10n::ncTemplate));
        auto* tpl = new KvTabs<std::string>(
            creationTemplates(), form_.templateId, [this](const std::string& t) { form_.templateId = t; refresh(); },
            [](const std::string& t) { return templateLabel(L10n::of(), t); }, false);
        tpl->setObjectName("nc-template");
        rv->addWidget(tpl);
        rv->addStretch(1);

        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        // The value 0 carries no meaning: showNewCreationSheet() only tests whether the variant is
        // valid, which tells Create from a dismissal. The choices themselves are read from the
        // body.
        auto* create = new KvButton(l.ncCreate(), [this] { sheet_->close(QVariant::fromValue(0)); }, KvButtonKind::primary);
        create->setObjectName("nc-create");
        kvBindText(create, &KvButton::setLabel, kvText(&L10n::ncCreate));
        create->setIcon(homeIcon("add"));
        const QWidget* win = sheet ? sheet->window() : nullptr;
        // Without a sheet a window height of 800 is assumed, so the sizes below still come out
        // usable.
        const int screenH = win ? win->height() : 800;
        if (compact_) {
            auto* both = new QWidget;
            auto* bv = new QVBoxLayout(both);
            bv->setContentsMargins(0, 0, 0, 0);
            bv->setSpacing(KvScale::ipx(10));
            bv->addWidget(left);
            bv->addWidget(right);
            auto* area = scrollColumn(both);
            // Equal minimum and maximum fix the scrolling part at 62 percent of the window, 496 of
            // 800. The button stays outside it, so it can be reached without scrolling.
            area->setMaximumHeight(int(screenH * 0.62));
            area->setMinimumHeight(int(screenH * 0.62));
            v->addWidget(area);
            v->addSpacing(KvScale::ipx(12));
            create->setExpand(true);
            v->addWidget(create);
        } else {
            auto* cols = new QHBoxLayout;
            cols->setSpacing(KvScale::ipx(18));
            cols->addWidget(scrollColumn(left), 11);
            cols->addWidget(scrollColumn(right), 9);
            auto* colsBox = new QWidget;
            colsBox->setLayout(cols);
            cols->setContentsMargins(0, 0, 0, 0);
            // Keeps the columns between 320 and 620 high. At scale 1 a window of 800 gives 580,
            // one of 500 would give 280 and is raised to 320, and one of 1000 would give 780 and
            // is cut to 620.
            const int h = std::max(screenH - KvScale::ipx(220), KvScale::ipx(320));
            colsBox->setFixedHeight(std::min(h, KvScale::ipx(620)));
            v->addWidget(colsBox);
            v->addSpacing(KvScale::ipx(14));
            auto* bottom = new QHBoxLayout;
            // Made only in the wide layout; in the compact one summary_ stays null, which
            // refresh() checks for.
            summary_ = homeLabel({}, "mono");
            summary_->setObjectName("nc-summary");
            bottom->addWidget(summary_, 1);
            create->setFixedWidth(KvScale::ipx(220));
            bottom->addWidget(create);
            v->addLayout(bottom);
        }
        // Must come last: both calls use widgets made above, and refresh() also looks for tiles in
        // the preset list.
        rebuildPresets();
        refresh();
        // What refresh and the preset list write follows the language as well.
        kvOnLanguageChange(this, [this] {
            rebuildPresets();
            refresh();
        });
    }

    // Builds the result from the form as it stands at the call, passing along the untitled name in
    // the present language.
    CreationSpec spec() const { return form_.create(L10n::of().projectUntitled()); }
    NewCreationForm& form() { return form_; }

private:
    // For changes the form makes to the sizes itself: a new mode, a swap or a chosen preset.
    // Setting the texts from code doesn't emit textEdited, so the edit rules don't run again.
    void syncSizeTexts() {
        width_->setText(form_.widthText);
        height_->setText(form_.heightText);
    }

    // Writes what follows from the form back to the widgets. It leaves out the size fields, the
    // colour picker and the list of presets, so a handler that changes those must call
    // syncSizeTexts(), set the picker or schedule a rebuild as well.
    void refresh() {
        const L10n& l = L10n::of();
        quick_->setVisible(!form_.custom);
        custom_->setVisible(form_.custom);
        modeTabs_->setValue(form_.custom);
        for (auto* t : tilesIn(ratioGrid_)) t->setSelected(!form_.custom && form_.ratioIndex == t->index());
        // One pair of numbers feeds both the ratio line and the preview, so they agree in either
        // mode.
        const auto [w, h] = form_.effectiveSize();
        ratio_->setText(l.afxRatio() + " " + ratioLabel(w, h));
        lock_->setIcon(homeIcon(form_.lock ? "link" : "link_off"));
        lock_->setProperty("locked", form_.lock);
        preview_->set(w, h, form_.background, form_.transparent, form_.templateId);
        swatches_->set(form_.background, form_.transparent);
        customFps_->setVisible(form_.customFps);
        // Any value other than "sdr" and "hlg" gets the PQ text, and both HDR texts are followed
        // by the same hint.
        if (form_.colorSpace == "sdr") csCaption_->setText(l.ncSdr());
        else csCaption_->setText((form_.colorSpace == "hlg" ? l.ncHdrHlg() : l.ncHdrPq()) + " · " + l.ncHdrHint());
        if (summary_) summary_->setText(form_.summary(l.edFps()));
        rebuildFps();
        const auto list = form_.shownPresets();
        for (auto* t : tilesIn(presets_)) {
            // A tile's index belongs to the list it was built from. The form can already hold a
            // shorter list while the rebuild is still waiting, so the index is checked before it
            // is used.
            if (t->index() < int(list.size())) t->setSelected(form_.presetHighlighted(list[std::size_t(t->index())]));
        }
    }

    // Runs on every refresh() and makes the chips anew instead of updating them. This can happen
    // inside a chip's own tap handler, which works because clearBox() puts off the deletion.
    void rebuildFps() {
        clearBox(fpsBox_);
        auto* grid = new QGridLayout(fpsBox_);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(KvScale::ipx(6));
        const auto& rates = creationFrameRates();
        int i = 0;
        for (double r : rates) {
            auto* chip = new KvChoiceChip(fpsLabel(r), nullptr);
            chip->setObjectName("nc-fps-" + fpsLabel(r, *lookupL10n(QStringLiteral("en"))));  // keys never change with the language
            // With the custom rate on, no fixed chip is marked, even if form_.fps still equals its
            // rate.
            chip->setSelected(!form_.customFps && form_.fps == r, false);
            chip->setOnTap([this, r] { form_.chooseFps(r); refresh(); });
            // Five chips to a row: index 7 goes to row 7 / 5 = 1, column 7 % 5 = 2. After the loop
            // i equals the number of rates, so the chip for a custom rate takes the next free
            // cell.
            grid->addWidget(chip, i / 5, i % 5);
            ++i;
        }
        auto* other = new KvChoiceChip(L10n::of().ncFpsCustom(), nullptr);
        other->setObjectName("nc-fps-other");
        other->setSelected(form_.customFps, false);
        other->setOnTap([this] { form_.customFps = true; refresh(); });
        grid->addWidget(other, i / 5, i % 5);
    }

    // Replaces the group tabs and the tiles of the shown group. Called directly it would remove
    // the very tab or tile being clicked, so click handlers go through scheduleRebuild().
    void rebuildPresets() {
        clearBox(presets_);
        auto* v = new QVBoxLayout(presets_);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(KvScale::ipx(8));
        // The groups depend on whether anything is saved, so saving the first preset or removing
        // the last one calls for new tabs and not just new tiles.
        const auto groups = presetGroups(!form_.saved.empty());
        auto* tabs = new KvTabs<std::string>(
            groups, form_.shownGroup(),
            [this](const std::string& g) {
                form_.presetGroup = g;
                scheduleRebuild();
            },
            [](const std::string& g) { return groupLabel(L10n::of(), g); }, false);
        tabs->setObjectName("nc-preset-groups");
        v->addWidget(tabs);
        const auto list = form_.shownPresets();
        const bool mine = form_.shownGroup() == "mine";
        auto* grid = new KvGrid(
            int(list.size()),
            [this, list, mine](int i, double) -> QWidget* {
                const SizePreset p = list[std::size_t(i)];
                // Stays empty outside the user's own group, so built-in presets have no removal by
                // right click or long press.
                std::function<void()> remove;
                if (mine)
                    remove = [this, name = p.name] {
                        // The form changes first, since storePresets() writes the form's list; the
                        // new tiles come later because this runs inside a handler of the tile
                        // being removed.
                        form_.removeSaved(name);
                        storePresets();
                        scheduleRebuild();
                    };
                auto* tile = new ChoiceTile(
                    i, p.name, QString("%1 × %2").arg(p.width).arg(p.height), double(p.width), double(p.height), 18, true,
                    [this, p] {
                        // Choosing a preset sets both sizes in the form, so both fields are synced
                        // before refresh() marks the matching tiles.
                        form_.setSize(p.width, p.height);
                        syncSizeTexts();
                        refresh();
                    },
                    remove);
                tile->setObjectName("nc-preset-" + p.name);
                tile->setSelected(form_.presetHighlighted(p));
                return tile;
            },
            150, 6);
        v->addWidget(grid);
    }

    // Tabs and tiles must not be deleted inside their own click handlers.
    void scheduleRebuild() {
        // Waits until the running handler has returned. The presets are built first, so that
        // refresh() then works on the new tiles.
        rebuild_ = tk::Scheduler::current().microtask([this] {
            rebuildPresets();
            refresh();
        });
    }

    // Writes the whole list under the key the constructor reads. It must follow each change to
    // form_.saved, or the change is lost with the sheet.
    void storePresets() { KeyValueStore::shared()->setString(NewCreationForm::kPresetsKey, storeSavedPresets(form_.saved)); }

    // Asks for a name in a second sheet and saves the size under it. The size is taken before the
    // dialog opens, so the preset gets the size that was shown when the button was pressed.
    QCoro::Task<> askPresetName() {
        // The body can be destroyed while the coroutine waits; this pointer then turns null, while
        // a plain this would dangle.
        QPointer<NewCreationBody> self(this);
        const auto [w, h] = form_.effectiveSize();
        KvSheetOptions options;
        options.titleOf = [] { return L10n::of().ncSavePreset(); };
        options.maxWidth = 380;
        QPointer<QLineEdit> field;
        KvSheet* dialog = showKvSheet(
            this,
            [&](KvSheet* s) -> QWidget* {
                auto* column = new QWidget;
                column->setObjectName("nc-preset-dialog");
                auto* v = new QVBoxLayout(column);
                v->setContentsMargins(0, 0, 0, 0);
                v->setSpacing(KvScale::ipx(12));
                // The size itself is the suggested name, such as "1920 × 1080", so confirming at
                // once gives a usable preset.
                auto* f = new HomeField({}, L10n::of().ncPresetName(), QString("%1 × %2").arg(w).arg(h));
                f->edit()->setObjectName("nc-preset-name");
                field = f->edit();
                v->addWidget(f);
                // Shared by the Return key and the button, and reads the text at the moment of
                // closing. The valid variant it passes, even for an empty text, marks the dialog
                // as confirmed.
                auto finish = [s, edit = f->edit()] { s->close(edit->text()); };
                QObject::connect(f->edit(), &QLineEdit::returnPressed, column, finish);
                auto* done = new KvButton(L10n::of().drawFinish(), finish, KvButtonKind::primary);
                done->setObjectName("nc-preset-done");
                done->setExpand(true);
                v->addWidget(done);
                return column;
            },
            options);
        if (!dialog) co_return;
        auto closed = dialog->result();
        const QVariant v = co_await closed;
        // The self check must come before any use of form_. An invalid result means that the
        // dialog was closed without confirming, and nothing is saved.
        if (!self || !v.isValid()) co_return;
        // When the form turns the name down, neither the store nor the shown list is touched.
        if (form_.savePreset(v.toString(), w, h)) {
            storePresets();
            scheduleRebuild();
        }
    }

    KvSheet* sheet_;
    bool compact_;
    NewCreationForm form_;
    HomeField *name_, *width_, *height_, *customFps_;
    KvTabs<bool>* modeTabs_;
    KvTabs<int>* resTabs_;
    KvGrid* ratioGrid_;
    QWidget *quick_, *custom_, *presets_, *fpsBox_;
    KvIconButton* lock_;
    // The only widget pointer with a default, as it is the only one the constructor may leave
    // unset.
    QLabel *ratio_, *csCaption_, *summary_ = nullptr;
    TemplatePreview* preview_;
    SwatchRow* swatches_;
    KvColorPicker* picker_;
    KvSlider* duration_;
    tk::ScopedTask rebuild_;
};

}  // namespace new_creation_sheet_impl

using namespace new_creation_sheet_impl;

void CheckerPainter::paint(QPainter& p, const QRectF& area) const {
    const double a = cell;
    // A cell size of zero or less would never move the loops forward.
    if (a <= 0) return;
    for (double x = 0; x < area.width(); x += a) {
        for (double y = 0; y < area.height(); y += a) {
            // The column and row numbers are added and an even sum gives the lighter grey. With
            // cells of 5, the cell at (5, 0) has the sum 1 and is dark, the one at (5, 5) has 2
            // and is light.
            const bool even = (int(std::floor(x / a)) + int(std::floor(y / a))) % 2 == 0;
            // Cells at the right and bottom edges are drawn whole and can reach past the area: 26
            // wide with cells of 5 is covered up to 30. Callers therefore set a clip first.
            p.fillRect(QRectF(area.left() + x, area.top() + y, a, a), QColor::fromRgba(even ? 0xFF8A8A8A : 0xFF5A5A5A));
        }
    }
}

// Draws the layout of a template as plain bars. Positions and widths are fractions of the area,
// while heights and line distances are fixed, so the caller scales the painter. It leaves the pen
// and brush changed; the caller restores them.
void paintTemplateSketch(QPainter& p, const QRectF& area, const std::string& t, Argb ink) {
    const double w = area.width(), h = area.height();
    const QPointF c = area.center();
    // All three start as the same ink and differ only in the opacity set next, so the sketch needs
    // just one colour that stands out from the background.
    QColor main = QColor::fromRgba(ink), second = main, button = main;
    main.setAlphaF(0.85);
    second.setAlphaF(0.5);
    button.setAlphaF(0.35);
    p.setPen(Qt::NoPen);
    auto bar = [&](QRectF r, double radius, const QColor& col) {
        p.setBrush(col);
        p.drawRoundedRect(r, radius, radius);
    };
    auto centred = [](QPointF at, double bw, double bh) { return QRectF(at.x() - bw / 2, at.y() - bh / 2, bw, bh); };
    const double x0 = area.left(), y0 = area.top();
    if (t == "title") {
        bar(centred(c, 0.6 * w, 8), 3, main);
        bar(centred(c + QPointF(0, 14), 0.36 * w, 4), 2, second);
    } else if (t == "lowerThird") {
        // In an area of 200 by 100 the upper bar starts at (16, 72) and is 100 by 8; the lower one
        // starts at (16, 84) and is 64 by 4, which leaves 4 between them.
        bar(QRectF(x0 + 0.08 * w, y0 + 0.72 * h, 0.5 * w, 8), 3, main);
        bar(QRectF(x0 + 0.08 * w, y0 + 0.72 * h + 12, 0.32 * w, 4), 2, second);
    } else if (t == "endCard") {
        bar(centred(c + QPointF(0, -10), 0.5 * w, 7), 3, main);
        // The two buttons lie 18 percent of the width to either side of the middle. At a width of
        // 200 the centres are at 64 and 136, each button is 48 wide, and a gap of 24 stays between
        // them.
        bar(centred(QPointF(x0 + 0.5 * w - 0.18 * w, y0 + h / 2 + 14), 0.24 * w, 14), 4, button);
        bar(centred(QPointF(x0 + 0.5 * w + 0.18 * w, y0 + h / 2 + 14), 0.24 * w, 14), 4, button);
    }
}

TemplatePreview::TemplatePreview(QWidget* parent) : QWidget(parent) {}

void TemplatePreview::set(std::int64_t w, std::int64_t h, Argb background, bool transparent, std::string templateId) {
    w_ = w;
    h_ = h;
    bg_ = background;
    transparent_ = transparent;
    template_ = std::move(templateId);
    // The width follows from the new proportions, so the members must be set before sizeHint() is
    // asked.
    setFixedSize(sizeHint());
    update();
}

// The height stays at 120 scaled units; only the width changes with the proportions of the
// creation.
QSize TemplatePreview::sizeHint() const {
    return {KvScale::ipx(previewBoxWidth(w_, h_)), KvScale::ipx(120)};
}

void TemplatePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, KvScale::px(8), KvScale::px(8));
    p.save();
    p.setClipPath(shape);
    // A transparent background shows the checkerboard alone, without a template sketch.
    if (transparent_) {
        CheckerPainter{KvScale::px(8)}.paint(p, box);
    } else {
        p.fillPath(shape, QColor::fromRgba(bg_));
        // The sketch is drawn in points, like the box itself.
        p.translate(box.topLeft());
        // Scaling makes the sketch's fixed bar heights grow with the interface. The area is
        // divided by the same factor so that it still fills the box: 240 pixels at a factor of 1.5
        // are 160 points.
        p.scale(KvScale::factor(), KvScale::factor());
        paintTemplateSketch(p, QRectF(0, 0, box.width() / KvScale::factor(), box.height() / KvScale::factor()), template_,
                            templateInk(bg_));
    }
    // Ends the clip and the scaling, so the outline keeps its width of one pixel and isn't cut by
    // its own shape.
    p.restore();
    p.setPen(QPen(KvTheme::isLight() ? QColor(0, 0, 0, 51) : QColor(255, 255, 255, 51), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

// Completes with the spec after Create, and with nullopt when no sheet could be shown or it was
// closed in another way.
QCoro::Task<std::optional<CreationSpec>> showNewCreationSheet(QWidget* context) {
    const bool compact = kvIsCompact(context);
    KvSheetOptions options;
    options.titleOf = [] { return L10n::of().newCreation(); };
    options.maxWidth = compact ? 440 : 860;
    QPointer<NewCreationBody> body;
    KvSheet* sheet = showKvSheet(
        context,
        [&](KvSheet* s) -> QWidget* {
            body = new NewCreationBody(s, compact);
            return body;
        },
        options);
    if (!sheet) co_return std::nullopt;
    std::optional<CreationSpec> spec;
    // The form is read as the sheet closes, because the body may be gone once the wait is over.
    // The handler writes to a local of the suspended coroutine and is connected before the wait
    // begins. An invalid value means that the sheet was dismissed, and spec stays empty.
    QObject::connect(sheet, &KvSheet::closed, sheet, [&spec, body](const QVariant& v) {
        if (v.isValid() && body) spec = body->spec();
    });
    auto closed = sheet->result();
    co_await closed;
    co_return spec;
}

}  // namespace tessaro
