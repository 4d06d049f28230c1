// Layer inspectors: the text inspector with its nine tabs, the transform
// editor it shares with the image inspector, the layer danger row and the
// icon chip. Each follows the project in place: controls take new values
// without being rebuilt, so a drag or a focused field survives playback.
#pragma once

#include "core/ui/kv_pressable.h"
#include "features/editor/application/inspector_text.h"
#include "features/editor/application/inspector_transform.h"
#include "features/editor/application/layer_panel_ctx.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QPlainTextEdit;
class QVBoxLayout;

namespace tessaro {

class EditorScreen;
class KvTabsBar;
class UserStyles;

// A 40 × 36 chip with an icon, selected or not.
class IconChip : public KvPressable {
public:
    IconChip(const QString& icon, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool s);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {40, 36}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
    bool selected_;
};

// The "Delete" row every layer inspector ends with.
QWidget* makeLayerDangerActions(const LayerPanelCtx& ctx, const std::string& layerId, QWidget* parent = nullptr);

class TransformEditor : public QWidget {
public:
    TransformEditor(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent = nullptr);
    // Re-reads the layer and the playhead; values change in place.
    void refresh();
    const TransformTable& table() const { return table_; }

private:
    LayerPtr current() const;
    void rebuild();
    std::string shapeKey() const;
    LayerPanelCtx ctx_;
    LayerPtr layer_;
    TransformTable table_;
    std::string shape_;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    std::vector<std::function<void()>> updaters_;
};

class TextInspector : public QWidget {
public:
    // `page` (may be null) gives the panels other features build.
    TextInspector(LayerPanelCtx ctx, LayerPtr layer, EditorScreen* page, QWidget* parent = nullptr);
    ~TextInspector() override;
    // The project's new version of the layer (same id).
    void setLayer(LayerPtr layer);
    // The player moved: the parts that show values at the playhead update.
    void playerMoved();
    TextTab tab() const { return tab_; }
    void setTab(TextTab t);
    QPlainTextEdit* textField() const { return text_; }
    bool typingOpen() const { return typing_.open(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<const TextLayer> current() const;
    // Commits f over the project's version of the layer; a discrete change
    // that leaves the layer as it is commits nothing.
    void set(const std::function<LayerPtr(const std::shared_ptr<const TextLayer>&)>& f, bool history = true);
    void style(const std::function<TextStyleSpec(const TextStyleSpec&)>& f, bool history = true);
    void cp();
    void rebuild();
    std::string shapeKey() const;
    void update();
    QWidget* buildTab(TextTab t);
    QWidget* textTab();
    QWidget* styleTab();
    QWidget* bgTab();
    QWidget* strokeTab();
    QWidget* shadowTab();
    QWidget* lookTab();
    QWidget* layerTab();
    QWidget* keywordsTab();
    std::vector<Argb> palette() const;

    LayerPanelCtx ctx_;
    std::string id_;
    std::shared_ptr<const TextLayer> layer_;
    EditorScreen* page_;
    TextTab tab_;
    TypingRun typing_;
    bool settingText_ = false;
    KvTabsBar* tabs_ = nullptr;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    std::string shape_;
    std::vector<std::function<void()>> updaters_;
    // The parts that show values at the playhead.
    std::vector<std::function<void()>> playerUpdaters_;
    std::unique_ptr<UserStyles> ownStyles_;
};

}  // namespace tessaro
