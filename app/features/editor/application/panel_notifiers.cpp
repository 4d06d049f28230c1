/*
 * Keeps each panel notifier as a function-local static behind a reference, so all callers set and
 * watch the same object, and a reset empties it without breaking references already held.
 */
#include "features/editor/application/panel_notifiers.h"

#include "core/ui/color_picker_model.h"

namespace tessaro {

tk::Notifier<std::optional<std::string>>& railInspectorTab() {
    static tk::Notifier<std::optional<std::string>> n{std::nullopt};
    return n;
}

tk::Notifier<std::optional<std::string>>& editorPanelFocus() {
    static tk::Notifier<std::optional<std::string>> n{std::nullopt};
    return n;
}

void resetPanelNotifiersForTests() {
    railInspectorTab().setState(std::nullopt);
    editorPanelFocus().setState(std::nullopt);
    pickedColorNotifier().setState(std::nullopt);
}

}  // namespace tessaro
