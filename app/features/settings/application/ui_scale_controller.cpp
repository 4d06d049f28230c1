/*
 * Keeps the interface scale in step between the published state, the local store and the signed-in
 * account's preferences, and applies it together with the text scale. Construction publishes the
 * stored value first, then fetches the account's value, which replaces it when it arrives valid. A
 * change by the user is snapped, published, stored, and uploaded after a delay. UiScaleBox listens
 * to both scales and passes them on to KvScale.
 */
#include "features/settings/application/ui_scale_controller.h"

#include <algorithm>
#include <cmath>

#include "core/app_log.h"
#include "core/theme/kv_scale.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_api.h"
#include "core/prefs/prefs_controller.h"

namespace tessaro {

double clampUiScale(double x) { return std::clamp(x, kUiScaleMin, kUiScaleMax); }

double snapUiScale(double x) {
    // One step is 0.0425, shown as 5 %. For example 1.0 / 0.85 × 20 is about 23.5, rounds to 24
    // and gives 1.02, shown as 120 %.
    const double n = std::round(x / 0.85 * 20);  // std::round takes halves away from zero
    return clampUiScale(n / 20 * 0.85);
}

namespace {

class TessaroApiUiScaleRemote : public UiScaleRemote {
public:
    explicit TessaroApiUiScaleRemote(std::shared_ptr<TessaroApi> api) : api_(std::move(api)) {}
    QCoro::Task<std::optional<double>> fetch() override {
        // The coroutine keeps its own reference, so the API object outlives the suspension even if
        // this remote is destroyed meanwhile.
        auto api = api_;
        std::string method = "GET";
        std::string path = "/v2/me/prefs";
        ApiRequestOptions options;
        Json reply = co_await api->request(std::move(method), std::move(path), std::move(options));
        if (reply.is_object() && reply.contains("ui_scale") && reply["ui_scale"].is_number())
            co_return reply["ui_scale"].get<double>();
        co_return std::nullopt;
    }
    QCoro::Task<> upload(double factor) override {
        auto api = api_;
        ApiRequestOptions options;
        options.json = Json{{"ui_scale", factor}};
        std::string method = "PUT";
        std::string path = "/v2/me/prefs";
        co_await api->request(std::move(method), std::move(path), std::move(options));
    }

private:
    std::shared_ptr<TessaroApi> api_;
};

// Takes the remote by value so it lives until the upload ends. Nobody awaits the result, so
// exceptions have to stop here.
QCoro::Task<> uploadQuietly(std::shared_ptr<UiScaleRemote> remote, double factor) {
    try {
        co_await remote->upload(factor);
    } catch (...) {
        // The local value stays; the next change uploads again.
    }
}

}  // namespace

std::shared_ptr<UiScaleRemote> tessaroUiScaleRemote(tk::ProviderContainer& container) {
    return std::make_shared<TessaroApiUiScaleRemote>(container.read(tessaroApiProvider));
}

UiScaleController::UiScaleController(std::optional<std::string> uid,
                                     std::function<std::optional<std::string>()> currentUid,
                                     std::shared_ptr<KeyValueStore> store, std::shared_ptr<UiScaleRemote> remote)
    : tk::Notifier<double>(kUiScaleDefault),
      uid_(std::move(uid)),
      currentUid_(std::move(currentUid)),
      store_(std::move(store)),
      remote_(std::move(remote)) {
    try {
        loadLocal();
    } catch (...) {
        // A stored value of another type: the factor stays at the default, nothing is asked.
        AppLog::reportUncaught(std::current_exception());
        return;
    }
    // The fetch comes after the local load, so a stored factor is already in place if the request
    // fails. Without an account or a remote there is nothing to ask.
    if (uid_ && remote_) unawaited(loadRemote(*uid_));
}

// The flag is shared with running loadRemote coroutines, which test it after their wait.
UiScaleController::~UiScaleController() { *alive_ = false; }

void UiScaleController::loadLocal() {
    auto typed = [this](const std::string& key) -> std::optional<double> {
        if (!store_->contains(key)) return std::nullopt;
        auto v = store_->getDouble(key);
        // The throw leaves loadLocal altogether: a mistyped account entry does not fall back to
        // "ui.scale", and the constructor keeps the default.
        if (!v) throw FormatError("\"" + key + "\" is not a number with a fraction");
        return v;
    };
    // The account's own entry comes first; "ui.scale" serves when signed out or when the account
    // has no entry yet.
    std::optional<double> v = uid_ ? typed("ui.scale." + *uid_) : std::nullopt;
    if (!v) v = typed("ui.scale");
    if (v) setState(clampUiScale(*v));
}

QCoro::Task<> UiScaleController::loadRemote(std::string uid) {
    // Both are copied into the coroutine before the wait, because the controller may be gone when
    // it resumes.
    auto alive = alive_;
    auto remote = remote_;
    std::optional<double> value;
    try {
        value = co_await remote->fetch();
    } catch (...) {
        co_return;  // offline or refused: the local value stays
    }
    // The alive test must come before any use of a member. Non-finite values are dropped here
    // because clamping would let NaN through.
    if (!*alive || !value || !std::isfinite(*value)) co_return;
    // The account may have changed during the request; the old account's factor must not be
    // published for the new one.
    if (currentUid_ && currentUid_() != std::optional<std::string>(uid)) co_return;
    setState(clampUiScale(*value));
    try {
        store_->setDouble("ui.scale." + uid, state());
    } catch (...) {
        AppLog::reportUncaught(std::current_exception());
    }
}

void UiScaleController::set(double x) {
    if (!std::isfinite(x)) return;
    setState(snapUiScale(x));
    // Read back after snapping, so the store gets the published factor and not the raw input.
    const double factor = state();
    store_->setDouble("ui.scale", factor);
    // The live account is preferred over uid_, which was fixed at construction.
    const auto uid = currentUid_ ? currentUid_() : uid_;
    if (!uid) return;
    store_->setDouble("ui.scale." + *uid, factor);
    // The callback reads state() when it fires, so it sends the factor current at that moment, not
    // the one that started the timer.
    upload_ = tk::Scheduler::current().timer(tk::Millis(800), [this] {
        if (remote_) unawaited(uploadQuietly(remote_, state()));
    });
}

const tk::Provider<std::optional<std::string>> signedInUidProvider{[](tk::Ref& ref) -> std::optional<std::string> {
    const AccountState& s = ref.watch(accountProvider);
    if (!s.user) return std::nullopt;
    return s.user->id;
}};

const tk::NotifierProvider<UiScaleController> uiScaleProvider{[](tk::Ref& ref) {
    auto uid = ref.watch(signedInUidProvider);
    auto& container = ref.container();
    // Holds the container by reference, so the container must outlive the controller that keeps
    // this function.
    auto currentUid = [&container]() { return container.read(signedInUidProvider); };
    std::shared_ptr<UiScaleRemote> remote = uid ? tessaroUiScaleRemote(container) : nullptr;
    return std::make_shared<UiScaleController>(uid, currentUid, KeyValueStore::shared(), remote);
}};

double UiScaleBox::textFactorFor(double textScale) {
    // NaN would pass through std::clamp unchanged, so non-finite values become the neutral 1.0
    // first.
    if (!std::isfinite(textScale)) return 1.0;
    return std::clamp(textScale, 0.9, 1.3);
}

UiScaleBox::UiScaleBox(tk::ProviderContainer& container) : container_(container) {
    scaleSub_ = container_.watch(uiScaleProvider, [this](const double&) { apply(); });
    textSub_ = watchPref<double>(container_, prefs::lookTextScale, [this](const double&) { apply(); });
}

void UiScaleBox::apply() {
    // Both values are read again whichever one changed, since KvScale takes them as a pair.
    const double s = container_.read(uiScaleProvider);
    const double t = textFactorFor(readPref(container_, prefs::lookTextScale));
    KvScale::set(s, t);
}

}  // namespace tessaro
