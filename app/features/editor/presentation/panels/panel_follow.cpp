/*
 * Ties a widget to its page through a QObject child that holds the subscriptions: one to the
 * editor state of the page's project and, if asked for, one to the player. The child goes when its
 * owner goes, and a report is passed on only while the page model's alive flag holds. Following a
 * layer uses the same path and looks the layer up anew on each state.
 */
#include "features/editor/presentation/panels/panel_follow.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/editor_page_model.h"
#include "features/editor/presentation/editor_screen.h"
#include "toolkit/state/provider.h"

#include <QWidget>
#include <memory>
#include <vector>

namespace tessaro {
namespace panel_follow_impl {
namespace {

class PageFollower : public QObject {
public:
    PageFollower(QWidget* owner, EditorScreen& page, std::function<void()> onState, std::function<void()> onPlayer)
        : QObject(owner) {
        std::weak_ptr<bool> alive = page.model().aliveFlag();
        auto guard = [alive](const std::function<void()>& f) {
            // An expired or false flag drops the report, and so does an empty callback.
            if (auto a = alive.lock(); a && *a && f) f();
        };
        subs_.push_back(page.container().listen(
            editorProvider(page.projectId()),
            [guard, onState](const EditorStatePtr&, const EditorStatePtr&) { guard(onState); }));
        if (onPlayer) subs_.push_back(page.playerHandle().listen([guard, onPlayer] { guard(onPlayer); }));
    }

private:
    std::vector<tk::Subscription> subs_;
};

}  // namespace
}  // namespace panel_follow_impl

QObject* followPage(QWidget* owner, EditorScreen& page, std::function<void()> onState,
                    std::function<void()> onPlayer) {
    return new panel_follow_impl::PageFollower(owner, page, std::move(onState), std::move(onPlayer));
}

LayerPtr pageLayer(EditorScreen& page, const std::string& layerId) {
    const auto project = page.controller().project();
    return project ? project->layer(layerId) : nullptr;
}

void followLayer(QWidget* panel, EditorScreen& page, const std::string& layerId,
                 std::function<void(const LayerPtr&)> setLayer, std::function<void()> onPlayer) {
    EditorScreen* pg = &page;
    followPage(
        panel, page,
        [pg, layerId, setLayer = std::move(setLayer)] {
            // pg is a raw pointer, reached only after the follower's guard has found the flag
            // true.
            if (auto current = pageLayer(*pg, layerId)) setLayer(current);
        },
        std::move(onPlayer));
}

}  // namespace tessaro
