// The look editor (blur, drop shadow, outline, corners, mirror, crop and
// colour correction of a text or image layer), its colour-correction block,
// and the small toggle chip the meta bar and the styles row reuse.
#pragma once

#include "core/ui/kv_icons.h"
#include "core/ui/kv_pressable.h"
#include "features/editor/application/look_editor_model.h"
#include "features/editor/application/prop_kit.h"
#include "toolkit/state/listenable.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;
class QVBoxLayout;

namespace tessaro {

class KfSlider;
class KvSlider;
class KvRowSwitch;
class KvColorPicker;

// The kit's icon by Material name.
QIcon kitIcon(const QString& name, KvIconStyle style = KvIconStyle::round);
// A pressable caption in the accent colour ("Reset", "Original proportions").
KvPressable* makeAccentLink(const QString& text, std::function<void()> onTap, QWidget* parent = nullptr);
// A caption-style label.
QWidget* makeKitCaption(const QString& text, double size = 11, QWidget* parent = nullptr);

class KitChip : public KvPressable {
    Q_OBJECT
public:
    KitChip(const QIcon& icon, const QString& label, bool selected, std::function<void()> onTap,
            int quarterTurns = 0, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString label() const { return label_; }
    std::optional<bool> toggledState() const override { return selected_; }
    QSize sizeHint() const override;
    double progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon icon_;
    QString label_;
    bool selected_;
    int quarterTurns_;
    double progress_;
    QVariantAnimation* anim_;
};

class ColorAdjustEditor : public QWidget {
public:
    using WithAdjust = std::function<LayerPtr(const LayerPtr&, const ColorAdjust&)>;
    ColorAdjustEditor(PropKit kit, ColorAdjust adjust, WithAdjust withAdjust, QWidget* parent = nullptr);
    // In place, from a kit over the layer's newest copy.
    void update(PropKit kit, ColorAdjust adjust);
    KfSlider* slider(std::string_view key) const;
    QWidget* resetLink() const { return reset_; }

private:
    KfSliderModel modelFor(const std::string& key) const;
    PropKit kit_;
    ColorAdjust adjust_;
    WithAdjust withAdjust_;
    std::vector<KfSlider*> sliders_;
    QWidget* reset_ = nullptr;
};

class LookEditor : public QWidget {
public:
    LookEditor(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent = nullptr);
    // Re-reads the project and the playhead; the owner calls it when the player notifies.
    void refresh();
    const LookControls& controls() const { return controls_; }
    ColorAdjustEditor* adjustEditor() const { return adjust_; }

private:
    LayerPtr current() const;
    PropKit kitNow() const;
    // Writes f over the look the project holds; nothing once the layer is gone.
    void set(const std::function<LayerLook(const LayerLook&)>& f, bool history = true);
    void rebuild();
    std::string shapeKey(const Layer& l) const;

    LayerPanelCtx ctx_;
    LayerPtr input_;
    LayerLook shown_;
    LookControls controls_;
    std::string shape_;
    QWidget* body_ = nullptr;
    QVBoxLayout* col_ = nullptr;
    ColorAdjustEditor* adjust_ = nullptr;
    std::vector<std::function<void()>> refreshers_;
    tk::Subscription sub_;
};

}  // namespace tessaro
