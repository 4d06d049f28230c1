/*
 * Draws looping previews of video styles: a background picture or palette gradient, optional black
 * bars and a sample caption, shown small on a row of selectable cards and large in a single
 * preview. Both widgets copy their settings into a painter object and swap it when a setting or
 * the picture changes, while a looping animation supplies the moment to paint. Prepared captions
 * sit in one cache shared by the painters, so a tick does not build them again. Pictures are
 * decoded on a worker and return to the UI thread with a load number, and a result that is no
 * longer the latest is dropped.
 */
#include "features/ai/presentation/style_picker.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "model/easing_curves.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_tween.h"
#include "features/ai/application/gen_views.h"
#include "features/captions/render/caption_fonts.h"
#include "features/layers/render/layer_painter.h"
#include "l10n/l10n.h"

#include <QApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStaticText>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tessaro {

namespace style_picker_impl {
namespace {

// Prepared caption layers for the whole run: an animation tick only evaluates and paints.
// Only the UI thread paints previews, so the map needs no lock.
std::unordered_map<std::string, std::shared_ptr<const TextLayer>>& captionCache() {
    // Nothing here erases entries, so a prepared layer stays until the program ends. A null
    // pointer is a valid entry: it marks a style whose caption could not be built.
    static std::unordered_map<std::string, std::shared_ptr<const TextLayer>> cache;
    return cache;
}

// Twelve significant digits give a stable key: 1.7 becomes "1.7", not a long binary fraction.
// Scales that agree to twelve digits share a key.
std::string scaleText(double scale) { return QString::number(scale, 'g', 12).toStdString(); }

// The loop is returned stopped; the widgets start it when they are first shown. The owner is its
// parent and deletes it.
QVariantAnimation* makeLoop(QObject* owner) {
    auto* anim = new QVariantAnimation(owner);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(StylePreviewPainter::loopMs);
    anim->setLoopCount(-1);
    return anim;
}

// Decodes `path` on a worker; `done` runs on the UI thread with a non-null image, unless the
// owner has gone or `current` says a newer load was asked for.
template <typename Owner, typename Done>
void decodeOffThread(Owner* owner, const QString& path, int width, int generation, Done done) {
    // The worker below copies only the path and width, so it can finish after the owner is gone.
    // The watcher is the owner's child and goes with it.
    QPointer<Owner> self(owner);
    auto* watcher = new QFutureWatcher<QImage>(owner);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, owner, [self, watcher, generation, done] {
        // Scheduled before the early returns so that every way out frees the watcher. Deletion
        // waits for the event loop, so result() can still be read below.
        watcher->deleteLater();
        if (!self) return;
        QImage image = watcher->result();
        if (image.isNull()) return;  // a missing or unreadable file keeps the old picture
        // The number goes back unchanged; the caller compares it with its own latest one and
        // decides whether the picture still counts.
        done(generation, std::move(image));
    });
    // The future is set after the connection is made, otherwise a very quick decode could finish
    // before anyone listens.
    watcher->setFuture(QtConcurrent::run([path, width] { return loadStyleFrame(path, width); }));
}

}  // namespace
}  // namespace style_picker_impl

using namespace style_picker_impl;

StyleSample sampleFor(const std::optional<QString>& language) {
    std::shared_ptr<const L10n> table;
    if (language && !language->trimmed().isEmpty()) {
        const QString code = languageCodeOf(language->trimmed());
        // Only the five tables exist; anything else reads the interface language rather
        // than failing the preview.
        if (supportedLanguages().contains(code)) table = lookupL10n(code);
    }
    // The shared pointer stays in scope while the reference is used, so a looked-up table cannot
    // vanish before both texts are copied out.
    const L10n& l = table ? *table : L10n::of();
    return {l.styleSample(), l.styleSampleKeyword()};
}

// Returns a null image when the path is empty, is no file or cannot be decoded. A width of 0 or
// less keeps the picture's own size.
QImage loadStyleFrame(const QString& path, int width) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (width > 0 && size.isValid() && size.width() > 0) {
        // Keeps the proportions: 1920 x 1080 at width 360 gives 202.5, rounded to 203. The lower
        // bound of 1 stops a very wide, flat picture from getting a height of 0.
        const int h = std::max(1, static_cast<int>(std::lround(double(size.height()) * width / size.width())));
        reader.setScaledSize(QSize(width, h));
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // The size above is the stored one, before the orientation is applied. A stored 4000 x 3000
    // picture with a quarter turn is read at 360 x 270, turned to 270 x 360, and only here reaches
    // width 360. This also covers formats that report no size in advance.
    if (width > 0 && image.width() != width) image = image.scaledToWidth(width, Qt::SmoothTransformation);
    // Converting here keeps the work on the calling thread, which is the worker for background
    // loads, instead of leaving it to painting.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// ---- painter ----

StylePreviewPainter::StylePreviewPainter(VideoStyle style, std::string format, double captionScale, StyleSample sample,
                                         QImage background)
    : style_(std::move(style)),
      format_(std::move(format)),
      scale_(captionScale),
      sample_(std::move(sample)),
      background_(std::move(background)) {}

// Counts failed captions too, since they are stored as null entries.
std::size_t StylePreviewPainter::cachedCaptions() { return captionCache().size(); }

std::shared_ptr<const TextLayer> StylePreviewPainter::caption() const {
    // The background is left out because the caption layer does not depend on it, so a new picture
    // reuses the same layer. Anything else that comes to shape the layer has to join this key.
    const std::string key =
        style_.id() + "|" + sample_.text.toStdString() + "|" + scaleText(scale_) + "|" + format_;
    auto& cache = captionCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    std::shared_ptr<const TextLayer> layer;
    try {
        const QSize frame = formatFrame(format_);
        // Square and portrait frames keep the full caption size, landscape ones get 85 percent.
        // With a scale of 1.7, a base size of 60 becomes 102 in portrait and 86.7 in landscape.
        const double factor = frame.height() >= frame.width() ? 1.0 : 0.85;
        const auto base = style_.captionLayer("pv_" + style_.id(), sample_.text.toStdString(), loopMs,
                                              {sample_.keyword.toStdString()});
        TextLayer::Patch patch;
        // Unlike the size factor, this test is strict: a square frame counts as landscape here and
        // gets 0.7.
        patch.y = frame.height() > frame.width() ? 0.62 : 0.7;
        patch.style = base->style().copyWith({.size = base->style().size * scale_ * factor});
        layer = base->copyWith(patch);
    } catch (const std::exception& e) {
        // A catalog entry whose caption cannot be built shows its background only; caching the
        // miss keeps the log to one line per style.
        AppLog::write("style preview: no caption for " + style_.id() + ": " + e.what());
    }
    cache.emplace(key, layer);
    return layer;
}

// Fills the caches before the first visible frame by painting into an image that is thrown away.
// It does nothing for an empty size or a style without a caption.
void StylePreviewPainter::prepare(QSizeF size) const {
    if (size.isEmpty() || !caption()) return;
    QImage scratch(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter p(&scratch);
    p.setRenderHint(QPainter::Antialiasing);
    // The start and the middle of the loop: between them every word of the sample is drawn.
    for (double v : {0.0, 0.5}) paint(p, size, v);
}

// Tells whether a repaint would look different. Styles are compared by id alone, and the image's
// cache key stands in for a comparison of pixels.
bool StylePreviewPainter::differs(const StylePreviewPainter& old) const {
    return style_.id() != old.style_.id() || background_.cacheKey() != old.background_.cacheKey() ||
           sample_.text != old.sample_.text || scale_ != old.scale_ || format_ != old.format_;
}

// Paints in three steps: the background, which may zoom, then the black bars, then the caption.
// Only the background is drawn inside the zoom, so bars and text keep their place.
void StylePreviewPainter::paint(QPainter& p, QSizeF size, double v) const {
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return;
    const int t = previewTimeMs(v);
    const Json zooms = style_.zooms();
    // The type checks run before the value is read, so a missing entry or one that is not a
    // boolean simply means no zoom.
    const bool zoom = zooms.is_object() && zooms.contains("enabled") && zooms["enabled"].is_boolean() &&
                      zooms["enabled"].get<bool>();
    // Grows evenly with time: 1.0 at the start, 1.04 halfway and 1.08 at the full loop length.
    const double z = zoom ? 1 + 0.08 * t / double(loopMs) : 1.0;

    p.save();
    // Scales about the centre, not the top left corner. On a canvas 200 wide at 1.08 the left edge
    // lands at -8 and the right at 208, so no gap opens at the border.
    p.translate(w / 2, h / 2);
    p.scale(z, z);
    p.translate(-w / 2, -h / 2);
    const QRectF canvas(0, 0, w, h);
    if (!background_.isNull()) {
        const double iw = background_.width(), ih = background_.height();
        QRectF src;
        // Crops the picture to fill the canvas without distortion. A 1920 x 1080 picture on a 90 x
        // 160 canvas is too wide, so a strip 607.5 wide is taken from x = 656.25; a picture that
        // is too tall loses equal parts at top and bottom.
        if (iw / ih > w / h) {
            const double sw = ih * w / h;
            src = QRectF((iw - sw) / 2, 0, sw, ih);
        } else {
            const double sh = iw * h / w;
            src = QRectF(0, (ih - sh) / 2, iw, sh);
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(canvas, background_, src);
    } else {
        const auto palette = style_.palette();
        QColor first = palette.empty() ? kvArgb(0xFF333333) : kvArgb(palette.front());
        // Slightly see-through, so the dark fill that the card frame and the large preview draw
        // beneath tones the colour down.
        first.setAlphaF(first.alphaF() * 0.85f);
        QLinearGradient g(canvas.topLeft(), canvas.bottomRight());
        g.setColorAt(0, first);
        g.setColorAt(1, kvArgb(0xFF0A0A0A));
        p.fillRect(canvas, g);
    }
    p.restore();

    const Json titles = style_.titles();
    // Each bar takes a tenth of the canvas height. They are painted before the caption, so text
    // that reaches into a bar stays visible.
    if (titles.is_object() && titles.contains("letterbox") && titles["letterbox"].is_boolean() &&
        titles["letterbox"].get<bool>()) {
        p.fillRect(QRectF(0, 0, w, 0.1 * h), Qt::black);
        p.fillRect(QRectF(0, 0.9 * h, w, 0.1 * h), Qt::black);
    }

    const auto layer = caption();
    if (!layer) return;
    const QSize frame = formatFrame(format_);
    p.save();
    // The layer is laid out in the format's full frame, and the painter shrinks it to the canvas:
    // a frame 1080 wide on a canvas 108 wide gives 0.1. Width alone sets the factor, so the canvas
    // should have the format's proportions.
    const double k = w / frame.width();
    p.scale(k, k);
    LayerRenderer renderer(LayerRenderer::Params{.size = QSizeF(frame)});
    // The clamp keeps the time inside the loop, so the very end asks for loopMs - 1 and not for
    // the moment after it.
    renderer.paint(p, LayerList{layer}, std::clamp(t, 0, loopMs - 1));
    p.restore();
}

// ---- canvas ----

StylePreviewCanvas::StylePreviewCanvas(StylePreviewPainter painter, double cornerRadius, QWidget* parent)
    : QWidget(parent), painter_(std::move(painter)), radius_(cornerRadius) {
    // Lets presses fall through to the pressable card around the canvas.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StylePreviewCanvas::setPainter(StylePreviewPainter painter) {
    // Compared before the move, while both painters are still whole. The new painter is taken over
    // in any case; only the repaint is skipped when nothing visible changed.
    const bool repaint = painter.differs(painter_);
    painter_ = std::move(painter);
    if (repaint) update();
}

void StylePreviewCanvas::setValue(double v) {
    if (v == value_) return;
    value_ = v;
    update();
}

void StylePreviewCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (radius_ > 0) {
        QPainterPath clip;
        // The radius is kept in interface units and converted at each paint, so it follows a
        // change of interface scale.
        clip.addRoundedRect(QRectF(rect()), KvScale::px(radius_), KvScale::px(radius_));
        p.setClipPath(clip);
    }
    painter_.paint(p, size(), value_);
}

// ---- card frame ----

class StyleCardFrame::Overlay : public QWidget {
public:
    // A separate widget on top, because what the frame itself paints lies beneath its child. It
    // ignores the mouse so that the card still gets its presses.
    explicit Overlay(StyleCardFrame* frame) : QWidget(frame), frame_(frame) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Size of the check mark badge, from 0 for hidden to 1 for full; the frame's tween writes it.
    double badge = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool light = KvTheme::isLight();
        const QRectF card = QRectF(frame_->cardRect());
        const double r = KvScale::px(StyleCardFrame::radius);
        if (badge > 0.001) {
            const double d = KvScale::px(20) * badge;
            const double in = KvScale::px(6);
            // The centre stays 16 units in from the card's top and right edges, 6 of inset plus
            // the full radius of 10, so the badge grows in place.
            const QPointF c(card.right() - in - KvScale::px(10), card.top() + in + KvScale::px(10));
            const QRectF disc(c.x() - d / 2, c.y() - d / 2, d, d);
            p.save();
            // Keeps the badge's shadow from spilling over the card's edge into the room left for
            // the ring.
            p.setClipRect(card);
            kvPaintShadow(p, disc, -1, KvShadow{kvWithAlpha(Qt::black, 0.35), 6, 0, QPointF(0, 1)}, KvScale::factor());
            p.setPen(Qt::NoPen);
            p.setBrush(light ? kvArgb(0xFF141416) : QColor(Qt::white));
            p.drawEllipse(disc);
            const double cs = KvScale::px(14) * badge;
            kvPaintIcon(p, kvIcon("check"), QRectF(c.x() - cs / 2, c.y() - cs / 2, cs, cs),
                        light ? QColor(Qt::white) : QColor(Qt::black));
            p.restore();
        }
        const bool selected = frame_->isSelected();
        const QColor border = selected ? (light ? kvArgb(0xFFF2F2F4) : kvArgb(0xFF0A0A0A))
                                       : (light ? kvArgb(0x33000000) : kvArgb(0x33FFFFFF));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(border, KvScale::px(1.5)));
        p.drawRoundedRect(card, r, r);
        if (selected) {
            // The ring's middle runs 3.5 units outside the card. With a pen of 2.5 it covers 2.25
            // to 4.75 units from the edge, while the 1.5 border reaches out only 0.75, which
            // leaves a gap between them. The frame's margin has to hold those 4.75 units.
            const double g = KvScale::px(3.5);
            p.setPen(QPen(light ? kvArgb(0xFF141416) : QColor(Qt::white), KvScale::px(2.5)));
            p.drawRoundedRect(card.adjusted(-g, -g, g, g), r + g, r + g);
        }
    }

private:
    StyleCardFrame* frame_;
};

StyleCardFrame::StyleCardFrame(int cardWidth, int cardHeight, bool selected, QWidget* child, QWidget* parent)
    : QWidget(parent), card_(cardWidth, cardHeight), selected_(selected), child_(child) {
    if (child_) child_->setParent(this);
    // Created before the tween, whose callback writes to it.
    overlay_ = new Overlay(this);
    badge_ = std::make_unique<KvTween>(selected ? 1.0 : 0.0, 180, kvBackOut, [this](double v) {
        overlay_->badge = v;
        overlay_->update();
    });
    // Set directly so that a card created as selected shows its full badge at the first paint,
    // without an animation.
    overlay_->badge = selected ? 1 : 0;
    // The widget is larger than the card by ringRoom on each side, since a widget cannot paint the
    // ring outside its own bounds.
    setFixedSize(card_ + QSize(2 * ringRoom, 2 * ringRoom));
}

StyleCardFrame::~StyleCardFrame() = default;

QRect StyleCardFrame::cardRect() const { return QRect(QPoint(ringRoom, ringRoom), card_); }

double StyleCardFrame::badgeScale() const { return badge_->value(); }

void StyleCardFrame::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    // The badge grows or shrinks over time, while the border and ring switch at once with the
    // repaint below.
    badge_->animateTo(selected ? 1.0 : 0.0);
    overlay_->update();
}

void StyleCardFrame::setCardSize(int width, int height) {
    if (card_ == QSize(width, height)) return;
    card_ = QSize(width, height);
    // The new size leads to a resize event, and that is where the child and the overlay are placed
    // again.
    setFixedSize(card_ + QSize(2 * ringRoom, 2 * ringRoom));
}

void StyleCardFrame::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(cardRect());
    overlay_->setGeometry(rect());
    // The overlay has to stay above the child, or the canvas would cover the border and badge.
    overlay_->raise();
}

void StyleCardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kvArgb(0xFF0A0A0A));
    const double r = KvScale::px(radius);
    p.drawRoundedRect(QRectF(cardRect()), r, r);
}

// ---- picker ----

// The row inside the scroll area: cards with their names below, painted names, fixed size.
class StylePicker::Row : public QWidget {
public:
    explicit Row(QWidget* parent) : QWidget(parent) {}
    struct Item {
        // In the row's coordinates: the text is centred across this box and starts at its top.
        QRect name;
        QString text;
        bool selected = false;
    };

    // New names or a new selection: their laid-out texts are made again, and their glyphs drawn
    // once off screen so that the next animation frame finds them cached.
    void setItems(std::vector<Item> items) {
        items_ = std::move(items);
        // Needed because the layout step compares only the number of texts and the scale, so a new
        // list of equal length would otherwise keep the old names.
        texts_.clear();
        prepare();
    }
    void setSelected(std::size_t i, bool selected) {
        if (i >= items_.size() || items_[i].selected == selected) return;
        items_[i].selected = selected;
        // The selected name is bolder and therefore wider, so its text and its centred position
        // both have to be worked out again.
        texts_.clear();
        prepare();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintNames(p);
    }
    void changeEvent(QEvent* e) override {
        // The font follows the interface size and the language.
        if (e->type() == QEvent::FontChange || e->type() == QEvent::LanguageChange) texts_.clear();
        QWidget::changeEvent(e);
    }

private:
    struct Laid {
        QStaticText text;
        QFont font;
        QPointF at;
        bool selected = false;
    };

    void prepare() {
        layoutTexts();
        if (items_.empty()) return;
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&scratch);
        for (Laid& laid : texts_) {
            p.setFont(laid.font);
            p.drawStaticText(QPointF(0, 0), laid.text);
        }
    }

    // Runs before painting as well as from prepare(), so texts cleared by a font change, or made
    // for another scale, are replaced at the next paint. Otherwise it costs one comparison.
    void layoutTexts() {
        // The fonts follow the interface scale.
        if (texts_.size() == items_.size() && scale_ == KvScale::factor()) return;
        scale_ = KvScale::factor();
        texts_.clear();
        texts_.reserve(items_.size());
        for (const Item& it : items_) {
            Laid laid;
            laid.selected = it.selected;
            laid.font = KvText::caption().withWeight(it.selected ? 700 : 500).font();
            const QFontMetricsF fm(laid.font);
            laid.text = QStaticText(it.text);
            // Without this a name containing markup could be read as rich text; now it is drawn as
            // written.
            laid.text.setTextFormat(Qt::PlainText);
            laid.text.setPerformanceHint(QStaticText::AggressiveCaching);
            laid.text.prepare(QTransform(), laid.font);
            const double w = fm.horizontalAdvance(it.text);
            // A text 60 wide in a box of 90 that starts at 6 begins at 21. One wider than its box
            // sticks out equally on both sides.
            laid.at = QPointF(it.name.left() + (it.name.width() - w) / 2, it.name.top());
            texts_.push_back(std::move(laid));
        }
    }

    void paintNames(QPainter& p) {
        layoutTexts();
        // Colours are looked up at paint time and not stored with the texts, so a theme change
        // needs a repaint but no new layout.
        const QColor selected = KvColors::text(), muted = KvColors::textMuted();
        for (const Laid& laid : texts_) {
            p.setFont(laid.font);
            p.setPen(laid.selected ? selected : muted);
            p.drawStaticText(laid.at, laid.text);
        }
    }

    std::vector<Item> items_;
    std::vector<Laid> texts_;
    double scale_ = 0;
};

// Wheel and trackpad scrolls that are mostly vertical move the row sideways.
class StylePicker::Scroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* e) override {
        const QPoint px = e->pixelDelta();
        const QPoint angle = e->angleDelta();
        // Pixel deltas are used when the device sends them, otherwise the wheel's angle counts as
        // pixels: a usual notch of 120 towards the user moves the row from offset 50 to 170, as
        // far as it can go.
        const int dx = px.isNull() ? angle.x() : px.x();
        const int dy = px.isNull() ? angle.y() : px.y();
        if (std::abs(dy) > std::abs(dx)) {
            QScrollBar* bar = horizontalScrollBar();
            // Qt's deltas point the other way from a scroll offset.
            bar->setValue(std::clamp(bar->value() - dy, 0, bar->maximum()));
            // Accepting the event keeps a scrollable parent from moving as well.
            e->accept();
            return;
        }
        QScrollArea::wheelEvent(e);
    }
};

StylePicker::StylePicker(Props props, QWidget* parent)
    : QWidget(parent), props_(std::move(props)), sample_(sampleFor(props_.sampleLanguage)), anim_(makeLoop(this)) {
    setObjectName("style-picker");
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setAnimationValue(v.toDouble()); });
    scroll_ = new Scroll(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet("background: transparent;");
    row_ = new Row(this);
    scroll_->setWidget(row_);
    // The tween drives the picker's height and refits the scroll area at every step.
    height_ = std::make_unique<KvTween>(0, 220, KvCurves::easeOutCubic, [this](double v) {
        setFixedHeight(static_cast<int>(std::lround(v)));
        scroll_->setGeometry(rect());
    });
    // Comes after the row and the height tween exist, because laying out the cards uses both.
    rebuild();
    // The rebuild has just started a height animation from 0; jumping to its end lets the picker
    // appear at full height.
    height_->jumpTo(targetHeight());
    setFixedHeight(static_cast<int>(std::lround(targetHeight())));
    loadBackground();
}

// The animation is a child object, deleted only in the base destructor, after the members its tick
// uses are gone. Stopping it first rules out a late tick.
StylePicker::~StylePicker() { anim_->stop(); }

// The card height already includes the interface scale, so only the 42 units added for the ring
// and the name are scaled here. At scale 1 a card 160 high gives 202.
double StylePicker::targetHeight() const { return card_.height() + KvScale::px(30 + 12); }

// Cards enlarge the caption by a fixed 1.7, while the large preview takes its factor from its
// props.
StylePreviewPainter StylePicker::painterFor(const VideoStyle& style) const {
    return StylePreviewPainter(style, props_.format, 1.7, sample_, background_);
}

void StylePicker::rebuild() {
    // Deletion is deferred because a tap can lead here through the pick callback, and the tapped
    // card must outlive its own handler.
    for (KvPressable* p : pressables_) p->deleteLater();
    pressables_.clear();
    frames_.clear();
    canvases_.clear();
    const PickerGeometry geo = pickerGeometry(props_.format, KvScale::px(props_.height));
    card_ = QSize(geo.cardWidth, geo.cardHeight);
    const QString lang = L10n::of().localeName;
    for (const VideoStyle& style : props_.styles) {
        StylePreviewPainter painter = painterFor(style);
        // The results land in the shared caches, so they still serve after this painter has moved
        // into the canvas.
        painter.prepare(QSizeF(card_));
        auto* canvas = new StylePreviewCanvas(std::move(painter), StyleCardFrame::radius);
        // A new card joins the loop at its present moment and stays in step with the animation.
        canvas->setValue(value_);
        const bool selected = props_.selectedId && *props_.selectedId == style.id();
        auto* frame = new StyleCardFrame(card_.width(), card_.height(), selected, canvas);
        auto* press = new KvPressable(row_);
        press->setObjectName(QString::fromStdString("style-" + style.id()));
        press->setPressedScale(0.96);
        press->setHoverScale(1.02);
        press->setSemanticLabel(QString::fromStdString(style.name(lang.toStdString())));
        press->setChild(frame);
        // The id is captured rather than a pointer to the style, because the list can be replaced.
        // The style is looked up when the tap comes.
        press->setOnTap([this, id = style.id()] {
            if (dragging_) return;
            for (const VideoStyle& s : props_.styles)
                if (s.id() == id) {
                    if (props_.onPick) {
                        // A local copy stays callable even if the handler installs another
                        // callback while it runs.
                        auto pick = props_.onPick;
                        pick(s);
                    }
                    return;
                }
        });
        // The picker sees the card's mouse events first, which is how it tells a drag from a tap.
        press->installEventFilter(this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        press->show();
        pressables_.push_back(press);
        frames_.push_back(frame);
        canvases_.push_back(canvas);
    }
    relayout();
}

// Places the existing cards and names without creating any, and relies on card_ being up to date.
// Cards, frames, canvases and styles share one index, so the four lists must stay in the same
// order.
void StylePicker::relayout() {
    const int gap = KvScale::ipx(10), margin = KvScale::ipx(6), nameGap = KvScale::ipx(6);
    const int ring = StyleCardFrame::ringRoom;
    // Narrow cards still get 90 units for their name. A card 60 wide sits centred in that space,
    // 15 from its left side.
    const int itemW = std::max(card_.width(), KvScale::ipx(90));
    const QString lang = L10n::of().localeName;
    // Measured in the bold weight of the selected name, so selecting a card does not change the
    // row's layout.
    const int nameH = static_cast<int>(std::ceil(QFontMetricsF(KvText::caption().withWeight(700).font()).height()));
    std::vector<Row::Item> items;
    int x = margin;
    for (std::size_t i = 0; i < pressables_.size(); ++i) {
        const VideoStyle& style = props_.styles[i];
        const int cardX = x + (itemW - card_.width()) / 2;
        frames_[i]->setCardSize(card_.width(), card_.height());
        // Moved left by the ring margin, so that the card itself, not the wider widget, begins at
        // cardX.
        pressables_[i]->setGeometry(cardX - ring, 0, card_.width() + 2 * ring, card_.height() + 2 * ring);
        const bool selected = props_.selectedId && *props_.selectedId == style.id();
        items.push_back({QRect(x, ring + card_.height() + nameGap, itemW, nameH),
                         QString::fromStdString(style.name(lang.toStdString())), selected});
        x += itemW + gap;
    }
    row_->setItems(std::move(items));
    // The loop adds one gap too many after the last card. Three items of 100 with gap 10 and
    // margin 6 end at x = 336, so the width is 336 - 10 + 6 = 332.
    const int width = pressables_.empty() ? 2 * margin : x - gap + margin;
    row_->setFixedSize(width, static_cast<int>(std::ceil(targetHeight())));
    row_->update();
    height_->animateTo(targetHeight());
}

// This is what moves the selection: a tap only reports the style, and the ring follows when the
// caller passes the id back. No id, or an unknown one, clears the selection. The pick callback is
// not called.
void StylePicker::setSelectedId(const std::optional<std::string>& id) {
    props_.selectedId = id;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const bool selected = id && *id == props_.styles[i].id();
        frames_[i]->setSelected(selected);
        row_->setSelected(i, selected);
    }
    row_->update();
}

void StylePicker::setStyles(VideoStyleList styles) {
    props_.styles = std::move(styles);
    rebuild();
}

void StylePicker::setFormat(const std::string& format) {
    if (format == props_.format) return;
    props_.format = format;
    const PickerGeometry geo = pickerGeometry(props_.format, KvScale::px(props_.height));
    // Set before the layout below, which reads the card size from here.
    card_ = QSize(geo.cardWidth, geo.cardHeight);
    // The cards are kept and only get new painters; a caption not yet made for this format is
    // built when first painted.
    for (std::size_t i = 0; i < canvases_.size(); ++i) canvases_[i]->setPainter(painterFor(props_.styles[i]));
    relayout();
}

void StylePicker::setCardHeight(double height) {
    if (height == props_.height) return;
    props_.height = height;
    const PickerGeometry geo = pickerGeometry(props_.format, KvScale::px(props_.height));
    card_ = QSize(geo.cardWidth, geo.cardHeight);
    // The painters stay as they are, since they receive the canvas size with every paint.
    relayout();
}

void StylePicker::setSampleLanguage(const std::optional<QString>& language) {
    // None follows the interface language, which may have changed: only a named one is settled.
    if (language && language == props_.sampleLanguage) return;
    props_.sampleLanguage = language;
    sample_ = sampleFor(language);
    // Each painter holds its own copy of the sample, so changing the member alone would not reach
    // the cards.
    for (std::size_t i = 0; i < canvases_.size(); ++i) canvases_[i]->setPainter(painterFor(props_.styles[i]));
}

void StylePicker::setBackground(const QString& path) {
    if (path == props_.background) return;
    props_.background = path;
    loadBackground();
}

void StylePicker::setOnPick(std::function<void(const VideoStyle&)> onPick) { props_.onPick = std::move(onPick); }

void StylePicker::loadBackground() {
    // Counted up before the check for an empty path, so clearing the path also cancels a decode
    // that is still running.
    const int generation = ++loadGeneration_;
    // With no path the cards keep what they show: the old picture stays until a new one decodes.
    if (props_.background.isEmpty()) return;
    decodeOffThread(this, props_.background, 360, generation, [this](int gen, QImage image) {
        // If loads 4 and 5 overlap and 4 finishes last, its number no longer matches and the newer
        // picture stays.
        if (gen != loadGeneration_) return;
        background_ = std::move(image);
        // The painters hold the picture by value, but QImage shares its pixels, so the cards do
        // not multiply the memory.
        for (std::size_t i = 0; i < canvases_.size(); ++i) canvases_[i]->setPainter(painterFor(props_.styles[i]));
        emit backgroundLoaded();
    });
}

void StylePicker::setAnimationValue(double v) {
    // Remembered for cards that a later rebuild creates.
    value_ = v;
    for (StylePreviewCanvas* c : canvases_) c->setValue(v);
}

void StylePicker::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Hiding pauses the loop, so it goes on from the same moment when shown again. The stopped
    // case is the first showing, as the constructor does not start it.
    if (anim_->state() == QAbstractAnimation::Paused) anim_->resume();
    else if (anim_->state() == QAbstractAnimation::Stopped) anim_->start();
}

void StylePicker::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    scroll_->setGeometry(rect());
}

void StylePicker::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    anim_->pause();
}

// Adds drag scrolling on top of the cards. Presses and small moves pass on to the card; once the
// pointer has gone far enough sideways, moves scroll the row and no longer reach the card.
bool StylePicker::eventFilter(QObject* watched, QEvent* event) {
    auto* press = qobject_cast<KvPressable*>(watched);
    if (!press) return QWidget::eventFilter(watched, event);
    QScrollBar* bar = scroll_->horizontalScrollBar();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) {
                // Global coordinates are needed because the card itself moves under the pointer
                // while the row scrolls.
                dragFrom_ = me->globalPosition().toPoint();
                dragStartOffset_ = bar->value();
                dragging_ = false;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (!(me->buttons() & Qt::LeftButton)) break;
            const int dx = me->globalPosition().toPoint().x() - dragFrom_.x();
            if (!dragging_ && std::abs(dx) >= QApplication::startDragDistance()) dragging_ = true;
            if (dragging_) {
                // Measured from the offset at the press, so rounding cannot add up. From offset
                // 100, moving 30 to the left gives 130.
                bar->setValue(std::clamp(dragStartOffset_ - dx, 0, bar->maximum()));
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (dragging_ && me->button() == Qt::LeftButton) {
                // Let the card see a release outside itself: it un-presses without a tap.
                QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(-1, -1), me->globalPosition(), Qt::LeftButton,
                                    Qt::NoButton, me->modifiers());
                // Must be cleared before the event is sent: that event passes through this same
                // filter, and with the flag still set it would be replaced again without end.
                dragging_ = false;
                QApplication::sendEvent(press, &outside);
                // The real release is swallowed, so the card receives only the one outside its
                // bounds.
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- large preview ----

StylePreview::StylePreview(Props props, QWidget* parent)
    : QWidget(parent), props_(std::move(props)), sample_(sampleFor(props_.sampleLanguage)), anim_(makeLoop(this)) {
    setObjectName("style-preview");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a layout ask for the height that suits a given width, so the preview keeps the format's
    // proportions.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setAnimationValue(v.toDouble()); });
    fadeTween_ = std::make_unique<KvTween>(1.0, 220, KvCurves::easeOutCubic, [this](double v) {
        fade_ = v;
        // Once the fade is complete the old frame is no longer drawn, so its memory is released.
        if (fade_ >= 1) fadingOut_ = QImage();
        update();
    });
    painter_ = makePainter();
    // At the preview's preferred size: its typeface is then open and most glyph sizes close.
    const int w = KvScale::ipx(320);
    painter_->prepare(QSizeF(w, heightForWidth(w)));
    loadBackground();
}

StylePreview::~StylePreview() { anim_->stop(); }

StylePreviewPainter StylePreview::makePainter() const {
    return StylePreviewPainter(props_.style, props_.format, props_.captionScale, sample_, background_);
}

// Names what makes a change worth a cross-fade. The background is not part of it. changed() builds
// the same string from the old painter, so fields and order must match in both places.
QString StylePreview::previewKey() const {
    return QString::fromStdString(props_.style.id() + "|" + props_.format + "|") + sample_.text + "|" +
           QString::fromStdString(scaleText(props_.captionScale));
}

bool StylePreview::isFading() const { return fadeTween_->isRunning(); }

int StylePreview::heightForWidth(int w) const {
    // The ratio is width over height: 320 wide at 9:16 gives 568.9, rounded to 569.
    return static_cast<int>(std::lround(w / formatRatio(props_.format)));
}

QSize StylePreview::sizeHint() const {
    const int w = KvScale::ipx(320);
    return {w, heightForWidth(w)};
}

// Called after props_ has the new values but while painter_ still holds the old ones; that
// difference is what allows the outgoing frame to be painted. With restart the loop begins again,
// otherwise it keeps its moment.
void StylePreview::changed(bool restart) {
    const QString before = painter_ ? QString::fromStdString(painter_->style().id() + "|" + painter_->format() + "|") +
                                          painter_->sample().text + "|" +
                                          QString::fromStdString(scaleText(painter_->captionScale()))
                                    : QString();
    // The outgoing frame is captured as it looks now and faded over the new one.
    if (painter_ && before != previewKey() && !size().isEmpty()) {
        // Sized in device pixels so the old frame stays sharp: a 320 x 569 widget on a screen with
        // ratio 2 needs 640 x 1138.
        QImage old(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        old.setDevicePixelRatio(devicePixelRatioF());
        old.fill(Qt::transparent);
        QPainter p(&old);
        p.setRenderHint(QPainter::Antialiasing);
        painter_->paint(p, size(), value_);
        // Painting has to be finished before the image is handed over, so that the copy can share
        // its pixels.
        p.end();
        fadingOut_ = old;
        // Starts from 0 even if an earlier fade is still running, so the newly captured frame
        // begins fully opaque.
        fadeTween_->jumpTo(0);
        fade_ = 0;
        fadeTween_->animateTo(1);
    }
    painter_ = makePainter();
    // The new caption's typeface, before the cross-fade's first frame.
    if (!size().isEmpty()) painter_->prepare(QSizeF(size()));
    if (restart) {
        anim_->stop();
        setAnimationValue(0);
        // A hidden preview is left stopped, and showEvent starts it later.
        if (isVisible()) anim_->start();
    }
    // A new format changes the height wanted for the same width, so the layout has to ask again.
    updateGeometry();
    update();
}

void StylePreview::setStyle(VideoStyle style) {
    // Compared before the move overwrites the old style. Setting a style with the same id still
    // renews the painter but does not restart the loop.
    const bool restart = style.id() != props_.style.id();
    props_.style = std::move(style);
    changed(restart);
}

void StylePreview::setFormat(const std::string& format) {
    if (format == props_.format) return;
    props_.format = format;
    changed(false);
}

void StylePreview::setSampleLanguage(const std::optional<QString>& language) {
    // None follows the interface language, which may have changed: only a named one is settled.
    if (language && language == props_.sampleLanguage) return;
    props_.sampleLanguage = language;
    sample_ = sampleFor(language);
    changed(false);
}

void StylePreview::setCaptionScale(double scale) {
    if (scale == props_.captionScale) return;
    props_.captionScale = scale;
    changed(false);
}

void StylePreview::setBackground(const QString& path) {
    if (path == props_.background) return;
    props_.background = path;
    loadBackground();
}

void StylePreview::loadBackground() {
    const int generation = ++loadGeneration_;
    if (props_.background.isEmpty()) return;
    decodeOffThread(this, props_.background, 720, generation, [this](int gen, QImage image) {
        if (gen != loadGeneration_) return;
        background_ = std::move(image);
        // The painter is replaced directly, not through changed(), so a new picture appears at
        // once without a fade.
        painter_ = makePainter();
        update();
        emit backgroundLoaded();
    });
}

void StylePreview::setAnimationValue(double v) {
    if (v == value_) return;
    value_ = v;
    update();
}

void StylePreview::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (anim_->state() == QAbstractAnimation::Paused) anim_->resume();
    else if (anim_->state() == QAbstractAnimation::Stopped) anim_->start();
}

void StylePreview::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    anim_->pause();
}

void StylePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = KvScale::px(props_.radius);
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, r, r);
    p.save();
    p.setClipPath(clip);
    // An opaque base, so a partly transparent gradient or picture does not let the parent show
    // through.
    p.fillRect(box, Qt::black);
    if (painter_) painter_->paint(p, size(), value_);
    if (!fadingOut_.isNull() && fade_ < 1) {
        // The new frame is already painted in full and the old one thins out above it: at a fade
        // of 0.25 it still covers with 75 percent.
        p.setOpacity(1 - fade_);
        p.drawImage(box, fadingOut_);
        p.setOpacity(1);
    }
    // Drops the rounded clip, which would otherwise cut into the border drawn next.
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(KvTheme::isLight() ? kvArgb(0x33000000) : kvArgb(0x33FFFFFF), KvScale::px(1.5)));
    // Half the pen's width: moving the outline inwards by this much keeps the whole 1.5 unit
    // stroke inside the widget.
    const double half = KvScale::px(0.75);
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), r, r);
}

}  // namespace tessaro
