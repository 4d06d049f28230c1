// App's side of the host channel "tessaro/desktop": running-work status, window commands,
// processor and memory figures and quitting towards the host; window visibility, status
// panel actions and quit confirmation from it. Calls towards the host never fail.
#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "toolkit/async/stream.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/state/notifier.h"

namespace tessaro {

inline constexpr const char* kDesktopChannel = "tessaro/desktop";

// One quick action of the host's status panel ("newProject", "openFile" with "path", …).
struct DesktopAction {
    std::string action;     // empty when the call carried none
    tk::EncodableMap args;  // every entry of the call's map, keys as text ("action" included)

    // A value that is not a map gives an action with an empty name and no arguments.
    static DesktopAction fromMap(const tk::EncodableValue& value);
    // "DesktopAction(" + action + ", " + args + ")"
    std::string toString() const;
};

// A sample of the host's figures; any field may be missing.
struct SysMetrics {
    std::optional<double> appCpu{};  // percent
    std::optional<double> sysCpu{};  // percent
    std::optional<std::int64_t> appMem{};
    std::optional<std::int64_t> sysMemUsed{};
    std::optional<std::int64_t> sysMemTotal{};
    std::optional<std::int64_t> cores{};

    // Finite numbers only; integers are truncated from reals (8.7 cores are 8).
    static SysMetrics fromMap(const tk::EncodableValue& value);
    bool operator==(const SysMetrics&) const = default;
};

class DesktopHost {
public:
    virtual ~DesktopHost() = default;

    // Asked when the host wants to quit while work is running; answers whether to quit.
    std::function<QCoro::Task<bool>()> onConfirmQuit;

    virtual QCoro::Task<> status(tk::EncodableMap status) = 0;
    // "show", "about", "hide", "hideOthers", "unhideAll", "quit", "close", "minimize", "zoom", "fullscreen"
    virtual QCoro::Task<> window(std::string command) = 0;
    // Nothing when the host gave nothing or the call failed.
    virtual QCoro::Task<std::optional<SysMetrics>> metrics() = 0;
    virtual QCoro::Task<> quitNow() = 0;

    // Broadcast: an action that arrives while nobody listens is lost.
    virtual tk::Stream<DesktopAction> actions() const = 0;
    // The main window's visibility as last reported by the host; true at start.
    virtual tk::Notifier<bool>& visible() = 0;
};

class MacDesktopHost final : public DesktopHost {
public:
    // Installs the handler for the host's calls on `messenger`'s end of the channel.
    explicit MacDesktopHost(tk::BinaryMessenger& messenger = tk::appMessenger());
    ~MacDesktopHost() override;

    QCoro::Task<> status(tk::EncodableMap status) override;
    QCoro::Task<> window(std::string command) override;
    QCoro::Task<std::optional<SysMetrics>> metrics() override;
    QCoro::Task<> quitNow() override;
    tk::Stream<DesktopAction> actions() const override { return actions_.stream(); }
    tk::Notifier<bool>& visible() override { return visible_; }

private:
    QCoro::Task<> call(std::string method, tk::EncodableValue argument);
    QCoro::Task<> confirmQuit(std::unique_ptr<tk::MethodResult> result);

    tk::MethodChannel channel_;
    tk::StreamController<DesktopAction> actions_ = tk::StreamController<DesktopAction>::broadcast();
    tk::Notifier<bool> visible_{true};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct DesktopBridge {
    // The process's host, created (and its handler installed) on first use.
    static MacDesktopHost& host();
};

}  // namespace tessaro
