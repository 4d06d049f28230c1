// The style tab's rules apart from its widgets: the style the project already has, and the
// order of picks. A pick restyles at once; its server step runs when no other one does. A pick
// made while a server step runs makes that step stale (its reply is dropped) and waits for it
// to end, so an older reply never overwrites a newer style.
#pragma once

#include "features/ai/domain/video_style.h"
#include "model/project.h"

#include <optional>
#include <string>

namespace tessaro {

// The project's "style"."id" when "style" is a map and the id a text.
std::optional<std::string> aiProjectStyleId(const Project& project);

class AiStylePicks {
public:
    // A new pick. Answers the style whose server step should start now, or nothing when a
    // step runs (this pick then waits, replacing any pick that waited before it).
    std::optional<VideoStyle> pick(const VideoStyle& style);
    // The running step's ticket; a later pick makes it stale.
    int ticket() const { return ticket_; }
    bool stale(int ticket) const { return ticket != ticket_; }
    // The running step ended: the waiting pick, if any, to start next.
    std::optional<VideoStyle> finished();
    bool running() const { return running_; }

private:
    int ticket_ = 0;
    bool running_ = false;
    std::optional<VideoStyle> waiting_;
};

}  // namespace tessaro
