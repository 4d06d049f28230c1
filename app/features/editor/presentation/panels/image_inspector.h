// The inspector of an image layer (picture, sticker, emoji or shape): tabs
// for the shape, the layer, its look, mask, animation and colour grade. It
// follows the project in place; a drag survives playback.
#pragma once

#include "core/ui/kv_pressable.h"
#include "features/editor/application/image_inspector_rules.h"
#include "features/editor/application/layer_panel_ctx.h"
#include "features/editor/presentation/panels/shape_library.h"
#include "toolkit/async/subscription.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace tessaro {

class EditorScreen;
class KvTabsBar;
class UserStyles;

// A kind tile of the shape tab: the kind drawn in white, or black on white when current.
class ShapeKindTile : public KvPressable {
public:
    ShapeKindTile(const std::string& kind, bool current, double size, std::function<void()> onTap,
                  QWidget* parent = nullptr);
    const std::string& kind() const { return kind_; }
    bool isCurrent() const { return current_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string kind_;
    bool current_;
    ShapeIconPainter icon_;
};

class ImageInspector : public QWidget {
public:
    // `page` (may be null) gives the panels other features build.
    ImageInspector(LayerPanelCtx ctx, LayerPtr layer, EditorScreen* page, QWidget* parent = nullptr);
    ~ImageInspector() override;
    // The project's new version of the layer (same id).
    void setLayer(LayerPtr layer);
    void playerMoved();
    ImgTab tab() const { return tab_; }
    void setTab(ImgTab t);
    KvTabsBar* tabs() const { return tabs_; }

private:
    std::shared_ptr<const ImageLayer> current() const;
    // Commits f over the project's version of the layer; a change that leaves it as it is commits nothing.
    void set(const std::function<LayerPtr(const std::shared_ptr<const ImageLayer>&)>& f, bool history = true);
    void shape(const std::function<ShapeSpec(const ShapeSpec&)>& f, bool history = true);
    void mask(const std::function<LayerMask(const LayerMask&)>& f, bool history = true);
    void cp();
    void rebuild();
    void rebuildTabs();
    std::string shapeKey() const;
    std::vector<Argb> palette() const;
    QWidget* buildTab(ImgTab t);
    QWidget* shapeTab();
    QWidget* layerTab();
    QWidget* lookTab();
    QWidget* maskTab();
    QWidget* animTab();
    QWidget* colorTab();

    LayerPanelCtx ctx_;
    std::string id_;
    std::shared_ptr<const ImageLayer> layer_;
    EditorScreen* page_;
    ImgTab tab_;
    KvTabsBar* tabs_ = nullptr;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    std::string shape_;
    std::vector<std::function<void()>> updaters_;
    std::vector<std::function<void()>> playerUpdaters_;
    std::unique_ptr<UserStyles> ownStyles_;
    tk::Subscription railSub_;
};

// The inspector for a layer of the page, following the project and the player;
// null when the layer is not an image layer.
QWidget* makeImageInspector(EditorScreen& page, const std::string& layerId, QWidget* parent);

}  // namespace tessaro
