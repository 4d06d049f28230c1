// The stickers tool's panel: the selected picture's inspector, or the picture
// import, the shape library, the drawing tools with the brush settings and the
// emoji grid. The sidebar's shapes entry narrows it to shapes and drawing.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/stickers_panel.h"
#include "features/editor/presentation/panels/content_tool_panels.h"

class QVBoxLayout;

namespace tessaro {

class KvSlider;
class KvNumberField;
class KvRowSwitch;
class KvColorPicker;

// The 36 emoji drawn in one widget; a tap reports the emoji's index.
class EmojiGrid : public QWidget {
public:
    explicit EmojiGrid(std::function<void(int)> onTap, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    // "emoji-<i>" in widget coordinates.
    QRect tileRect(int i) const;
    double tileWidth() const;  // logical
    int columns() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::function<void(int)> onTap_;
};

// The drawing tools and, with the brush, its settings. It stays while the tool
// and the settings change and follows both.
class DrawingSection : public QWidget {
public:
    // `palette`: the brand kit's colours offered as swatches.
    explicit DrawingSection(std::vector<Argb> palette, QWidget* parent = nullptr);
    CanvasTool shownTool() const { return tool_; }
    void setPalette(std::vector<Argb> palette);

private:
    void rebuildTool();
    void syncBrush();
    std::vector<Argb> palette_;
    CanvasTool tool_ = CanvasTool::select;
    QVBoxLayout* col_ = nullptr;
    QWidget* toolBody_ = nullptr;
    KvSlider* width_ = nullptr;
    KvNumberField* widthField_ = nullptr;
    KvSlider* smooth_ = nullptr;
    KvRowSwitch* pressure_ = nullptr;
    KvColorPicker* color_ = nullptr;
    std::vector<tk::Subscription> subs_;
};

class StickersToolPanel : public QWidget {
public:
    explicit StickersToolPanel(ToolPanelEnv env, QWidget* parent = nullptr);
    const std::optional<std::string>& inspected() const { return inspected_; }
    void refresh();
    void addEmoji(int index);
    // "photo" or "file": picks, copies and adds a picture layer.
    void importPicture(bool photo);

private:
    void rebuild();
    ToolPanelEnv env_;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    bool shown_ = false;
    bool shapesOnly_ = false;
    std::optional<std::string> inspected_;
    std::vector<Argb> palette_;
    DrawingSection* drawing_ = nullptr;
    std::vector<tk::Subscription> subs_;
};

}  // namespace tessaro
