// What the program knows of the account: the signed-in user, whether a sign-in action runs,
// the code of the last failure and whether the stored session has been restored.
#pragma once

#include "features/account/domain/tessaro_user.h"

#include <optional>
#include <string>

namespace tessaro {

struct AccountStatePatch {
    std::optional<TessaroUser> user{};
    std::optional<bool> busy{};
    std::optional<std::string> error{};
    std::optional<bool> ready{};
    bool clearError = false;
    bool clearUser = false;
};

struct AccountState {
    std::optional<TessaroUser> user;
    bool busy = false;
    std::optional<std::string> error;
    bool ready = false;

    bool signedIn() const { return user.has_value(); }
    AccountState copyWith(const AccountStatePatch& p) const {
        AccountState s = *this;
        if (p.clearUser) {
            s.user.reset();
        } else if (p.user) {
            s.user = p.user;
        }
        if (p.clearError) {
            s.error.reset();
        } else if (p.error) {
            s.error = p.error;
        }
        if (p.busy) s.busy = *p.busy;
        if (p.ready) s.ready = *p.ready;
        return s;
    }
    static AccountState signedOutReady() {
        AccountState s;
        s.ready = true;
        return s;
    }
    bool operator==(const AccountState&) const = default;
};

}  // namespace tessaro
