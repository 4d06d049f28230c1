// The General, Language and Appearance sections.
#include <QEvent>
#include <QUrl>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/app_log.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_v2.h"
#include "core/system_bridge.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_paint.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/settings/application/settings_texts.h"
#include "features/settings/application/ui_scale_controller.h"
#include "core/prefs/prefs_controller.h"
#include "l10n/lang_labels.h"
#include "core/ui/settings_kit.h"
#include "features/settings/presentation/settings_section_parts.h"
#include "core/ui/confirm_dialog.h"
#include "features/settings/presentation/settings_screen.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"
#include "l10n/l10n_format.h"

namespace tessaro {
namespace settings_sections_impl {
namespace {
using namespace settings_parts;

// Builds the content columns of the settings sections, and picks the column for a given section.
// Most rows are bound both ways: a tap writes a preference or a notifier, and a subscription kept
// by the column carries the new value back to the row, so a change made elsewhere also shows. The
// callbacks hold the provider container by reference, so it has to outlive the widgets. The
// watchers hold raw pointers to child widgets. That works because the column's members, its
// subscriptions among them, are destroyed before the QWidget base deletes the children.
// Custom-painted marks and theme cards animate from whatever state they are in.
inline constexpr Pref<std::int64_t> kGeneralFps{"general.fps", 30};
inline constexpr Pref<bool> kGeneralConfirmDelete{"general.confirmDelete", true};
inline constexpr Pref<bool> kGeneralUiSounds{"general.uiSounds", false};
// The stored word doubles as the end of a text key: "auto" is labelled by "lang.date.auto". A new
// choice therefore needs a matching text.
inline constexpr Pref<std::string> kLangDate{"lang.date", "auto"};

class GeneralSection : public SectionColumn {
public:
    explicit GeneralSection(tk::ProviderContainer& c);
};

// Each prefChoice or prefSwitch call registers its watcher on `col` while the group's row list is
// being built, so the column has to exist first. That is why the rows are made inside the
// constructor body.
GeneralSection::GeneralSection(tk::ProviderContainer& c) {
    auto* col = this;
    col->add(new SGroup(sk("gen.startup"), std::nullopt,
                        {prefChoice<std::string, std::string>(
                            col, c, prefs::generalStart, "gen.start", std::nullopt, {"projects", "generate", "last"},
                            [](const std::string& v) { return st(q("gen.start." + v)); })}));
    // The labels are made in different ways. Formats such as "9:16" are shown exactly as stored,
    // frame rates and autosave intervals go through formatters, and undo depths are plain numbers.
    // The autosave formatter also receives the "off" text, looked up on each call so that it is in
    // the current language.
    col->add(new SGroup(
        sk("gen.projects"), std::nullopt,
        {prefChoice<std::string, std::string>(col, c, prefs::generalFormat, "gen.format", sk("gen.format.sub"),
                                              {"9:16", "1:1", "4:5", "16:9"}, [](const std::string& v) { return q(v); }),
         prefChoice<std::int64_t, std::int64_t>(col, c, kGeneralFps, "gen.fps", std::nullopt, {24, 25, 30, 60},
                                                [](const std::int64_t& v) { return fmtFps(double(v)); }),
         prefChoice<std::int64_t, std::int64_t>(
             col, c, prefs::generalAutosave, "gen.autosave", std::nullopt, {0, 15, 30, 60},
             [](const std::int64_t& v) { return autosaveLabel(static_cast<int>(v), st("off")); }),
         prefChoice<std::int64_t, std::int64_t>(col, c, prefs::generalUndo, "gen.undo", std::nullopt, {50, 100, 200},
                                                [](const std::int64_t& v) { return QString::number(v); }),
         prefSwitch(col, c, kGeneralConfirmDelete, "gen.confirmDelete")}));
    col->add(new SGroup(sk("gen.feedback"), std::nullopt, {prefSwitch(col, c, kGeneralUiSounds, "gen.sounds")}));
    SRow::Options reset;
    reset.title = sk("gen.reset");
    reset.subtitle = sk("gen.reset.sub");
    reset.icon = kvIcon("restart_alt");
    reset.danger = true;
    auto* resetRow = new SRow(reset);
    resetRow->setObjectName("gen-reset");
    // The tap handler holds the row through a QPointer, which turns null when the row is deleted,
    // so the handler can be copied without keeping a dangling pointer.
    QPointer<SRow> guard = resetRow;
    resetRow->setOnTap([&c, guard] {
        if (!guard) return;
        // The container and the row are passed as parameters instead of captured. The lambda
        // object is gone once this statement ends, while the coroutine is still waiting for the
        // dialog; parameters live in the coroutine frame, captures would not.
        unawaited([](tk::ProviderContainer& c, QPointer<SRow> row) -> QCoro::Task<> {
            // The dialog receives functions rather than finished strings, so the texts are looked
            // up when it asks for them.
            std::function<QString()> title = [] { return st("gen.reset"); };
            std::function<QString()> message = [] { return st("gen.reset.confirm"); };
            std::function<QString()> confirmLabel;
            const bool yes = co_await confirmDialogOf(row, std::move(title), std::move(message), std::move(confirmLabel));
            // A refusal ends here with nothing changed. After the wait only the container is used,
            // so it does not matter if the row disappeared while the dialog was open.
            if (!yes) co_return;
            c.notifier(prefsProvider).resetAll();
            // The interface scale is held by its own notifier, so it is set back explicitly after
            // the preferences. The Appearance section listens to that same notifier.
            c.notifier(uiScaleProvider).set(kUiScaleDefault);
        }(c, guard));
    });
    col->add(new SGroup(std::nullopt, std::nullopt, {resetRow}));
}

// A check icon that fades in and out. `on_` is the state being aimed at and `opacity_` is what is
// painted right now; the two differ while a fade runs. The widget keeps its fixed size when off,
// so a row's layout does not shift when the mark moves.
class CheckMark : public QWidget {
public:
    // The opacity starts at its end value, 1 or 0, so a freshly opened section shows its mark
    // without a fade.
    explicit CheckMark(bool on) : opacity_(on ? 1 : 0) {
        anim_ = new QVariantAnimation(this);
        anim_->setDuration(150);
        connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toDouble();
            update();
        });
        setFixedSize(KvScale::ipx(20), KvScale::ipx(20));
        on_ = on;
    }
    void setOn(bool on) {
        // The settings listener calls this for every mark on any change of the app settings, so an
        // unchanged state must not restart the fade.
        if (on == on_) return;
        on_ = on;
        // QVariantAnimation ignores start() while it is running, hence the stop first. The new
        // fade begins at the present opacity: a mark switched off at 0.4 goes from 0.4 to 0
        // instead of jumping to 1.
        anim_->stop();
        anim_->setStartValue(opacity_);
        anim_->setEndValue(on ? 1.0 : 0.0);
        anim_->start();
    }
    bool isOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        kvPaintIcon(p, kvIcon("check"), QRectF(rect()), KvColors::text());
    }

private:
    bool on_ = false;
    double opacity_;
    QVariantAnimation* anim_;
};

// The profile follows the interface language; nobody waits for it and a failure changes nothing.
QCoro::Task<> sendProfileLocale(std::shared_ptr<TessaroV2> api, std::string code) {
    // Both arguments are taken by value, so the coroutine frame keeps the client and the code
    // alive during the request even if the settings are closed. The catch surrounds the wait as
    // well as the call, because an exception from the request is rethrown at co_await.
    try {
        QCoro::Task<Json> sending = api->updateProfile(std::nullopt, code);
        co_await std::move(sending);
    } catch (...) {
    }
}

class LanguageSection : public SectionColumn {
public:
    explicit LanguageSection(tk::ProviderContainer& c);
};

// A tap only writes the locale; it does not touch the check marks. The listener on the app
// settings moves the mark, so a locale changed from another place gives the same result.
LanguageSection::LanguageSection(tk::ProviderContainer& c) {
    auto* col = this;
    // An absent locale means following the system. It is mapped to the id "system" so it can be
    // compared with the row ids.
    const auto current = [&c] {
        const auto& loc = c.read(appSettingsProvider).locale;
        return loc ? *loc : std::string("system");
    };
    std::vector<QWidget*> rows;
    std::vector<std::pair<std::string, CheckMark*>> marks;
    // Pairs of language id and flag name. The two are not interchangeable: English has the id "en"
    // but the flag "gb".
    const std::pair<const char*, const char*> langs[] = {
        {"system", ""}, {"fr", "fr"}, {"en", "gb"}, {"nl", "nl"}, {"es", "es"}, {"it", "it"}};
    for (auto [code, flag] : langs) {
        // The copy into a std::string makes the comparison with "system" compare characters; on
        // the raw pointers it would compare addresses. It also gives the tap handler its own copy.
        const std::string id = code;
        SRow::Options o;
        if (id == "system") {
            o.title = sk("lang.system");
            o.subtitle = sk("lang.system.sub");
            o.leading = new SIcon(kvIcon("language"), 22, [] { return KvColors::textMuted(); });
        } else {
            o.title = langShort(q(id));
            o.subtitle = sk(q("lang.native." + id));
            o.leading = new Flag(flag, 26);
        }
        auto* mark = new CheckMark(current() == id);
        o.trailing = mark;
        o.chevron = false;
        // Choosing "system" clears the stored locale and returns early, so nothing is sent to the
        // profile. For a real language the locale is set first, and the profile update follows
        // without being waited for, and only when signed in.
        o.onTap = [&c, id] {
            Haptics::tap();
            if (id == "system") {
                c.notifier(appSettingsProvider).setLocale(std::nullopt);
                return;
            }
            c.notifier(appSettingsProvider).setLocale(id);
            if (c.read(accountProvider).signedIn()) unawaited(sendProfileLocale(c.read(tessaroV2Provider), id));
        };
        auto* row = new SRow(o);
        row->setObjectName(q("lang-" + id));
        rows.push_back(row);
        marks.emplace_back(id, mark);
    }
    // `marks` is captured by value because the local vector ends with the constructor; the widgets
    // it points to belong to the column. At most one mark is on, and a locale that is not in the
    // list leaves them all off.
    col->keep(c.listen(appSettingsProvider, [marks](const AppSettings&, const AppSettings& s) {
        const std::string cur = s.locale ? *s.locale : "system";
        for (auto& [id, m] : marks) m->setOn(id == cur);
    }));
    col->add(new SGroup(sk("lang.app"), sk("lang.app.foot"), rows));
    // The choice "app" is stored as that word, not as the language it currently stands for, so
    // changing the interface language does not require rewriting this preference.
    col->add(new SGroup(sk("lang.ai"), std::nullopt,
                        {prefChoice<std::string, std::string>(
                            col, c, prefs::langAi, "lang.aiDefault", sk("lang.aiDefault.sub"),
                            {"app", "fr", "en", "nl", "es", "it"},
                            [](const std::string& v) { return v == "app" ? st("lang.sameAsApp") : langShort(q(v)); })}));
    col->add(new SGroup(sk("lang.formats"), std::nullopt,
                        {prefChoice<std::string, std::string>(
                            col, c, kLangDate, "lang.date", std::nullopt, {"auto", "dmy", "mdy", "ymd"},
                            [](const std::string& v) { return st(q("lang.date." + v)); })}));
}

// A miniature of the program's window in one theme; "system" is split along the diagonal.
class ThemeCard : public KvPressable {
public:
    // `progress_` runs from 0 (unselected) to 1 (selected) and drives the border in paintEvent. It
    // starts at its end value, so the first display is not animated.
    ThemeCard(const std::string& option, bool selected, std::function<void()> onTap)
        : option_(option), selected_(selected), progress_(selected ? 1 : 0) {
        // The Appearance section finds the card to select by this name, so the "theme-" prefix
        // must stay the same in both places.
        setObjectName(q("theme-" + option));
        setPressedScale(0.97);
        setSemanticLabel(st(q("look.theme." + option)));
        // The accessible label is a stored string and has to be renewed when the language changes.
        // The visible name is looked up on every paint.
        onLanguageChange(this, [this] { setSemanticLabel(st(q("look.theme." + option_))); });
        setOnTap(std::move(onTap));
        anim_ = new QVariantAnimation(this);
        anim_->setDuration(160);
        connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            progress_ = v.toDouble();
            update();
        });
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // sizeHint depends on the scale factor, and the layout only asks for it again after
        // updateGeometry.
        connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
    }
    // The selection flag changes at once while the border follows over 160 ms, starting from its
    // current progress so that a quick change back does not jump.
    void setSelected(bool s) {
        if (s == selected_) return;
        selected_ = s;
        anim_->stop();
        anim_->setStartValue(progress_);
        anim_->setEndValue(s ? 1.0 : 0.0);
        anim_->start();
    }
    // The height is 92 units for the miniature plus 26 for the name below it. paintEvent splits
    // the card at the same 92, so the two must change together.
    QSize sizeHint() const override { return {KvScale::ipx(120), KvScale::ipx(92 + 26)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double u = KvScale::factor();
        const QRectF card(0, 0, width(), 92 * u);
        // The border grows from 1 unit to 2.5 units with the progress; halfway it is 1.75. Its
        // colour does not blend but switches once the progress passes 0.5.
        const double bw = (1 + 1.5 * progress_) * u;
        QColor border = progress_ > 0.5 ? KvColors::fg() : KvColors::stroke();
        QPainterPath clip;
        // The miniature is inset by 3 units, more than the widest border of 2.5, so the border
        // does not cover it even when selected.
        const QRectF inner = card.adjusted(3 * u, 3 * u, -3 * u, -3 * u);
        clip.addRoundedRect(inner, 13 * u, 13 * u);
        // The clip applies to the miniature only. It is restored before the border is drawn, since
        // the border lies outside the clipped area and would otherwise not appear.
        p.save();
        p.setClipPath(clip);
        if (option_ == "system") {
            // The dark picture fills the whole card first, then the light one is painted over the
            // lower right triangle. Both use the same geometry, so their shapes meet along the
            // diagonal.
            one(p, inner, true, u);
            QPainterPath diag;
            diag.moveTo(inner.topRight());
            diag.lineTo(inner.bottomRight());
            diag.lineTo(inner.bottomLeft());
            diag.closeSubpath();
            // Intersecting keeps the rounded clip in force; replacing it would give the light half
            // square corners.
            p.setClipPath(diag, Qt::IntersectClip);
            one(p, inner, false, u);
        } else {
            one(p, inner, option_ == "dark", u);
        }
        p.restore();
        p.setPen(QPen(border, bw));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 16 * u, 16 * u);
        auto style = KvText::label().withWeight(selected_ ? 600 : 500);
        p.setFont(style.font());
        p.setPen(KvColors::text());
        p.drawText(QRectF(0, 92 * u, width(), height() - 92 * u), Qt::AlignCenter, st(q("look.theme." + option_)));
    }

private:
    // Draws a side panel, a short title bar and a content block inside an 8 unit margin. With `u`
    // at 1 and the area starting at x = 3, the panel spans 11 to 33 and the rest starts at 39,
    // leaving a gap of 6. The content block begins 13 below the top, 6 below the 7 unit bar.
    static void one(QPainter& p, const QRectF& r, bool dark, double u) {
        p.fillRect(r, dark ? QColor(0x0A, 0x0A, 0x0A) : QColor(0xF2, 0xF2, 0xF4));
        const QRectF in = r.adjusted(8 * u, 8 * u, -8 * u, -8 * u);
        const QColor block = dark ? QColor(255, 255, 255, 0x24) : QColor(Qt::white);
        const QColor bar = dark ? QColor(255, 255, 255, 0x40) : QColor(0, 0, 0, 0x26);
        p.setPen(Qt::NoPen);
        p.setBrush(block);
        p.drawRoundedRect(QRectF(in.left(), in.top(), 22 * u, in.height()), 5 * u, 5 * u);
        const double x = in.left() + 28 * u;
        p.setBrush(bar);
        p.drawRoundedRect(QRectF(x, in.top(), 44 * u, 7 * u), 3 * u, 3 * u);
        p.setBrush(block);
        p.drawRoundedRect(QRectF(x, in.top() + 13 * u, in.right() - x, in.height() - 13 * u), 6 * u, 6 * u);
    }
    std::string option_;
    bool selected_;
    double progress_;
    QVariantAnimation* anim_;
};

class AppearanceSection : public SectionColumn {
public:
    explicit AppearanceSection(tk::ProviderContainer& c);
};

AppearanceSection::AppearanceSection(tk::ProviderContainer& c) {
    auto* col = this;
    auto* cards = new QWidget();
    cards->setAttribute(Qt::WA_TranslucentBackground);
    auto* h = new QHBoxLayout(cards);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(KvScale::ipx(12));
    std::vector<ThemeCard*> themeCards;
    const std::string theme = readPref(c, prefs::lookTheme);
    for (const char* opt : {"dark", "light", "system"}) {
        const std::string o = opt;
        // A tap stores the theme and passes the same word, "system" included, to the platform
        // bridge without waiting for it. The card's selection is not set here; it comes back
        // through the watcher below.
        auto* card = new ThemeCard(o, theme == o, [&c, o] {
            Haptics::tap();
            setPref(c, prefs::lookTheme, o);
            unawaited(SystemBridge::setAppearance(o));
        });
        h->addWidget(card);
        themeCards.push_back(card);
    }
    // Every card is told whether it matches the new value, so the old selection fades out as the
    // new one fades in. A stored word that matches no card leaves none selected.
    col->keep(watchPref<std::string>(c, prefs::lookTheme, [themeCards](const std::string& v) {
        for (auto* card : themeCards) card->setSelected(card->objectName() == q("theme-" + v));
    }));
    col->add(new SGroup(sk("look.theme"), sk("look.theme.foot"), {new SBlock(cards)}));

    // Read once, so the slider and the chips start from the same value.
    const double factor = c.read(uiScaleProvider);
    auto* scale = new SSlider({.label = sk("look.scale"),
                               .value = factor,
                               .min = kUiScaleMin,
                               .max = kUiScaleMax,
                               .onChanged = [&c](double v) { c.notifier(uiScaleProvider).set(v); },
                               .format = [](double v) { return uiScaleLabel(v); },
                               .divisions = 9});
    auto* presets = new QWidget();
    presets->setAttribute(Qt::WA_TranslucentBackground);
    auto* ph = new QHBoxLayout(presets);
    ph->setContentsMargins(0, KvScale::ipx(8), 0, 0);
    ph->setSpacing(KvScale::ipx(8));
    std::vector<std::pair<double, SChip*>> chips;
    for (double preset : kUiScalePresets) {
        // The chip writes its preset multiplied by 0.85, not the preset itself: a preset of 1.0
        // would set the scale to 0.85. The selected state is therefore left to
        // uiScalePresetSelected, which receives the raw scale and the preset.
        auto* chip = new SChip(uiScalePresetLabel(preset), uiScalePresetSelected(factor, preset),
                               [&c, preset] { c.notifier(uiScaleProvider).set(preset * 0.85); });
        // The name uses the preset before that multiplication. Rounding matters because 1.15 * 100
        // is slightly under 115 in floating point, and cutting it off would give 114.
        chip->setObjectName(QString("scale-%1").arg(std::lround(preset * 100)));
        ph->addWidget(chip);
        chips.emplace_back(preset, chip);
    }
    ph->addStretch(1);
    // One listener refreshes both controls, so dragging the slider updates the chips, a chip moves
    // the slider, and the reset in the General section reaches both.
    col->keep(c.listen(uiScaleProvider, [chips, scale](const double&, const double& f) {
        for (auto& [preset, chip] : chips) chip->setSelected(uiScalePresetSelected(f, preset));
        scale->setValue(f);
    }));
    auto* sizeBox = new QWidget();
    sizeBox->setAttribute(Qt::WA_TranslucentBackground);
    auto* sv = new QVBoxLayout(sizeBox);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->addWidget(scale);
    sv->addWidget(presets);
    col->add(new SGroup(sk("look.size"), sk("look.size.foot2"), {new SBlock(sizeBox)}));

    // The stored value is clamped for display only: 1.5 would show as 1.3 and stay stored until
    // the slider is moved. The 8 divisions over the range of 0.4 make steps of 0.05. Changes are
    // snapped and stored through setPrefSoon, unlike the switches, which call setPref directly.
    auto* text = new SSlider({.label = sk("look.text"),
                              .value = std::clamp(readPref(c, prefs::lookTextScale), 0.9, 1.3),
                              .min = 0.9,
                              .max = 1.3,
                              .onChanged = [&c](double v) { setPrefSoon(c, prefs::lookTextScale, snapTextScale(v)); },
                              .format = [](double v) { return settingsPercent(v); },
                              .divisions = 8});
    text->setObjectName("look-text");
    col->add(new SGroup(sk("look.text"), sk("look.text.foot"), {new SBlock(text)}));
    col->add(new SGroup(sk("look.comfort"), std::nullopt,
                        {prefSwitch(col, c, prefs::lookReduceMotion, "look.reduceMotion", sk("look.reduceMotion.sub")),
                         prefSwitch(col, c, prefs::lookReduceTransparency, "look.reduceTransparency")}));
    col->add(new SGroup(sk("look.editor"), std::nullopt,
                        {prefSwitch(col, c, prefs::lookTimelineThumbs, "look.thumbs"),
                         prefSwitch(col, c, prefs::lookWaveforms, "look.waves")}));
}

inline constexpr Pref<bool> kNotifRender{"notif.render", true};
inline constexpr Pref<bool> kNotifGenerate{"notif.generate", true};
inline constexpr Pref<bool> kNotifUpdates{"notif.updates", true};
inline constexpr Pref<bool> kNotifSound{"notif.sound", true};
inline constexpr Pref<bool> kNotifNews{"notif.news", false};
// Preference keys and text keys are separate names: "privacy.crashes" is stored, while its row is
// labelled by "priv.crashes". Renaming one does not rename the other.
inline constexpr Pref<bool> kPrivAnalytics{"privacy.analytics", true};
inline constexpr Pref<bool> kPrivCrashes{"privacy.crashes", true};
inline constexpr Pref<bool> kPrivAiServer{"privacy.aiServer", true};
inline constexpr Pref<std::int64_t> kPrivKeepDays{"privacy.keepDays", 30};

class NotificationsSection : public SectionColumn {
public:
    explicit NotificationsSection(tk::ProviderContainer& c);
};

// The switches here only write and follow their preferences; flipping one triggers no other action
// in this section.
NotificationsSection::NotificationsSection(tk::ProviderContainer& c) {
    auto* col = this;
    col->add(new SGroup(sk("notif.app"), std::nullopt,
                        {prefSwitch(col, c, kNotifRender, "notif.render", sk("notif.render.sub")),
                         prefSwitch(col, c, kNotifGenerate, "notif.generate"),
                         prefSwitch(col, c, kNotifUpdates, "notif.updates"), prefSwitch(col, c, kNotifSound, "notif.sound")}));
    col->add(new SGroup(sk("notif.mail"), sk("notif.mail.foot"),
                        {prefSwitch(col, c, kNotifNews, "notif.news", sk("notif.news.sub"))}));
}

class ShortcutsSection : public SectionColumn {
public:
    ShortcutsSection(tk::ProviderContainer& c, SettingsParts& parts);
};

ShortcutsSection::ShortcutsSection(tk::ProviderContainer& c, SettingsParts& parts) {
    auto* col = this;
    col->add(new SGroup(std::nullopt, std::nullopt, {prefSwitch(col, c, prefs::keysSingle, "keys.single", sk("keys.single.sub"))}));
    // The editor comes from the parts object and is created without a parent; adding it to the
    // column's layout gives it one, and with it an owner.
    QWidget* editor = parts.shortcutsEditor(c, nullptr);
    // When no editor is supplied, an empty named widget takes its place, so the column always adds
    // a valid widget and the spot can still be found by name.
    if (!editor) {
        editor = new QWidget();
        editor->setObjectName("slot-shortcuts-editor");
    }
    col->add(editor);
}

class PrivacySection : public SectionColumn {
public:
    explicit PrivacySection(tk::ProviderContainer& c);
};

PrivacySection::PrivacySection(tk::ProviderContainer& c) {
    auto* col = this;
    col->add(new SGroup(sk("priv.data"), sk("priv.data.foot"),
                        {prefSwitch(col, c, kPrivAnalytics, "priv.analytics", sk("priv.analytics.sub")),
                         prefSwitch(col, c, kPrivCrashes, "priv.crashes"),
                         prefSwitch(col, c, prefs::privacyLogs, "priv.logs", sk("priv.logs.sub"))}));
    // The retention choice is stored as a number of days. The label hands it to the text as "n",
    // so 7 fills that placeholder with 7 in the current language.
    col->add(new SGroup(sk("priv.ai"), std::nullopt,
                        {prefSwitch(col, c, kPrivAiServer, "priv.aiServer", sk("priv.aiServer.sub")),
                         prefChoice<std::int64_t, std::int64_t>(
                             col, c, kPrivKeepDays, "priv.keep", sk("priv.keep.sub"), {1, 7, 30},
                             [](const std::int64_t& v) { return st("days", {{"n", QVariant::fromValue<qlonglong>(v)}}); })}));
    col->add(new SGroup(std::nullopt, std::nullopt,
                        {webRow(sk("priv.policy"), "policy", "/privacy", "priv-policy"),
                         webRow(sk("priv.terms"), "gavel", "/terms", "priv-terms")}));
}

}  // namespace
}  // namespace settings_sections_impl

namespace settings_parts {
std::optional<QString> webBase() {
    // The static is initialised on the first call and kept for the life of the process, a missing
    // site included. Changing the variable later has no effect.
    static const std::optional<QString> base = [] () -> std::optional<QString> {
        const QString v = qEnvironmentVariable("TESSARO_WEB_URL").trimmed();
        const QUrl url(v);
        // A value that is empty, cannot be parsed, has no host or uses plain http counts as no
        // site. QUrl lower-cases the scheme, so "HTTPS" is accepted too.
        if (v.isEmpty() || !url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return std::nullopt;
        // One trailing slash is removed because callers append paths that begin with one, such as
        // "/privacy"; otherwise the joined address would contain two.
        return v.endsWith('/') ? v.chopped(1) : v;
    }();
    return base;
}

SRow* webRow(const SLabel& title, const char* icon, const QString& path, const QString& name) {
    SRow::Options o;
    o.title = title;
    o.icon = kvIcon(icon);
    // The full address is composed when the row is built and copied into the handler, which then
    // depends on nothing but itself. The options have to be complete before the row is created
    // from them.
    if (auto base = webBase()) {
        const std::string url = (*base + path).toStdString();
        o.onTap = [url] { unawaited(SystemBridge::openUrl(url)); };
    } else {
        // No tap handler is set in this case. The subtitle is a live label, so its text is looked
        // up through a function instead of being fixed at creation.
        o.subtitle = SLabel::live([] { return L10n::of().errNotAvailable(); });
    }
    auto* row = new SRow(o);
    row->setObjectName(name);
    return row;
}

}  // namespace settings_parts

// The columns created here have no parent, so the caller takes ownership and has to place them.
// Each call builds a new widget that reads the current values, so nothing is shared between two
// calls.
QWidget* buildSettingsSection(tk::ProviderContainer& container, SettingsParts& parts, SettingsSection section) {
    using namespace settings_sections_impl;
    switch (section) {
        case SettingsSection::general: return new GeneralSection(container);
        case SettingsSection::language: return new LanguageSection(container);
        case SettingsSection::appearance: return new AppearanceSection(container);
        case SettingsSection::render: return buildRenderSection(container);
        case SettingsSection::account: {
            // A missing account widget is replaced by an empty named one. The caller can then tell
            // this case from the null returned for a section that has no builder here.
            if (auto* w = parts.accountSection(container, nullptr)) return w;
            auto* slot = new QWidget();
            slot->setObjectName("slot-account-section");
            return slot;
        }
        case SettingsSection::shortcuts: return new ShortcutsSection(container, parts);
        case SettingsSection::notifications: return new NotificationsSection(container);
        case SettingsSection::privacy: return new PrivacySection(container);
        case SettingsSection::ai: return buildAiSection(container);
        case SettingsSection::transcription: return buildTranscriptionSection(container);
        case SettingsSection::captions: return buildCaptionsSection(container);
        case SettingsSection::audio: return buildAudioSection(container);
        case SettingsSection::about: return buildAboutSection(container);
        // The caller has to check for null before adding the result to a layout.
        default: return nullptr;
    }
}

}  // namespace tessaro
