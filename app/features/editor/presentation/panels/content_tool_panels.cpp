/*
 * Wraps an editor page in a ToolPanelEnv, a set of functions through which tool panels reach the
 * player, layout, toasts and nested panels. Each function captures the same small guard by value
 * and asks it for the page at call time. When the page is gone the call does nothing or returns an
 * empty result: zero, false, null or an empty subscription. Callers therefore have to accept a
 * null widget from the panel functions.
 */
#include "features/editor/presentation/panels/content_tool_panels.h"

#include <QPointer>

#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/editor_panels.h"

namespace tessaro {

ToolPanelEnv toolPanelEnvOf(EditorScreen& page) {
    QPointer<EditorScreen> pg(&page);
    // Every call goes through the guarded page: the panels may outlive a torn-down page for a moment.
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    // Both tests are needed: the flag can turn false while the page object still exists, and the
    // QPointer clears once the object is destroyed.
    auto live = [pg, alive]() -> EditorScreen* {
        auto a = alive.lock();
        return a && *a && pg ? pg.data() : nullptr;
    };
    ToolPanelEnv env;
    // These two are plain pointers without the guard, so they may only be used while the page's
    // controller and container exist.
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
        // The page is checked again on each notification, because it may have gone between
        // subscribing and the call.
        return p->built().addListener([live, fn = std::move(fn)] {
            if (live()) fn();
        });
    };
    env.toast = [live](const QString& text) {
        // The host's toast function is optional; if it is empty the message is dropped.
        if (auto* p = live(); p && p->model().host().toast) p->model().host().toast(text, "error_outline");
    };
    // The panels shown inside these come from the page's panels, through the guarded page.
    env.textInspector = [live](const std::string& id, QWidget* parent) -> QWidget* {
        auto* p = live();
        return p ? p->panels().textInspector(*p, id, parent) : nullptr;
    };
    env.imageInspector = [live](const std::string& id, QWidget* parent) -> QWidget* {
        auto* p = live();
        return p ? p->panels().imageInspector(*p, id, parent) : nullptr;
    };
    env.clipInspector = [live](int clip, QWidget* parent) -> QWidget* {
        auto* p = live();
        return p ? p->panels().clipInspector(*p, clip, parent) : nullptr;
    };
    env.clipDangerActions = [live](int clip, QWidget* parent) -> QWidget* {
        auto* p = live();
        return p ? p->panels().clipDangerActions(*p, clip, parent) : nullptr;
    };
    env.textTemplatesGrid = [live](QWidget* parent) -> QWidget* {
        auto* p = live();
        return p ? p->panels().textTemplatesGrid(*p, parent) : nullptr;
    };
    env.shapeLibraryGrid = [live](QWidget* parent) -> QWidget* {
        auto* p = live();
        return p ? p->panels().shapeLibraryGrid(*p, parent) : nullptr;
    };
    return env;
}

}  // namespace tessaro
