// The two passkey ceremonies against the authorization service (sign-in, creation for the
// signed-in account) and the list, rename and delete of the account's passkeys. Failures of the
// authenticator and refusals of the service become PasskeyCancelled or PasskeyFailure codes.
#pragma once

#include "features/account/data/tessaro_api.h"
#include "features/account/domain/passkey.h"

#include <memory>
#include <optional>
#include <vector>

namespace tessaro {

class PasskeyService {
public:
    // The platform sent when a passkey is registered.
    static constexpr const char* platformLabel = "linux";

    // `support` keeps the availability answer for the rest of the run (shared by every service).
    PasskeyService(std::shared_ptr<TessaroApi> api, std::shared_ptr<PasskeyAuthenticator> authenticator,
                   std::shared_ptr<std::optional<bool>> support = std::make_shared<std::optional<bool>>());

    QCoro::Task<TessaroUser> login();
    QCoro::Task<PasskeyInfo> register_();
    QCoro::Task<std::vector<PasskeyInfo>> list();
    QCoro::Task<> rename(std::string id, std::string name);
    QCoro::Task<> delete_(std::string id);
    QCoro::Task<bool> supported();

    // The failure an authenticator failure stands for (rethrown).
    [[noreturn]] static void map(std::exception_ptr failure);

private:
    std::shared_ptr<TessaroApi> api_;
    std::shared_ptr<PasskeyAuthenticator> auth_;
    std::shared_ptr<std::optional<bool>> support_;
};

}  // namespace tessaro
