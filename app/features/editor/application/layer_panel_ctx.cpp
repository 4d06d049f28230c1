/*
 * Gives layer panels checked access to the project, finds the slot for a new layer, and passes
 * playback and import requests to the host's callbacks.
 */
#include "features/editor/application/layer_panel_ctx.h"

#include <algorithm>
#include <stdexcept>

namespace tessaro {

const Project& LayerPanelCtx::p() const {
    const EditorStatePtr s = ctl_->state();
    if (!s || !s->project()) throw std::logic_error("layer panel used without an editor state for " + projectId());
    return *s->project();
}

std::int64_t LayerPanelCtx::total() const { return std::max<std::int64_t>(1, toMs(p().timeline().duration())); }

LayerPanelCtx::Slot LayerPanelCtx::slot(std::int64_t len) const { return layerSlot(len, total(), pos()); }

LayerPanelCtx::Slot layerSlot(std::int64_t len, std::int64_t total, std::int64_t pos) {
    // With total 5000, a len of 2000 at pos 4000 gives latest 3000 and the slot 3000 to 5000.
    const std::int64_t length = std::min(len, total);
    const std::int64_t latest = total - length;
    const std::int64_t start = std::max<std::int64_t>(0, std::min(pos, latest));
    return {start, start + length};
}

void LayerPanelCtx::preview(const Layer& layer) const {
    if (player_.seek) player_.seek(fromMs(layer.start()));
    if (player_.play) player_.play();
}

void LayerPanelCtx::playFrom(std::int64_t ms) const {
    if (player_.seek) player_.seek(fromMs(ms));
    if (player_.play) player_.play();
}

QCoro::Task<std::string> LayerPanelCtx::importFile(std::string path) const {
    if (!importer_) throw std::runtime_error("no media import for this panel");
    // The importer is copied into the coroutine before it can suspend, so the waiting task does
    // not depend on this object, which hosts replace on each build.
    auto importer = importer_;
    std::string id = projectId();
    auto task = importer(std::move(id), std::move(path));
    std::string copied = co_await std::move(task);
    co_return copied;
}

}  // namespace tessaro
