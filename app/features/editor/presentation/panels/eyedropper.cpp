/*
 * Fetches a still from the media engine, shows it in a sheet and returns the colour the user
 * points at. pickColorFromFrame() runs the flow: it awaits loadEyedropperFrame(), moves the frame
 * into an EyedropperSheet and awaits the sheet's result. Within the sheet, FrameArea passes the
 * pointer to at(), which samples the raw bytes, and refresh() then copies position and colour to
 * the widgets. Failure at each stage ends in an empty optional.
 */
#include "features/editor/presentation/panels/eyedropper.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/frame_sampler.h"
#include "model/timeline.h"
#include "features/engine/data/media_engine.h"
#include "l10n/l10n.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <cstring>

namespace tessaro {

namespace {

// Runs on a worker thread, so it keeps to QFile and QImage and touches no widget or pixmap. A file
// that can't be read or decoded gives an empty frame, which the caller knows by its empty rgba.
EyedropperFrame decodeStill(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    QImage img;
    if (!img.loadFromData(bytes)) return {};
    // The fixed format gives four bytes per pixel in the order R, G, B, A, whatever the file held;
    // the row size below relies on it.
    img = img.convertToFormat(QImage::Format_RGBA8888);
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) return {};
    EyedropperFrame out;
    const int rowBytes = img.width() * 4;
    out.rgba.resize(static_cast<std::size_t>(rowBytes) * img.height());
    // Rows are copied one by one because the stride of the source is QImage's own matter, while
    // rgba has exactly width * 4 bytes a row. A 720 x 405 still gives 2880 bytes a row and 1166400
    // in all.
    for (int y = 0; y < img.height(); ++y) {
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(rowBytes) * y, img.constScanLine(y), rowBytes);
    }
    out.image = std::move(img);
    return out;
}

// Draws the still and the marker and forwards the pointer. It decides nothing about the colour:
// marker and color are written by EyedropperSheet::refresh().
class FrameArea : public QWidget {
public:
    FrameArea(EyedropperSheet* sheet, const QImage& image, double maxHeight)
        : QWidget(sheet), sheet_(sheet), image_(image), maxHeight_(maxHeight) {
        setObjectName("eyedropper-frame");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QSizePolicy sp = sizePolicy();
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    // The frame's aspect ratio, at most maxHeight tall.
    int heightForWidth(int w) const override {
        // A 1920 x 1080 frame at width 480 asks for a height of 270. The division needs a height
        // above zero, which decodeStill() ensures by refusing empty images.
        const double aspect = double(image_.width()) / image_.height();
        return int(std::min(w / aspect, maxHeight_));
    }
    QSize sizeHint() const override { return {KvScale::ipx(320), heightForWidth(KvScale::ipx(320))}; }
    std::optional<QPointF> marker;
    std::optional<Argb> color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The frame area keeps the aspect; when the height is capped the frame narrows.
        const double aspect = double(image_.width()) / image_.height();
        // at() uses this same formula to turn a point into a place in the frame. If one changes
        // without the other, the colour no longer comes from the spot under the pointer.
        const double w = std::min<double>(width(), height() * aspect);
        const QRectF r(0, 0, w, height());
        QPainterPath clip;
        clip.addRoundedRect(r, KvScale::px(12), KvScale::px(12));
        p.setClipPath(clip);
        p.drawImage(r, image_);
        if (marker && color) {
            const double s = KvScale::factor();
            // The ring is centred on the pointer's raw position. Dragged past the edge it is cut
            // by the clip path, while the sampled colour stays that of the nearest edge.
            const QRectF m(*marker - QPointF(18 * s, 18 * s), QSizeF(36 * s, 36 * s));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(0x44000000));
            p.drawEllipse(m.adjusted(-3 * s, -2 * s, 3 * s, 4 * s));
            p.setBrush(QColor::fromRgba(*color));
            p.setPen(QPen(Qt::white, 3 * s));
            p.drawEllipse(m.adjusted(1.5 * s, 1.5 * s, -1.5 * s, -1.5 * s));
        }
    }
    void mousePressEvent(QMouseEvent* e) override { sheet_->at(e->position()); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) sheet_->at(e->position());
    }

private:
    EyedropperSheet* sheet_;
    QImage image_;
    double maxHeight_;
};

class ColorDot : public QWidget {
public:
    explicit ColorDot(QWidget* parent) : QWidget(parent) { setFixedSize(KvScale::ipx(28), KvScale::ipx(28)); }
    std::optional<Argb> color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Until a colour is picked the dot is filled with the surface colour and only its outline
        // stands out.
        p.setBrush(color ? QColor::fromRgba(*color) : KvColors::surface());
        p.setPen(QPen(KvColors::stroke(), 1));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

}  // namespace

// The context is taken by value because the coroutine goes on after the caller's own copy may be
// gone.
QCoro::Task<std::optional<EyedropperFrame>> loadEyedropperFrame(LayerPanelCtx ctx) {
    const std::int64_t ms = ctx.pos();
    const ProjectPtr project = ctx.ctl().project();
    if (!project) co_return std::nullopt;
    // The playhead is a timeline position; the engine needs the matching time inside the source
    // file, which is loc->source.
    const auto loc = project->timeline().locate(fromMs(ms));
    if (!loc) co_return std::nullopt;
    const std::string& srcId = project->timeline()[loc->index]->src();
    MediaSourcePtr source;
    for (const auto& s : project->sources()) {
        if (s->id == srcId) {
            source = s;
            break;
        }
    }
    if (!source) co_return std::nullopt;
    // This shared pointer keeps the engine alive while the coroutine waits for the still.
    const std::shared_ptr<MediaEngine> engine = ctx.ctl().services().engine;
    if (!engine) co_return std::nullopt;
    std::string stillPath;
    // Both the call and the awaited result may throw, so both stand inside the try.
    try {
        auto ask = engine->thumbnail(source->path, loc->source, 720);
        stillPath = co_await std::move(ask);
    } catch (...) {
        co_return std::nullopt;
    }
    const QString path = QString::fromStdString(stillPath);
    // Decoding goes to the thread pool to keep the interface responsive, and the path is captured
    // by value so the worker has its own.
    auto decoding = QtConcurrent::run([path] { return decodeStill(path); });
    EyedropperFrame frame = co_await std::move(decoding);
    if (frame.rgba.empty()) co_return std::nullopt;
    co_return frame;
}

QCoro::Task<std::optional<Argb>> pickColorFromFrame(QWidget* context, LayerPanelCtx ctx) {
    QPointer<QWidget> guard(context);
    auto loading = loadEyedropperFrame(std::move(ctx));
    std::optional<EyedropperFrame> frame = co_await std::move(loading);
    // The widget may have been destroyed while the frame was loading; the guard is then null and
    // no sheet is opened.
    if (!frame || !guard) co_return std::nullopt;
    QWidget* window = guard->window();
    // The frame gets at most 55 percent of the window's height, 440 of 800 for instance, which
    // leaves room for the hint and the buttons.
    const double maxFrame = window->height() * 0.55;
    EyedropperFrame shown = std::move(*frame);
    // The builder moves shown into the sheet, so it can serve a single call. The reference holds
    // because shown lives in the coroutine until the result is in.
    const std::function<QWidget*(KvSheet*)> builder = [&shown, maxFrame](KvSheet* sheet) -> QWidget* {
        QPointer<KvSheet> s(sheet);
        return new EyedropperSheet(std::move(shown), maxFrame, [s](std::optional<Argb> c) {
            if (!s) return;
            // An invalid QVariant stands for no choice, so a colour whose value is 0 still counts
            // as picked.
            s->close(c ? QVariant::fromValue(static_cast<quint32>(*c)) : QVariant());
        });
    };
    KvSheetOptions options;
    options.maxWidth = 520;
    KvSheet* sheet = showKvSheet(guard, builder, options);
    auto waiting = sheet->result();
    const QVariant result = co_await waiting;
    if (!result.isValid()) co_return std::nullopt;
    co_return static_cast<Argb>(result.value<quint32>());
}

EyedropperSheet::EyedropperSheet(EyedropperFrame frame, double maxFrameHeight,
                                 std::function<void(std::optional<Argb>)> close, QWidget* parent)
    : QWidget(parent), frame_(std::move(frame)), close_(std::move(close)) {
    setObjectName("eyedropper-sheet");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* hint = new QLabel(L10n::of().edEyedropperHint(), this);
    const auto body = KvText::body();
    hint->setFont(body.font());
    QPalette pal = hint->palette();
    pal.setColor(QPalette::WindowText, body.color);
    hint->setPalette(pal);
    col->addWidget(hint);
    col->addSpacing(KvScale::ipx(10));
    // The image comes from frame_, since the parameter has been moved from. QImage shares its
    // pixels, so this makes no second copy of them.
    area_ = new FrameArea(this, frame_.image, maxFrameHeight);
    col->addWidget(area_);
    col->addSpacing(KvScale::ipx(12));
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    swatch_ = new ColorDot(this);
    row->addWidget(swatch_);
    row->addSpacing(KvScale::ipx(10));
    hex_ = new QLabel(this);
    const auto mono = KvText::mono();
    hex_->setFont(mono.font());
    QPalette hp = hex_->palette();
    hp.setColor(QPalette::WindowText, mono.color);
    hex_->setPalette(hp);
    row->addWidget(hex_, 1);
    auto* cancel = new KvButton(L10n::of().cancel(), [this] { close_(std::nullopt); }, KvButtonKind::ghost, this);
    cancel->setObjectName("cancel");
    row->addWidget(cancel);
    // Done starts without an action; refresh() gives it one as soon as a colour is picked.
    auto* done = new KvButton(L10n::of().done(), nullptr, KvButtonKind::primary, this);
    done->setObjectName("done");
    done_ = done;
    row->addWidget(done);
    col->addLayout(row);
    refresh();
}

void EyedropperSheet::at(QPointF p) {
    // The drawn frame: the area's height with the frame's aspect, never wider than the area.
    const double h = area_->height();
    const double aspect = double(frame_.image.width()) / std::max(1, frame_.image.height());
    const double w = std::min<double>(area_->width(), h * aspect);
    // With a 1920 x 1080 frame in an area of 480 x 200, w is about 356: x = 178 gives about 0.5
    // and x = 400 is clamped to 1. An area without size gives 0 rather than a division by zero.
    const double nx = w > 0 ? std::clamp(p.x() / w, 0.0, 1.0) : 0;
    const double ny = h > 0 ? std::clamp(p.y() / h, 0.0, 1.0) : 0;
    pos_ = p;
    picked_ = sampleRgba(frame_.rgba, frame_.image.width(), frame_.image.height(), nx, ny);
    refresh();
}

// Copies pos_ and picked_ to the child widgets. It casts them to the types the constructor
// created, so it must run after all of them exist, which is why the constructor calls it last.
void EyedropperSheet::refresh() {
    auto* area = static_cast<FrameArea*>(area_);
    area->marker = pos_;
    area->color = picked_;
    area->update();
    static_cast<ColorDot*>(swatch_)->color = picked_;
    swatch_->update();
    hex_->setText(picked_ ? QString::fromStdString(hexColor(*picked_)) : QStringLiteral("—"));
    auto* done = static_cast<KvButton*>(done_);
    if (picked_) {
        // picked_ is read when the button is tapped, so the latest sample is what gets returned.
        done->setOnTap([this] { close_(picked_); });
    } else {
        done->setOnTap(nullptr);
    }
}

}  // namespace tessaro
