// The text, stickers and media tool panels: what each needs from the editor
// page, and the registration of their factories for the tool-panel region.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "features/editor/application/editor_controller.h"
#include "toolkit/async/subscription.h"

class QWidget;

namespace tk {
class ProviderContainer;
}

namespace tessaro {

class EditorScreen;
class MediaEngine;

// The page as the three panels see it; every function may stay empty.
struct ToolPanelEnv {
    EditorController* ctl = nullptr;
    tk::ProviderContainer* container = nullptr;
    std::function<Micros()> position;
    std::function<void(Micros)> seek;
    std::function<void()> play;
    // The selection inspector has a column of its own.
    std::function<bool()> threeColumns;
    // Told on every change the panels follow besides the editor state (the
    // page's layout); answers the subscription.
    std::function<tk::Subscription(std::function<void()>)> listenLayout;
    std::function<void(const QString&)> toast;
    // Panels built by other features; empty ones show a "slot-<Name>" placeholder.
    std::function<QWidget*(const std::string& layerId, QWidget* parent)> textInspector, imageInspector;
    std::function<QWidget*(int clipIndex, QWidget* parent)> clipInspector, clipDangerActions;
    std::function<QWidget*(QWidget* parent)> textTemplatesGrid, shapeLibraryGrid;

    std::int64_t playheadMs() const { return position ? toMs(position()) : 0; }
    std::shared_ptr<MediaEngine> engine() const { return ctl ? ctl->services().engine : nullptr; }
};

// The environment of a real editor page.
ToolPanelEnv toolPanelEnvOf(EditorScreen& page);

}  // namespace tessaro
