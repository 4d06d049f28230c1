// A real EditorController over one in-memory project with a playhead the
// panels read, for the inspectors' logic and widget tests.
#pragma once

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/layer_panel_ctx.h"

#include "support/one_project_store.h"

#include <memory>

namespace tessaro::test {

// Puts a controller over a project built from the given fields, so that inspector widgets can be
// driven without an editor page. Tests move the playhead by writing playheadUs, edit through ed or
// the widgets, and read the outcome from steps(), project() and layer(). The functions below build
// sources and clips for such projects.
struct InspEditor {
    std::int64_t playheadUs = 0;
    std::unique_ptr<EditorController> ed;

    explicit InspEditor(Project::Fields f) {
        if (f.id.empty()) f.id = "insp";
        auto p = Project::make(std::move(f));
        ed = std::make_unique<EditorController>(p->id(), std::make_shared<OneProjectStore>(p));
    }
    // The lambda holds a pointer to this object and reads playheadUs at each call, so a context
    // must not outlive the InspEditor.
    LayerPanelCtx ctx() { return LayerPanelCtx(ed.get(), [this] { return playheadUs; }); }
    std::size_t steps() const { return ed->state()->undo().size(); }
    ProjectPtr project() const { return ed->project(); }
    LayerPtr layer(const std::string& id) const { return ed->project()->layer(id); }
};

inline MediaSourcePtr videoSource(const std::string& id, std::int64_t w = 1920, std::int64_t h = 1080,
                                  std::int64_t rot = 0, bool audio = true) {
    auto s = std::make_shared<MediaSource>();
    s->id = id;
    s->path = "/tmp/" + id + ".mp4";
    s->duration = fromMs(60000);
    s->width = w;
    s->height = h;
    s->rotation = rot;
    s->hasAudio = audio;
    return s;
}

inline SegmentPtr clip(const std::string& src, std::int64_t sMs, std::int64_t eMs) {
    return Segment::make({.src = src, .start = fromMs(sMs), .end = fromMs(eMs)});
}

}  // namespace tessaro::test
