/*
 * Shows export options as chips, sliders and switches and reports each edit as a changed copy
 * through onChanged. The view does not apply an edit itself: the owner passes the new options back
 * with setProps, which either rebuilds the content or just refreshes it. The controls' closures
 * read p_.options when they run, so they stay right across a refresh. The two custom size fields
 * belong to the view and not to the content, so a rebuild keeps them.
 */
#include "features/export/presentation/export_options_view.h"

#include <QEvent>
#include "core/ui/kv_label.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_geometry.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "features/export/presentation/export_flow_layout.h"
#include "l10n/l10n.h"
#include "l10n/l10n_format.h"

namespace tessaro {
namespace export_options_view_impl {
namespace {

// In logical units, used both between chips and between rows.
constexpr double kChipGap = 6;

// The leading ratio picture of an aspect chip, in the chip's text colour of the moment.
class ChipAspect : public QWidget {
public:
    explicit ChipAspect(double ratio) : ratio_(ratio) {}
    QSize sizeHint() const override { return {KvScale::ipx(14), KvScale::ipx(14)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour depends on the direct parent being the chip; under another parent the picture
        // takes the normal text colour.
        const auto* chip = qobject_cast<const KvChoiceChip*>(parentWidget());
        const QColor color = chip && chip->isSelected() ? KvColors::onFg() : KvColors::text();
        const double s = KvScale::factor();
        const double side = std::min(width(), height()) / s;
        // From here on the drawing is in logical units, so the widget's pixel size is divided by
        // the same factor before centring.
        p.scale(s, s);
        p.translate((width() / s - side) / 2, (height() / s - side) / 2);
        p.setPen(QPen(color, 1.6));
        p.setBrush(Qt::NoBrush);
        // 1.6 is the pen width, so the radius follows the middle of the stroke: a side of 14 gives
        // 0.12 * 12.4, about 1.49.
        const double radius = 0.12 * (side - 1.6);
        p.drawRoundedRect(kvAspectIconRect(ratio_, side), radius, radius);
    }

private:
    double ratio_;
};

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A missing field, an empty one or text that is not a whole number gives the fallback.
std::int64_t fieldValue(const QLineEdit* field, std::int64_t fallback) {
    bool ok = false;
    const qlonglong v = field ? field->text().toLongLong(&ok, 10) : 0;
    return ok ? static_cast<std::int64_t>(v) : fallback;
}

}  // namespace
}  // namespace export_options_view_impl

ExportOptionsView::ExportOptionsView(Props props, QWidget* parent) : QWidget(parent), p_(std::move(props)) {
    setObjectName("export-options");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    rebuild();
}

// Chooses the cheaper update. A changed set of sections, format or rate mode needs new widgets;
// other changes just move values. Dragging the bitrate slider keeps the rate mode, so the slider
// under the pointer is not replaced.
void ExportOptionsView::setProps(Props props) {
    p_ = std::move(props);
    // Computed from the new options and compared with what the last rebuild showed, so p_ has to
    // be replaced first.
    const ExportOptionSections next = exportOptionSections(p_.options, p_.hasCaptions);
    if (!built_ || next != shown_ || p_.options.format != builtFormat_ || p_.options.rate != builtRate_) {
        rebuild();
    } else {
        refresh();
    }
}

// The way out for edits made by the controls. A disabled view, or one without a listener, drops
// the edit and p_ stays as it was.
void ExportOptionsView::set(const ExportOptions& next) {
    if (!p_.enabled || !p_.onChanged) return;
    p_.onChanged(next);
}

// Searches the current content alone, so chips of an earlier build that still wait for deletion
// are not returned.
std::vector<KvChoiceChip*> ExportOptionsView::chips() const {
    if (!content_) return {};
    const QList<KvChoiceChip*> list = content_->findChildren<KvChoiceChip*>();
    return {list.begin(), list.end()};
}

// Compares the displayed text, which for some chips depends on the language, and returns the first
// match or null.
KvChoiceChip* ExportOptionsView::chip(const QString& text) const {
    for (KvChoiceChip* c : chips()) {
        if (c->label() == text) return c;
    }
    return nullptr;
}

void ExportOptionsView::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Texts are fixed when the widgets are built, so a new language needs a rebuild.
    if (e->type() == QEvent::LanguageChange) rebuild();
}

// A field that is missing or cannot be read counts as 1920 for the width and 1080 for the height.
ExportSize ExportOptionsView::fieldSize() const { return {export_options_view_impl::fieldValue(w_, 1920), export_options_view_impl::fieldValue(h_, 1080)}; }

// Creates the two fields on first need and does nothing afterwards. They start hidden with the
// view as parent; rebuild moves them into the row that shows them.
void ExportOptionsView::ensureFields() {
    if (w_) return;
    const auto make = [this](std::int64_t value, const QString& placeholder, const char* key) {
        auto* f = new QLineEdit(QString::number(value), this);
        f->setObjectName(key);
        f->setPlaceholderText(placeholder);
        f->setInputMethodHints(Qt::ImhDigitsOnly);
        f->setFont(KvText::body().font());
        f->hide();
        // textEdited fires for typing but not for setText. Each keystroke sends both fields as
        // they stand: with the width cleared and the height at 1080, the size sent is 1920 x 1080.
        connect(f, &QLineEdit::textEdited, this, [this] { set(p_.options.copyWith({.customSize = fieldSize()})); });
        return f;
    };
    // Read once, when the fields are created; from then on the typed text supplies the size.
    const std::optional<ExportSize> custom = p_.options.customSize;
    w_ = make(custom ? custom->width : 1920, QStringLiteral("1920"), "export-custom-width");
    h_ = make(custom ? custom->height : 1080, QStringLiteral("1080"), "export-custom-height");
}

void ExportOptionsView::heading(QVBoxLayout* column, const QString& text) {
    column->addSpacing(KvScale::ipx(12));
    const KvTextStyle st = KvText::caption();
    column->addWidget(kvStyledLabel(text, st));
    column->addSpacing(KvScale::ipx(6));
}

// Brings the existing controls in line with p_.options without creating or deleting widgets.
void ExportOptionsView::refresh() {
    for (const auto& r : refreshers_) r();
}

// Replaces the whole content with controls for the current options. It records the sections,
// format and rate mode it built for, which setProps compares next time. The order matters: drop
// the refreshers, rescue the size fields, retire the old content, then build the new one.
void ExportOptionsView::rebuild() {
    const L10n& l = L10n::of();
    // Used for values read during the build. Closures that run later go through p_ and do not
    // capture this reference.
    const ExportOptions& o = p_.options;
    shown_ = exportOptionSections(o, p_.hasCaptions);
    builtFormat_ = o.format;
    builtRate_ = o.rate;
    built_ = true;
    // The refreshers hold plain pointers to the old controls, so they must be gone before those
    // are deleted.
    refreshers_.clear();

    // The fields outlive every rebuild, typed text included.
    if (w_) {
        // The fields may sit in a row of the old content and would be deleted with it, so the view
        // takes them back first.
        w_->hide();
        h_->hide();
        w_->setParent(this);
        h_->setParent(this);
    }
    if (content_) {
        content_->hide();
        // The rebuild can be running inside a tap on one of these very chips, by way of set,
        // onChanged and setProps. Deleting later lets that handler finish; hiding removes the old
        // content from view at once.
        content_->deleteLater();
        content_ = nullptr;
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    layout()->addWidget(content_);

    // A group of chips; `selected` and `tap` read the options of the moment.
    const auto chipGroup = [&](std::vector<std::tuple<QString, std::function<bool()>, std::function<void()>, QWidget*,
                                                      std::optional<QString>>>
                                   items) {
        auto* box = new QWidget;
        auto* flow = new ExportFlowLayout(export_options_view_impl::kChipGap, export_options_view_impl::kChipGap, box);
        for (auto& [text, selected, tap, leading, tip] : items) {
            auto* c = new KvChoiceChip(text, leading, box);
            c->setPressedScale(0.94);
            c->setHoverScale(1.02);
            // A chip with an empty tap function gets no handler and just shows its text.
            if (tap) c->setOnTap(tap);
            if (tip) c->setToolTip(*tip);
            c->setSelected(selected(), false);
            // Captures the chip and its test by value, because the items vector is gone once the
            // group is built.
            refreshers_.push_back([c, selected] { c->setSelected(selected()); });
            flow->addWidget(c);
        }
        column->addWidget(box);
    };
    using Item = std::tuple<QString, std::function<bool()>, std::function<void()>, QWidget*, std::optional<QString>>;

    // Format.
    heading(column, l.exFormat());
    {
        std::vector<Item> items;
        for (ExportFormat f : kExportFormats) {
            // WebM stays in the list but cannot be picked: it has no tap action, and its tooltip
            // says that it is unsupported.
            const bool unsupported = f == ExportFormat::webm;
            items.emplace_back(export_options_view_impl::qs(formatLabel(f)), [this, f] { return p_.options.format == f; },
                               unsupported ? std::function<void()>{}
                                           : std::function<void()>([this, f] { set(p_.options.copyWith({.format = f})); }),
                               nullptr, unsupported ? l.exUnsupported() : export_options_view_impl::qs(formatLabel(f)));
        }
        chipGroup(std::move(items));
    }

    // Aspect and frame rate sit inside this block, so they disappear together with the resolution.
    if (shown_.resolution) {
        heading(column, l.ncResolution());
        std::vector<Item> items;
        for (std::int64_t side : {720, 1080, 2160}) {
            // A preset also clears the custom size, which would otherwise win in sizeFor and keep
            // the preset chip unselected.
            items.emplace_back(side == 2160 ? QStringLiteral("4K") : QString::number(side) + QLatin1Char('p'),
                               [this, side] { return !p_.options.customSize && p_.options.shortSide == side; },
                               [this, side] { set(p_.options.copyWith({.shortSide = side, .clearCustom = true})); },
                               nullptr, std::nullopt);
        }
        items.emplace_back(l.ncCustom(), [this] { return p_.options.customSize.has_value(); },
                           [this] {
                               // Created before fieldSize reads them, so that they can start from
                               // a stored custom size. On a first tap without one, 1920 x 1080 is
                               // sent.
                               ensureFields();
                               set(p_.options.copyWith({.customSize = fieldSize()}));
                           },
                           nullptr, std::nullopt);
        chipGroup(std::move(items));

        if (shown_.customSize) {
            // The options may arrive with a custom size already set, without a tap on the chip, so
            // the fields may not exist yet.
            ensureFields();
            column->addSpacing(KvScale::ipx(8));
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(KvScale::ipx(8));
            w_->setParent(row);
            h_->setParent(row);
            auto* times = new QLabel(QStringLiteral("×"));
            times->setFont(KvText::body().font());
            h->addWidget(w_, 1);
            h->addWidget(times);
            h->addWidget(h_, 1);
            // Changing a widget's parent hides it, so both fields have to be shown again.
            w_->show();
            h_->show();
            column->addWidget(row);
        }

        if (shown_.aspect) {
            heading(column, l.exAspect());
            std::vector<Item> items2;
            // The project's ratio is the empty option, so this chip clears the field instead of
            // storing a number. Its picture takes the ratio the project has at build time.
            items2.emplace_back(l.insProject(), [this] { return !p_.options.ratio.has_value(); },
                                [this] { set(p_.options.copyWith({.clearRatio = true})); },
                                new export_options_view_impl::ChipAspect(p_.settings.ratio()), std::nullopt);
            const std::vector<std::pair<QString, double>> ratios{
                {QStringLiteral("9:16"), 0.5625}, {QStringLiteral("16:9"), 16.0 / 9.0}, {QStringLiteral("1:1"), 1.0},
                {QStringLiteral("4:5"), 0.8}};
            for (const auto& [text, value] : ratios) {
                const double r = value;
                // The exact comparison works because the chip stores the same double it later
                // tests. A ratio from elsewhere, such as 0.6, selects none of the four.
                items2.emplace_back(text, [this, r] { return p_.options.ratio && *p_.options.ratio == r; },
                                    [this, r] { set(p_.options.copyWith({.ratio = r})); }, new export_options_view_impl::ChipAspect(r),
                                    std::nullopt);
            }
            chipGroup(std::move(items2));
        }

        heading(column, l.ncFps());
        std::vector<Item> rates;
        for (std::int64_t fps : {24, 25, 30, 50, 60}) {
            // Asks exportFps instead of reading options.fps, so the project settings count too. A
            // rate outside these five leaves the group without a selection.
            rates.emplace_back(QString::number(fps), [this, fps] { return exportFps(p_.options, p_.settings) == fps; },
                               [this, fps] { set(p_.options.copyWith({.fps = fps})); }, nullptr, std::nullopt);
        }
        chipGroup(std::move(rates));
    }

    if (shown_.rate) {
        heading(column, l.exRate());
        std::vector<Item> modes;
        const std::vector<std::pair<QString, RateMode>> modeList{
            {l.gpQuality(), RateMode::quality}, {l.exRateBitrate(), RateMode::bitrate}, {l.exRateSize(), RateMode::size}};
        for (const auto& [text, mode] : modeList) {
            const RateMode m = mode;
            modes.emplace_back(text, [this, m] { return p_.options.rate == m; },
                               [this, m] { set(p_.options.copyWith({.rate = m})); }, nullptr, std::nullopt);
        }
        chipGroup(std::move(modes));
        column->addSpacing(KvScale::ipx(6));
        // Level chips or a slider is decided here, once per build, which is why a new rate mode
        // forces a rebuild.
        if (o.rate == RateMode::quality) {
            std::vector<Item> levels;
            const std::vector<std::pair<QString, ExportQualityLevel>> levelList{
                {l.exQLow(), ExportQualityLevel::low}, {l.gpQualityStandard(), ExportQualityLevel::medium},
                {l.gpQualityHigh(), ExportQualityLevel::high}, {l.exQMax(), ExportQualityLevel::max}};
            for (const auto& [text, level] : levelList) {
                const ExportQualityLevel q = level;
                levels.emplace_back(text, [this, q] { return p_.options.quality == q; },
                                    [this, q] { set(p_.options.copyWith({.quality = q})); }, nullptr, std::nullopt);
            }
            chipGroup(std::move(levels));
        } else {
            // The flag is copied into the slider's closures. They stay tied to the mode they were
            // built for, which matches the options for as long as this slider is in use.
            const bool bitrate = o.rate == RateMode::bitrate;
            KvSlider::Options so;
            so.value = bitrate ? o.bitrateMbps : o.targetMb;
            // The bitrate runs from 1 to 100 Mbps and the target size from 2 to 2000 MB.
            so.min = bitrate ? 1 : 2;
            so.max = bitrate ? 100 : 2000;
            so.label = bitrate ? l.exRateBitrate() : l.exRateSize();
            so.format = [bitrate](double v) -> std::optional<QString> {
                return bitrate ? fmtMbps(v, 0) : fmtMb(v, 0);
            };
            so.onChanged = [this, bitrate](double v) {
                set(bitrate ? p_.options.copyWith({.bitrateMbps = v}) : p_.options.copyWith({.targetMb = v}));
            };
            auto* slider = new KvSlider(so);
            slider->setObjectName(bitrate ? "export-bitrate" : "export-target-size");
            // Moves the slider when the value changes from outside, without building a new one.
            refreshers_.push_back([this, slider, bitrate] {
                slider->setValue(bitrate ? p_.options.bitrateMbps : p_.options.targetMb);
            });
            column->addWidget(slider);
        }
    }

    if (shown_.gif) {
        column->addSpacing(KvScale::ipx(12));
        KvSlider::Options wo;
        wo.value = static_cast<double>(o.gifWidth);
        wo.min = 240;
        wo.max = 1080;
        // 840 px over 14 divisions makes steps of 60 px: 240, 300 and so on up to 1080.
        wo.divisions = 14;
        wo.label = l.exGifWidth();
        wo.format = [](double v) -> std::optional<QString> { return QString::number(std::llround(v)) + QStringLiteral(" px"); };
        // The slider works in doubles while the options hold whole pixels, so the value is rounded
        // before it is stored.
        wo.onChanged = [this](double v) { set(p_.options.copyWith({.gifWidth = static_cast<std::int64_t>(std::llround(v))})); };
        auto* width = new KvSlider(wo);
        width->setObjectName("export-gif-width");
        column->addWidget(width);
        column->addSpacing(KvScale::ipx(8));
        KvSlider::Options fo;
        fo.value = static_cast<double>(o.gifFps);
        fo.min = 8;
        fo.max = 30;
        // 22 divisions over 8 to 30 give one step for each whole frame rate.
        fo.divisions = 22;
        fo.label = l.exGifFps();
        fo.format = [](double v) -> std::optional<QString> { return QString::number(std::llround(v)) + QStringLiteral(" im/s"); };
        fo.onChanged = [this](double v) { set(p_.options.copyWith({.gifFps = static_cast<std::int64_t>(std::llround(v))})); };
        auto* rate = new KvSlider(fo);
        rate->setObjectName("export-gif-fps");
        column->addWidget(rate);
        refreshers_.push_back([this, width, rate] {
            width->setValue(static_cast<double>(p_.options.gifWidth));
            rate->setValue(static_cast<double>(p_.options.gifFps));
        });
    }

    if (shown_.hardware) {
        column->addSpacing(KvScale::ipx(8));
        auto* hw = new KvRowSwitch(l.exHardware(), o.hardware,
                                   [this](bool on) { set(p_.options.copyWith({.hardware = on})); });
        hw->setObjectName("export-hardware");
        refreshers_.push_back([this, hw] { hw->setValue(p_.options.hardware); });
        column->addWidget(hw);
    }

    if (shown_.captions) {
        column->addSpacing(KvScale::ipx(8));
        // Follows the same rule as buildExportSpec: the export's own choice if there is one, else
        // the project's caption switch. A switch left untouched therefore shows what the export
        // would do.
        const auto burnValue = [this] {
            return p_.options.burnCaptions.value_or(p_.settings.captions().enabled);
        };
        auto* burn = new KvRowSwitch(l.capBurnIn(), burnValue(),
                                     [this](bool on) { set(p_.options.copyWith({.burnCaptions = on})); });
        burn->setObjectName("export-burn-captions");
        refreshers_.push_back([burn, burnValue] { burn->setValue(burnValue()); });
        column->addWidget(burn);
        heading(column, l.capSidecar());
        std::vector<Item> files;
        // "None" needs the clear flag, since an empty captionFile in the patch would leave the old
        // choice in place.
        files.emplace_back(l.capNone(), [this] { return !p_.options.captionFile.has_value(); },
                           [this] { set(p_.options.copyWith({.clearCaptionFile = true})); }, nullptr, std::nullopt);
        for (const char* id : {"srt", "vtt"}) {
            // The lower-case id is what gets stored and compared; the upper-case form is just the
            // label.
            const std::string f = id;
            files.emplace_back(QString::fromLatin1(id).toUpper(),
                               [this, f] { return p_.options.captionFile == f; },
                               [this, f] { set(p_.options.copyWith({.captionFile = f})); }, nullptr, std::nullopt);
        }
        chipGroup(std::move(files));
    }
    // A child created under a parent that is already visible stays hidden until it is shown.
    content_->show();
    // Tells the surrounding layout that the size hint may have changed with the new content.
    updateGeometry();
}

}  // namespace tessaro
