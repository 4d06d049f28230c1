// The inspector of an audio layer: title, duplicate, the sound tab (ducking,
// loop, the built-in sound swap, volume and the sound effects) and the
// creative effects tab. It follows the project and the playhead in place.
#pragma once

#include "features/editor/application/audio_inspector_rules.h"
#include "features/editor/application/layer_panel_ctx.h"
#include "features/editor/application/prop_kit.h"
#include "features/editor/presentation/panels/audio_fx_panel.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tessaro {

class EditorScreen;
class KfSlider;
class KvTabsBar;

class AudioInspector : public QWidget {
public:
    AudioInspector(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent = nullptr);
    void setLayer(LayerPtr layer);
    void playerMoved();
    AudioTab tab() const { return tab_; }
    void setTab(AudioTab t);
    KfSlider* volume() const { return volume_; }
    AudioFxEditor* fxEditor() const { return fx_; }

private:
    std::shared_ptr<const AudioLayer> current() const;
    void set(const std::function<LayerPtr(const std::shared_ptr<const AudioLayer>&)>& f, bool history = true);
    void rebuild();
    std::string shapeKey() const;
    AudioFxEditor::Inputs fxInputs() const;
    KfSliderModel volumeModel() const;

    LayerPanelCtx ctx_;
    std::string id_;
    std::shared_ptr<const AudioLayer> layer_;
    AudioTab tab_;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* title_ = nullptr;
    KvTabsBar* tabs_ = nullptr;
    KfSlider* volume_ = nullptr;
    AudioFxEditor* fx_ = nullptr;
    std::string shape_;
    std::vector<std::function<void()>> updaters_;
};

// The inspector for a layer of the page, following the project and the player;
// null when the layer is not an audio layer.
QWidget* makeAudioInspector(EditorScreen& page, const std::string& layerId, QWidget* parent);

}  // namespace tessaro
