// What the generation banner decides: which ended job it announces, when it hides, and what
// its button and a dismissal do. The widget only draws it.
#pragma once

#include "features/ai/application/generations.h"
#include "model/project.h"
#include "toolkit/async/scheduler.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class GenerationBannerModel {
public:
    static constexpr tk::Millis hideAfter{8000};
    struct Deps {
        std::function<std::string()> location;  // the router's current path
        std::function<void(const std::string&)> markSeen;
        std::function<void()> clearEvent;
        std::function<void(const std::string&)> retry;
        std::function<void(const std::string&)> push;
        std::function<void(bool heavy)> haptic;
    };
    explicit GenerationBannerModel(Deps deps);

    void onEvent(const GenEventPtr& event);
    void dismiss();
    // The card's button.
    void press();
    const std::optional<Generation>& shown() const { return shown_; }
    std::function<void()> onChange;

private:
    void set(std::optional<Generation> g);
    Deps deps_;
    std::optional<Generation> shown_;
    tk::ScopedTask hide_;
};

// The name the ready text quotes: the project's, else the prompt, else empty.
QString bannerProjectName(const Generation& g, const std::vector<ProjectPtr>& projects);

}  // namespace tessaro
