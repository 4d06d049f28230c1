// Demonstration content the automation file asks for ("v2demo", "kwdemo",
// "eddemo", "v2tour"): sample layers added through the ordinary controller
// operations, so they are normal, undoable, saved edits. Repeats are made
// harmless only by looking at what the project already holds.
#pragma once

#include "toolkit/async/scheduler.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessaro {

class EditorController;
class EditorPagePlayer;

class QaV2Demo {
public:
    QaV2Demo(EditorController& controller, EditorPagePlayer& player) : ctl_(controller), player_(player) {}

    // Titles, an emoji and effects fitted to the main track; with text already
    // in the project only the brand from `logoPath` is set, and a logo that
    // cannot be read then fails the task.
    QCoro::Task<> populate(std::optional<std::string> logoPath);
    // Three texts with a keyword phrase around timeMs; selects "Un rendu…" and returns its id.
    std::string populateKeywords(std::int64_t timeMs);
    // "sfx": two sound effects (once). Otherwise the title "Tout est réglable"
    // with a shape and an emoji (once), then selects what `which` names.
    void populateEditor(std::int64_t timeMs, const std::string& which);
    // Plays, then one step every 2400 ms; ends itself after the twelfth. The
    // caller keeps the timer and cancels it when the page goes away.
    tk::ScopedTask tour(std::function<void(const std::string& tool)> openTool);

private:
    std::int64_t positionMs() const;

    EditorController& ctl_;
    EditorPagePlayer& player_;
};

}  // namespace tessaro
