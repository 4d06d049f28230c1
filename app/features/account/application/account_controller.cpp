/*
 * Runs sign-in, session and project upload calls against the API and publishes the account's side
 * of them as AccountState. The provider gathers the dependencies and then calls build, which shows
 * the stored user first and confirms it with the service afterwards. The sign-in methods differ in
 * the action they hand to run, which owns the busy flag and the error. Methods that publish after
 * a wait test alive_ first, because the controller may be gone by then. syncProject sends a
 * document with the last known revision and passes a 409 answer to resolveConflict.
 */
#include "features/account/application/account_controller.h"

#include "core/app_log.h"
#include "features/account/application/sign_in_flows.h"
#include "features/account/data/fido_authenticator.h"
#include "features/projects/data/project_repository_provider.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include <algorithm>
#include <cmath>

namespace tessaro {

// Hands out a reference to one function-local object, so assigning through it replaces the prompt
// for later ceremonies.
PinProvider& passkeyPinPrompt() {
    static PinProvider prompt;
    return prompt;
}

namespace {
// Stands in while no prompt is set: a task that finishes at once without a PIN, so the caller can
// await either case alike.
QCoro::Task<std::optional<std::string>> accountNoPin() { co_return std::nullopt; }
}  // namespace

const tk::NotifierProvider<AccountController> accountProvider{[](tk::Ref& ref) {
    AccountDeps deps;
    deps.api = ref.read(tessaroApiProvider);
    deps.webAuth = std::make_shared<HostWebAuthSession>();
    deps.authenticator = [] {
        // Read at each ceremony: the screens install the prompt after the account is made.
        PinProvider pin = [] { return passkeyPinPrompt() ? passkeyPinPrompt()() : accountNoPin(); };
        return makeFidoAuthenticator(std::move(pin));
    };
    deps.prefs = KeyValueStore::shared();
    deps.repository = ref.read(projectRepositoryProvider);
    auto controller = std::make_shared<AccountController>(std::move(deps));
    controller->build();
    return controller;
}};

namespace {

// Recognises a cancellation by its wording, for exceptions that carry no code; both spellings and
// the upper-case form count.
bool mentionsCancel(const std::string& text) {
    return text.find("CANCELED") != std::string::npos || text.find("canceled") != std::string::npos ||
           text.find("cancelled") != std::string::npos;
}

std::string trimmed(const std::string& s) { return json::trimmedAscii(s); }

}  // namespace

// Fills in a web session and a device text when the caller gave none, so later code can call
// deviceText without testing it. The API must be set, as it is used here at once.
AccountController::AccountController(AccountDeps deps) : tk::Notifier<AccountState>(AccountState{}), deps_(std::move(deps)) {
    if (!deps_.webAuth) deps_.webAuth = std::make_shared<HostWebAuthSession>();
    if (!deps_.deviceText) deps_.deviceText = [] { return "linux " + QSysInfo::prettyProductName().toStdString(); };
    // However the session ends (a refused refresh included), the state follows.
    cleared_ = deps_.api->onSessionCleared([this] {
        // Without a user there is nothing to end, so a signed-out state is not published again.
        if (state().user) setState(state().copyWith({.ready = true, .clearUser = true}));
    });
}

void AccountController::build() {
    if (!deps_.api->services().hasAuth()) {
        // Nobody to sign in with: signed out, the gate open, no keychain.
        setState(AccountState::signedOutReady());
        return;
    }
    unawaited(restore());
}

// Works in two steps: the stored user is published with the gate open before the service is asked,
// so a slow or absent network does not hold the screens back. The answer from me() then replaces
// that user, or ends the session if it was refused.
QCoro::Task<> AccountController::restore() {
    // The weak pointer lives in the coroutine's own frame, so it can still be tested once the
    // controller is destroyed. Each wait below needs a new test before state() or deps_ is
    // touched.
    std::weak_ptr<bool> alive = alive_;
    QCoro::Task<std::optional<TessaroUser>> restoring = deps_.api->restore();
    const std::optional<TessaroUser> user = co_await std::move(restoring);
    if (alive.expired()) co_return;
    setState(state().copyWith({.user = user, .ready = true}));
    if (!user) co_return;
    std::optional<TessaroUser> fresh;
    bool refused = false;
    try {
        QCoro::Task<TessaroUser> asking = deps_.api->me();
        fresh = co_await std::move(asking);
    } catch (const ApiError& e) {
        // Only a 401 counts as a refusal. With any other failure, such as a lost connection, both
        // flags stay unset and the stored user remains signed in.
        refused = e.status() == 401;
    } catch (...) {
    }
    if (alive.expired()) co_return;
    if (fresh) {
        setState(state().copyWith({.user = fresh}));
    } else if (refused) {
        // Tokens the service no longer takes: the session ends in full, not only in the state.
        try {
            // A failure while clearing is swallowed so that the user is still removed from the
            // state below.
            QCoro::Task<> clearing = deps_.api->clear();
            co_await std::move(clearing);
        } catch (...) {
        }
        if (alive.expired()) co_return;
        setState(state().copyWith({.clearUser = true}));
    }
}

// Sets busy and drops the old error, awaits the action, then turns its outcome into one state
// change. The result is true only if the action delivered a user. The action is taken by value, so
// it stays alive in this frame for the whole wait.
QCoro::Task<bool> AccountController::run(std::function<QCoro::Task<TessaroUser>()> action) {
    setState(state().copyWith({.busy = true, .clearError = true}));
    std::weak_ptr<bool> alive = alive_;
    std::optional<TessaroUser> user;
    std::optional<std::string> error;
    try {
        QCoro::Task<TessaroUser> acting = action();
        // Handlers are tried in order, so the specific types must stay ahead of std::exception;
        // otherwise their codes could be lost to the general "network" error.
        user = co_await std::move(acting);
    } catch (const PasskeyFailure& e) {
        AppLog::write(std::string("passkey: ") + e.what());
        error = e.code();
    } catch (const PasskeyCancelled&) {
    } catch (const ApiError& e) {
        // A cancelled sign-in leaves error empty, so the screen returns to idle without a message.
        if (e.code() != "CANCELED") error = e.code();
    } catch (const std::exception& e) {
        AppLog::write(std::string("sign-in failed: ") + e.what());
        // The text is logged in either case, but only a failure that does not read like a
        // cancellation reaches the user.
        if (!mentionsCancel(e.what())) error = "network";
    } catch (...) {
        AppLog::write("sign-in failed: unknown failure");
        error = "network";
    }
    // With the owner gone nothing is published, yet the caller still learns whether the sign-in
    // itself succeeded.
    if (alive.expired()) co_return user.has_value();
    if (user) {
        setState(state().copyWith({.user = user, .busy = false}));
        co_return true;
    }
    // Clearing is asked for exactly when there is no new error, so a cancellation ends with none
    // shown.
    setState(state().copyWith({.busy = false, .error = error, .clearError = !error}));
    co_return false;
}

// Only the email is trimmed; spaces in a password may be part of it and are passed on unchanged.
// The action captures the shared API pointer and not the controller, so it does not depend on this
// object staying alive.
QCoro::Task<bool> AccountController::signInEmail(std::string email, std::string password) {
    auto api = deps_.api;
    std::function<QCoro::Task<TessaroUser>()> action = [api, email = trimmed(email), password]() {
        return api->login(email, password);
    };
    QCoro::Task<bool> t = run(action);
    co_return co_await std::move(t);
}

QCoro::Task<bool> AccountController::register_(std::string email, std::string password,
                                               std::optional<std::string> name, std::string lang) {
    auto api = deps_.api;
    std::function<QCoro::Task<TessaroUser>()> action = [api, email = trimmed(email), password, name, lang]() {
        return api->register_(email, password, lang, name);
    };
    QCoro::Task<bool> t = run(action);
    co_return co_await std::move(t);
}

QCoro::Task<bool> AccountController::signInWeb() {
    auto api = deps_.api;
    auto session = deps_.webAuth;
    // The callee gets plain references, so the closure's shared pointers are what keep the API and
    // the session alive while the browser is open.
    std::function<QCoro::Task<TessaroUser>()> action = [api, session]() { return browserSignIn(*api, *session); };
    QCoro::Task<bool> t = run(action);
    co_return co_await std::move(t);
}

// Same pattern as signInWeb, with the provider named by the caller: signInApple passes "apple" and
// signInGoogle passes "google".
QCoro::Task<bool> AccountController::signInDirect(std::string provider, std::string lang) {
    auto api = deps_.api;
    auto session = deps_.webAuth;
    std::function<QCoro::Task<TessaroUser>()> action = [api, session, provider, lang]() {
        return directSignIn(*api, *session, provider, lang);
    };
    QCoro::Task<bool> t = run(action);
    co_return co_await std::move(t);
}

QCoro::Task<bool> AccountController::signInPasskey() {
    auto service = std::make_shared<PasskeyService>(passkeys());
    // This lambda is itself a coroutine that reads its capture, so the closure must outlive the
    // task it returns; run holds its own copy until the wait ends. The shared pointer keeps the
    // service alive for as long.
    std::function<QCoro::Task<TessaroUser>()> action = [service]() -> QCoro::Task<TessaroUser> {
        QCoro::Task<TessaroUser> t = service->login();
        co_return co_await std::move(t);
    };
    QCoro::Task<bool> t = run(action);
    co_return co_await std::move(t);
}

// Works on the same session object that signInWeb and signInDirect captured. Email and passkey
// sign-ins do not use it and carry on.
void AccountController::cancel() {
    if (deps_.webAuth) deps_.webAuth->cancel();
}

// Makes a new authenticator for each service, falling back to the default one when there is no
// factory or it returns null. passkeySupport_ is a shared cell, so the services made here all
// refer to the same value.
PasskeyService AccountController::passkeys() {
    auto authenticator = deps_.authenticator ? deps_.authenticator() : nullptr;
    if (!authenticator) authenticator = makeFidoAuthenticator();
    return PasskeyService(deps_.api, std::move(authenticator), passkeySupport_);
}

// Leaves the account state alone: no busy flag and no error code, just false for any failure.
// sendSupport and resendVerification work the same way.
QCoro::Task<bool> AccountController::forgot(std::string email, std::string lang) {
    try {
        QCoro::Task<> t = deps_.api->forgot(trimmed(email), lang);
        co_await std::move(t);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<> AccountController::logout() {
    std::weak_ptr<bool> alive = alive_;
    QCoro::Task<> t = deps_.api->logout();
    try {
        co_await std::move(t);
    } catch (...) {
        // The keychain refused a deletion: the program is signed out all the same.
    }
    if (alive.expired()) co_return;
    setState(AccountState::signedOutReady());
}

// On failure the user stays signed in and the error code is published; on success the whole state
// is replaced, which also drops the busy flag.
QCoro::Task<bool> AccountController::deleteAccount() {
    setState(state().copyWith({.busy = true, .clearError = true}));
    std::weak_ptr<bool> alive = alive_;
    std::optional<std::string> error;
    try {
        QCoro::Task<> t = deps_.api->deleteAccount();
        co_await std::move(t);
    } catch (const ApiError& e) {
        error = e.code();
    } catch (...) {
        error = "network";
    }
    if (alive.expired()) co_return !error;
    if (error) {
        setState(state().copyWith({.busy = false, .error = error}));
        co_return false;
    }
    setState(AccountState::signedOutReady());
    co_return true;
}

QCoro::Task<bool> AccountController::sendSupport(std::string subject, std::string message,
                                                 std::optional<std::string> logs) {
    try {
        QCoro::Task<> t = deps_.api->support(subject, message, deps_.deviceText(), logs);
        co_await std::move(t);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AccountController::resendVerification() {
    try {
        QCoro::Task<> t = deps_.api->resendVerification();
        co_await std::move(t);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

// Any failure, a 401 included, keeps the user already shown; unlike restore, this method does not
// end the session.
QCoro::Task<> AccountController::refreshUser() {
    std::weak_ptr<bool> alive = alive_;
    std::optional<TessaroUser> user;
    try {
        QCoro::Task<TessaroUser> t = deps_.api->me();
        user = co_await std::move(t);
    } catch (...) {
    }
    if (alive.expired()) co_return;
    if (user) setState(state().copyWith({.user = user}));
}

// ---- synchronisation ------------------------------------------------------------------------

void AccountController::keepRevision(const std::string& id, std::optional<std::int64_t> rev) {
    // Keeping the revision is a side step after an upload that has already succeeded, so a failed
    // write is logged and does not make the synchronisation fail.
    if (!rev || !deps_.prefs) return;
    try {
        deps_.prefs->setInt(knownRevisionKey(id), *rev);
    } catch (const std::exception& e) {
        AppLog::write("sync " + id + ": revision not kept: " + e.what());
    }
}

void AccountController::logSyncFailure(const std::string& id, const std::string& prefix, const std::string& failure) {
    std::vector<std::string> secrets;
    // The current tokens are handed over as texts to keep out of the log, in case the failure text
    // repeats one of them.
    if (deps_.api && deps_.api->tokens()) secrets = {deps_.api->tokens()->access, deps_.api->tokens()->refresh};
    const std::string line = prefix + logSafeText(failure, secrets);
    // The last line is remembered per project, after cleaning and with its prefix, so a conflict
    // and a plain failure with the same words count as different.
    auto& last = lastSyncFailure_[id];
    if (last == line) return;
    last = line;
    AppLog::write(line);
}

namespace {

// Keeps the newest few server copies of a project's conflicts; the rest are deleted.
void pruneConflictCopies(const QString& folder, int keep) {
    QFileInfoList copies = QDir(folder).entryInfoList({"project.conflict-*.json"}, QDir::Files | QDir::Hidden);
    // Takes the number out of the file name: "project.conflict-12.json" gives "12.json" after the
    // dash, then "12". A name without a number there counts as 0.
    auto revOf = [](const QFileInfo& f) {
        return f.fileName().section('-', 1).section('.', 0, 0).toLongLong();
    };
    // Newest file first. Copies with equal times are ordered by revision as a number, so 10 ranks
    // above 9, which a comparison of names would reverse.
    std::sort(copies.begin(), copies.end(), [&](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        if (ta != tb) return ta > tb;
        return revOf(a) > revOf(b);
    });
    // Starts behind the copies to keep, so with that many or fewer nothing is deleted.
    for (qsizetype i = keep; i < copies.size(); ++i) QFile::remove(copies[i].absoluteFilePath());
}

}  // namespace

// Uploads with the stored revision, or with none if the project has no stored one. The document is
// captured once before the first wait, and a conflict is resolved with that same document, so
// edits made in the meantime wait for the next synchronisation.
QCoro::Task<bool> AccountController::syncProject(ProjectPtr project) {
    if (!state().user || !project) co_return false;
    const std::string id = project->id();
    std::optional<std::int64_t> known;
    if (deps_.prefs) known = deps_.prefs->getInt(knownRevisionKey(id));
    Json document = project->toJson();
    bool conflict = false;
    try {
        QCoro::Task<std::optional<std::int64_t>> putting = deps_.api->putProject(id, document, known);
        const auto rev = co_await std::move(putting);
        keepRevision(id, rev);
        // Forgetting the last failure lets the same one be logged again if it returns after this
        // success.
        lastSyncFailure_.erase(id);
        co_return true;
    } catch (const ApiError& e) {
        if (e.status() == 409) {
            // C++ forbids co_await inside a handler, so the conflict is only noted here and
            // resolved after the try block.
            conflict = true;
        } else {
            logSyncFailure(id, "sync " + id + " failed: ", e.what());
        }
    } catch (const std::exception& e) {
        logSyncFailure(id, "sync " + id + " failed: ", e.what());
    }
    if (!conflict) co_return false;
    QCoro::Task<bool> resolving = resolveConflict(project, std::move(document));
    co_return co_await std::move(resolving);
}

// Reads the server's version, keeps it on disk, then uploads the local document on top of it. Each
// step throws on failure, which skips the upload if the copy could not be written. There is one
// attempt: a second conflict is logged like any other failure and returns false.
QCoro::Task<bool> AccountController::resolveConflict(ProjectPtr project, Json document) {
    const std::string id = project->id();
    std::string failure;
    try {
        QCoro::Task<Json> reading = deps_.api->getProject(id);
        const Json server = co_await std::move(reading);
        const Json* r = json::find(server, "rev");
        if (!r || !json::isNumber(*r)) throw std::runtime_error("the server gave no revision");
        // Going through a double also accepts a revision written as 7.0, which becomes 7.
        const auto rev = static_cast<std::int64_t>(std::trunc(r->get<double>()));
        // The local copy wins, but the other device's edits stay on disk beside it.
        if (const Json* doc = json::find(server, "doc"); doc && doc->is_object() && deps_.repository) {
            QCoro::Task<std::string> locating = deps_.repository->importMediaDir(id);
            const std::string mediaDir = co_await std::move(locating);
            // The copy goes beside the media folder, not into it: a media path of "/data/p1/media"
            // gives "/data/p1".
            const QString folder = QFileInfo(QString::fromStdString(mediaDir)).absolutePath();
            const QString path = folder + "/project.conflict-" + QString::number(rev) + ".json";
            // QSaveFile writes to a temporary file and puts it in place only on commit, so a
            // failed write leaves no half-written copy under the final name.
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::fromStdString(doc->dump(2))) < 0 ||
                !out.commit()) {
                throw std::runtime_error("cannot keep the server copy: " + out.errorString().toStdString());
            }
            pruneConflictCopies(folder, kKeptConflictCopies);
            AppLog::write("sync conflict for " + id + ": server copy kept as " + path.toStdString());
        }
        // Sends the revision just read instead of the stored one, which has already led to the
        // conflict.
        QCoro::Task<std::optional<std::int64_t>> putting = deps_.api->putProject(id, document, rev);
        const auto next = co_await std::move(putting);
        keepRevision(id, next);
        lastSyncFailure_.erase(id);
        co_return true;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    logSyncFailure(id, "sync conflict for " + id + ": ", failure);
    co_return false;
}

}  // namespace tessaro
