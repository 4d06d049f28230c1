#pragma once
// The audio effect editor of a clip or an audio layer: fades, a ten-band equaliser, pitch,
// clean-up and one creative effect. It keeps no state of its own: it shows the list its host
// hands in and reports every change as a whole new list.
#include <QColor>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/ui/kv_access.h"
#include "features/editor/application/audio_fx_edits.h"

class QLabel;
class QPainter;
class QVBoxLayout;

namespace tessaro {

class KvSlider;
class KvRowSwitch;

// A wrapping row of chips, painted; each chip's key names it in keyedRects().
class AfxChips : public QWidget, public KvPaintedPieces {
    Q_OBJECT
public:
    struct Chip {
        QString value, label, key, icon;  // icon: a Material icon name, or empty
    };
    AfxChips(std::vector<Chip> chips, std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);
    void setSelected(const std::optional<QString>& value);
    std::optional<QString> selected() const { return selected_; }
    std::map<QString, QRect> keyedRects() const;
    std::vector<KvPiece> actingPieces() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent*) override;

private:
    std::vector<QRectF> layoutFor(double width) const;
    int chipAt(QPointF pos) const;
    std::vector<Chip> chips_;
    std::function<void(const QString&)> onSelect_;
    std::optional<QString> selected_;
    int hovered_ = -1;
};

// The band slider's drawing, in logical units: the track, the fill from the zero line to the
// knob, the zero line and the knob at `fraction` (the gain's place in -12..12) of the travel.
struct VSliderPainter {
    double fraction = 0.5;
    QColor track, fill, knob, zero;
    void paint(QPainter& p, QSizeF size) const;
};

// A vertical gain slider of one equaliser band: -12..12 dB over a 64-point box.
class VSlider : public QWidget, public KvPaintedPieces {
    Q_OBJECT
public:
    VSlider(const QString& label, double gain, std::function<void(double)> onChanged, std::function<void()> onStart,
            QWidget* parent = nullptr);
    void setGain(double gain);
    double gain() const { return gain_; }
    QSize sizeHint() const override;
    std::vector<KvPiece> actingPieces() const override { return {{QStringLiteral("band"), QRectF(rect())}}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    void updateFrom(double yPx);
    QString label_;
    double gain_;
    std::function<void(double)> onChanged_;
    std::function<void()> onStart_;
};

// The equaliser's ten band sliders side by side, each over its frequency; they report the band
// and its new gain, and the start of a drag.
class EqBands : public QWidget {
public:
    EqBands(const std::array<double, 10>& gains, std::function<void(int band, double gain)> onBand,
            std::function<void()> onDragStart, QWidget* parent = nullptr);
    void setGains(const std::array<double, 10>& gains);

private:
    std::vector<VSlider*> sliders_;
};

class AudioFxEditor : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::set<AudioFxPart> parts{AudioFxPart::sound, AudioFxPart::creative};
        std::optional<QString> applyAllLabel;
        std::function<void()> onApplyAll;
        AudioFxChain effects;
        bool bypass = false;
        std::function<void(const AudioFxChain&, bool history)> onChanged;
        std::function<void(bool)> onBypass;
        std::function<void()> onDragStart;
        int fadeInMs = 0, fadeOutMs = 0;
        std::function<void(int, bool history)> onFadeIn, onFadeOut;
        QWidget* volume = nullptr;  // the host's own volume control, taken over
        std::function<std::int64_t()> sourceTimeMs;
    };

    explicit AudioFxEditor(Inputs inputs, QWidget* parent = nullptr);
    // New inputs from the host: values update in place; the panel is rebuilt only when the set
    // of controls changes (an effect switched on or off), never during a drag.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return in_; }

private:
    struct Shape {
        std::set<AudioFxPart> parts;
        std::set<std::string> present;
        std::string creative;
        QString applyAllLabel;
        QWidget* volume = nullptr;
        bool operator==(const Shape&) const = default;
    };
    Shape shapeOf(const Inputs& in) const;
    void rebuild();
    void refresh();
    void put(const AudioFx& fx, bool history = true);
    void send(const AudioFxChain& list, bool history);
    const AudioFx* effect(std::string_view id) const { return AudioFxList::byId(in_.effects, id); }
    void setEqGains(const std::array<double, 10>& gains, bool history);

    QWidget* volumeSection();
    QWidget* eqSection();
    QWidget* pitchSection();
    QWidget* cleanSection();
    QWidget* creativeSection(bool alone);
    QWidget* compareSwitch();
    KvSlider* intensitySlider(const std::string& id, bool keyed);
    KvSlider* paramSlider(const std::string& id, const QString& label, const char* key, double min, double max,
                          double fallback, std::function<QString(double)> text, std::function<Json(double)> write,
                          std::optional<int> divisions = std::nullopt);

    Inputs in_;
    Shape shape_;
    QVBoxLayout* column_ = nullptr;
    // Controls whose values follow new inputs in place.
    std::vector<std::function<void()>> refreshers_;
};

}  // namespace tessaro
