/*
 * Builds immutable editor snapshots: a change copies the fields, applies a patch to the copy and
 * wraps it in a new shared const object, so whoever holds an earlier state keeps seeing it
 * unchanged. The stacks are shared const vectors too; copying a state shares them, and a push
 * builds a new vector.
 */
#include "features/editor/application/editor_state.h"

#include <algorithm>

namespace tessaro {

EditorStatePtr EditorState::make(Fields f) { return std::make_shared<const EditorState>(std::move(f)); }

EditorStatePtr EditorState::initial(ProjectPtr project) { return make({.project = std::move(project)}); }

const ProjectStack& EditorState::emptyStack() {
    // One shared empty vector serves as the default for both stacks, because undo() and canUndo()
    // dereference the pointer without a null check.
    static const ProjectStack empty = std::make_shared<const std::vector<ProjectPtr>>();
    return empty;
}

ProjectStack EditorState::pushed(const ProjectStack& stack, const ProjectPtr& p, std::size_t limit) {
    const auto& old = *stack;
    auto next = std::make_shared<std::vector<ProjectPtr>>();
    limit = std::clamp<std::size_t>(limit, 1, kMaxHistory);
    // Leaves room for the new entry: with 3 old entries and a limit of 3, one is skipped, two are
    // copied and `p` makes three.
    const std::size_t skip = old.size() >= limit ? old.size() - limit + 1 : 0;
    next->reserve(old.size() - skip + 1);
    next->insert(next->end(), old.begin() + std::ptrdiff_t(skip), old.end());
    next->push_back(p);
    return next;
}

std::vector<std::string> EditorState::selection() const {
    std::vector<std::string> out;
    if (f_.selectedLayer) out.push_back(*f_.selectedLayer);
    for (const auto& id : f_.multi) {
        // The primary layer may also be in `multi`; it is already in front.
        if (f_.selectedLayer && id == *f_.selectedLayer) continue;
        out.push_back(id);
    }
    return out;
}

bool EditorState::isLayerSelected(const std::string& id) const {
    return (f_.selectedLayer && *f_.selectedLayer == id) ||
           std::find(f_.multi.begin(), f_.multi.end(), id) != f_.multi.end();
}

EditorStatePtr EditorState::copyWith(const Patch& p) const {
    Fields f = f_;
    if (p.project) f.project = *p.project;
    if (p.undo) f.undo = *p.undo;
    if (p.redo) f.redo = *p.redo;
    // An empty optional means "leave as is", so unsetting a value needs the clear flags below,
    // which run last.
    if (p.selectedSegment) f.selectedSegment = p.selectedSegment;
    if (p.selectedLayer) f.selectedLayer = p.selectedLayer;
    if (p.multi) f.multi = *p.multi;
    if (p.selectedCaption) f.selectedCaption = p.selectedCaption;
    if (p.saveError) f.saveError = p.saveError;
    if (p.clearSelection) f.selectedSegment.reset();
    if (p.clearLayer) {
        f.selectedLayer.reset();
        f.multi.clear();
    }
    if (p.clearCaption) f.selectedCaption.reset();
    if (p.clearSaveError) f.saveError.reset();
    return make(std::move(f));
}

}  // namespace tessaro
