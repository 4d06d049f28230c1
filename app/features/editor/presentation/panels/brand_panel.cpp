/*
 * Turns a picked logo into a brand kit held by the project and lets the user adjust that kit. An
 * import stores the logo, analyses its pixels on a worker thread and sets the resulting kit
 * through the controller. refresh() then compares shapeKey() with the last key: a new key rebuilds
 * the body, an equal one runs updaters_, the callbacks that rebuild() registers to push a changed
 * kit into existing widgets. The chosen role is panel state outside the key, so selectRole()
 * updates the chips and the colour picker itself. updaters_ hold raw widget pointers and must be
 * cleared whenever the body is replaced.
 */
#include "features/editor/presentation/panels/brand_panel.h"

#include "model/easing_curves.h"
#include "core/ui/kv_tween.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_retire.h"
#include "core/ui/kv_switch.h"
#include "features/brand/domain/brand_palette.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/presentation/editor_screen.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/panels/effect_inspector.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/projects/domain/project_repository.h"
#include "l10n/l10n.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace tessaro {
namespace brand_panel_impl {
namespace {

QImage redrawTo256(const QImage& img) {
    // The target is already the exact size wanted, so the aspect ratio is ignored when scaling to
    // it. An image of that size is returned as it is and is not resampled.
    const QSize target = brandAnalysisSize(img.size());
    if (target == img.size()) return img;
    return img.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Decodes a stored raster logo at 256 wide, then fits it in 256.
QImage decodeLogo(const QString& path) {
    QImageReader reader(path);
    // Applies the orientation stored in the file. The size read below is the one before that turn,
    // so a picture stored as 4000x3000 with a quarter turn is decoded at 256x192 and comes out as
    // 192x256.
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    // Scaling during the decode avoids holding a huge logo in full. 1024x512 becomes 256x128; for
    // 4000x4 the height rounds to 0 and is raised to 1, because an empty size would be no image.
    // When the format can't tell its size beforehand, the image is read in full and redrawTo256()
    // does the fitting.
    if (natural.isValid() && natural.width() > 0)
        reader.setScaledSize(QSize(256, std::max(1, int(std::lround(natural.height() * 256.0 / natural.width())))));
    QImage img = reader.read();
    if (img.isNull()) throw std::runtime_error("cannot decode " + path.toStdString() + ": " + reader.errorString().toStdString());
    return redrawTo256(img);
}

// brandFromPixels() gets the bytes without a width or a height, so they must be packed without
// gaps. The rows are therefore copied one by one, width * 4 bytes each, which leaves out any
// padding at the end of a row; 256x128 gives 131072 bytes. The format fixes the byte order as red,
// green, blue, alpha on every platform.
BrandSpec analyse(const QImage& img, const std::string& stored) {
    const QImage rgba = img.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(rgba.width()) * std::size_t(rgba.height()) * 4);
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* line = rgba.constScanLine(y);
        bytes.insert(bytes.end(), line, line + std::size_t(rgba.width()) * 4);
    }
    return brandFromPixels(bytes, stored);
}

// Writes the bytes to a new file that must not exist (no link followed).
void writeExclusive(const std::filesystem::path& path, const QByteArray& data) {
    // Mode 0600 lets only the owner read or write the file, and O_CLOEXEC keeps the descriptor
    // from programs started meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    qsizetype off = 0;
    // write() may take fewer bytes than asked, so the loop goes on from the offset reached until
    // all are out.
    while (off < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + off, std::size_t(data.size() - off));
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string());
        }
        off += n;
    }
    // Some file systems report a failed write only on close, so the file counts as written only
    // when this succeeds too.
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + path.string());
}

// Runs on a worker thread, so it paints into a QImage; a QPixmap belongs to the GUI thread.
// Failures are thrown, and importSvgLogo() turns them into text inside the worker.
QByteArray renderSvg(const QByteArray& svg) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) throw std::runtime_error("not a readable SVG");
    QSizeF size = renderer.viewBoxF().size();
    // Written as a negated test so that a NaN size also falls back to the renderer's default size.
    if (!(size.width() > 0 && size.height() > 0)) size = QSizeF(renderer.defaultSize());
    const auto px = brandSvgRasterSize(size);
    if (!px) throw std::runtime_error("the SVG has no usable size");
    QImage img(*px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first. Where the SVG draws nothing,
    // the logo stays transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(*px)));
    // The painter has to finish before the image is saved.
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, "PNG")) throw std::runtime_error("cannot encode the logo");
    return png;
}

QLabel* mutedCaption(const QString& text, QWidget* parent) {
    auto* l = kvStyledLabel(text, KvText::caption().withSize(11).withColor(KvColors::textMuted()), parent);
    l->setWordWrap(true);
    return l;
}

// The palette as discs, wrapping.
class PaletteDiscs : public QWidget {
public:
    // One row of height is reserved as soon as there is a colour; an empty palette takes no
    // height.
    PaletteDiscs(std::vector<Argb> colors, QWidget* parent) : QWidget(parent), colors_(std::move(colors)) {
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        setMinimumHeight(colors_.empty() ? 0 : KvScale::ipx(28));
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        // The last disc in a row needs no gap after it, hence the g added to w. At scale 1 a width
        // of 130 fits (130 + 6) / 34 = 4 discs; six colours then need two rows and 2 * 28 + 6 = 62
        // of height. At least one per row is assumed, so a tiny width can't lead to a division by
        // zero.
        const double d = KvScale::px(28), g = KvScale::px(6);
        const int perRow = std::max(1, int((w + g) / (d + g)));
        const int rows = colors_.empty() ? 0 : int((colors_.size() + perRow - 1) / perRow);
        return rows == 0 ? 0 : int(std::ceil(rows * d + (rows - 1) * g));
    }
    QSize sizeHint() const override { return {KvScale::ipx(4 * 34), heightForWidth(KvScale::ipx(4 * 34))}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = KvScale::px(28), g = KvScale::px(6);
        // Must stay the same formula as in heightForWidth(), or the discs wrap differently from
        // the height that was reserved.
        const int perRow = std::max(1, int((width() + g) / (d + g)));
        QColor border = KvColors::text();
        border.setAlphaF(0.15);
        for (std::size_t i = 0; i < colors_.size(); ++i) {
            const double x = double(i % perRow) * (d + g), y = double(i / perRow) * (d + g);
            p.setPen(QPen(border, 1));
            p.setBrush(QColor::fromRgba(colors_[i]));
            // The half-pixel inset keeps the one-pixel border inside the disc's own cell.
            p.drawEllipse(QRectF(x + 0.5, y + 0.5, d - 1, d - 1));
        }
    }

private:
    std::vector<Argb> colors_;
};

}  // namespace
}  // namespace brand_panel_impl

using namespace brand_panel_impl;

// Renders an SVG to a PNG and stores that through importMedia, giving back the stored path. Both
// parameters are taken by value, because the coroutine still needs them after the caller's
// expression has ended. Each failure is thrown; importLogo() catches and logs it.
QCoro::Task<std::string> importSvgLogo(std::function<QCoro::Task<std::string>(std::string)> importMedia,
                                       std::string svgPath) {
    QFile f(QString::fromStdString(svgPath));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + svgPath);
    const QByteArray svg = f.readAll();
    // Failures come back as text: an exception would cross the worker as an anonymous one.
    auto rendering = QtConcurrent::run([svg]() -> std::pair<QByteArray, std::string> {
        try {
            return {renderSvg(svg), {}};
        } catch (const std::exception& e) {
            return {{}, e.what()};
        }
    });
    const auto [png, renderError] = co_await std::move(rendering);
    if (!renderError.empty()) throw std::runtime_error(renderError);
    // A folder of our own (0700, unpredictable name) so nobody can plant the file we write.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tessaro-logo-XXXXXX"));
    // The folder object deletes the folder with its contents when the coroutine ends, also when
    // the write or the import throws. It must therefore live past the wait for the copy.
    if (!dir.isValid()) throw std::runtime_error("cannot create a private temporary folder");
    const std::filesystem::path tmp = std::filesystem::path(dir.path().toStdString()) /
                                      ("logo_" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + ".png");
    writeExclusive(tmp, png);
    auto copying = importMedia(tmp.string());
    std::string stored = co_await std::move(copying);
    // Only now may the file go, since the import reads it until the wait above is over. An error
    // here is ignored, because the folder's own clean-up follows.
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    co_return stored;
}

// ---- samples and chips ----

class BrandToolPanel::Samples : public QWidget {
public:
    // Previews the kit in two halves: "Aa" in the text colour on the text background, and a
    // caption with the kit's stroke and fill on a fixed dark gradient that stands in for a
    // picture.
    explicit Samples(BrandSpec kit, QWidget* parent) : QWidget(parent), kit_(std::move(kit)) {
        setFixedHeight(KvScale::ipx(64));
        setObjectName(QStringLiteral("brand-samples"));
    }
    void setKit(const BrandSpec& kit) {
        // Runs on each refresh() that doesn't rebuild, so an equal kit must not cause a repaint.
        if (kit == kit_) return;
        kit_ = kit;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const double gap = KvScale::px(8), r = KvScale::px(14);
        const double w = (width() - gap) / 2;
        const QRectF a(0, 0, w, height()), b(w + gap, 0, w, height());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kit_.textBg));
        p.drawRoundedRect(a, r, r);
        QFont fa(QString::fromStdString(kit_.font));
        fa.setPixelSize(std::max(1, int(KvScale::fontPx(26))));
        fa.setWeight(QFont::ExtraBold);
        p.setFont(fa);
        p.setPen(QColor::fromRgba(kit_.text));
        p.drawText(a, Qt::AlignCenter, QStringLiteral("Aa"));

        QLinearGradient g(b.topLeft(), b.topRight());
        g.setColorAt(0, QColor::fromRgba(0xFF3A3A3C));
        g.setColorAt(1, QColor::fromRgba(0xFF1C1C1E));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(b, r, r);
        QFont fb(QString::fromStdString(kit_.font));
        fb.setPixelSize(std::max(1, int(KvScale::fontPx(18))));
        fb.setWeight(QFont::ExtraBold);
        const QString caption = L10n::of().brandSampleCaption();
        const QFontMetricsF fm(fb);
        // addText() takes the left end of the baseline, not a corner. With an ascent of 16 and a
        // descent of 4 the baseline lies 6 below the middle, so the text reaches 10 above and 10
        // below it.
        const QPointF at(b.center().x() - fm.horizontalAdvance(caption) / 2,
                         b.center().y() + (fm.ascent() - fm.descent()) / 2);
        QPainterPath path;
        path.addText(at, fb, caption);
        // The stroke is drawn first and the fill over it. The pen is centred on the outline, so of
        // its 4 px the inner 2 are covered and the outer 2 remain as the border; the other order
        // would eat into the letters.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgba(kit_.stroke), KvScale::px(4), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kit_.caption));
        p.drawPath(path);
    }

private:
    BrandSpec kit_;
};

// A pill with a disc in the role's colour and the role's label. It keeps two states apart:
// selected_ changes at once, while look_ runs between 0 and 1 and drives the painting, asking for
// a repaint on each tick. A chip created as selected starts at 1, so a rebuild doesn't replay the
// animation.
class BrandToolPanel::RoleChip : public KvPressable {
public:
    static constexpr int kLookMs = 150;
    RoleChip(BrandRole role, Argb colour, bool selected, std::function<void()> onTap, QWidget* parent)
        : KvPressable(parent), role_(role), colour_(colour), selected_(selected),
          look_(selected ? 1.0 : 0.0, kLookMs, KvCurves::easeOut, [this](double) { update(); }) {
        setOnTap(std::move(onTap));
        const QString label = brandRoleLabel(L10n::of(), role);
        setSemanticLabel(label);
        setAccessibleName(label);
        setFixedSize(sizeHint());
    }
    void setColour(Argb c) {
        if (c == colour_) return;
        colour_ = c;
        update();
    }
    // The brighter look of the chosen chip comes and goes over 150 ms.
    void setSelected(bool on) {
        // Leaving early on an unchanged state keeps a running animation from being started again.
        if (on == selected_) return;
        selected_ = on;
        look_.animateTo(on ? 1.0 : 0.0);
    }
    bool isSelected() const { return selected_; }
    double lookNow() const { return look_.value(); }
    QSize sizeHint() const override {
        QFont f = font();
        f.setPixelSize(std::max(1, int(KvScale::fontPx(12))));
        const int text = QFontMetrics(f).horizontalAdvance(brandRoleLabel(L10n::of(), role_));
        // The fixed part is 6 before the disc, 22 for the disc, 8 up to the text and 10 after it,
        // 46 in all. paintEvent() places the disc and the text by the same numbers, so change them
        // together.
        return {KvScale::ipx(6 + 22 + 8 + 10) + text, KvScale::ipx(34)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One value blends all parts of the look. At 0.5 the background alpha is 0.05 + 0.11 * 0.5
        // = 0.105, the border alpha 0.12 + 0.88 * 0.5 = 0.56 and the border width 1.25. The clamp
        // keeps the colour parts within the range QColor accepts.
        const double t = std::clamp(look_.value(), 0.0, 1.0);
        QColor bg = KvColors::text(), faint = KvColors::text();
        bg.setAlphaF(float(0.05 + (0.16 - 0.05) * t));
        faint.setAlphaF(0.12f);
        const QColor white(Qt::white);
        const QColor border = QColor::fromRgbF(faint.redF() + (white.redF() - faint.redF()) * float(t),
                                               faint.greenF() + (white.greenF() - faint.greenF()) * float(t),
                                               faint.blueF() + (white.blueF() - faint.blueF()) * float(t),
                                               faint.alphaF() + (1.0f - faint.alphaF()) * float(t));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(border, 1 + 0.5 * t));
        p.setBrush(bg);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const double d = KvScale::px(22);
        const QRectF disc(KvScale::px(6), (height() - d) / 2, d, d);
        p.setPen(QPen(faint, 1));
        p.setBrush(QColor::fromRgba(colour_));
        p.drawEllipse(disc);
        QFont f = font();
        f.setPixelSize(std::max(1, int(KvScale::fontPx(12))));
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.setPen(KvColors::text());
        p.drawText(QRectF(disc.right() + KvScale::px(8), 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   brandRoleLabel(L10n::of(), role_));
    }

private:
    BrandRole role_;
    Argb colour_;
    bool selected_;
    KvTween look_;
};

// ---- panel ----

BrandToolPanel::BrandToolPanel(EditorScreen& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName(QStringLiteral("brand-panel"));
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    followEditorPage(this, page, [this] { refresh(); });
}

// A project without a brand and one whose brand is empty look the same to the panel. The kit is
// returned as a copy, so it stays usable while the project changes.
std::optional<BrandSpec> BrandToolPanel::kit() const {
    const auto p = page_.controller().project();
    if (!p || !p->brand() || p->brand()->isEmpty()) return std::nullopt;
    return *p->brand();
}

// Lists what can't be changed in place. Role colours, the accent and the apply switch are absent
// because updaters_ carry them into the existing widgets. analyzing_ is part of it, since the
// import buttons get their enabled state only when they are built.
std::string BrandToolPanel::shapeKey() const {
    const auto p = page_.controller().project();
    if (!p) return "none";
    const auto k = kit();
    // The chosen role is not part of it: the chips animate in place and only the picker is rebuilt.
    std::string key = std::string(analyzing_ ? "a" : "-");
    if (!k) return key + "|empty";
    key += "|" + k->logoPath.value_or("");
    // A rewritten logo file shows its new picture on the next change.
    if (const auto stamp = logoStamp())
        key += "|file" + std::to_string(stamp->modified) + ":" + std::to_string(stamp->size);
    else
        key += "|nofile";
    // PaletteDiscs takes its colours only on construction, so a changed palette has to force new
    // widgets.
    for (Argb c : k->palette) key += "|" + std::to_string(c);
    for (const auto& f : brandFontChoices(*k)) key += "|f" + f;
    return key;
}

void BrandToolPanel::refresh() {
    const std::string key = shapeKey();
    if (built_ && key == shape_) {
        // Without a kit the body holds just the introduction and the import button, which have
        // nothing to sync.
        if (const auto k = kit())
            for (const auto& u : updaters_) u(*k);
        return;
    }
    shape_ = key;
    built_ = true;
    rebuild();
}

void BrandToolPanel::rebuild() {
    kvRetire(body_);
    // The old callbacks point at widgets of the body just retired, so none of them may survive
    // into the next refresh().
    updaters_.clear();
    body_ = new QWidget(this);
    col_->addWidget(body_);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (!page_.controller().project()) return;
    const L10n& l10n = L10n::of();
    const auto k = kit();
    // Nothing imported yet: the column ends after the import button, and no updaters are
    // registered.
    if (!k) {
        auto* intro = kvStyledLabel(l10n.brandIntro(), KvText::bodyMuted(), body_);
        intro->setWordWrap(true);
        col->addWidget(intro);
        col->addSpacing(KvScale::ipx(12));
        auto* btn = new KvButton(analyzing_ ? l10n.brandAnalyzing() : l10n.brandImportLogo(),
                                 [this] { unawaited(importLogo()); }, KvButtonKind::primary, body_);
        btn->setObjectName(QStringLiteral("brand-import"));
        btn->setIcon(kvIcon(QStringLiteral("upload")));
        btn->setExpand(true);
        btn->setEnabled(!analyzing_);
        col->addWidget(btn);
        col->addStretch(1);
        return;
    }

    // Logo row.
    auto* logoRow = new QHBoxLayout;
    logoRow->setSpacing(KvScale::ipx(12));
    // Without a readable stamp, for instance when the logo file is gone, the row shows only the
    // palette and the button.
    if (const auto stamp = logoStamp()) {
        auto* thumb = new QLabel(body_);
        thumb->setObjectName(QStringLiteral("brand-logo"));
        thumb->setFixedSize(KvScale::ipx(64), KvScale::ipx(64));
        thumb->setAlignment(Qt::AlignCenter);
        thumb->setStyleSheet(QStringLiteral("background:#F2F2F2;border-radius:%1px;").arg(KvScale::ipx(14)));
        // The picture gets 52 of the 64 units, which leaves a margin of 6 on each side of the box.
        thumb->setPixmap(logoThumb(*stamp, KvScale::ipx(64 - 12)));
        logoRow->addWidget(thumb, 0, Qt::AlignTop);
    }
    logoRow->addWidget(new PaletteDiscs(k->palette, body_), 1);
    // This opens the file picker again; it doesn't read the stored logo anew. From here on the
    // local name hides the refresh() method in this function.
    auto* refresh = new KvIconButton(kvIcon(QStringLiteral("refresh")), [this] { unawaited(importLogo()); }, 34, false,
                                     l10n.brandImportLogo(), body_);
    refresh->setObjectName(QStringLiteral("brand-reimport"));
    refresh->setEnabled(!analyzing_);
    logoRow->addWidget(refresh, 0, Qt::AlignTop);
    col->addLayout(logoRow);

    col->addSpacing(KvScale::ipx(14));
    auto* samples = new Samples(*k, body_);
    col->addWidget(samples);
    updaters_.push_back([samples](const BrandSpec& kit) { samples->setKit(kit); });

    // Contrast badge.
    col->addSpacing(KvScale::ipx(8));
    auto* badge = new QHBoxLayout;
    badge->setSpacing(KvScale::ipx(6));
    auto* badgeIcon = new QLabel(body_);
    auto* badgeText = kvStyledLabel(QString(), KvText::caption(), body_);
    badgeText->setObjectName(QStringLiteral("brand-contrast"));
    badge->addWidget(badgeIcon);
    badge->addWidget(badgeText, 1);
    col->addLayout(badge);
    // Rates the text colour against the text background, the pair shown in the left sample. It is
    // called once for the first fill and then kept as an updater, so both paths share one piece of
    // code.
    auto syncBadge = [badgeIcon, badgeText](const BrandSpec& kit) {
        const ContrastBadge b = contrastBadge(kit.text, kit.textBg);
        badgeText->setText(L10n::of().brandContrast(b.ratioText, b.level));
        const int s = KvScale::ipx(15);
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        kvPaintIcon(p, kvIcon(b.ok ? QStringLiteral("check_circle") : QStringLiteral("warning")), QRectF(0, 0, s, s),
                    QColor::fromRgba(b.ok ? 0xFF32D74B : 0xFFFF453A));
        p.end();
        badgeIcon->setPixmap(pm);
        badgeIcon->setObjectName(b.ok ? QStringLiteral("brand-contrast-ok") : QStringLiteral("brand-contrast-warn"));
    };
    syncBadge(*k);
    updaters_.push_back(syncBadge);

    // Role chips and the picker.
    auto* chips = new QWidget(body_);
    auto* flow = new QHBoxLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(KvScale::ipx(8));
    auto* chipBox = new QWidget(body_);
    auto* chipCol = new QVBoxLayout(chipBox);
    chipCol->setContentsMargins(0, 0, 0, 0);
    chipCol->setSpacing(KvScale::ipx(8));
    // Two rows so the five chips fit a narrow rail.
    auto* row2 = new QWidget(body_);
    auto* flow2 = new QHBoxLayout(row2);
    flow2->setContentsMargins(0, 0, 0, 0);
    flow2->setSpacing(KvScale::ipx(8));
    // Counts the chips placed: the first three go into the upper row, the others into the lower
    // one, whose layout also takes over as their parent.
    int n = 0;
    chips_.clear();
    for (BrandRole role : kBrandRoles) {
        auto* chip = new RoleChip(role, brandRoleColor(*k, role), selectedRole_ == role, [this, role] { selectRole(role); },
                                  chips);
        chip->setObjectName(QStringLiteral("brand-role-%1").arg(int(role)));
        (n++ < 3 ? flow : flow2)->addWidget(chip);
        // The order has to match kBrandRoles, because selectRole() and roleChipLook() find a chip
        // by its role's index.
        chips_.push_back(chip);
        updaters_.push_back([chip, role](const BrandSpec& kit) { chip->setColour(brandRoleColor(kit, role)); });
    }
    flow->addStretch(1);
    flow2->addStretch(1);
    chipCol->addWidget(chips);
    chipCol->addWidget(row2);
    pickerHolder_ = new QWidget(chipBox);
    auto* ph = new QVBoxLayout(pickerHolder_);
    ph->setContentsMargins(0, KvScale::ipx(2), 0, 0);
    ph->setSpacing(0);
    chipCol->addWidget(pickerHolder_);
    // The previous picker belonged to the retired body. Clearing the pointer keeps
    // buildRolePicker() from retiring it a second time.
    picker_ = nullptr;
    buildRolePicker(*k);
    // Reads picker_ and selectedRole_ when it runs instead of capturing them, because selectRole()
    // swaps the picker without a rebuild.
    updaters_.push_back([this](const BrandSpec& kit) {
        if (picker_ && selectedRole_) picker_->setValue(brandRoleColor(kit, *selectedRole_));
    });
    col->addWidget(new KvSection(l10n.brandColors(), chipBox, nullptr, body_));

    // Font.
    const auto fonts = brandFontChoices(*k);
    KvChoiceRow<std::string>::Options fo;
    fo.label = [](const std::string& f) { return QString::fromStdString(f); };
    fo.onChanged = [this](const std::string& f) { chooseFont(f); };
    auto* fontRow = new KvChoiceRow<std::string>(fonts, k->font, fo, body_);
    fontRow->setObjectName(QStringLiteral("brand-fonts"));
    col->addWidget(new KvSection(l10n.brandFont(), fontRow, nullptr, body_));

    col->addSpacing(KvScale::ipx(12));
    auto* apply = new KvRowSwitch(l10n.brandApply(), k->applied, [this](bool on) { setApplied(on); }, body_);
    apply->setObjectName(QStringLiteral("brand-apply"));
    col->addWidget(apply);
    updaters_.push_back([apply](const BrandSpec& kit) { apply->setValue(kit.applied); });
    col->addWidget(mutedCaption(l10n.brandApplyHint(), body_));

    if (k->logoPath) {
        col->addSpacing(KvScale::ipx(12));
        auto* wm = new KvButton(l10n.brandWatermark(), [this] { addWatermark(); }, KvButtonKind::secondary, body_);
        wm->setObjectName(QStringLiteral("brand-watermark"));
        wm->setIcon(kvIcon(QStringLiteral("branding_watermark")));
        wm->setCompact(true);
        col->addWidget(wm, 0, Qt::AlignLeft);
    }
    col->addSpacing(KvScale::ipx(8));
    auto* accent = kvStyledLabel(QString::fromStdString(hexColor(k->accent)), KvText::mono().withSize(11), body_);
    accent->setObjectName(QStringLiteral("brand-accent"));
    col->addWidget(accent);
    updaters_.push_back([accent](const BrandSpec& kit) { accent->setText(QString::fromStdString(hexColor(kit.accent))); });
    col->addStretch(1);
}

// Identifies the logo file by path, write time and size, which serves both shapeKey() and the
// thumbnail cache. The file calls report through ec instead of throwing; a file that can't be
// found gives none, and a value that can't be read keeps its default. The write time is a raw
// clock count, good only for comparing.
std::optional<BrandToolPanel::LogoStamp> BrandToolPanel::logoStamp() const {
    const auto k = kit();
    if (!k || !k->logoPath) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path path(*k->logoPath);
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    LogoStamp stamp{.path = *k->logoPath};
    const auto written = std::filesystem::last_write_time(path, ec);
    if (!ec) stamp.modified = std::int64_t(written.time_since_epoch().count());
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) stamp.size = size;
    return stamp;
}

QPixmap BrandToolPanel::logoThumb(const LogoStamp& stamp, int inner) {
    // Rebuilds happen for many reasons, so the decoded picture is reused until the file's stamp or
    // the wanted size changes. logoDecodes_ counts only the real decodes.
    if (thumbStamp_ == stamp && thumbInner_ == inner) return thumb_;
    QImageReader reader(QString::fromStdString(stamp.path));
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    // Fits the picture into the square without distorting it: 400x100 in 52 becomes 52x13.
    if (natural.isValid()) reader.setScaledSize(natural.scaled(inner, inner, Qt::KeepAspectRatio));
    ++logoDecodes_;
    thumb_ = QPixmap::fromImage(reader.read());
    thumbStamp_ = stamp;
    thumbInner_ = inner;
    return thumb_;
}

void BrandToolPanel::selectRole(BrandRole role) {
    // Tapping the chosen role again clears the choice and thereby closes the picker.
    selectedRole_ = selectedRole_ == role ? std::nullopt : std::optional(role);
    const auto k = kit();
    if (!built_ || !k || chips_.size() != kBrandRoles.size()) return refresh();
    // The choice isn't part of shapeKey(), so refresh() alone wouldn't show it. Updating the
    // existing chips lets the old one fade out while the new one fades in.
    for (std::size_t i = 0; i < chips_.size(); ++i)
        if (chips_[i]) chips_[i]->setSelected(selectedRole_ == kBrandRoles[i]);
    buildRolePicker(*k);
}

// Replaces the picker instead of retargeting it, because its callback is bound to one role. It
// needs pickerHolder_ from rebuild() and hides that holder when no role is chosen, so that no gap
// remains below the chips.
void BrandToolPanel::buildRolePicker(const BrandSpec& k) {
    if (!pickerHolder_) return;
    if (picker_) {
        kvRetire(picker_);
        picker_ = nullptr;
    }
    pickerHolder_->setVisible(selectedRole_.has_value());
    if (!selectedRole_) return;
    const BrandRole role = *selectedRole_;
    EditorController* ctl = &page_.controller();
    KvColorPicker::Options o;
    o.value = brandRoleColor(k, role);
    o.swatches = k.palette;
    o.showAlpha = false;
    o.onStart = [ctl] { ctl->checkpoint(); };
    // A drag is one step: the checkpoint records it, each change lands without history.
    o.onChanged = [ctl, role](Argb c) {
        // The kit is read from the project on each change. The one passed in at build time would
        // undo edits made since then.
        const auto p = ctl->project();
        if (!p || !p->brand()) return;
        const BrandSpec next = brandWithRole(*p->brand(), role, c);
        // A colour that leaves the kit as it was causes no commit, and so no further round of
        // updates.
        if (next == *p->brand()) return;
        ctl->commit(p->copyWith({.brand = next}), {.history = false});
    };
    picker_ = new KvColorPicker(o, pickerHolder_);
    picker_->setObjectName(QStringLiteral("brand-role-picker"));
    pickerHolder_->layout()->addWidget(picker_);
}

// Tells how far a role's chip has faded in, from 0 to 1 as its tween reports it, or 0 when no such
// chip exists.
double BrandToolPanel::roleChipLook(BrandRole role) const {
    for (std::size_t i = 0; i < chips_.size() && i < kBrandRoles.size(); ++i)
        if (kBrandRoles[i] == role && chips_[i]) return chips_[i]->lookNow();
    return 0;
}

void BrandToolPanel::chooseFont(const std::string& family) {
    const auto k = kit();
    // Choosing the current font again must not add a change to the project.
    if (!k || family == k->font) return;
    page_.controller().setBrand(brandWithFont(*k, family));
}

// Switching on also makes the text layers follow the brand; switching off changes only the kit's
// flag and leaves the layers as they are.
void BrandToolPanel::setApplied(bool on) {
    const auto k = kit();
    if (!k) return;
    EditorController& ctl = page_.controller();
    ctl.setBrand(k->copyWith({.applied = on}));
    if (on) {
        // The project is fetched again because setBrand() has just changed it. Only text layers
        // that don't use the brand yet are collected, so with none left there is no second update.
        const auto p = ctl.project();
        std::vector<std::string> ids;
        for (const auto& l : p ? p->layers() : LayerList{})
            if (const auto* t = l->asText(); t && !t->useBrand()) ids.push_back(l->id());
        // One change for all of them, inside the brand's own step.
        if (!ids.empty())
            ctl.updateLayers(ids, [](const LayerPtr& x) -> LayerPtr {
                if (const auto* tx = x->asText()) return tx->copyWith({.brand = true});
                return x;
            }, false);
    }
    Haptics::medium();
}

// Each call adds another layer with a new id. A kit without a logo file adds nothing.
void BrandToolPanel::addWatermark() {
    const auto k = kit();
    if (!k || !k->logoPath) return;
    page_.controller().addLayer(brandWatermarkLayer(newLayerId(), *k->logoPath));
    Haptics::medium();
}

QCoro::Task<> BrandToolPanel::importLogo() {
    if (analyzing_) co_return;
    // Two lifetimes matter during the waits: self tells whether the panel still exists, pageAlive
    // whether the page behind ctl does.
    QPointer<BrandToolPanel> self(this);
    std::weak_ptr<bool> pageAlive = page_.model().aliveFlag();
    EditorController* ctl = &page_.controller();
    std::vector<std::string> exts{"png", "jpg", "jpeg", "webp", "svg"};
    auto picking = libraryPanelPicker()(PickType::custom, exts, this);
    const std::vector<std::string> picked = co_await std::move(picking);
    if (picked.empty() || !self) co_return;
    const std::string path = picked.front();
    analyzing_ = true;
    // shapeKey() doesn't return an empty string, so an empty shape_ guarantees the rebuild that
    // disables the import buttons.
    shape_.clear();
    refresh();
    try {
        auto repo = ctl->services().repository;
        if (!repo) throw std::runtime_error("no project store");
        const std::string projectId = ctl->projectId();
        // The lambda is itself a coroutine, and its captures live in the lambda object, not in the
        // coroutine's frame. This local must therefore stay alive until each copy has been
        // awaited; importSvgLogo() holds its own copy for the same reason. repo and projectId are
        // captured by value and don't depend on the page.
        std::function<QCoro::Task<std::string>(std::string)> importMedia =
            [repo, projectId](std::string p) -> QCoro::Task<std::string> {
            auto copying = repo->importMedia(projectId, std::move(p));
            co_return co_await std::move(copying);
        };
        // Lower case makes "LOGO.SVG" count as an SVG too. Such a file is stored as a PNG, so the
        // decoding below gets a raster image on both paths.
        QString lower = QString::fromStdString(path).toLower();
        std::string stored;
        BrandSpec next;
        if (lower.endsWith(QStringLiteral(".svg"))) {
            auto importing = importSvgLogo(importMedia, path);
            stored = co_await std::move(importing);
        } else {
            auto copying = importMedia(path);
            stored = co_await std::move(copying);
        }
        const QString storedQ = QString::fromStdString(stored);
        // The worker gets copies of the path and touches neither the panel nor the project; the
        // result is applied after the wait.
        auto analysing = QtConcurrent::run([storedQ, stored]() -> std::pair<BrandSpec, std::string> {
            try {
                return {analyse(decodeLogo(storedQ), stored), {}};
            } catch (const std::exception& e) {
                return {BrandSpec{}, e.what()};
            }
        });
        auto [analysed, analyseError] = co_await std::move(analysing);
        if (!analyseError.empty()) throw std::runtime_error(analyseError);
        next = std::move(analysed);
        // Only the page has to be alive here. If just the panel was closed meanwhile, the new kit
        // is still set.
        const auto pageFlag = pageAlive.lock();
        if (!pageFlag || !*pageFlag) co_return;
        const auto p = ctl->project();
        if (!p) throw std::runtime_error("the project is closed");
        // The analysis knows nothing of the switch, so a new logo keeps the old kit's setting; a
        // first import starts switched off.
        const bool applied = p->brand() ? p->brand()->applied : false;
        ctl->setBrand(next.copyWith({.applied = applied}));
        Haptics::medium();
    } catch (const std::exception& e) {
        AppLog::write(std::string("brand import failed: ") + e.what());
    }
    // Success and a caught failure both arrive here. After a failure the project keeps the kit it
    // had, and the rebuild enables the import buttons again.
    if (!self) co_return;
    analyzing_ = false;
    shape_.clear();
    refresh();
}

}  // namespace tessaro
