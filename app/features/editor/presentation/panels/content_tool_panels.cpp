#include "features/editor/presentation/panels/content_tool_panels.h"

#include <QPointer>

#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/media_bin.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/editor/presentation/panels/stickers_panel.h"
#include "features/editor/presentation/panels/text_tool_panel.h"
#include "features/editor/presentation/tool_panel_registry.h"

namespace tessaro {

ToolPanelEnv toolPanelEnvOf(EditorScreen& page) {
    QPointer<EditorScreen> pg(&page);
    // Every call goes through the guarded page: the panels may outlive a torn-down page for a moment.
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    auto live = [pg, alive]() -> EditorScreen* {
        auto a = alive.lock();
        return a && *a && pg ? pg.data() : nullptr;
    };
    ToolPanelEnv env;
    env.ctl = &page.controller();
    env.container = &page.container();
    env.position = [live] {
        auto* p = live();
        return p ? p->playerHandle().position() : Micros(0);
    };
    env.seek = [live](Micros t) {
        if (auto* p = live()) p->playerHandle().seek(t);
    };
    env.play = [live] {
        if (auto* p = live()) p->playerHandle().play();
    };
    env.threeColumns = [live] {
        auto* p = live();
        return p && p->model().threeColumns();
    };
    env.listenLayout = [live](std::function<void()> fn) -> tk::Subscription {
        auto* p = live();
        if (!p) return {};
        return p->built().addListener([live, fn = std::move(fn)] {
            if (live()) fn();
        });
    };
    env.toast = [live](const QString& text) {
        if (auto* p = live(); p && p->model().host().toast) p->model().host().toast(text, "error_outline");
    };
    const PanelSlots& ps = panelSlots();
    if (ps.textInspector)
        env.textInspector = [live](const std::string& id, QWidget* parent) -> QWidget* {
            auto* p = live();
            return p ? panelSlots().textInspector(*p, id, parent) : nullptr;
        };
    if (ps.imageInspector)
        env.imageInspector = [live](const std::string& id, QWidget* parent) -> QWidget* {
            auto* p = live();
            return p ? panelSlots().imageInspector(*p, id, parent) : nullptr;
        };
    if (ps.clipInspector)
        env.clipInspector = [live](int clip, QWidget* parent) -> QWidget* {
            auto* p = live();
            return p ? panelSlots().clipInspector(*p, clip, parent) : nullptr;
        };
    if (ps.clipDangerActions)
        env.clipDangerActions = [live](int clip, QWidget* parent) -> QWidget* {
            auto* p = live();
            return p ? panelSlots().clipDangerActions(*p, clip, parent) : nullptr;
        };
    if (ps.textTemplatesGrid)
        env.textTemplatesGrid = [live](QWidget* parent) -> QWidget* {
            auto* p = live();
            return p ? panelSlots().textTemplatesGrid(*p, parent) : nullptr;
        };
    if (ps.shapeLibraryGrid)
        env.shapeLibraryGrid = [live](QWidget* parent) -> QWidget* {
            auto* p = live();
            return p ? panelSlots().shapeLibraryGrid(*p, parent) : nullptr;
        };
    return env;
}

void installToolPanels2() {
    auto& f = toolPanelFactories();
    f[EditorTool::text] = [](EditorScreen& page, QWidget* parent) -> QWidget* {
        return new TextToolPanel(toolPanelEnvOf(page), parent);
    };
    f[EditorTool::stickers] = [](EditorScreen& page, QWidget* parent) -> QWidget* {
        return new StickersToolPanel(toolPanelEnvOf(page), parent);
    };
    f[EditorTool::media] = [](EditorScreen& page, QWidget* parent) -> QWidget* {
        return new MediaToolPanel(toolPanelEnvOf(page), parent);
    };
}

}  // namespace tessaro
