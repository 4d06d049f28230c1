// The editor's four context menus, entry by entry: labels, key hints (the
// Linux names of the current key bindings), conditions, marks and effects.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/editor/application/editor_controller.h"
#include "core/shortcuts/editor_actions.h"

namespace tessaro {

class EditorPageModel;

struct EditorMenuEntry {
    enum class Mark { none, check, radio };
    bool divider = false;
    QString label{};
    std::optional<QString> hint{};
    bool enabled = true;
    bool destructive = false;
    Mark mark = Mark::none;
    bool marked = false;
    std::function<void()> action{};

    static EditorMenuEntry separator() { return {.divider = true, .enabled = false}; }
};
using EditorMenu = std::vector<EditorMenuEntry>;

// Page operations the menus open; empty ones do nothing.
struct EditorMenuHooks {
    std::function<void(const std::string& trackId, const std::string& name)> renameTrack;
    std::function<void(const std::string& trackId)> trackGrade;
    std::function<void(std::size_t segment)> cropClip;
    // Each layer's half size in frame fractions at the playhead (text and image layers with a box).
    std::function<std::map<std::string, HalfSize>()> halfSizes;
    // The number of the project's missing media files.
    std::function<std::size_t()> missingMedia;
};

// Each text or image layer's half size at time t (ms) as fractions of the frame, measured by the
// layer renderer at the output size whose short side is 1080; layers without a box are left out.
std::map<std::string, HalfSize> editorHalfSizes(const Project& project, std::int64_t t);

class EditorPageMenus {
public:
    EditorPageMenus(EditorPageModel& page, EditorMenuHooks hooks = {}) : page_(page), hooks_(std::move(hooks)) {}
    EditorMenuHooks& hooks() { return hooks_; }

    EditorMenu timelineMenu(std::optional<std::size_t> segment, const std::optional<std::string>& layer);
    EditorMenu trackMenu(const std::string& trackId);
    EditorMenu transitionMenu(std::size_t cut);
    EditorMenu projectMenu();
    EditorMenu viewEntries();
    void align(const std::string& edge);

private:
    std::optional<QString> hint(EditorAction a, bool alt = false) const;
    void undoRedo(EditorMenu& m);

    EditorPageModel& page_;
    EditorMenuHooks hooks_;
};

}  // namespace tessaro
