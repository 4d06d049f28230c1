/*
 * Turns stylus messages from a channel into the chosen editor action. The constructor installs the
 * channel callback and loads the stored action name; each tap or squeeze then updates the system
 * preference, notifies listeners and calls `handler` if one is set. The name table serves both
 * directions between text and action.
 */
#include "core/pencil_service.h"

#include <array>
#include <utility>

namespace tessaro {

namespace {
// An action missing here would be named "system" by pencilActionName and so read back as system.
constexpr std::array<std::pair<PencilAction, std::string_view>, 6> kNames = {{
    {PencilAction::system, "system"},
    {PencilAction::split, "split"},
    {PencilAction::previousTool, "previousTool"},
    {PencilAction::playPause, "playPause"},
    {PencilAction::undo, "undo"},
    {PencilAction::none, "none"},
}};
}  // namespace

std::string_view pencilActionName(PencilAction a) {
    for (const auto& [value, name] : kNames) {
        if (value == a) return name;
    }
    return "system";
}

std::optional<PencilAction> pencilActionByName(std::string_view name) {
    for (const auto& [value, n] : kNames) {
        if (n == name) return value;
    }
    return std::nullopt;
}

PencilService::PencilService(tk::BinaryMessenger& messenger, std::shared_ptr<KeyValueStore> store)
    : channel_(kPencilChannel, messenger) {
    channel_.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (call.method == "tap" || call.method == "squeeze") handle(call.arguments);
        result->success();
    });
    if (store) {
        if (auto name = store->getString(plainKeys::pencilAction)) {
            action_ = pencilActionByName(*name).value_or(PencilAction::system);
        }
    }
    notifyListeners();
}

// The callback captures `this`, so it is removed before the members go.
PencilService::~PencilService() { channel_.setMethodCallHandler({}); }

PencilService& PencilService::instance() {
    static PencilService* service = new PencilService;  // lives for the whole run
    return *service;
}

void PencilService::handle(const tk::EncodableValue& argument) {
    const tk::EncodableValue& preferred = argument["preferred"];
    prefersPrevious_ = preferred.isString() && preferred.asString() == "switchPrevious";
    notifyListeners();
    // Listeners are told first, so prefersPrevious() stays current even with no handler set.
    if (!handler) return;
    PencilAction chosen = action_;
    if (chosen == PencilAction::system) chosen = prefersPrevious_ ? PencilAction::previousTool : PencilAction::split;
    // Called through a copy, so the handler may replace or clear `handler` while it runs.
    auto fn = handler;
    fn(chosen);
}

}  // namespace tessaro
