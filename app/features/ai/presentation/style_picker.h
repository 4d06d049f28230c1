// The video styles as live, looping previews: a sample caption drawn in the style over a
// background, with the style's zoom and letterbox. `StylePicker` is a horizontal row of
// selectable cards sharing one animation; `StylePreview` is one large preview. Both paint
// through `StylePreviewPainter`, which draws the caption with the layer renderer, so a preview
// looks like the caption the style gives a real video.
#pragma once

#include "features/ai/domain/video_style.h"

#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVariantAnimation;

namespace tessaro {

class KvTween;
class KvPressable;

// The sample caption and its keyword from the message table of a language. A tag such as
// "fr-CA" reads its language's table; none, or a language without a table, reads the
// interface language's.
struct StyleSample {
    QString text;
    QString keyword;
};
StyleSample sampleFor(const std::optional<QString>& language = std::nullopt);

// The image file at `path` decoded at `width` pixels wide (first frame); null for no path,
// no file or a failed decode. Blocking: callers run it off the UI thread.
QImage loadStyleFrame(const QString& path, int width);

// One frame of a style preview. Cheap to copy; the prepared caption layer comes from a cache
// that lives for the whole run, keyed by style, sample, caption scale and format.
class StylePreviewPainter {
public:
    static constexpr int loopMs = 3200;

    StylePreviewPainter(VideoStyle style, std::string format, double captionScale, StyleSample sample,
                        QImage background = {});

    // Paints the frame at animation value v (0..1) onto a w × h canvas.
    void paint(QPainter& p, QSizeF size, double v) const;
    // The prepared caption (none when the style's caption cannot be built).
    std::shared_ptr<const TextLayer> caption() const;
    // Builds the caption and draws it once off screen at `size`, so that its typeface is open
    // and its glyphs cached in this thread before the first animation frame asks for them.
    void prepare(QSizeF size) const;
    // True when `old` draws something else than this (not counting the animation).
    bool differs(const StylePreviewPainter& old) const;

    const VideoStyle& style() const { return style_; }
    const std::string& format() const { return format_; }
    double captionScale() const { return scale_; }
    const StyleSample& sample() const { return sample_; }
    const QImage& background() const { return background_; }
    void setBackground(QImage image) { background_ = std::move(image); }

    // How many caption layers the run-long cache holds.
    static std::size_t cachedCaptions();

private:
    VideoStyle style_;
    std::string format_;
    double scale_;
    StyleSample sample_;
    QImage background_;
};

// The custom paint of one preview, repainted alone when its animation ticks.
class StylePreviewCanvas : public QWidget {
public:
    StylePreviewCanvas(StylePreviewPainter painter, double cornerRadius, QWidget* parent = nullptr);
    const StylePreviewPainter& painter() const { return painter_; }
    void setPainter(StylePreviewPainter painter);
    void setValue(double v);
    double value() const { return value_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StylePreviewPainter painter_;
    double radius_;
    double value_ = 0;
};

// A card of the picker: the near-black base, the preview child clipped to radius 14, the check
// badge at the top right and the outline (with the selection ring when selected). The widget
// is `ringRoom` larger than the card on every side, so the ring is never cut.
class StyleCardFrame : public QWidget {
public:
    static constexpr int ringRoom = 5;
    static constexpr double radius = 14;

    StyleCardFrame(int cardWidth, int cardHeight, bool selected, QWidget* child, QWidget* parent = nullptr);
    ~StyleCardFrame() override;
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setCardSize(int width, int height);
    QSize cardSize() const { return card_; }
    // The card's bounds inside the widget.
    QRect cardRect() const;
    double badgeScale() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    class Overlay;
    QSize card_;
    bool selected_;
    QWidget* child_;
    Overlay* overlay_;
    std::unique_ptr<KvTween> badge_;
};

class StylePicker : public QWidget {
    Q_OBJECT
public:
    struct Props {
        VideoStyleList styles;
        std::optional<std::string> selectedId{};
        std::function<void(const VideoStyle&)> onPick{};
        std::string format = "9:16";
        std::optional<QString> sampleLanguage{};  // none: the interface language
        QString background{};                     // an image path; empty for the palette gradient
        double height = 200;                      // logical units
    };

    explicit StylePicker(Props props, QWidget* parent = nullptr);
    ~StylePicker() override;

    // The caller owns the selection: a tap reports the style, the caller passes the id back.
    void setSelectedId(const std::optional<std::string>& id);
    void setStyles(VideoStyleList styles);
    void setFormat(const std::string& format);
    void setBackground(const QString& path);
    void setSampleLanguage(const std::optional<QString>& language);
    void setCardHeight(double height);
    void setOnPick(std::function<void(const VideoStyle&)> onPick);

    const Props& props() const { return props_; }
    QSize cardSize() const { return card_; }
    // The height the picker is heading to (its card, the name line and the gaps).
    double targetHeight() const;
    const QImage& background() const { return background_; }
    double animationValue() const { return value_; }
    // The cards in list order (a frame inside each pressable), for tests and automation.
    std::vector<KvPressable*> cards() const { return pressables_; }
    std::vector<StylePreviewCanvas*> canvases() const { return canvases_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Shows the frame at animation value v in every card (tests and benches hold the clock).
    void setAnimationValue(double v);

signals:
    void backgroundLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    class Row;
    class Scroll;
    void rebuild();
    void relayout();
    void loadBackground();
    StylePreviewPainter painterFor(const VideoStyle& style) const;

    Props props_;
    StyleSample sample_;
    QImage background_;
    int loadGeneration_ = 0;
    QSize card_;
    double value_ = 0;
    QVariantAnimation* anim_;
    std::unique_ptr<KvTween> height_;
    QScrollArea* scroll_;
    Row* row_;
    std::vector<KvPressable*> pressables_;
    std::vector<StyleCardFrame*> frames_;
    std::vector<StylePreviewCanvas*> canvases_;
    // A mouse drag that scrolls the row instead of tapping the card under it.
    QPoint dragFrom_;
    int dragStartOffset_ = 0;
    bool dragging_ = false;
};

// One large preview of a style: a box of the format's ratio, a black rounded container with
// a thin border, and a 220 ms cross-fade whenever the style, format, sample or scale changes.
class StylePreview : public QWidget {
    Q_OBJECT
public:
    struct Props {
        VideoStyle style;
        QString background{};
        double radius = 18;
        std::string format = "9:16";
        std::optional<QString> sampleLanguage{};
        double captionScale = 1;
    };
    explicit StylePreview(Props props, QWidget* parent = nullptr);
    ~StylePreview() override;

    void setStyle(VideoStyle style);
    void setFormat(const std::string& format);
    void setBackground(const QString& path);
    void setSampleLanguage(const std::optional<QString>& language);
    void setCaptionScale(double scale);

    const Props& props() const { return props_; }
    // The text whose change cross-fades: style id, format, sample text and caption scale.
    QString previewKey() const;
    const QImage& background() const { return background_; }
    double animationValue() const { return value_; }
    void setAnimationValue(double v);
    bool isFading() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

signals:
    void backgroundLoaded();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void changed(bool restart);
    void loadBackground();
    StylePreviewPainter makePainter() const;

    Props props_;
    StyleSample sample_;
    QImage background_;
    int loadGeneration_ = 0;
    double value_ = 0;
    QVariantAnimation* anim_;
    QImage fadingOut_;  // the frame being faded out
    double fade_ = 1;   // 0..1 of the cross-fade
    std::unique_ptr<KvTween> fadeTween_;
    std::optional<StylePreviewPainter> painter_;
};

}  // namespace tessaro
