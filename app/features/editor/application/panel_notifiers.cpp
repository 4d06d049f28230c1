#include "features/editor/application/panel_notifiers.h"

namespace tessaro {

tk::Notifier<std::optional<std::string>>& railInspectorTab() {
    static tk::Notifier<std::optional<std::string>> n{std::nullopt};
    return n;
}

tk::Notifier<std::optional<std::string>>& editorPanelFocus() {
    static tk::Notifier<std::optional<std::string>> n{std::nullopt};
    return n;
}

tk::Notifier<std::optional<Argb>>& pickedColorNotifier() {
    static tk::Notifier<std::optional<Argb>> n{std::nullopt};
    return n;
}

void resetPanelNotifiersForTests() {
    railInspectorTab().setState(std::nullopt);
    editorPanelFocus().setState(std::nullopt);
    pickedColorNotifier().setState(std::nullopt);
}

}  // namespace tessaro
