// What the editor holds for one open project: the current snapshot, the undo
// and redo stacks of whole snapshots, and the selection.
#pragma once

#include "model/project.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

using ProjectStack = std::shared_ptr<const std::vector<ProjectPtr>>;

class EditorState;
using EditorStatePtr = std::shared_ptr<const EditorState>;

class EditorState {
public:
    // The undo and redo stacks together never hold more than this.
    static constexpr std::size_t kMaxHistory = 5000;

    struct Fields {
        ProjectPtr project;
        ProjectStack undo = emptyStack();
        ProjectStack redo = emptyStack();
        std::optional<std::int64_t> selectedSegment{};
        std::optional<std::string> selectedLayer{};
        std::vector<std::string> multi{};  // insertion-ordered, no duplicates
        std::optional<std::int64_t> selectedCaption{};
        // Why the last background save failed; cleared by the next good one.
        std::optional<std::string> saveError{};
    };

    static EditorStatePtr make(Fields f);
    // A freshly opened project: empty stacks, nothing selected.
    static EditorStatePtr initial(ProjectPtr project);

    const ProjectPtr& project() const { return f_.project; }
    const std::vector<ProjectPtr>& undo() const { return *f_.undo; }
    const std::vector<ProjectPtr>& redo() const { return *f_.redo; }
    const ProjectStack& undoStack() const { return f_.undo; }
    const ProjectStack& redoStack() const { return f_.redo; }
    const std::optional<std::int64_t>& selectedSegment() const { return f_.selectedSegment; }
    const std::optional<std::string>& selectedLayer() const { return f_.selectedLayer; }
    const std::vector<std::string>& multi() const { return f_.multi; }
    const std::optional<std::int64_t>& selectedCaption() const { return f_.selectedCaption; }
    const std::optional<std::string>& saveError() const { return f_.saveError; }

    bool canUndo() const { return !f_.undo->empty(); }
    bool canRedo() const { return !f_.redo->empty(); }
    // The primary layer first, then the further ones in selection order.
    std::vector<std::string> selection() const;
    bool isLayerSelected(const std::string& id) const;

    struct Patch {
        std::optional<ProjectPtr> project{};
        std::optional<ProjectStack> undo{};
        std::optional<ProjectStack> redo{};
        std::optional<std::int64_t> selectedSegment{};
        std::optional<std::string> selectedLayer{};
        std::optional<std::vector<std::string>> multi{};
        std::optional<std::int64_t> selectedCaption{};
        std::optional<std::string> saveError{};
        // These win over the fields above.
        bool clearSelection = false;  // segment
        bool clearLayer = false;      // primary and further layers
        bool clearCaption = false;
        bool clearSaveError = false;
    };
    EditorStatePtr copyWith(const Patch& p) const;

    static const ProjectStack& emptyStack();
    // `stack` followed by `p`, dropping the oldest entry when it is full.
    // The stack with `p` on top, its oldest entries dropped to keep at most `limit` (at least one).
    static ProjectStack pushed(const ProjectStack& stack, const ProjectPtr& p, std::size_t limit = kMaxHistory);

    explicit EditorState(Fields f) : f_(std::move(f)) {}

private:
    Fields f_;
};

}  // namespace tessaro
