// Keeps a panel shown inside another in step with its page: a call on every
// new project state and on every player report, for as long as the owner
// widget and the page live.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "model/layer.h"

class QWidget;

namespace tessaro {

class EditorScreen;

// Either call may be empty. The follower belongs to `owner`.
QObject* followPage(QWidget* owner, EditorScreen& page, std::function<void()> onState,
                    std::function<void()> onPlayer);

// The page's project's layer by id; null when there is no project or no such layer.
LayerPtr pageLayer(EditorScreen& page, const std::string& layerId);

// Keeps a layer panel on its layer: `setLayer` gets the project's current version of `layerId`
// on every new state (nothing while the layer is gone); `onPlayer` may be empty.
void followLayer(QWidget* panel, EditorScreen& page, const std::string& layerId,
                 std::function<void(const LayerPtr&)> setLayer, std::function<void()> onPlayer);

// The same for a panel with setLayer(LayerPtr); one with playerMoved() follows the player too.
template <typename Panel>
Panel* followLayer(Panel* panel, EditorScreen& page, const std::string& layerId) {
    QPointer<Panel> guard(panel);
    std::function<void()> onPlayer;
    if constexpr (requires(Panel& p) { p.playerMoved(); })
        onPlayer = [guard] {
            if (guard) guard->playerMoved();
        };
    followLayer(
        panel, page, layerId,
        [guard](const LayerPtr& layer) {
            if (guard) guard->setLayer(layer);
        },
        std::move(onPlayer));
    return panel;
}

}  // namespace tessaro
