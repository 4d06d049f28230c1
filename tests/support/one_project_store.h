#pragma once
// An editor store that holds one project in memory and writes nowhere: for tests and
// benchmarks that drive a real EditorController without the project repository.
// Header only: the support library does not link App.

#include "features/editor/application/editor_controller.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaro::test {

class OneProjectStore : public EditorStore {
public:
    ProjectPtr project;

    OneProjectStore() = default;
    explicit OneProjectStore(ProjectPtr p) : project(std::move(p)) {}

    std::optional<std::vector<ProjectPtr>> loadedProjects() override { return std::vector<ProjectPtr>{project}; }
    // Every project is already loaded, so a fetch never has to finish.
    tk::Future<ProjectPtr> get(const std::string&) override { return tk::Completer<ProjectPtr>().future(); }
    tk::Future<bool> upsert(const ProjectPtr&) override {
        tk::Completer<bool> c;
        c.complete(true);
        return c.future();
    }
    void save(const ProjectPtr&) override {}
    void syncProject(const ProjectPtr&) override {}
};

}  // namespace tessaro::test
