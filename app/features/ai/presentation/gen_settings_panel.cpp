/*
 * Lets the user edit a GenSettings through a stack of folding sections. Controls change the
 * settings through edit(), which assigns the value, refreshes the one-line summaries, optionally
 * rebuilds the open sections and then tells the owner through onChanged. Section bodies are
 * disposable: buildBody() makes a new one on each opening or rebuild, and Fold::setBody() retires
 * the old one. The five text fields are the exception, made once and moved from body to body so
 * that their text survives, which is why rebuildSection() must detach them first. The pills, tiles
 * and fields are painted or styled here as well.
 */
#include "features/ai/presentation/gen_settings_panel.h"

#include "core/native_pickers.h"
#include "core/theme/kv_colors.h"
#include "model/easing_curves.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/ui/kv_tween.h"
#include "features/ai/application/gen_settings_panel_logic.h"
#include "features/ai/presentation/gen_painters.h"
#include "features/export/presentation/export_flow_layout.h"
#include "l10n/lang_labels.h"
#include "core/ui/lang_flag.h"
#include "core/ui/settings_kit.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"

#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace gen_settings_panel_impl {
namespace {

QString panelText(const std::string& s) { return QString::fromStdString(s); }

// Any value not listed, "auto" included, gets the automatic label.
QString capName(const L10n& l, const std::string& v) {
    if (v == "karaoke") return l.edCapAnimKaraoke();
    if (v == "pill") return l.gpCapPill();
    if (v == "minimal") return l.gpCapMinimal();
    if (v == "bold") return l.gpCapBold();
    return l.gpCapAuto();
}

QString qualityName(const L10n& l, const std::string& v) {
    if (v == "draft") return l.gpQualityDraft();
    if (v == "high") return l.gpQualityHigh();
    return l.gpQualityStandard();
}

// Gives an empty string for "none" and for unknown zones; the caller supplies the label for "none"
// itself.
QString zoneName(const std::string& z) {
    return z == "tiktok" ? "TikTok" : z == "reels" ? "Reels" : z == "shorts" ? "Shorts" : QString();
}

QWidget* captionLine(const QString& text) {
    auto* t = new SText(text, [] { return KvText::caption().withColor(KvColors::textMuted()); });
    t->setWrap(true);
    return t;
}

// A small caption above a control; 6 always follow it.
QWidget* smallLabel(const QString& text, int above) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, KvScale::ipx(above), 0, KvScale::ipx(6));
    col->setSpacing(0);
    col->addWidget(new SText(text, [] { return KvText::caption().withColor(KvColors::textMuted()); }));
    return box;
}

// The key becomes the switch's object name. The row has no parent yet, so the layout it is added
// to takes it over.
QWidget* switchRow(const QString& label, bool value, std::function<void(bool)> onChanged, const QString& key) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, KvScale::ipx(3), 0, KvScale::ipx(3));
    h->setSpacing(KvScale::ipx(8));
    h->addWidget(new SText(label, [] { return KvText::label().withColor(KvColors::text()); }), 1);
    auto* sw = new KvSwitch(value, std::move(onChanged));
    sw->setObjectName(key);
    h->addWidget(sw, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

}  // namespace
}  // namespace gen_settings_panel_impl

using namespace gen_settings_panel_impl;

// ---- pill ----

GenPill::GenPill(const QString& label, bool selected, std::function<void()> onTap, QWidget* leading,
                 std::optional<QString> fullName, QWidget* parent)
    : KvPressable(parent), label_(label), selected_(selected), leading_(leading) {
    setPressedScale(0.96);
    setHoverScale(1.02);
    // The full name, when given, is what assistive tools read, since the visible label can be a
    // short code such as a language's.
    setSemanticLabel(fullName.value_or(label));
    setOnTap(std::move(onTap));
    if (leading_) {
        leading_->setParent(this);
        // Taps on the leading widget must reach the pill beneath it.
        leading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Width is left padding, leading widget, gap, text and right padding. In unscaled units a 40 wide
// label gives 10 + 40 + 10 = 60, and with a 16 wide leading widget 7 + 16 + 6 + 40 + 10 = 79. The
// text is measured in the weight it is painted in, so a selected pill can be slightly wider.
// paintEvent() repeats the same offsets, so the two must change together.
QSize GenPill::sizeHint() const {
    const KvTextStyle st = KvText::label().withSize(12).withWeight(selected_ ? 600 : 500);
    const double text = kvTextWidth(st, label_);
    const double lead = leading_ ? leading_->sizeHint().width() + KvScale::px(6) : 0;
    const double left = KvScale::px(leading_ ? 7 : 10), right = KvScale::px(10);
    const double h = QFontMetricsF(st.font()).height() * 1.0 + KvScale::px(10);
    return QSize(static_cast<int>(std::ceil(left + lead + text + right)), static_cast<int>(std::ceil(h)));
}

// The leading widget is in no layout, so it is placed by hand: 7 from the left, as sizeHint()
// assumes, and centred vertically.
void GenPill::resizeEvent(QResizeEvent*) {
    if (!leading_) return;
    const QSize s = leading_->sizeHint();
    leading_->setGeometry(KvScale::ipx(7), (height() - s.height()) / 2, s.width(), s.height());
}

void GenPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side, so the one pixel border is centred on pixel middles and
    // stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = KvScale::px(9);
    p.setPen(QPen(selected_ ? KvColors::fg() : KvColors::stroke(), 1));
    p.setBrush(selected_ ? KvColors::fg() : KvColors::surfaceHigh());
    p.drawRoundedRect(r, radius, radius);
    const KvTextStyle st =
        KvText::label().withSize(12).withWeight(selected_ ? 600 : 500).withColor(selected_ ? KvColors::onFg() : KvColors::text());
    const double left = KvScale::px(leading_ ? 7 : 10) + (leading_ ? leading_->sizeHint().width() + KvScale::px(6) : 0);
    // The extra pixel of width gives the label some slack against rounding.
    kvDrawText(p, QRectF(left, 0, width() - left - KvScale::px(10) + 1, height()), st, label_,
               Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- format tile ----

GenFormatTile::GenFormatTile(const QString& label, double ratio, bool selected, bool wide, std::function<void()> onTap,
                             QWidget* parent)
    : KvPressable(parent), label_(label), ratio_(ratio), selected_(selected), wide_(wide) {
    setPressedScale(0.95);
    setHoverScale(1.02);
    setSemanticLabel(label);
    // The wrapper makes an empty callback harmless, since calling an empty std::function throws.
    setOnTap([onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

// Lets the custom tile follow its typed size without a rebuild, which would disturb the field
// being typed in. Label and ratio change together because the glyph is drawn from the ratio.
void GenFormatTile::setLabel(const QString& label, double ratio) {
    label_ = label;
    ratio_ = ratio;
    setSemanticLabel(label);
    update();
}

// A wide tile is 160 by 28 unscaled. A narrow one stacks 7 of padding, a 22 high glyph, a gap of
// 4, the text line and 5 of padding: 38 plus the text height. paintEvent() uses the same figures.
QSize GenFormatTile::sizeHint() const {
    if (wide_) return QSize(KvScale::ipx(160), KvScale::ipx(16 + 12));
    const double text = QFontMetricsF(KvText::caption().withSize(10.5).font()).height();
    return QSize(KvScale::ipx(40), static_cast<int>(std::ceil(KvScale::px(7 + 22 + 4 + 5) + text)));
}

// Narrower than the preferred 40, so the row of tiles can shrink in a slim panel while the height
// stays as it is.
QSize GenFormatTile::minimumSizeHint() const { return QSize(KvScale::ipx(30), sizeHint().height()); }

void GenFormatTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = KvScale::px(9);
    p.setPen(QPen(selected_ ? KvColors::fg() : KvColors::stroke(), 1));
    p.setBrush(selected_ ? KvColors::fg() : KvColors::surfaceHigh());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const QColor content = selected_ ? KvColors::onFg() : KvColors::text();
    if (wide_) {
        const KvTextStyle st = KvText::label().withSize(12).withWeight(selected_ ? 600 : 500).withColor(content);
        const QSizeF glyph(KvScale::px(20), KvScale::px(16));
        // The text may take what is left after the glyph (20), the gap (8) and 10 on each side. At
        // width 160 a label of 150 is cut to 112, making the group 140 wide and starting at 10; a
        // label of 60 makes it 88 wide, starting at 36.
        const double tw = std::min(kvTextWidth(st, label_), width() - KvScale::px(20 + 8 + 20));
        const double total = glyph.width() + KvScale::px(8) + tw;
        double x = (width() - total) / 2;
        p.save();
        p.translate(x, (height() - glyph.height()) / 2);
        // The wide tile stands for the custom format, hence the dashed glyph; the painter works
        // from its own origin, so the translation places it.
        FormatGlyphPainter{ratio_, content, true}.paint(p, glyph);
        p.restore();
        x += glyph.width() + KvScale::px(8);
        kvDrawText(p, QRectF(x, 0, tw + 1, height()), st, label_, Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    const KvTextStyle st = KvText::caption().withSize(10.5).withWeight(selected_ ? 600 : 500).withColor(content);
    const QSizeF glyph(KvScale::px(24), KvScale::px(22));
    p.save();
    p.translate((width() - glyph.width()) / 2, KvScale::px(7));
    FormatGlyphPainter{ratio_, content, false}.paint(p, glyph);
    p.restore();
    // Starts the label just below the glyph: 7 + 22 + 4 = 33 unscaled.
    const double top = KvScale::px(7 + 22 + 4);
    kvDrawText(p, QRectF(KvScale::px(2), top, width() - KvScale::px(4), height() - top - KvScale::px(5)), st, label_,
               Qt::AlignHCenter | Qt::AlignTop);
}

// ---- fields ----

GenField::GenField(const QString& text, const QString& placeholder, bool numeric, std::optional<QString> suffix,
                   QWidget* parent)
    : QLineEdit(text, parent), suffix_(std::move(suffix)) {
    setPlaceholderText(placeholder);
    if (numeric) {
        // Up to four digits, so at most 9999. The empty string is accepted too, otherwise the
        // field could not be cleared before a new number is typed.
        setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), this));
        setInputMethodHints(Qt::ImhDigitsOnly);
    }
    restyle();
}

// Builds font, style sheet and placeholder colour from the current theme. The colours are written
// into the sheet as text, so a theme change needs this to run again.
void GenField::restyle() {
    const KvTextStyle st = KvText::label().withSize(12.5).withColor(KvColors::text());
    setFont(st.font());
    // A field with a suffix keeps 28 free on the right instead of 10, so typed text does not run
    // under the suffix that paintEvent() draws there.
    const int right = KvScale::ipx(suffix_ ? 28 : 10);
    // The first arg() call fills the three colours and the later ones fill the lowest marker left,
    // so their order matters: radius, vertical padding, right padding, left padding. With a
    // suffix, unscaled, the padding reads 8px 28px 8px 10px.
    setStyleSheet(QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                          " padding: %5px %6px %5px %7px; }")
                      .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
                           KvColors::stroke().name(QColor::HexArgb))
                      .arg(KvScale::ipx(9))
                      .arg(KvScale::ipx(8))
                      .arg(right)
                      .arg(KvScale::ipx(10)));
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, KvColors::textFaint());
    setPalette(pal);
}

void GenField::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    // restyle() itself causes these two events by setting the style sheet and the palette;
    // answering them with another restyle would loop. Only the application's palette change leads
    // to one.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) return;
    if (e->type() == QEvent::ApplicationPaletteChange) restyle();
}

// The suffix is drawn over the finished line edit and is never part of its text, so reading the
// field yields digits only.
void GenField::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    if (!suffix_) return;
    QPainter p(this);
    const KvTextStyle st = KvText::caption().withColor(KvColors::textMuted());
    kvDrawText(p, QRectF(0, 0, width() - KvScale::px(10), height()), st, *suffix_, Qt::AlignRight | Qt::AlignVCenter);
}

// ---- brand strip ----

class GenSettingsPanel::BrandStrip : public QWidget {
public:
    // Keeps its own copy of the brand, so it does not depend on the panel's props after it is
    // built.
    BrandStrip(const BrandSpec& brand, std::optional<QString> from, bool dimmed) : brand_(brand), from_(std::move(from)) {
        effect_ = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect_);
        fade_ = std::make_unique<KvTween>(dimmed ? 0.45 : 1.0, 160, KvCurves::easeOutCubic,
                                          [this](double v) { effect_->setOpacity(v); });
        // Sets the starting opacity directly, so a new strip appears in its state without fading
        // into it.
        effect_->setOpacity(dimmed ? 0.45 : 1.0);
        // Without a path, or when the path names no existing regular file, logo_ stays null and
        // the swatches start at the left edge.
        if (brand_.logoPath && QFileInfo(panelText(*brand_.logoPath)).isFile()) {
            // Decoded off the UI thread by the kit's image view.
            logo_ = new KvFileImage(panelText(*brand_.logoPath), BoxFit::contain, KvScale::ipx(56), FilterQuality::medium, false, this);
            logo_->setObjectName("gen-brand-logo");
        }
        setFixedHeight(KvScale::ipx(28 + 4));
    }
    void setDimmed(bool dimmed) { fade_->animateTo(dimmed ? 0.45 : 1.0); }
    // The value the fade is heading for, not the one on screen during the animation.
    double opacity() const { return fade_->target(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (logo_) logo_->setGeometry(0, KvScale::ipx(4), KvScale::ipx(28), KvScale::ipx(28));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawing runs left to right with x as the cursor. In unscaled units a logo moves the
        // start to 36 and each swatch adds 16 + 4, so six swatches after a logo put the text at
        // 156.
        double x = logo_ ? KvScale::px(28 + 8) : 0;
        const double cy = KvScale::px(4 + 14);
        const double d = KvScale::px(16);
        // At most six colours are drawn; a shorter palette draws what it has, and an empty one
        // leaves only the text.
        const std::size_t n = std::min<std::size_t>(6, brand_.palette.size());
        for (std::size_t i = 0; i < n; ++i) {
            p.setBrush(kvArgb(brand_.palette[i]));
            p.setPen(QPen(KvColors::strokeStrong(), 1));
            p.drawEllipse(QRectF(x, cy - d / 2, d, d));
            x += d + KvScale::px(4);
        }
        QStringList parts;
        if (from_) parts << *from_;
        parts << panelText(brand_.font);
        kvDrawText(p, QRectF(x, KvScale::px(4), width() - x, KvScale::px(28)),
                   KvText::caption().withColor(KvColors::textMuted()), parts.join(" · "));
    }

private:
    BrandSpec brand_;
    std::optional<QString> from_;
    KvFileImage* logo_ = nullptr;
    QGraphicsOpacityEffect* effect_;
    std::unique_ptr<KvTween> fade_;
};

// ---- fold ----

class GenSettingsPanel::Fold : public QWidget {
public:
    // A header that reacts to taps above a clip whose height follows the openness. The fold does
    // not flip itself: onToggle goes to the panel, which keeps the set of open sections and
    // answers with setOpen().
    Fold(const QString& title, bool open, bool last, std::function<void()> onToggle) : last_(last) {
        auto* col = new QVBoxLayout(this);
        // One pixel is kept at the bottom for the separator that paintEvent() draws; the last fold
        // has neither.
        col->setContentsMargins(0, 0, 0, last ? 0 : 1);
        col->setSpacing(0);
        header_ = new Header(this, title);
        header_->setOnTap(std::move(onToggle));
        col->addWidget(header_);
        clip_ = new QWidget;
        clip_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        bodyLayout_ = new QVBoxLayout(clip_);
        bodyLayout_->setContentsMargins(0, 0, 0, KvScale::ipx(12));
        bodyLayout_->setSpacing(0);
        col->addWidget(clip_);
        // Openness runs from 0 to 1, and each step of the tween moves the header's chevron and
        // summary and the clip height together.
        openness_ = std::make_unique<KvTween>(open ? 1.0 : 0.0, 220, KvCurves::easeOutCubic, [this](double v) {
            header_->open = v;
            header_->update();
            fitClip();
        });
        // The initial state is set by hand, so a section that starts open does not show a closed
        // header first.
        header_->open = open ? 1 : 0;
    }
    void setSummary(const QString& s) {
        header_->summary = s;
        header_->update();
    }
    QString summary() const { return header_->summary; }
    void setOpen(bool open) { openness_->animateTo(open ? 1.0 : 0.0); }
    // Replaces the body; null leaves the section empty. The panel's lasting text fields must have
    // left the old body by now, because it takes its children with it when deleted.
    void setBody(QWidget* body) {
        if (body_) {
            body_->hide();
            // Deletion waits for the event loop, since this often runs inside the tap handler of a
            // pill that lives in the old body. Deleting at once would destroy the handler while it
            // executes.
            body_->deleteLater();
        }
        body_ = body;
        if (body_) bodyLayout_->addWidget(body_);
        fitClip();
    }
    QWidget* body() const { return body_; }
    // Sets the clip to the openness share of the body's full height: a 200 high body at openness
    // 0.5 shows 100. Closed or without a body, the clip is hidden as well as flattened, so its
    // controls cannot take the keyboard focus.
    void fitClip() {
        const double v = openness_->value();
        if (!body_ || v <= 0) {
            clip_->setFixedHeight(0);
            clip_->setVisible(false);
            return;
        }
        clip_->setVisible(true);
        // Pills wrap, so the height depends on the width. A layout whose height does not depend on
        // width reports a negative value here, and the size hint is used instead.
        const int full = clip_->layout()->heightForWidth(std::max(1, width()));
        const int h = full > 0 ? full : clip_->layout()->sizeHint().height();
        clip_->setFixedHeight(static_cast<int>(std::lround(h * v)));
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // A new width can wrap the pills differently, which changes the full height.
        fitClip();
    }
    bool event(QEvent* e) override {
        // Sent when something inside changes its size needs; the clip height is fixed, so it would
        // not follow without this.
        if (e->type() == QEvent::LayoutRequest) fitClip();
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        if (last_) return;
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 1, width(), 1), KvColors::stroke());
    }

private:
    // The tappable title line. It holds no logic of its own: the fold writes open and summary and
    // asks for a repaint.
    class Header : public KvPressable {
    public:
        Header(QWidget* parent, QString title) : KvPressable(parent), title(std::move(title)) {
            setPressedScale(1);
            setHoverScale(1);
            setSemanticLabel(this->title);
            setFixedHeight(KvScale::ipx(44));
        }
        QString title, summary;
        double open = 0;
        // Reports the state from the animated openness, so it flips halfway through the movement.
        std::optional<bool> toggledState() const override { return open > 0.5; }

    protected:
        // The summary and the chevron finish before the section does, each through its own factor
        // on the openness. At 0.5 the summary's opacity is 1 - 0.5 * 1.375 = 0.31 and the chevron
        // stands at 180 * 0.55 = 99 degrees; the summary is gone at about 0.73 and the chevron
        // done at about 0.91.
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const double chevron = KvScale::px(18);
            // The title gets at most 55 % of the width, so a long one still leaves room for the
            // summary: at width 300 it stops at 165.
            const double titleW = std::min(kvTextWidth(KvText::label().withWeight(600), title) + 1, width() * 0.55);
            kvDrawText(p, QRectF(0, 0, titleW, height()), KvText::label().withWeight(600).withColor(KvColors::text()),
                       title);
            // The summary fades out while the section is open.
            p.setOpacity(std::clamp(1 - open * (220.0 / 160.0), 0.0, 1.0));
            const double sx = titleW + KvScale::px(12);
            kvDrawText(p, QRectF(sx, 0, width() - sx - chevron - KvScale::px(8), height()),
                       KvText::caption().withColor(KvColors::textMuted()), summary, Qt::AlignRight | Qt::AlignVCenter);
            p.setOpacity(1);
            // Moves the origin to the chevron's centre so that it turns in place.
            p.translate(width() - chevron / 2, height() / 2.0);
            p.rotate(180 * std::clamp(open * (220.0 / 200.0), 0.0, 1.0));
            kvPaintIcon(p, kvIcon("expand_more"), QRectF(-chevron / 2, -chevron / 2, chevron, chevron),
                        KvColors::textMuted());
        }
    };

    bool last_;
    Header* header_;
    QWidget* clip_;
    QVBoxLayout* bodyLayout_;
    QWidget* body_ = nullptr;
    std::unique_ptr<KvTween> openness_;
};

// ---- panel ----

GenSettingsPanel::GenSettingsPanel(GenSettings& settings, Props props, QWidget* parent)
    : QWidget(parent), s_(settings), props_(std::move(props)) {
    setObjectName("gen-settings-panel");
    const L10n& l = L10n::of();
    // The five fields come before the folds because building an open section puts them into its
    // layout. They start without a parent and stay so until a section takes them.
    w_ = new GenField(QString::number(s_.customW), l.edWidth(), true);
    w_->setObjectName("gen-custom-w");
    h_ = new GenField(QString::number(s_.customH), l.edHeight(), true);
    h_->setObjectName("gen-custom-h");
    dur_ = new GenField(freeDurationText(s_.duration), l.gpDurationFree(), true, QString("s"));
    dur_->setObjectName("gen-duration-free");
    cta_ = new GenField(panelText(s_.cta), st("gen2.cta.hint"), false);
    cta_->setObjectName("gen-cta");
    audience_ = new GenField(panelText(s_.audience), st("gen2.audience.hint"), false);
    audience_->setObjectName("gen-audience");
    // Typing never rebuilds a section, so the field keeps its focus.
    connect(w_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // textEdited fires for typing only, not for text set by code. Input that yields no number,
        // such as an emptied field, leaves the setting as it was, and the clamped value is not
        // written back while the user types.
        if (const auto v = numFieldValue(t)) edit([v](GenSettings& s) { s.customW = clampCustomSide(*v); }, false);
    });
    connect(h_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (const auto v = numFieldValue(t)) edit([v](GenSettings& s) { s.customH = clampCustomSide(*v); }, false);
    });
    connect(dur_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (const auto v = numFieldValue(t)) edit([v](GenSettings& s) { s.duration = clampDuration(*v); }, false);
    });
    connect(cta_, &QLineEdit::textEdited, this,
            [this](const QString& t) { edit([t](GenSettings& s) { s.cta = t.toStdString(); }, false); });
    connect(audience_, &QLineEdit::textEdited, this,
            [this](const QString& t) { edit([t](GenSettings& s) { s.audience = t.toStdString(); }, false); });

    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (const char* k : kSections) {
        // A copy of the key goes into the toggle callback, which runs long after this loop.
        const std::string key = k;
        auto* fold = new Fold(title(key), isOpen(key), key == "output", [this, key] { toggle(key); });
        fold->setObjectName(panelText("gen-fold-" + key));
        // Registered before the body is built, because building the format section refreshes the
        // summaries of the folds known so far.
        folds_[key] = fold;
        col->addWidget(fold);
        // Closed sections get no body until they are first opened.
        if (isOpen(key)) fold->setBody(buildBody(key));
    }
    col->addStretch(0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // With scrolling, the panel brings its own scroll area and side margins; otherwise the column
    // is laid in directly and the surroundings handle both.
    if (props_.scrolls) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet("QScrollArea { background: transparent; }");
        scroll->viewport()->setAutoFillBackground(false);
        column->setAttribute(Qt::WA_NoSystemBackground);
        column->setContentsMargins(KvScale::ipx(14), 0, KvScale::ipx(14), 0);
        scroll->setWidget(column);
        // setWidget turns the fill on; the column paints no background of its own.
        column->setAutoFillBackground(false);
        outer->addWidget(scroll);
    } else {
        outer->addWidget(column);
    }
    // Runs once more now that all folds exist, as a refresh during the loop could reach only the
    // earlier ones.
    refreshSummaries();
}

GenSettingsPanel::~GenSettingsPanel() {
    // The persistent fields may sit in a body waiting for deletion; they die with the panel.
    for (GenField* f : {w_, h_, dur_, cta_, audience_})
        if (f->parent() == nullptr) delete f;
}

// Keys not named here, which includes "output", get the output title.
QString GenSettingsPanel::title(const std::string& key) const {
    const L10n& l = L10n::of();
    if (key == "format") return l.ncFormat();
    if (key == "lang") return l.gpLangDuration();
    if (key == "voice") return l.gpVoiceTone();
    if (key == "music") return st("gen2.music");
    if (key == "captions") return l.gpCaptionsSection();
    if (key == "avatar") return "Avatar";
    if (key == "brand") return l.gpBrand();
    return l.gpOutput();
}

// Computes the text shown beside a closed section's title from the settings and props alone, so it
// also works for sections that have no body yet.
QString GenSettingsPanel::summary(const std::string& key) const {
    const L10n& l = L10n::of();
    if (key == "format") return formatSummary(s_);
    if (key == "lang") return langShort(panelText(s_.lang)) + " · " + QString::number(s_.duration) + " s";
    if (key == "voice") {
        QString voice = st("gen2.voice.none");
        if (s_.voice && props_.voices && props_.voices->is_array())
            for (const Json& v : *props_.voices) {
                // An id can be a JSON string or another type such as a number. Its dump is
                // compared then, so the number 12 matches a stored "12".
                const bool match = v.is_object() && v.contains("id") &&
                                   (v["id"].is_string() ? v["id"].get<std::string>() : v["id"].dump()) == *s_.voice;
                if (!match) continue;
                if (v.contains("name") && v["name"].is_string()) voice = panelText(v["name"].get<std::string>());
                break;
            }
        return voice + " · " + st(panelText("gen2.tone." + s_.tone)) + " · " + st(panelText("gen2.pace." + s_.pace));
    }
    if (key == "music") return st(panelText("gen2.music." + s_.music));
    if (key == "captions") return s_.captions ? capName(l, s_.captionStyle) : st("gen2.noCaptions");
    if (key == "avatar") return s_.avatar == "presenter" ? l.gpAvatarPresenter() : l.bgNone();
    if (key == "brand") {
        QStringList parts;
        // The brand counts only while it is both switched on and present; a check mark stands in
        // for a missing project name. With project "Shop" and the call "Buy now" the result is
        // "Shop · Buy now", and with neither part it is empty.
        if (s_.useBrand && props_.brand) parts << props_.brandProject.value_or("✓");
        const QString cta = panelText(s_.cta).trimmed();
        if (!cta.isEmpty()) parts << cta;
        return parts.join(" · ");
    }
    return outputSummary(s_, qualityName(l, s_.quality));
}

// Updates texts in place without replacing any widget, which makes it suitable after each
// keystroke.
void GenSettingsPanel::refreshSummaries() {
    for (auto& [key, fold] : folds_) fold->setSummary(summary(key));
    if (customTile_) {
        const L10n& l = L10n::of();
        const QString label = s_.format == "custom"
                                  ? l.ncCustom() + " · " + QString::number(s_.customW) + " × " + QString::number(s_.customH)
                                  : l.ncCustom();
        // Treats a height below 1 as 1, so the ratio never divides by zero. A size of 1080 × 1350
        // gives a glyph ratio of 0.8.
        customTile_->setLabel(label, double(s_.customW) / double(std::max<std::int64_t>(1, s_.customH)));
    }
}

// The one path by which the panel's controls change the settings. With rebuild, the open sections
// are made anew so that selections and dependent controls match; without it only the summaries and
// the custom tile follow, which typing and dragging need in order to keep their widget.
void GenSettingsPanel::edit(const std::function<void(GenSettings&)>& assign, bool rebuild) {
    assign(s_);
    refreshSummaries();
    // Goes over a copy of the open keys, so the loop does not depend on the set staying unchanged
    // during the rebuilds. Closed sections are skipped, since opening one builds it from the
    // current settings.
    if (rebuild)
        for (const std::string& key : std::set<std::string>(open_)) rebuildSection(key);
    // Comes last, so the owner sees settings and panel already in agreement.
    if (props_.onChanged) props_.onChanged();
}

// The open set changes first, because it is what isOpen() and later rebuilds go by.
void GenSettingsPanel::toggle(const std::string& key) {
    Haptics::tap();
    const bool open = !isOpen(key);
    if (open) open_.insert(key);
    else open_.erase(key);
    Fold* fold = folds_.at(key);
    // Built only on opening, which also brings a section up to date after changes made while it
    // was closed. On closing the old body stays, as the folding animation still shows it.
    if (open) fold->setBody(buildBody(key));
    fold->setOpen(open);
    // Asked for after the section stands, so a reload that answers at once through setVoices()
    // finds an open section to rebuild.
    if (key == "voice" && open && props_.reloadVoices) props_.reloadVoices();
}

// Without a value the list counts as not yet loaded and the section shows "…" in place of the
// voice pills. The summary is refreshed even when the section is closed, because it shows the
// chosen voice's name.
void GenSettingsPanel::setVoices(std::optional<Json> voices) {
    props_.voices = std::move(voices);
    refreshSummaries();
    if (isOpen("voice")) rebuildSection("voice");
}

// The project name is shown with the brand, so both are replaced together before anything is
// redrawn.
void GenSettingsPanel::setBrand(std::optional<BrandSpec> brand, std::optional<QString> project) {
    props_.brand = std::move(brand);
    props_.brandProject = std::move(project);
    refreshSummaries();
    if (isOpen("brand")) rebuildSection("brand");
}

// Gives one section a new body from the current settings. The section must have a fold, as at()
// throws for an unknown key.
void GenSettingsPanel::rebuildSection(const std::string& key) {
    // The persistent fields leave the old body before it goes.
    for (GenField* f : {w_, h_, dur_, cta_, audience_})
        if (folds_.at(key)->isAncestorOf(f)) {
            f->hide();
            // Without a parent the field survives the old body's deletion, and buildBody() can
            // place it again. If the new body has no place for it, as with the custom sides under
            // a fixed format, it waits like this until needed or until the destructor deletes it.
            f->setParent(nullptr);
        }
    folds_.at(key)->setBody(buildBody(key));
}

// Returns the pills of the group's latest build, or an empty list for a group not built so far.
// The pointers belong to the section body, so they should not be kept across a rebuild.
std::vector<GenPill*> GenSettingsPanel::pills(const std::string& group) const {
    auto it = pills_.find(group);
    return it == pills_.end() ? std::vector<GenPill*>{} : it->second;
}

std::vector<GenFormatTile*> GenSettingsPanel::formatTiles() const { return tiles_; }

// Makes a wrapping row of pills, one per value, with the one equal to `current` selected. If none
// is equal, as with a typed duration of 40 beside 15, 30, 45, 60 and 90, none is selected.
// `leading` and `fullName` may be empty; `label` and `pick` may not.
template <typename T>
QWidget* GenSettingsPanel::pillsOf(const std::string& group, const std::vector<T>& values, const T& current,
                                   const std::function<QString(const T&)>& label,
                                   const std::function<void(const T&)>& pick,
                                   const std::function<QWidget*(const T&, bool)>& leading,
                                   const std::function<QString(const T&)>& fullName) {
    auto* box = new QWidget;
    auto* flow = new ExportFlowLayout(5, 5, box);
    flow->setContentsMargins(0, 0, 0, 0);
    auto& list = pills_[group];
    // Drops the pointers of the previous build, whose pills go away with their body.
    list.clear();
    for (const T& v : values) {
        const bool selected = v == current;
        // Each pill carries its own copies of the callback and the value, since the vector and the
        // functions passed in are gone by the time it is tapped. The label, leading and fullName
        // functions are called only here, so they may capture locals by reference.
        auto* pill = new GenPill(label(v), selected, [pick, v] { pick(v); }, leading ? leading(v, selected) : nullptr,
                                 fullName ? std::optional<QString>(fullName(v)) : std::nullopt);
        list.push_back(pill);
        flow->addWidget(pill);
    }
    return box;
}

// Returns a new, parentless body that setBody() then takes over. Besides making widgets it refills
// pills_, tiles_ and customTile_ for the section and moves the lasting fields into it. An unknown
// key gives an empty body.
QWidget* GenSettingsPanel::buildBody(const std::string& key) {
    const L10n& l = L10n::of();
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(6));
    using S = std::string;
    using I = std::int64_t;
    // Pills for string settings: the setter says which member to assign, and the assignment goes
    // through edit(). The setter is captured by value because it is needed at the tap, long after
    // this call has returned.
    auto textPills = [&](const S& group, std::vector<S> values, const S& current, std::function<QString(const S&)> label,
                         std::function<void(GenSettings&, const S&)> set) {
        return pillsOf<S>(group, values, current, label, [this, set](const S& v) {
            edit([&](GenSettings& s) { set(s, v); });
        });
    };
    if (key == "format") {
        tiles_.clear();
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(KvScale::ipx(5));
        for (std::string_view f : GenSettings::kFormats) {
            // The custom format gets a wide tile of its own below the row.
            if (f == "custom") continue;
            const S format(f);
            auto* tile = new GenFormatTile(panelText(format), ratioOf(format), s_.format == format, false,
                                           [this, format] { edit([&](GenSettings& s) { s.format = format; }); });
            tile->setObjectName(panelText("gen-format-" + format));
            tiles_.push_back(tile);
            h->addWidget(tile, 1);
        }
        col->addWidget(row);
        // Starts with the plain label and a ratio of 1; the refresh at the end of this section
        // puts in the real size.
        customTile_ = new GenFormatTile(l.ncCustom(), 1, s_.format == "custom", true,
                                        [this] { edit([](GenSettings& s) { s.format = "custom"; }); });
        customTile_->setObjectName("gen-format-custom");
        tiles_.push_back(customTile_);
        col->addWidget(customTile_);
        if (s_.format == "custom") {
            auto* sizes = new QWidget;
            auto* sh = new QHBoxLayout(sizes);
            sh->setContentsMargins(0, 0, 0, 0);
            sh->setSpacing(KvScale::ipx(8));
            // rebuildSection() hides the fields explicitly, and a layout does not show such a
            // widget again on its own.
            w_->show();
            h_->show();
            sh->addWidget(w_, 1);
            sh->addWidget(new SText("×", [] { return KvText::label().withColor(KvColors::textMuted()); }));
            sh->addWidget(h_, 1);
            col->addWidget(sizes);
        }
        col->addWidget(smallLabel(l.gpSafeZones(), 4));
        col->addWidget(textPills("format.zone", {"none", "tiktok", "reels", "shorts"}, s_.safeZone,
                                 [&l](const S& z) { return z == "none" ? l.gpSafeNone() : zoneName(z); },
                                 [](GenSettings& s, const S& v) { s.safeZone = v; }));
        if (s_.safeZone != "none") col->addWidget(captionLine(l.gpSafeHint()));
        // Gives the new custom tile its label and ratio, which refreshSummaries() works out from
        // the current size.
        refreshSummaries();
    } else if (key == "lang") {
        std::vector<S> langs(std::begin(GenSettings::kLangs), std::end(GenSettings::kLangs));
        col->addWidget(pillsOf<S>(
            "lang", langs, s_.lang, [](const S& v) { return langShort(panelText(v)); },
            [this](const S& v) {
                // Changing the language also drops the chosen voice. Both happen in one edit, so
                // the owner is told once and never sees the new language with the old voice.
                edit([&](GenSettings& s) {
                    s.lang = v;
                    s.voice.reset();
                });
                // With the voice section closed no reload is needed yet, because toggle() asks for
                // one when it opens.
                if (isOpen("voice") && props_.reloadVoices) props_.reloadVoices();
            },
            [](const S& v, bool) -> QWidget* { return new LangFlag(panelText(v), 15); },
            [](const S& v) { return langFull(panelText(v)); }));
        col->addWidget(smallLabel(l.generateDuration(), 4));
        col->addWidget(pillsOf<I>(
            "duration", {15, 30, 45, 60, 90}, s_.duration, [](const I& v) { return QString::number(v) + " s"; },
            [this](const I& v) {
                // A tapped duration empties the free field so that the two do not show different
                // values. Clearing from code does not emit textEdited, so the setting is not
                // touched by it.
                dur_->clear();
                edit([&](GenSettings& s) { s.duration = v; });
            }));
        dur_->show();
        col->addWidget(dur_);
    } else if (key == "voice") {
        col->addWidget(smallLabel(st("gen2.voice"), 0));
        col->addWidget(textPills("gender", {"all", "female", "male"}, s_.voiceGender,
                                 [&l](const S& g) {
                                     return g == "female" ? l.gpVoiceFemale() : g == "male" ? l.gpVoiceMale() : l.gpVoiceAll();
                                 },
                                 [](GenSettings& s, const S& v) { s.voiceGender = v; }));
        if (!props_.voices) {
            col->addWidget(new SText("…", [] { return KvText::caption().withColor(KvColors::textMuted()); }));
        } else {
            const Json voices = *props_.voices;
            using V = std::optional<S>;
            // The voice is optional here: a pill without an id stands for no voice and, when
            // tapped, clears the setting. The gender only decides which pills are offered, and
            // changing it leaves the chosen voice alone.
            col->addWidget(pillsOf<V>(
                "voice", voicePills(voices, s_.voiceGender, s_.voice), s_.voice,
                [voices](const V& v) { return v ? voiceLabel(voices, *v) : st("gen2.voice.none"); },
                [this](const V& v) { edit([&](GenSettings& s) { s.voice = v; }); }));
        }
        col->addWidget(smallLabel(st("gen2.tone"), 4));
        col->addWidget(textPills("tone", {"friendly", "pro", "fun", "inspiring", "urgent", "educational", "luxury"}, s_.tone,
                                 [](const S& v) { return st(panelText("gen2.tone." + v)); },
                                 [](GenSettings& s, const S& v) { s.tone = v; }));
        col->addWidget(smallLabel(st("gen2.pace"), 4));
        col->addWidget(textPills("pace", {"calm", "normal", "fast"}, s_.pace,
                                 [](const S& v) { return st(panelText("gen2.pace." + v)); },
                                 [](GenSettings& s, const S& v) { s.pace = v; }));
    } else if (key == "music") {
        col->addWidget(textPills("music",
                                 {"auto", "none", "calm", "happy", "energetic", "cinematic", "corporate", "lofi", "electro"},
                                 s_.music, [](const S& v) { return st(panelText("gen2.music." + v)); },
                                 [](GenSettings& s, const S& v) { s.music = v; }));
        if (s_.music != "none") {
            // The slider's start is clamped to its own range, so a stored 0.8 shows as 0.6, while
            // the setting keeps its value until the slider is moved. The label turns 0.25 into "25
            // %".
            auto* slider = new KvSlider({.value = std::clamp(s_.musicVolume, 0.05, 0.6),
                                         .min = 0.05,
                                         .max = 0.6,
                                         .label = st("gen2.musicVolume"),
                                         .format = [](double v) -> std::optional<QString> {
                                             return QString::number(std::lround(v * 100)) + " %";
                                         },
                                         .onChanged = [this](double v) {
                                             // No rebuild here: it would replace the slider in the
                                             // middle of a drag.
                                             edit([v](GenSettings& s) { s.musicVolume = v; }, false);
                                         }});
            slider->setObjectName("gen-music-volume");
            col->addWidget(slider);
        }
    } else if (key == "captions") {
        col->addWidget(switchRow(st("gen2.captions"), s_.captions,
                                 [this](bool v) { edit([v](GenSettings& s) { s.captions = v; }); }, "gen-captions"));
        // Switching captions off only takes the style pills away; the chosen style stays in the
        // settings and returns with them.
        if (s_.captions) {
            col->addWidget(smallLabel(l.gpCaptionStyle(), 4));
            col->addWidget(textPills("capstyle", {"auto", "karaoke", "pill", "minimal", "bold"}, s_.captionStyle,
                                     [&l](const S& v) { return capName(l, v); },
                                     [](GenSettings& s, const S& v) { s.captionStyle = v; }));
        }
        col->addWidget(switchRow(st("gen2.titles"), s_.titles,
                                 [this](bool v) { edit([v](GenSettings& s) { s.titles = v; }); }, "gen-titles"));
        col->addWidget(switchRow(st("gen2.zooms"), s_.zooms,
                                 [this](bool v) { edit([v](GenSettings& s) { s.zooms = v; }); }, "gen-zooms"));
        col->addWidget(smallLabel(st("gen2.illus"), 4));
        col->addWidget(textPills("illus", {"none", "few", "many"}, s_.illustrations,
                                 [](const S& v) { return st(panelText("gen2.illus." + v)); },
                                 [](GenSettings& s, const S& v) { s.illustrations = v; }));
    } else if (key == "avatar") {
        col->addWidget(pillsOf<S>(
            "avatar", {"none", "presenter"}, s_.avatar,
            [&l](const S& v) { return v == "presenter" ? l.gpAvatarPresenter() : l.bgNone(); },
            [this](const S& v) { edit([&](GenSettings& s) { s.avatar = v; }); },
            [](const S& v, bool selected) -> QWidget* {
                // The icon's colour depends on the selection at build time, matching the pill's
                // filled or plain background.
                return new SIcon(kvIcon(v == "presenter" ? "person" : "block"), 13,
                                 [selected] { return selected ? KvColors::onFg() : KvColors::textMuted(); });
            }));
        col->addWidget(captionLine(l.gpAvatarHint()));
    } else if (key == "brand") {
        // Only the switch and the strip need a brand; the call to action and audience fields below
        // are there either way.
        if (!props_.brand) {
            col->addWidget(captionLine(l.gpBrandNone()));
        } else {
            col->addWidget(switchRow(l.gpBrandUse(), s_.useBrand,
                                     [this](bool v) { edit([v](GenSettings& s) { s.useBrand = v; }); }, "gen-use-brand"));
            auto* strip = new BrandStrip(*props_.brand,
                                         props_.brandProject ? std::optional<QString>(l.gpBrandFrom(*props_.brandProject))
                                                             : std::nullopt,
                                         !s_.useBrand);
            strip->setObjectName("gen-brand-strip");
            col->addWidget(strip);
        }
        col->addWidget(smallLabel(st("gen2.cta"), 4));
        // Shown again for the same reason as the custom size fields: a rebuild leaves it hidden.
        cta_->show();
        col->addWidget(cta_);
        col->addWidget(smallLabel(st("gen2.audience"), 4));
        audience_->show();
        col->addWidget(audience_);
    } else if (key == "output") {
        col->addWidget(smallLabel(l.gpVariants(), 0));
        col->addWidget(pillsOf<I>("variants", {1, 2, 3, 4}, s_.variants, [](const I& v) { return QString::number(v); },
                                  [this](const I& v) { edit([&](GenSettings& s) { s.variants = v; }); }));
        col->addWidget(smallLabel(l.gpQuality(), 4));
        col->addWidget(textPills("quality", {"draft", "standard", "high"}, s_.quality,
                                 [&l](const S& v) { return qualityName(l, v); },
                                 [](GenSettings& s, const S& v) { s.quality = v; }));
    }
    return body;
}

}  // namespace tessaro
