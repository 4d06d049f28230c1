/*
 * Reads a project's style id from its JSON and admits one server step at a time, with a single
 * waiting slot that the latest pick takes.
 */
#include "features/ai/application/ai_style_logic.h"

namespace tessaro {

std::optional<std::string> aiProjectStyleId(const Project& project) {
    const Json doc = project.toJson();
    const auto it = doc.find("style");
    if (it == doc.end() || !it->is_object()) return std::nullopt;
    const auto id = it->find("id");
    if (id == it->end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

std::optional<VideoStyle> AiStylePicks::pick(const VideoStyle& style) {
    // Raised even when the pick has to wait; that is what makes the running step's ticket stale.
    ++ticket_;
    if (running_) {
        waiting_ = style;
        return std::nullopt;
    }
    running_ = true;
    return style;
}

std::optional<VideoStyle> AiStylePicks::finished() {
    running_ = false;
    if (!waiting_) return std::nullopt;
    std::optional<VideoStyle> next = std::move(waiting_);
    waiting_.reset();
    // The slot is taken again at once, so the caller must start the returned style and call
    // finished() after it, or later picks stay waiting.
    running_ = true;
    return next;
}

}  // namespace tessaro
