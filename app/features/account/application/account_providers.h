// The account page's data: the profile and devices replies of the AI service and the passkeys
// of the account. Each follows only whether someone is signed in; signed out they hold their
// empty value without a request.
#pragma once

#include "features/account/domain/passkey.h"
#include "toolkit/async/future.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <optional>
#include <vector>

namespace tessaro {

// Whether a user is signed in; changes only when that does.
class SignedInMirror : public tk::Notifier<bool> {
public:
    explicit SignedInMirror(bool value) : tk::Notifier<bool>(value) {}
    void set(bool v) { setState(v); }
};
extern const tk::NotifierProvider<SignedInMirror> signedInProvider;

// The profile reply, none signed out or when the request failed.
extern const tk::Provider<tk::Future<std::optional<Json>>> profileProvider;
// The sessions list; a failed request stays a failure (a security list must not look empty).
extern const tk::Provider<tk::Future<Json>> sessionsProvider;
extern const tk::Provider<tk::Future<bool>> passkeysSupportedProvider;
extern const tk::Provider<tk::Future<std::vector<PasskeyInfo>>> passkeysListProvider;

}  // namespace tessaro
