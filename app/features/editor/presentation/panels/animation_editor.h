// The animation tab of the text and image inspectors: in, out and loop
// animations as chip grids, their durations and curves, the loop speed and
// the amount. Every pick replays the part it changed in the preview.
#pragma once

#include "features/editor/application/anim_editor_rules.h"
#include "features/editor/application/layer_panel_ctx.h"

#include <QWidget>
#include <functional>
#include <map>
#include <vector>

class QVBoxLayout;

namespace tessaro {

class EditorScreen;
class KvChoiceChip;
class KvSlider;

// The animation of a text or image layer.
const TextAnim* animOfLayer(const Layer& layer);

class AnimationEditor : public QWidget {
public:
    // Receives a whole new animation; the host stores it as one undo step.
    using OnChanged = std::function<void(const TextAnim&)>;
    AnimationEditor(LayerPanelCtx ctx, LayerPtr layer, OnChanged onChanged, QWidget* parent = nullptr);
    // The project's new version of the layer: values change in place, the
    // column is rebuilt only when a section appears or goes.
    void setLayer(LayerPtr layer);
    // The chip of an animation in one grid, or null.
    KvChoiceChip* chip(AnimList list, const std::string& id) const;

private:
    LayerPtr current() const;
    TextAnim anim() const;
    void apply(const TextAnim& next, bool previewEnd);
    void setAnim(const std::function<TextAnim(const TextAnim&)>& f, bool history);
    void rebuild();
    std::string shapeKey() const;
    QWidget* grid(AnimList list, const std::string& selected);
    KvSlider* slider(const QString& label, double value, double min, double max,
                     std::function<QString(double)> text, std::function<void(double)> onChanged);

    LayerPanelCtx ctx_;
    LayerPtr layer_;
    std::string id_;
    bool image_;
    OnChanged onChanged_;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    std::string shape_;
    std::map<std::pair<int, std::string>, KvChoiceChip*> chips_;
    std::vector<std::function<void()>> updaters_;
};

// The editor for a layer of the page, following the project; it stores picks
// through the controller with history. Null when the layer is not text or image.
QWidget* makeAnimationEditor(EditorScreen& page, const std::string& layerId, QWidget* parent);

}  // namespace tessaro
