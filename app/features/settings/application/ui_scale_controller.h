// The interface scale: one factor for everything in the window, kept per signed-in user on
// this machine and in the user's account. 0.85 is the default and is shown as 100 %.
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/prefs/key_value_store.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

namespace tessaro {

inline constexpr double kUiScaleDefault = 0.85;
inline constexpr double kUiScaleStep = 0.85 / 20;  // 5 % of the default
inline constexpr double kUiScaleMin = 0.85 * 0.85;
inline constexpr double kUiScaleMax = 1.105;

// The nearest whole step (halves away from zero), clamped to the range.
double snapUiScale(double x);
double clampUiScale(double x);

// The account's copy of the factor ("/v2/me/prefs", "ui_scale").
class UiScaleRemote {
public:
    virtual ~UiScaleRemote() = default;
    // The account's factor, or none when the reply has no number; throws on a failed request.
    virtual QCoro::Task<std::optional<double>> fetch() = 0;
    virtual QCoro::Task<> upload(double factor) = 0;
};
std::shared_ptr<UiScaleRemote> tessaroUiScaleRemote(tk::ProviderContainer& container);

class UiScaleController : public tk::Notifier<double> {
public:
    // `uid`: the user signed in when this controller was built (a new one is built on every
    // change of user); `currentUid` tells who is signed in at the moment of a call.
    UiScaleController(std::optional<std::string> uid, std::function<std::optional<std::string>()> currentUid,
                      std::shared_ptr<KeyValueStore> store, std::shared_ptr<UiScaleRemote> remote);
    ~UiScaleController() override;

    // Publishes the snapped factor, stores it, and while signed in uploads it 800 ms after the
    // last change.
    void set(double x);

private:
    void loadLocal();
    QCoro::Task<> loadRemote(std::string uid);

    std::optional<std::string> uid_;
    std::function<std::optional<std::string>()> currentUid_;
    std::shared_ptr<KeyValueStore> store_;
    std::shared_ptr<UiScaleRemote> remote_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    tk::ScopedTask upload_;
};

// The signed-in user's id, none when signed out: rebuilds only on a change of user.
extern const tk::Provider<std::optional<std::string>> signedInUidProvider;
extern const tk::NotifierProvider<UiScaleController> uiScaleProvider;

// Applies the interface scale and the "look.textScale" preference to the whole window
// through KvScale: a change relays the window out in place, no widget is recreated.
class UiScaleBox {
public:
    explicit UiScaleBox(tk::ProviderContainer& container);
    // The text factor used with a preference value (clamped to 0.9..1.3).
    static double textFactorFor(double textScale);

private:
    void apply();
    tk::ProviderContainer& container_;
    tk::Subscription scaleSub_;
    tk::Subscription textSub_;
};

}  // namespace tessaro
