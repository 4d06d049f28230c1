// The Transcription, Caption defaults, Audio and About sections, and the licences dialog.
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVariantAnimation>

#include "core/app_dirs.h"
#include "core/app_log.h"
#include "core/system_bridge.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/brand_mark.h"
#include "core/ui/kv_blur.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "features/captions/data/transcription_service.h"
#include "model/caption_style.h"
#include "features/captions/application/caption_style_label.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/settings/application/caption_preview.h"
#include "features/settings/application/settings_texts.h"
#include "l10n/lang_labels.h"
#include "features/settings/presentation/settings_section_parts.h"
#include "features/settings/presentation/settings_screen.h"
#include "l10n/l10n.h"
#include "tessaro_build_info.h"

namespace tessaro {
namespace media_about_sections_impl {
namespace {
using namespace settings_parts;

// Each entry ties a storage key to a value type and a default. The type has to be repeated exactly
// where the entry is watched or offered as a choice: words and loudness are std::int64_t, not int.
inline constexpr Pref<bool> kTxWordLangs{"tx.wordLangs", true};
inline constexpr Pref<bool> kTxPunctuation{"tx.punctuation", true};
inline constexpr Pref<bool> kTxFillers{"tx.fillers", true};
inline constexpr Pref<bool> kTxProfanity{"tx.profanity", false};
inline constexpr Pref<std::string> kTxVocabulary{"tx.vocabulary", ""};
inline constexpr Pref<std::string> kCapStyle{"cap.style", "clean"};
inline constexpr Pref<std::string> kCapPosition{"cap.position", "bottom"};
inline constexpr Pref<std::string> kCapSize{"cap.size", "m"};
// Has to be one of the numbers offered in the captions section (1, 2, 3, 4, 6), or the choice
// would start with nothing matching.
inline constexpr Pref<std::int64_t> kCapWords{"cap.words", 4};
inline constexpr Pref<bool> kCapUppercase{"cap.uppercase", false};
inline constexpr Pref<bool> kCapKeywords{"cap.keywords", true};
inline constexpr Pref<bool> kCapAuto{"cap.auto", true};
inline constexpr Pref<bool> kAudioNormalize{"audio.normalize", true};
// Likewise one of the four loudness values that the audio section offers.
inline constexpr Pref<std::int64_t> kAudioLufs{"audio.lufs", -14};
inline constexpr Pref<std::string> kAudioDenoise{"audio.denoise", "off"};
inline constexpr Pref<std::string> kAudioSilence{"audio.silence", "normal"};
// A fraction from 0 to 1, shown as a percentage.
inline constexpr Pref<double> kAudioMusic{"audio.music", 0.3};
inline constexpr Pref<bool> kAudioDuck{"audio.duck", true};
inline constexpr Pref<bool> kAudioFades{"audio.fades", true};
inline constexpr Pref<bool> kAboutBeta{"about.beta", false};
inline constexpr Pref<bool> kAboutAutoUpdate{"about.autoUpdate", true};

// The engine's icon in a rounded square: strong on the chosen engine, a faint tint otherwise.
class EngineBadge : public QWidget {
public:
    // The size is fixed here from the scale at construction, while the corner and the icon margin
    // are worked out at each painting.
    EngineBadge(const char* icon, bool on) : icon_(kvIcon(icon)), on_(on) {
        setFixedSize(KvScale::ipx(34), KvScale::ipx(34));
    }
    void setOn(bool on) {
        on_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double u = KvScale::factor();
        p.setPen(Qt::NoPen);
        QColor faint = KvColors::text();
        faint.setAlphaF(0.08);
        p.setBrush(on_ ? KvColors::fg() : faint);
        p.drawRoundedRect(QRectF(rect()), 10 * u, 10 * u);
        // A margin of 8 on each side leaves an icon of 18 in the square of 34, before scaling.
        kvPaintIcon(p, icon_, QRectF(rect()).adjusted(8 * u, 8 * u, -8 * u, -8 * u),
                    on_ ? KvColors::onFg() : KvColors::text());
    }

private:
    QIcon icon_;
    bool on_;
};

// A radio button's picture alone: it takes no taps itself. The row around it handles them and the
// settings listener calls setOn().
class RadioMark : public QWidget {
public:
    explicit RadioMark(bool on) : on_(on) { setFixedSize(KvScale::ipx(22), KvScale::ipx(22)); }
    void setOn(bool on) {
        on_ = on;
        update();
    }
    bool isOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        kvPaintIcon(p, kvIcon(on_ ? "radio_button_checked" : "radio_button_unchecked"), QRectF(rect()),
                    on_ ? KvColors::fg() : KvColors::textMuted());
    }

private:
    bool on_;
};

// The name is part of the text key ("tx.engine.local") and of the row's object name
// ("tx-engine-local"), so changing one means changing the texts with it.
const char* engineName(TranscriptionEngine e) {
    switch (e) {
        case TranscriptionEngine::local: return "local";
        case TranscriptionEngine::server: return "server";
        case TranscriptionEngine::hybrid: return "hybrid";
    }
    // Reached just for a value outside the enum; it agrees with the default engine of AppSettings.
    return "hybrid";
}

class TranscriptionSection : public SectionColumn {
public:
    explicit TranscriptionSection(tk::ProviderContainer& c);
};

TranscriptionSection::TranscriptionSection(tk::ProviderContainer& c) {
    auto* col = this;
    std::vector<QWidget*> engineRows;
    // Remembers which badge and mark belong to which engine, so that a change can repaint them in
    // place without rebuilding the rows.
    std::vector<std::tuple<TranscriptionEngine, EngineBadge*, RadioMark*>> marks;
    const TranscriptionEngine current = c.read(appSettingsProvider).engine;
    const std::pair<TranscriptionEngine, const char*> engines[] = {{TranscriptionEngine::local, "computer"},
                                                                   {TranscriptionEngine::server, "cloud"},
                                                                   {TranscriptionEngine::hybrid, "auto_mode"}};
    for (auto [engine, icon] : engines) {
        const QString key = QString("tx.engine.") + engineName(engine);
        auto* badge = new EngineBadge(icon, engine == current);
        auto* radio = new RadioMark(engine == current);
        SRow::Options o;
        o.title = sk(key);
        o.subtitle = sk(key + ".sub");
        o.leading = badge;
        o.trailing = radio;
        // The tap changes the setting and not the marks; those follow through the listener below,
        // so they also follow a change made elsewhere.
        o.onTap = [&c, engine] {
            Haptics::tap();
            c.notifier(appSettingsProvider).setEngine(engine);
        };
        auto* row = new SRow(o);
        row->setObjectName(QString("tx-engine-") + engineName(engine));
        engineRows.push_back(row);
        marks.emplace_back(engine, badge, radio);
    }
    // `marks` is captured by copy because the vector is local to this constructor, while the
    // widgets it points to stay with the section.
    col->keep(c.listen(appSettingsProvider, [marks](const AppSettings&, const AppSettings& s) {
        for (auto& [engine, badge, radio] : marks) {
            badge->setOn(engine == s.engine);
            radio->setOn(engine == s.engine);
        }
    }));
    col->add(new SGroup(sk("tx.engine"), sk("tx.engine.foot"), engineRows));

    const std::pair<const char*, const char*> spoken[] = {{"auto", ""}, {"fr", "fr"}, {"en", "gb"},
                                                          {"nl", "nl"}, {"es", "es"}, {"it", "it"}};
    std::vector<std::string> codes;
    for (auto [code, flag] : spoken) codes.emplace_back(code);
    auto* lang = new SChoice<std::string>(
        {.title = sk("tx.spoken"),
         .subtitle = sk("tx.spoken.sub"),
         .options = codes,
         .value = readPref(c, prefs::txLang),
         .labelOf = [](const std::string& v) { return v == "auto" ? st("tx.auto") : langShort(q(v)); },
         .onChanged = [&c](const std::string& v) {
             Haptics::tap();
             setPref(c, prefs::txLang, v);
         },
         .leadingOf = [](const std::string& v) -> QWidget* {
             if (v == "auto") return new SIcon(kvIcon("auto_awesome"), 16, [] { return KvColors::textMuted(); });
             // English is the one language here whose flag has another code; for the rest the
             // language code serves as the flag's name.
             return new Flag(v == "en" ? QString("gb") : q(v), 16);
         }});
    // Keeps the choice in step when the preference changes by some other way than a tap on it.
    col->keep(watchPref<std::string>(c, prefs::txLang, [lang](const std::string& v) { lang->setValue(v); }));
    col->add(new SGroup(sk("tx.language"), std::nullopt,
                        {lang, prefSwitch(col, c, kTxWordLangs, "tx.words", sk("tx.words.sub"))}));
    col->add(new SGroup(sk("tx.text"), std::nullopt,
                        {prefSwitch(col, c, kTxPunctuation, "tx.punct"),
                         prefSwitch(col, c, kTxFillers, "tx.fillers", sk("tx.fillers.sub")),
                         prefSwitch(col, c, kTxProfanity, "tx.profanity")}));
    // Read once: a later change from elsewhere does not overwrite what is being typed.
    auto* vocab = new SField({.hint = sk("tx.vocab.hint"),
                              .onChanged = [&c](const QString& t) { setPref(c, kTxVocabulary, t.toStdString()); },
                              .maxLines = 3,
                              .text = q(readPref(c, kTxVocabulary))});
    vocab->setObjectName("tx-vocabulary");
    col->add(new SGroup(sk("tx.vocab"), sk("tx.vocab.foot"), {new SBlock(vocab)}));
}

// What the preview is drawn from, gathered into one value so that the outgoing and the incoming
// caption can both be held during a fade.
struct PreviewInputs {
    CaptionStylePtr style;
    std::string position;
    bool uppercase = false;
    std::string size;
    int words = 4;
    bool keywords = true;
    QString sample;
    // Identifies the look for the cross-fade, for example "clean|bottom|0|m|4|1". The sample is
    // left out, so a change of language swaps the text without a fade. `style` must be set.
    QString key() const {
        return QString("%1|%2|%3|%4|%5|%6")
            .arg(q(style->id), q(position))
            .arg(uppercase)
            .arg(q(size))
            .arg(words)
            .arg(keywords);
    }
};

// fromRgba() keeps the alpha byte, which the QColor constructor taking the same number would drop.
QColor argb(Argb v) { return QColor::fromRgba(v); }

// The caption as it will look in a 16:9 frame; a change of its inputs cross-fades.
class CaptionPreview : public QWidget {
public:
    CaptionPreview() {
        setObjectName("cap-preview");
        setAttribute(Qt::WA_TranslucentBackground);
        // Takes the width on offer; the height then follows from heightForWidth().
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        fade_ = new QVariantAnimation(this);
        fade_->setDuration(200);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            t_ = v.toDouble();
            update();
        });
        // The preferred size depends on the scale, so the layout has to ask for it again.
        connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
    }
    // Takes over new inputs and starts a fade if the look has changed. The caption text is worked
    // out here once and reused by each painting.
    void setInputs(PreviewInputs in) {
        // in_.style is empty before the first call, so the first caption appears at once. The test
        // also protects key(), which reads the style.
        const bool changed = in_.style && in.key() != in_.key();
        if (changed) {
            // The former inputs must be saved before in_ is overwritten below. A change during a
            // fade begins a new one from the inputs set last.
            old_ = in_;
            t_ = 0;
            fade_->stop();
            fade_->start();
        }
        in_ = std::move(in);
        // Reads in_ because `in` has just been moved from.
        text_ = captionPreviewText(*in_.style, in_.uppercase, in_.size, in_.words, in_.keywords, in_.sample);
        update();
    }
    const CaptionPreviewText& shown() const { return text_; }
    bool hasHeightForWidth() const override { return true; }
    // Integer division rounds down: 480 gives 270 and 500 gives 281.
    int heightForWidth(int w) const override { return w * 9 / 16; }
    QSize sizeHint() const override { return {KvScale::ipx(480), KvScale::ipx(270)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double u = KvScale::factor();
        double w = width(), h = w * 9 / 16;
        // When the widget is too low for its width, the height decides and the frame is centred:
        // 480 by 200 gives a frame of about 355.6 by 200, starting at 62.2.
        if (h > height()) h = height(), w = h * 16 / 9;
        const QRectF frame((width() - w) / 2, 0, w, h);
        QPainterPath clip;
        clip.addRoundedRect(frame, 14 * u, 14 * u);
        // Stays in force for the whole painting, so the captions are cut at the rounded corners as
        // well as the background.
        p.setClipPath(clip);
        QLinearGradient g(frame.topLeft(), frame.bottomRight());
        g.setColorAt(0, QColor(0x3A, 0x3F, 0x4B));
        g.setColorAt(1, QColor(0x14, 0x16, 0x1B));
        p.fillRect(frame, g);
        const double icon = 120 * u;
        kvPaintIcon(p, kvIcon("person"), QRectF(frame.center().x() - icon / 2, frame.center().y() - icon / 2, icon, icon),
                    QColor(255, 255, 255, 0x22));
        // The outgoing caption is drawn just during a fade. Its text is worked out again because
        // old_ holds the inputs and not the result.
        if (old_.style && t_ < 1) {
            const auto oldText = captionPreviewText(*old_.style, old_.uppercase, old_.size, old_.words, old_.keywords,
                                                    old_.sample);
            p.setOpacity(1 - t_);
            paintCaption(p, frame, old_, oldText, u);
        }
        // The two opacities add up to 1: at 0.25 the old caption has 0.75 and the new one 0.25.
        // Without an old caption the new one is drawn in full.
        p.setOpacity(old_.style && t_ < 1 ? t_ : 1);
        if (in_.style) paintCaption(p, frame, in_, text_, u);
    }

private:
    static void paintCaption(QPainter& p, const QRectF& frame, const PreviewInputs& in, const CaptionPreviewText& text,
                             double u) {
        QFont font(q(in.style->family()));
        // A pixel size must be above 0, so a very small scaled size is raised to 1.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(text.fontSize * u))));
        font.setWeight(static_cast<QFont::Weight>(text.weight));
        const QFontMetricsF fm(font);
        double total = 0;
        // The width of the whole line before shrinking; both the scale and the centring depend on
        // it.
        for (const auto& s : text.spans) total += fm.horizontalAdvance(s.text);
        const double avail = frame.width() - 48 * u;
        // Shrinks a line that is too wide and leaves a narrower one as it is. In a frame of 480 at
        // factor 1 there are 432 to fill: a line of 540 is scaled by 0.8, one of 300 by 1.
        const double scale = total > avail && total > 0 ? avail / total : 1.0;
        const double lineH = fm.height() * scale;
        // The offset is counted from the middle of the frame and depends on the position and half
        // the frame's height.
        const double cy = frame.center().y() + captionPreviewOffset(in.position, frame.height() / 2);
        const double x0 = frame.center().x() - total * scale / 2;
        // The shadow: the text in black at 0xCC alpha, blurred by 6, under the words.
        const double pad = 12 * u;
        // The image has 12 extra on each side as room for the blur to spread; the added 1 makes up
        // for the fraction lost in the cast.
        QImage shadow(QSize(static_cast<int>(total * scale + 2 * pad) + 1, static_cast<int>(lineH + 2 * pad) + 1),
                      QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it must be cleared before painting on it.
        shadow.fill(Qt::transparent);
        {
            // The inner block ends this painter before the blur changes the image it paints on.
            QPainter sp(&shadow);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.scale(scale, scale);
            sp.setFont(font);
            sp.setPen(QColor(0, 0, 0, 0xCC));
            // This painter is scaled, so the margin is divided by the scale first: at 0.8, 12
            // becomes 15, which lands at 12 pixels again.
            double x = pad / scale;
            for (const auto& s : text.spans) {
                // drawText() places the baseline, hence the ascent below the top margin.
                sp.drawText(QPointF(x, pad / scale + fm.ascent()), s.text);
                x += fm.horizontalAdvance(s.text);
            }
        }
        // At a factor of 1 the second argument comes to 6 × 0.57735 + 0.5, about 3.96.
        kvGaussianBlur(shadow, 6 * u * 0.57735 + 0.5, KvBlurEdge::transparent);
        const double top = cy - lineH / 2;
        // Moved back by the margin on both axes, so that the blurred words lie exactly under the
        // sharp ones.
        p.drawImage(QPointF(x0 - pad, top - pad), shadow);
        // During a fade this method runs twice on the same painter; without save and restore the
        // second caption would inherit the shift and scale of the first.
        p.save();
        p.translate(x0, top);
        p.scale(scale, scale);
        p.setFont(font);
        double x = 0;
        for (const auto& s : text.spans) {
            const double adv = fm.horizontalAdvance(s.text);
            if (s.background) {
                // trimmed() keeps a span's trailing space out of the coloured box, while `adv`
                // still counts it for the next span. A word 50 wide gets a box of 58, starting 4
                // before it.
                const double word = fm.horizontalAdvance(s.text.trimmed());
                p.setPen(Qt::NoPen);
                p.setBrush(argb(*s.background));
                p.drawRoundedRect(QRectF(x - 4, 0, word + 8, fm.height()), 6, 6);
            }
            p.setPen(argb(s.color));
            p.drawText(QPointF(x, fm.ascent()), s.text);
            x += adv;
        }
        p.restore();
    }
    // old_ has no style until the first change of look, and paintEvent() takes that as "nothing to
    // fade from".
    PreviewInputs in_, old_;
    CaptionPreviewText text_;
    // Progress of the fade; it starts at 1, which means finished.
    double t_ = 1;
    QVariantAnimation* fade_;
};

class CaptionDefaultsSection : public SectionColumn {
public:
    explicit CaptionDefaultsSection(tk::ProviderContainer& c);
};

CaptionDefaultsSection::CaptionDefaultsSection(tk::ProviderContainer& c) {
    auto* col = this;
    auto* preview = new CaptionPreview();
    // Reads the preferences afresh on each call instead of taking the changed value, so one
    // function serves all the watchers. They hold copies of it, which is fine as it captures
    // nothing local by reference.
    auto refresh = [&c, preview] {
        PreviewInputs in;
        in.style = CaptionStyle::byId(readPref(c, kCapStyle));
        in.position = readPref(c, kCapPosition);
        // A style that is itself in capitals wins: the preview shows capitals even with the switch
        // off.
        in.uppercase = readPref(c, kCapUppercase) || in.style->uppercase;
        in.size = readPref(c, kCapSize);
        in.words = static_cast<int>(readPref(c, kCapWords));
        in.keywords = readPref(c, kCapKeywords);
        in.sample = st("cap.sample");
        preview->setInputs(std::move(in));
    };
    // Gives the preview its first inputs, so the widget has a style before it is painted and no
    // fade runs at the start.
    refresh();
    // The sample sentence is translated, so a change of language has to pass through refresh() as
    // well.
    onLanguageChange(preview, refresh);
    col->add(new SGroup(std::nullopt, std::nullopt, {new SBlock(preview)}));

    std::vector<std::string> ids;
    for (const auto& s : CaptionStyle::builtIns()) ids.push_back(s->id);
    // The value goes through byId() instead of using the stored text directly, so the list selects
    // the same style that the preview draws.
    auto* style = new SSelect<std::string>({.title = sk("cap.style"),
                                            .options = ids,
                                            .value = CaptionStyle::byId(readPref(c, kCapStyle))->id,
                                            .labelOf = [](const std::string& id) { return captionStyleLabel(L10n::of(), *CaptionStyle::byId(id)); },
                                            .onChanged = [&c](const std::string& id) { setPref(c, kCapStyle, id); }});
    style->setObjectName("cap-style");
    // One watcher serves both: it moves the selection and then redraws the preview.
    col->keep(watchPref<std::string>(c, kCapStyle, [style, refresh](const std::string& v) {
        style->setValue(CaptionStyle::byId(v)->id);
        refresh();
    }));
    // The four watchers from here on have just the preview to update.
    col->keep(watchPref<std::string>(c, kCapPosition, [refresh](const std::string&) { refresh(); }));
    col->keep(watchPref<std::string>(c, kCapSize, [refresh](const std::string&) { refresh(); }));
    col->keep(watchPref<std::int64_t>(c, kCapWords, [refresh](const std::int64_t&) { refresh(); }));
    col->keep(watchPref<bool>(c, kCapUppercase, [refresh](const bool&) { refresh(); }));
    col->keep(watchPref<bool>(c, kCapKeywords, [refresh](const bool&) { refresh(); }));
    col->add(new SGroup(
        sk("cap.look"), std::nullopt,
        {style,
         prefChoice<std::string, std::string>(col, c, kCapPosition, "cap.position", std::nullopt,
                                              {"top", "middle", "bottom"},
                                              [](const std::string& v) { return st(q("cap.position." + v)); }),
         prefChoice<std::string, std::string>(col, c, kCapSize, "cap.size", std::nullopt, {"s", "m", "l"},
                                              [](const std::string& v) { return st(q("cap.size." + v)); }),
         prefChoice<std::int64_t, std::int64_t>(col, c, kCapWords, "cap.words", std::nullopt, {1, 2, 3, 4, 6},
                                                [](const std::int64_t& v) { return QString::number(v); }),
         prefSwitch(col, c, kCapUppercase, "cap.upper"),
         prefSwitch(col, c, kCapKeywords, "cap.keywords", sk("cap.keywords.sub"))}));
    col->add(new SGroup(std::nullopt, std::nullopt, {prefSwitch(col, c, kCapAuto, "cap.auto", sk("cap.auto.sub"))}));
}

class AudioSection : public SectionColumn {
public:
    explicit AudioSection(tk::ProviderContainer& c);
};

AudioSection::AudioSection(tk::ProviderContainer& c) {
    auto* col = this;
    // Built ahead of its group because its visibility is tied to the normalise switch next to it.
    auto* lufs = prefChoice<std::int64_t, std::int64_t>(col, c, kAudioLufs, "audio.lufs", sk("audio.lufs.sub"),
                                                        {-16, -14, -12, -9},
                                                        [](const std::int64_t& v) { return QString::number(v) + " LUFS"; });
    lufs->setObjectName("audio-lufs");
    // Sets the state at the start; the watcher below reports later changes.
    lufs->setVisible(readPref(c, kAudioNormalize));
    col->keep(watchPref<bool>(c, kAudioNormalize, [lufs](const bool& on) { lufs->setVisible(on); }));
    col->add(new SGroup(
        sk("audio.voice"), std::nullopt,
        {prefSwitch(col, c, kAudioNormalize, "audio.normalize", sk("audio.normalize.sub")), lufs,
         prefChoice<std::string, std::string>(col, c, kAudioDenoise, "audio.denoise", std::nullopt,
                                              {"off", "light", "strong"},
                                              [](const std::string& v) { return st(q("audio.denoise." + v)); }),
         prefChoice<std::string, std::string>(col, c, kAudioSilence, "audio.silence", sk("audio.silence.sub"),
                                              {"off", "gentle", "normal", "tight"},
                                              [](const std::string& v) { return st(q("audio.silence." + v)); })}));
    // The stored volume is clamped because it may lie outside the slider's range. With 20
    // divisions one step is 0.05, so the default of 0.3 is the sixth.
    auto* music = new SSlider({.label = sk("audio.musicVolume"),
                               .value = std::clamp(readPref(c, kAudioMusic), 0.0, 1.0),
                               .min = 0,
                               .max = 1,
                               .onChanged = [&c](double v) { setPrefSoon(c, kAudioMusic, v); },
                               .format = [](double v) { return settingsPercent(v); },
                               .divisions = 20});
    music->setObjectName("audio-music");
    col->add(new SGroup(sk("audio.music"), std::nullopt,
                        {new SBlock(music), prefSwitch(col, c, kAudioDuck, "audio.duck", sk("audio.duck.sub")),
                         prefSwitch(col, c, kAudioFades, "audio.fades")}));
}

// One shipped component's licence: the names shown, the file under assets/licenses.
struct LicenceFile {
    const char* names;
    const char* file;
};
// A newly shipped component needs a line here and a text of that name among the licences. An entry
// whose text cannot be read is left out of the dialog.
inline constexpr LicenceFile kLicenceFiles[] = {
    {"Qt", "qt.txt"},
    {"FFmpeg", "ffmpeg.txt"},
    {"OpenCV", "opencv.txt"},
    {"libzip", "libzip.txt"},
    {"nlohmann-json", "nlohmann-json.txt"},
    {"QCoro", "qcoro.txt"},
    {"OpenSSL", "openssl.txt"},
    {"libsecret", "libsecret.txt"},
    {"libfido2", "libfido2.txt"},
    {"libcbor", "libcbor.txt"},
    {"PocketSphinx", "pocketsphinx.txt"},
    {"Fonts", "fonts.txt"},
    {"Material Design Icons", "material-icons.txt"},
};

// A shipped text: from the assets, else from those the build made.
QString readAsset(const QString& relative) {
    // The first place where the file opens wins, even if the file is empty. The result is empty
    // both for a missing file and for an empty one, and licenceEntries() treats the two alike.
    for (const auto& root : {AppDirs::assets(), AppDirs::builtAssets()}) {
        QFile f(QString::fromStdString((root / relative.toStdString()).string()));
        if (f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll());
    }
    return {};
}

// Everything but the updates group is built once. That group lives in updatesHost_ and is rebuilt
// by showUpdates() from state_ each time the updater has been read.
class AboutSection : public SectionColumn {
public:
    explicit AboutSection(tk::ProviderContainer& c) : c_(c) {
        auto* head = new QWidget();
        head->setAttribute(Qt::WA_TranslucentBackground);
        auto* hl = new QHBoxLayout(head);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->setSpacing(KvScale::ipx(16));
        hl->addWidget(new BrandMark(52, QColor(0xFF, 0x5A, 0x1F)));
        auto* lines = new QVBoxLayout();
        lines->setSpacing(KvScale::ipx(2));
        lines->addWidget(new SText("Tessaro", [] { return KvText::title(); }));
        // A live label, so that the word for "version" follows the language.
        auto* version = new SText(SLabel::live([] { return aboutVersionLine(st("about.version")); }),
                                  [] { return KvText::bodyMuted(); });
        version->setObjectName("about-version");
        lines->addWidget(version);
        lines->addWidget(new SText(sk("about.tagline"), [] { return KvText::caption(); }));
        hl->addLayout(lines, 1);
        add(new SGroup(std::nullopt, std::nullopt, {new SBlock(head)}));

        updatesHost_ = new QWidget();
        updatesHost_->setAttribute(Qt::WA_TranslucentBackground);
        auto* ul = new QVBoxLayout(updatesHost_);
        ul->setContentsMargins(0, 0, 0, 0);
        add(updatesHost_);
        // state_ is still empty here, so this shows the same row as when the updater is not
        // available.
        showUpdates();
        // Its rows are replaced once the updater answers: until then the section still changes
        // by itself ("kvSettled", as the kit's moving parts say it).
        updatesHost_->setProperty("kvSettled", false);

        SRow::Options contact;
        contact.title = sk("about.contact");
        contact.icon = kvIcon("mail");
        if (auto base = webBase()) {
            // Just the host of the web base goes into the address; scheme, port and path are
            // dropped.
            const std::string mail = "mailto:support@" + QUrl(*base).host().toStdString();
            contact.onTap = [mail] { unawaited(SystemBridge::openUrl(mail)); };
        } else {
            // Without a web base the row gets no tap action and says that it is not available.
            contact.subtitle = SLabel::live([] { return L10n::of().errNotAvailable(); });
        }
        auto* contactRow = new SRow(contact);
        contactRow->setObjectName("about-contact");
        SRow::Options lic;
        lic.title = sk("about.licenses");
        lic.icon = kvIcon("description");
        // The tap can come when the section is being torn down, so the callback tests a guarded
        // pointer instead of capturing `this`.
        QPointer<QWidget> self = this;
        lic.onTap = [self] {
            if (self) showLicenses(self);
        };
        auto* licRow = new SRow(lic);
        licRow->setObjectName("about-licenses");
        add(new SGroup(sk("about.links"), std::nullopt,
                       {webRow(sk("about.site"), "language", "/", "about-site"),
                        webRow(sk("about.news"), "new_releases", "/news", "about-news"),
                        webRow(sk("about.help"), "help_outline", "/help", "about-help"), contactRow, licRow}));
        auto* legal = new SText(QString("© 2026 Tessaro"), [] { return KvText::caption(); });
        legal->setWrap(true);
        add(legal);

        // Started last, because the answer rebuilds updatesHost_, which must be in place by then.
        unawaited(readUpdates(QPointer<AboutSection>(this)));
    }

private:
    // Static with a QPointer, since the section can be closed while the updater is being asked; in
    // that case the answer is dropped.
    static QCoro::Task<> readUpdates(QPointer<AboutSection> self) {
        QCoro::Task<UpdateState> asking = SystemBridge::updates();
        const UpdateState s = co_await std::move(asking);
        if (!self) co_return;
        self->state_ = s;
        self->showUpdates();
        // Set after the rows are in place, as it announces that they will no longer change by
        // themselves.
        self->updatesHost_->setProperty("kvSettled", true);
    }
    // The order matters: the updater is told first, then the preference is stored, then the state
    // is read again so the switch shows what the updater reports. If the first step throws, the
    // preference keeps its old value.
    static QCoro::Task<> changeAuto(QPointer<AboutSection> self, tk::ProviderContainer* c, bool on) {
        QCoro::Task<> setting = SystemBridge::setAutoUpdate(on);
        co_await std::move(setting);
        if (self) setPref(*c, kAboutAutoUpdate, on);
        co_await readUpdates(self);
    }

    // Rebuilds the group from state_. Without an answer, or with an updater that is not available,
    // there is one row about store updates; otherwise the check row and the two switches appear.
    void showUpdates() {
        auto* layout = static_cast<QVBoxLayout*>(updatesHost_->layout());
        while (auto* item = layout->takeAt(0)) {
            if (auto* w = item->widget()) {
                w->hide();
                // The automatic-check switch can itself lead to this rebuild, so the old rows are
                // hidden now and deleted later by the event loop.
                w->deleteLater();
            }
            delete item;
        }
        std::vector<QWidget*> rows;
        if (!state_ || !state_->available) {
            SRow::Options o;
            o.title = sk("about.storeUpdates");
            o.subtitle = sk("about.storeUpdates.sub");
            o.icon = kvIcon("system_update");
            auto* row = new SRow(o);
            row->setObjectName("about-store-updates");
            rows.push_back(row);
        } else {
            SRow::Options o;
            o.title = sk("about.check");
            o.icon = kvIcon("system_update");
            // A zero time is the updater's "never checked".
            if (state_->lastCheck && state_->lastCheck->microsecondsSinceEpoch() / 1000 != 0) {
                // Microseconds become milliseconds by integer division: 1700000000000000 gives
                // 1700000000000.
                const QDateTime at = QDateTime::fromMSecsSinceEpoch(state_->lastCheck->microsecondsSinceEpoch() / 1000);
                // `at` is captured by value because state_ is replaced at each reading, while the
                // label may be worked out again on a change of language.
                o.subtitle = SLabel::live(
                    [at] { return st("about.lastCheck") + " " + aboutDate(at, L10n::of().localeName); });
            }
            auto* check = new KvButton(st("about.checkNow"), [] { unawaited(SystemBridge::checkForUpdates()); });
            check->setCompact(true);
            check->setObjectName("about-check-now");
            keyedButton(check, "about.checkNow");
            o.trailing = check;
            auto* row = new SRow(o);
            row->setObjectName("about-check");
            rows.push_back(row);
            QPointer<AboutSection> self = this;
            // This switch starts from what the updater reports, not from the stored
            // "about.autoUpdate"; the beta switch below has the preference as its one source.
            auto* autoRow = new SSwitch(sk("about.auto"), sk("about.auto.sub"), state_->autoCheck,
                                        [self, c = &c_](bool v) { unawaited(changeAuto(self, c, v)); });
            autoRow->setObjectName("about-auto");
            rows.push_back(autoRow);
            auto* beta = new SSwitch(sk("about.beta"), sk("about.beta.sub"), readPref(c_, kAboutBeta),
                                     [c = &c_](bool v) { setPref(*c, kAboutBeta, v); });
            beta->setObjectName("about-beta");
            rows.push_back(beta);
        }
        updatesHost_->layout()->addWidget(new SGroup(sk("about.updates"), std::nullopt, rows));
    }

    tk::ProviderContainer& c_;
    QWidget* updatesHost_;
    // The updater's last answer, none until the first one has come.
    std::optional<UpdateState> state_;
};

}  // namespace
}  // namespace media_about_sections_impl

// The caller passes the one translated word; the rest of the line is the same in all languages.
QString aboutVersionLine(const QString& versionWord) {
    return versionWord + " " + TESSARO_VERSION + " · " + TESSARO_BUILD_ID + " · Linux";
}

// Collects pairs of name and text for the dialog: the flag icons first, whose licence lies beside
// the flags, then the table in its own order. Empty texts are skipped, so no heading stands
// without a body.
std::vector<std::pair<QString, QString>> licenceEntries() {
    using namespace media_about_sections_impl;
    std::vector<std::pair<QString, QString>> out;
    const QString flags = readAsset("flags/LICENSE-flag-icons.txt");
    if (!flags.isEmpty()) out.emplace_back("flag-icons", flags);
    for (const auto& f : kLicenceFiles) {
        const QString text = readAsset(QString("licenses/") + f.file);
        if (!text.isEmpty()) out.emplace_back(f.names, text);
    }
    return out;
}

// Opens the dialog over the window that holds `context`, and returns null when there is no widget
// to open it from.
KvSheet* showLicenses(QWidget* context) {
    if (!context || !context->window()) return nullptr;
    // Read before the sheet is made and copied into the builder, so the builder itself touches no
    // files.
    const auto entries = licenceEntries();
    KvSheetOptions options;
    options.maxWidth = 680;
    auto builder = [entries](KvSheet* sheet) -> QWidget* {
        auto* box = new QWidget();
        box->setObjectName("licenses");
        box->setMaximumHeight(KvScale::ipx(720));
        // As high as the sheet less 48, but at most 720: at factor 1 a sheet of 600 gives 552 and
        // one of 900 gives 720.
        box->setMinimumHeight(std::min(KvScale::ipx(720), sheet->height() - KvScale::ipx(48)));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(KvScale::ipx(20), KvScale::ipx(16), KvScale::ipx(20), KvScale::ipx(16));
        auto* header = new QHBoxLayout();
        header->addWidget(new SText(sk("about.licenses"), [] { return KvText::title(); }), 1);
        // The button's callback may come when the sheet has already gone, so it holds a guarded
        // pointer.
        QPointer<KvSheet> guard = sheet;
        auto* close = new KvIconButton(kvIcon("close"), [guard] {
            if (guard) guard->close();
        }, 34, false, st("close"));
        close->setObjectName("licenses-close");
        header->addWidget(close);
        v->addLayout(header);
        auto* scroll = new QScrollArea();
        scroll->setFrameShape(QFrame::NoFrame);
        // Makes the list take the viewport's width. The wrapped texts need that, since sideways
        // scrolling is switched off.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget();
        list->setAttribute(Qt::WA_TranslucentBackground);
        auto* lv = new QVBoxLayout(list);
        lv->setContentsMargins(0, 0, 0, 0);
        lv->setSpacing(0);
        for (const auto& [names, text] : entries) {
            auto* title = new SText(names, [] { return KvText::headline(); });
            title->setObjectName("licence-entry");
            lv->addWidget(title);
            lv->addSpacing(KvScale::ipx(4));
            auto* body = new QLabel(text);
            body->setWordWrap(true);
            body->setTextInteractionFlags(Qt::TextSelectableByMouse);
            body->setFont(KvText::caption().font());
            // HexArgb writes the colour with its alpha (#AARRGGBB), which style sheets accept; the
            // default name() would lose the transparency.
            body->setStyleSheet(QString("color: %1;").arg(KvColors::textMuted().name(QColor::HexArgb)));
            lv->addWidget(body);
            lv->addSpacing(KvScale::ipx(18));
        }
        // Keeps a short list at the top instead of spreading its entries over the height.
        lv->addStretch(1);
        scroll->setWidget(list);
        v->addWidget(scroll, 1);
        return box;
    };
    // Black with an alpha of 0x88, which is 136 of 255 or about 53 %.
    return new KvSheet(context->window(), builder, options, QColor::fromRgba(0x88000000));
}

// Like the three functions below, this returns a section without a parent, which the caller has to
// place and thereby own. The container is kept by reference in the callbacks, so it must outlive
// the section.
QWidget* buildTranscriptionSection(tk::ProviderContainer& c) { return new media_about_sections_impl::TranscriptionSection(c); }
QWidget* buildCaptionsSection(tk::ProviderContainer& c) { return new media_about_sections_impl::CaptionDefaultsSection(c); }
QWidget* buildAudioSection(tk::ProviderContainer& c) { return new media_about_sections_impl::AudioSection(c); }
QWidget* buildAboutSection(tk::ProviderContainer& c) { return new media_about_sections_impl::AboutSection(c); }

}  // namespace tessaro
