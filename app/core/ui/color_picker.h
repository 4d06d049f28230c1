// The one colour control: a strip of swatches (last sample, the caller's,
// the palette), an optional eyedropper, and an unfolding HSL / opacity panel
// with a hex field. It never keeps the colour: the owner passes it back.
#pragma once

#include "core/ui/kv_access.h"
#include "core/ui/color_picker_model.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tessaro {

class GradientSlider : public QWidget, public KvPaintedPieces {
public:
    struct Options {
        double value = 0;
        std::vector<Argb> colors{};
        std::function<void(double)> onChanged;
        std::function<void()> onStart;
        // What assistive technology reads: the slider's name and the colour it gives.
        std::function<QString()> name{};
        std::function<QString()> valueText{};
    };
    explicit GradientSlider(Options o, QWidget* parent = nullptr);
    void setModel(double value, std::vector<Argb> colors);
    std::vector<KvPiece> actingPieces() const override { return {{QStringLiteral("slider"), QRectF(rect())}}; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    Options o_;
};

class HexField : public QLineEdit {
public:
    HexField(Argb value, std::function<void(Argb)> onSubmit, QWidget* parent = nullptr);
    void setValue(Argb value);

private:
    void submitText();
    Argb value_;
    std::function<void(Argb)> onSubmit_;
};

class KvColorPicker : public QWidget {
public:
    using Eyedropper = std::function<QCoro::Task<std::optional<Argb>>()>;
    struct Options {
        Argb value = 0xFFFFFFFF;
        std::function<void(Argb)> onChanged{};
        std::vector<Argb> swatches{};
        bool showAlpha = false;
        std::function<void()> onStart{};
        Eyedropper onEyedropper{};
    };
    explicit KvColorPicker(Options o, QWidget* parent = nullptr);
    // A new colour from the owner.
    void setValue(Argb value);
    bool isOpen() const { return open_; }
    // Painted pieces of the strip: "swatch-<i>", "eyedropper", "unfold".
    QMap<QString, QRect> keyedRects() const;
    QWidget* strip() const { return strip_; }
    const std::vector<Argb>& shownSwatches() const { return list_; }

    // A discrete choice (swatch, hex, eyedropper): reported only when it changes the colour.
    void choose(Argb c);
    void toggleOpen();
    void pickFromEyedropper();

private:
    void refreshPanel();
    Options o_;
    std::vector<Argb> list_;
    bool open_ = false;
    QWidget* strip_ = nullptr;
    QWidget* panel_ = nullptr;
    GradientSlider* hue_ = nullptr;
    GradientSlider* sat_ = nullptr;
    GradientSlider* light_ = nullptr;
    GradientSlider* alpha_ = nullptr;
    HexField* hex_ = nullptr;
};

}  // namespace tessaro
