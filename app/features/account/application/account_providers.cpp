/*
 * Turns the account state into a signed-in flag and starts the requests behind the account page.
 * The providers that watch this flag rebuild when it changes, so a login or logout replaces their
 * futures. Requests run as detached coroutines that complete a tk::Completer, and the provider
 * hands back the future without awaiting it. The service and the passkey object are fetched
 * without watch, so they do not trigger a rebuild.
 */
#include "features/account/application/account_providers.h"

#include "core/app_log.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_v2.h"

namespace tessaro {

const tk::NotifierProvider<SignedInMirror> signedInProvider{[](tk::Ref& ref) {
    auto mirror = std::make_shared<SignedInMirror>(ref.read(accountProvider).signedIn());
    // The listener holds a weak pointer, so it does not keep the mirror alive and skips the update
    // once the mirror is gone.
    std::weak_ptr<SignedInMirror> weak = mirror;
    ref.listen(accountProvider, [weak](const AccountState&, const AccountState& next) {
        if (auto m = weak.lock()) m->set(next.signedIn());
    });
    return mirror;
}};

const tk::Provider<tk::Future<std::optional<Json>>> profileProvider{
    [](tk::Ref& ref) {
        tk::Completer<std::optional<Json>> out;
        if (!ref.watch(signedInProvider)) {
            out.complete(std::nullopt);
            return out.future();
        }
        // The lambda captures nothing and takes its arguments by value: the closure dies when the
        // provider returns, but the parameters live in the coroutine frame until the request ends.
        auto run = [](std::shared_ptr<TessaroV2> v2, tk::Completer<std::optional<Json>> done) -> QCoro::Task<> {
            try {
                QCoro::Task<Json> t = v2->profile();
                Json reply = co_await std::move(t);
                // A reply that is not a JSON object counts as no profile, just like an exception.
                done.complete(reply.is_object() ? std::optional<Json>(std::move(reply)) : std::nullopt);
            } catch (...) {
                done.complete(std::nullopt);
            }
        };
        unawaited(run(ref.read(tessaroV2Provider), out));
        return out.future();
    },
    {.autoDispose = true}};

const tk::Provider<tk::Future<Json>> sessionsProvider{
    [](tk::Ref& ref) {
        tk::Completer<Json> out;
        if (!ref.watch(signedInProvider)) {
            out.complete(Json::array());
            return out.future();
        }
        auto run = [](std::shared_ptr<TessaroV2> v2, tk::Completer<Json> done) -> QCoro::Task<> {
            try {
                QCoro::Task<Json> t = v2->sessions();
                Json reply = co_await std::move(t);
                done.complete(std::move(reply));
            } catch (...) {
                // The task is detached, so the failure has to travel through the future to reach
                // whoever awaits the list.
                done.completeError(std::current_exception());
            }
        };
        unawaited(run(ref.read(tessaroV2Provider), out));
        return out.future();
    },
    {.autoDispose = true}};

// Asks whether or not someone is signed in, and sets no autoDispose, unlike the profile and the
// two lists.
const tk::Provider<tk::Future<bool>> passkeysSupportedProvider{[](tk::Ref& ref) {
    tk::Completer<bool> out;
    auto run = [](PasskeyService service, tk::Completer<bool> done) -> QCoro::Task<> {
        try {
            QCoro::Task<bool> t = service.supported();
            done.complete(co_await std::move(t));
        } catch (...) {
            done.completeError(std::current_exception());
        }
    };
    unawaited(run(ref.notifier(accountProvider).passkeys(), out));
    return out.future();
}};

const tk::Provider<tk::Future<std::vector<PasskeyInfo>>> passkeysListProvider{
    [](tk::Ref& ref) {
        tk::Completer<std::vector<PasskeyInfo>> out;
        if (!ref.watch(signedInProvider)) {
            out.complete({});
            return out.future();
        }
        auto run = [](PasskeyService service, tk::Completer<std::vector<PasskeyInfo>> done) -> QCoro::Task<> {
            try {
                QCoro::Task<std::vector<PasskeyInfo>> t = service.list();
                done.complete(co_await std::move(t));
            } catch (...) {
                done.completeError(std::current_exception());
            }
        };
        unawaited(run(ref.notifier(accountProvider).passkeys(), out));
        return out.future();
    },
    {.autoDispose = true}};

}  // namespace tessaro
