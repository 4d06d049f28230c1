// The tool rail: a 32-wide column of the ten rail tools in four groups,
// scrolling when the window is short. It follows the canvas tool and the rail
// mode, and the key bindings it is handed.
#pragma once

#include "features/editor/application/tool_rail.h"
#include "toolkit/state/listenable.h"

#include <QScrollArea>

#include <map>

namespace tessaro {

class ChromeButton;
class KvContextMenu;

struct ToolRailProps {
    ToolRailHost host;
    ShortcutBindings bindings{};
    bool singleKeys = true;
};

class ToolRail : public QScrollArea {
    Q_OBJECT
public:
    explicit ToolRail(ToolRailProps props, QWidget* parent = nullptr);
    void setProps(ToolRailProps props);
    ChromeButton* button(RailTool tool) const;
    // The quick-shapes menu, opened by the shapes button.
    KvContextMenu* openShapesMenu();

protected:
    void changeEvent(QEvent* e) override;

private:
    void apply();
    ToolRailProps props_;
    std::map<RailTool, ChromeButton*> buttons_;
    tk::Subscription toolSub_, modeSub_;
};

}  // namespace tessaro
