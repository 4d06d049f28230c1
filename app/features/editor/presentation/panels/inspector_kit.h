// Painted editors of the inspector kit: the keyframe diamond, the bezier
// curve editor and the gradient stop bar. They report through callbacks and
// are rebuilt (or re-fed) with the owner's new value.
#pragma once

#include "core/ui/kv_pressable.h"
#include "features/editor/application/curve_picker_model.h"
#include "core/ui/gradient_edit.h"
#include "features/editor/application/prop_kit.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace tessaro {

class KfDiamond : public KvPressable {
public:
    explicit KfDiamond(KfDiamondModel model, QWidget* parent = nullptr);
    const KfDiamondModel& model() const { return m_; }
    // In place, so a player tick never swaps the widget under the pointer.
    void setModel(KfDiamondModel model);
    QSize sizeHint() const override;

private:
    KfDiamondModel m_;
    QWidget* face_ = nullptr;
};

// Paints a state's face; shared by the diamond and gallery renders.
void paintKfDiamond(QPainter& p, const QRectF& box, KfState state, bool active);

class BezierEditor : public QWidget {
public:
    struct Options {
        BezierValues points{kDefaultBezier};
        std::function<void(const BezierValues&)> onChanged;
        std::function<void()> onStart;
    };
    explicit BezierEditor(Options o, QWidget* parent = nullptr);
    void setPoints(const BezierValues& points);
    const BezierValues& points() const { return o_.points; }
    // The curve area in widget coordinates (width : height = 1.6).
    QRectF curveArea() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    BezierArea area() const;
    QRectF presetRect(int i) const;
    Options o_;
    std::optional<int> dragging_;
};

class GradientBar : public QWidget {
public:
    struct Options {
        GradientSpec gradient;
        std::size_t selected = 0;
        std::function<void(std::size_t)> onSelect{};
        std::function<void(std::size_t, double)> onMove{};
        std::function<void()> onStart{};
        std::function<void(double)> onAdd{};  // empty when no stop may be added
    };
    explicit GradientBar(Options o, QWidget* parent = nullptr);
    void setGradient(const GradientSpec& g, std::size_t selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Options o_;
    std::optional<std::size_t> dragging_;
    bool pressed_ = false;
    double pressX_ = 0;
};

// The stop bar's picture over a width in logical pixels (also for gallery renders).
void paintGradientBar(QPainter& p, double width, const GradientSpec& g, std::size_t selected);

}  // namespace tessaro

namespace tessaro {

class KvSlider;

// A slider whose writes follow the keyframe rule, with its diamond beside it.
class KfSlider : public QWidget {
public:
    struct Options {
        QString label;
        double min = 0, max = 1;
        std::function<QString(double)> format;
        KfSliderModel model;
    };
    explicit KfSlider(Options o, QWidget* parent = nullptr);
    KvSlider* slider() const { return slider_; }
    KfDiamond* diamond() const { return diamond_; }
    // In place: the value shown (clamped) and a diamond for the new state.
    void update(double shown, KfDiamondModel diamond);

private:
    double min_ = 0, max_ = 1;
    KvSlider* slider_ = nullptr;
    KfDiamond* diamond_ = nullptr;
};

class KvChoiceRowBase;

// Named eases and a custom bezier; the bezier editor follows while the value is one.
class CurvePicker : public QWidget {
public:
    struct Options {
        EaseId value;
        std::function<void(const EaseId&)> onChanged{};
        bool allowDefault = false;
        std::function<void()> onStart{};
    };
    explicit CurvePicker(Options o, QWidget* parent = nullptr);
    void setValue(const EaseId& value);
    const EaseId& value() const { return o_.value; }
    KvChoiceRowBase* row() const { return row_; }
    BezierEditor* editor() const { return editor_; }

private:
    void rebuild();
    Options o_;
    KvChoiceRowBase* row_ = nullptr;
    BezierEditor* editor_ = nullptr;
};

}  // namespace tessaro
