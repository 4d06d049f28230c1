// Demonstration content the automation file asks for ("kwdemo", "eddemo"):
// sample text layers added through the ordinary controller operations, so
// they are normal, undoable, saved edits.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

class EditorController;

class QaV2Demo {
public:
    explicit QaV2Demo(EditorController& controller) : ctl_(controller) {}
    // Three texts with a keyword phrase around timeMs; selects "Un rendu…" and returns its id.
    std::string populateKeywords(std::int64_t timeMs);
    // The title "Tout est réglable" around timeMs (added once), selected.
    void populateEditor(std::int64_t timeMs, const std::string& which);

private:
    EditorController& ctl_;
};

}  // namespace tessaro
