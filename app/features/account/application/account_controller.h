// The application-wide account: publishes AccountState and runs every account action the
// screens need. Sign-in actions go through run(), which turns each failure into a short error
// code in the state (or none for a cancellation). Without an authorization service the program
// stays signed out and ready, and touches no keychain.
#pragma once

#include "features/account/application/passkey_service.h"
#include "features/account/data/fido_authenticator.h"
#include "features/account/data/tessaro_api.h"
#include "features/account/data/web_auth_session.h"
#include "features/account/domain/account_state.h"
#include "model/project.h"
#include "features/projects/domain/project_repository.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessaro {

struct AccountDeps {
    std::shared_ptr<TessaroApi> api;
    std::shared_ptr<WebAuthSession> webAuth;
    std::function<std::shared_ptr<PasskeyAuthenticator>()> authenticator;
    std::shared_ptr<KeyValueStore> prefs;            // "sync.rev.<id>"
    std::shared_ptr<ProjectRepository> repository;  // where a conflicting server copy is kept
    std::function<std::string()> deviceText;        // "linux " + the system's name
};

class AccountController : public tk::Notifier<AccountState> {
public:
    explicit AccountController(AccountDeps deps);

    // Restores the stored session in the background (when an authorization service exists).
    void build();

    QCoro::Task<bool> signInEmail(std::string email, std::string password);
    QCoro::Task<bool> register_(std::string email, std::string password, std::optional<std::string> name,
                                std::string lang);
    QCoro::Task<bool> signInWeb();
    QCoro::Task<bool> signInDirect(std::string provider, std::string lang);
    QCoro::Task<bool> signInApple(std::string lang) { return signInDirect("apple", std::move(lang)); }
    QCoro::Task<bool> signInGoogle(std::string lang) { return signInDirect("google", std::move(lang)); }
    QCoro::Task<bool> signInPasskey();
    // Ends a running browser or direct sign-in as cancelled.
    void cancel();
    QCoro::Task<bool> forgot(std::string email, std::string lang);
    QCoro::Task<> logout();
    QCoro::Task<bool> deleteAccount();
    QCoro::Task<bool> sendSupport(std::string subject, std::string message, std::optional<std::string> logs = {});
    QCoro::Task<bool> resendVerification();
    QCoro::Task<> refreshUser();
    PasskeyService passkeys();
    // Puts the project's document on the server; false (and one log line) on any failure.
    QCoro::Task<bool> syncProject(ProjectPtr project);

    // Runs a sign-in action with the busy flag and the failure table.
    QCoro::Task<bool> run(std::function<QCoro::Task<TessaroUser>()> action);
    QCoro::Task<> restore();

    TessaroApi& api() { return *deps_.api; }

    static std::string knownRevisionKey(const std::string& projectId) { return "sync.rev." + projectId; }
    // The server copies a conflict keeps beside a project ("project.conflict-<rev>.json"), newest first.
    static constexpr int kKeptConflictCopies = 3;

private:
    QCoro::Task<bool> resolveConflict(ProjectPtr project, Json document);
    void keepRevision(const std::string& id, std::optional<std::int64_t> rev);
    // One log line for a failed synchronisation, the server's words made safe for the log; the
    // same failure again for the same project is not written again until it changes or a
    // synchronisation succeeds.
    void logSyncFailure(const std::string& id, const std::string& prefix, const std::string& failure);

    std::map<std::string, std::string> lastSyncFailure_;

    AccountDeps deps_;
    std::shared_ptr<std::optional<bool>> passkeySupport_ = std::make_shared<std::optional<bool>>();
    tk::Subscription cleared_;
    // Expires with the controller: a sign-in or session call whose owner has gone by the time
    // its answer comes leaves the state alone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Asks the user for a security key's PIN; the screens set it at start (unset: no PIN, the
// ceremony ends as cancelled).
PinProvider& passkeyPinPrompt();

// The account of the run.
extern const tk::NotifierProvider<AccountController> accountProvider;

}  // namespace tessaro
