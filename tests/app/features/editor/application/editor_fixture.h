// A controller over an in-memory store and a fake clock.
#pragma once

#include "features/editor/application/editor_controller.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro::test {

// Keeps every kind of write in its own list, so a test can tell which way a project left the
// controller: upsert for autosave and saveNow, save for dispose. The lists hold the same pointers
// that were passed in, which allows checks by identity.
class MemoryEditorStore : public EditorStore {
public:
    // nullopt means not loaded yet; an empty vector means loaded with no projects in it.
    std::optional<std::vector<ProjectPtr>> list = std::vector<ProjectPtr>{};
    std::vector<ProjectPtr> upserts;
    std::vector<ProjectPtr> saves;
    std::vector<ProjectPtr> syncs;
    int gets = 0;
    // Affects upsert alone; save and syncProject record their call regardless.
    bool failWrites = false;
    // Every get() returns the future of this one completer, so a load stays open until the test
    // completes it, with a project or with null.
    tk::Completer<ProjectPtr> pendingGet;

    std::optional<std::vector<ProjectPtr>> loadedProjects() override { return list; }
    tk::Future<ProjectPtr> get(const std::string&) override {
        ++gets;
        return pendingGet.future();
    }
    tk::Future<bool> upsert(const ProjectPtr& p) override {
        tk::Completer<bool> c;
        if (failWrites) {
            // The failure travels inside the future instead of being thrown from the call, and the
            // project is not recorded.
            c.completeError(std::make_exception_ptr(std::runtime_error("disk full")));
        } else {
            upserts.push_back(p);
            c.complete(true);
        }
        return c.future();
    }
    void save(const ProjectPtr& p) override { saves.push_back(p); }
    void syncProject(const ProjectPtr& p) override { syncs.push_back(p); }
};

// Times are in milliseconds. The id doubles as the text, and extra carries fields such as "group".
inline LayerPtr textLayer(const std::string& id, std::int64_t s = 0, std::int64_t e = 3000, std::int64_t z = 0,
                          Json extra = Json::object()) {
    Layer::Common c{.id = id, .start = s, .end = e, .z = z,
                    .extra = std::make_shared<const Json>(std::move(extra))};
    return TextLayer::make(c, {.text = id});
}

inline LayerPtr imageLayer(const std::string& id, double x = 0.5, double y = 0.5, Json extra = Json::object()) {
    Layer::Common c{.id = id, .start = 0, .end = 3000, .extra = std::make_shared<const Json>(std::move(extra))};
    return ImageLayer::make(c, {.path = "/tmp/a.png", .x = x, .y = y});
}

inline LayerPtr audioLayer(const std::string& id, std::int64_t s = 0, std::int64_t e = 3000,
                           std::optional<std::string> autoKey = std::nullopt, std::int64_t trim = 0) {
    return AudioLayer::make({.id = id, .start = s, .end = e},
                            {.path = "/tmp/a.m4a", .trimStart = trim, .autoKey = std::move(autoKey)});
}

// Despite the Micros type, both arguments are milliseconds; fromMs converts them here. Passing
// converted values would scale them twice.
inline SegmentPtr clip(const std::string& src, Micros startMs, Micros endMs, Json extra = Json::object()) {
    return Segment::make({.src = src, .start = fromMs(startMs), .end = fromMs(endMs), .extra = std::move(extra)});
}

inline MediaSourcePtr source(const std::string& id, Micros durationMs) {
    return std::make_shared<const MediaSource>(MediaSource{.id = id, .path = "/tmp/" + id + ".mp4",
                                                           .duration = fromMs(durationMs)});
}

// Meant for designated initialisers, which must name the fields in the order they are declared
// here.
struct ProjectSpec {
    LayerList layers{};
    std::vector<SegmentPtr> segments{};
    MediaSourceList sources{};
    bool autoSfx = false;
    CaptionWords captions{};
    TrackSpecList tracks{};
};

// The id is fixed to "p1", which tests that build their own controller have to ask for.
inline ProjectPtr makeProject(ProjectSpec s) {
    return Project::make({.id = "p1",
                          .name = "Trip",
                          .sources = std::move(s.sources),
                          .timeline = Timeline(std::move(s.segments)),
                          .captions = std::move(s.captions),
                          .settings = EditSettings().copyWith({.autoSfx = s.autoSfx}),
                          .layers = std::move(s.layers),
                          .tracks = std::move(s.tracks)});
}

// Member order matters. The clock is built before the override that refers to it, and ctl comes
// last so that it is destroyed first, while the store and the scheduler still exist.
class EditorFixture : public ::testing::Test {
protected:
    tk::FakeScheduler clock;
    tk::SchedulerOverride over{clock};
    std::shared_ptr<MemoryEditorStore> store = std::make_shared<MemoryEditorStore>();
    std::unique_ptr<EditorController> ctl;

    // Puts the project in the store's list first, so the controller has its state at once and
    // needs no get(). Opening again starts a new history, but writes already recorded in the store
    // stay.
    EditorController& open(ProjectPtr p) {
        store->list = std::vector<ProjectPtr>{p};
        ctl = std::make_unique<EditorController>(p->id(), store);
        return *ctl;
    }
    EditorController& open(ProjectSpec s = {}) { return open(makeProject(std::move(s))); }

    // Needs a loaded project: the state is dereferenced without a check, so tests of the unloaded
    // case look at ctl->state() instead.
    const EditorState& st() const { return *ctl->state(); }
    ProjectPtr proj() const { return ctl->project(); }
    std::size_t undos() const { return st().undo().size(); }
    LayerPtr layer(const std::string& id) const { return proj()->layer(id); }
    std::vector<std::string> layerIds() const {
        std::vector<std::string> out;
        for (const auto& l : proj()->layers()) out.push_back(l->id());
        return out;
    }
};

}  // namespace tessaro::test
