// Every secret the program keeps between runs (sign-in tokens, the signed-in user, the
// user's own model keys) goes through SecureBox. Over a plain key store it adds:
//  - a fallback, for the rest of the run, to the legacy store when the normal one reports
//    the missing-entitlement status -34018;
//  - a one-time migration of the sign-in items from the legacy keychain, read and deleted
//    through the host ("tessaro/keychain"), into the normal store;
//  - every operation waits for a running migration first.
// Diagnostics go to the console only, in lines beginning "SecureBox: ".
#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/secure/secret_store.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/async/future.h"
#include "toolkit/channels/binary_messenger.h"

namespace tessaro {

inline constexpr const char* kKeychainChannel = "tessaro/keychain";

namespace secureKeys {
inline constexpr std::string_view access = "tessaro.access";
inline constexpr std::string_view refresh = "tessaro.refresh";
inline constexpr std::string_view exp = "tessaro.exp";
inline constexpr std::string_view user = "tessaro.user";
inline constexpr std::string_view llmPrefix = "tessaro.llm.";
}  // namespace secureKeys

class SecureBox {
public:
    // The normal store's service name, and the one the earlier storage layer used.
    static constexpr std::string_view kService = "app.tessaro.Tessaro";
    static constexpr std::string_view kLegacyService = "tessaro_secure_storage";

    struct Options {
        std::shared_ptr<ISecretStore> normal;
        std::shared_ptr<ISecretStore> legacy;
        std::shared_ptr<KeyValueStore> prefs{};
        tk::BinaryMessenger* messenger = nullptr;  // the App end of "tessaro/keychain"
        std::function<void(const std::string&)> console{};  // default: standard error
    };
    explicit SecureBox(Options options);
    // Running work refers to the box itself.
    SecureBox(const SecureBox&) = delete;
    SecureBox& operator=(const SecureBox&) = delete;

    // The process's box over the Secret Service, created on first use.
    static SecureBox& shared();

    QCoro::Task<std::optional<std::string>> read(std::string key);
    QCoro::Task<> write(std::string key, std::string value);
    QCoro::Task<> remove(std::string key);

    // Starts the migration on the first call; every call returns the same completion.
    tk::Future<bool> migrate();

    bool usingLegacy() const { return useLegacy_; }

    // The failure is the keychain's missing-entitlement status.
    static bool missingEntitlement(std::exception_ptr error);

private:
    template <typename T, typename Op>
    QCoro::Task<T> run(Op op);
    QCoro::Task<> runMigration(tk::Completer<bool> done);
    void switchToLegacy();

    Options o_;
    bool useLegacy_ = false;
    std::optional<tk::Future<bool>> migration_;
};

}  // namespace tessaro
