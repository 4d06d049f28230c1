// A real EditorController over one in-memory project with a playhead the
// panels read, and layers written the way project.json holds them.
#pragma once

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/layer_panel_ctx.h"

#include "support/one_project_store.h"

#include <memory>
#include <vector>

namespace tessaro::test2 {

// Lets panels run on a real controller with a recorded player. ctx() hands out callbacks that read
// playheadUs, append to seeks and count plays, and steps() gives the length of the undo list.
// Those callbacks hold this object's address, so it must stay in place and outlive each panel
// built from ctx().
struct Ed2 {
    // In microseconds, unlike seeks; set it with fromMs.
    std::int64_t playheadUs = 0;
    std::vector<std::int64_t> seeks;  // ms, in order
    int plays = 0;
    std::unique_ptr<EditorController> ed;

    explicit Ed2(Project::Fields f) {
        // Callers that don't care about the id still get a non-empty one.
        if (f.id.empty()) f.id = "insp2";
        auto p = Project::make(std::move(f));
        ed = std::make_unique<EditorController>(p->id(), std::make_shared<test::OneProjectStore>(p));
    }
    LayerPanelCtx ctx() {
        LayerPanelCtx::Player player{[this](Micros t) { seeks.push_back(toMs(t)); }, [this] { ++plays; }};
        return LayerPanelCtx(ed.get(), [this] { return playheadUs; }, player);
    }
    std::size_t steps() const { return ed->state()->undo().size(); }
    ProjectPtr project() const { return ed->project(); }
    LayerPtr layer(const std::string& id) const { return ed->project()->layer(id); }
};

inline LayerPtr layerFrom(const Json& j) { return Layer::fromJson(j); }

inline SegmentPtr clip2(const std::string& src, std::int64_t sMs, std::int64_t eMs) {
    return Segment::make({.src = src, .start = fromMs(sMs), .end = fromMs(eMs)});
}

}  // namespace tessaro::test2
