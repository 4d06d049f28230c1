// App's side of the host channel "tessaro/system": the software updater, opening an
// address, revealing a file and the window appearance. Every operation turns a failure
// into its neutral result.
#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>

#include "toolkit/base/date_time.h"
#include "toolkit/channels/binary_messenger.h"

namespace tessaro {

inline constexpr const char* kSystemChannel = "tessaro/system";

struct UpdateState {
    bool autoCheck = false;  // the updater checks by itself
    bool available = false;  // there is an updater
    std::optional<tk::DateTime> lastCheck;  // local time
    bool operator==(const UpdateState&) const = default;
};

class SystemBridge {
public:
    static QCoro::Task<UpdateState> updates(tk::BinaryMessenger& messenger = tk::appMessenger());
    // True when the host started a check.
    static QCoro::Task<bool> checkForUpdates(tk::BinaryMessenger& messenger = tk::appMessenger());
    static QCoro::Task<> setAutoUpdate(bool on, tk::BinaryMessenger& messenger = tk::appMessenger());
    // The host's answer: whether the address was opened.
    static QCoro::Task<bool> openUrl(std::string url, tk::BinaryMessenger& messenger = tk::appMessenger());
    // Shows the file selected in the file manager.
    static QCoro::Task<> reveal(std::string path, tk::BinaryMessenger& messenger = tk::appMessenger());
    // "light", "dark" or "system".
    static QCoro::Task<> setAppearance(std::string name, tk::BinaryMessenger& messenger = tk::appMessenger());
};

}  // namespace tessaro
