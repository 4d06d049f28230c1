// Stylus tap and squeeze events from the host ("tessaro/pencil") and the action the
// editor takes for them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/prefs/key_value_store.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/state/listenable.h"

namespace tessaro {

inline constexpr const char* kPencilChannel = "tessaro/pencil";

enum class PencilAction { system, split, previousTool, playPause, undo, none };

std::string_view pencilActionName(PencilAction a);
std::optional<PencilAction> pencilActionByName(std::string_view name);

class PencilService : public tk::ChangeNotifier {
public:
    // Installs the channel handler and reads the chosen action from "editor.pencilAction".
    explicit PencilService(tk::BinaryMessenger& messenger = tk::appMessenger(),
                           std::shared_ptr<KeyValueStore> store = KeyValueStore::shared());
    ~PencilService();

    // The process's service, created on first use (the first opening of the editor).
    static PencilService& instance();

    PencilAction action() const { return action_; }
    // Whether the last event asked for the system's switch-to-previous-tool behaviour.
    bool prefersPrevious() const { return prefersPrevious_; }

    // Set by the editor while it is open.
    std::function<void(PencilAction)> handler;
    // The time under the pointer on the timeline, for the split action.
    std::optional<std::chrono::microseconds> hoverTime;

    // A "tap" or "squeeze" with its argument map (or null).
    void handle(const tk::EncodableValue& argument);

private:
    tk::MethodChannel channel_;
    PencilAction action_ = PencilAction::system;
    bool prefersPrevious_ = false;
};

}  // namespace tessaro
