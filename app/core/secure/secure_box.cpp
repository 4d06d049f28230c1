/*
 * Routes each secret operation to one of two stores and moves old sign-in items into the normal
 * one. The public read, write and remove wrap their store call in a function object and give it to
 * run(), which waits for a migration, picks the store and may repeat the call on the legacy one.
 * The migration talks to the stores directly and finishes by completing the future that run()
 * waits on. Both paths share useLegacy_, which goes from false to true and is not reset.
 */
#include "core/secure/secure_box.h"

#include <cstdio>

#include "core/app_log.h"
#include "core/prefs/pref.h"
#include "toolkit/channels/channel_errors.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {

namespace {

// The items the migration asks the host for. Keys under llmPrefix are not among them.
constexpr std::string_view kSignInKeys[] = {secureKeys::access, secureKeys::refresh, secureKeys::exp,
                                            secureKeys::user};

std::string asText(const tk::EncodableValue& v) { return v.isString() ? v.asString() : v.toDebugString(); }

}  // namespace

// Fills in what the caller left out. The two stores have no default and are dereferenced later, so
// the caller must supply both.
SecureBox::SecureBox(Options options) : o_(std::move(options)) {
    if (!o_.messenger) o_.messenger = &tk::appMessenger();
    if (!o_.prefs) o_.prefs = KeyValueStore::shared();
    if (!o_.console) o_.console = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

SecureBox& SecureBox::shared() {
    // Never deleted, so the box outlives coroutines that still refer to it while the process
    // exits.
    static SecureBox* box = new SecureBox(Options{
        .normal = std::make_shared<LibsecretStore>(std::string(kService)),
        .legacy = std::make_shared<LibsecretStore>(std::string(kLegacyService)),
    });
    return *box;
}

// Looks for the status as a number in the details first, then as text in the message. An exception
// of another type counts as a different failure.
bool SecureBox::missingEntitlement(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const tk::PlatformError& e) {
        const tk::EncodableValue& details = e.details();
        if (details.isNumber() && details.asDouble() == -34018) return true;
        return e.message().find("-34018") != std::string::npos;
    } catch (...) {
        return false;
    }
}

void SecureBox::switchToLegacy() {
    // Several operations can fail in turn; this keeps the console line to one.
    if (useLegacy_) return;
    useLegacy_ = true;
    o_.console("SecureBox: unsigned build, legacy keychain");
}

template <typename T, typename Op>
QCoro::Task<T> SecureBox::run(Op op) {
    if (migration_) {
        tk::Future<bool> pending = *migration_;
        co_await pending;
    }
    // Taken before the await, because another operation may switch the box while this one is
    // suspended. An operation that began on the normal store then still gets its retry.
    const bool wasLegacy = useLegacy_;
    std::exception_ptr failure;
    try {
        QCoro::Task<T> first = op(wasLegacy ? *o_.legacy : *o_.normal);
        if constexpr (std::is_void_v<T>) {
            co_await std::move(first);
            co_return;
        } else {
            co_return co_await std::move(first);
        }
    } catch (...) {
        // A coroutine cannot await inside a catch handler, so the exception is kept and the retry
        // happens below.
        failure = std::current_exception();
    }
    if (wasLegacy || !missingEntitlement(failure)) std::rethrow_exception(failure);
    switchToLegacy();
    // Calls op a second time, so op must keep its key and value intact after the first call.
    QCoro::Task<T> again = op(*o_.legacy);
    if constexpr (std::is_void_v<T>) {
        co_await std::move(again);
    } else {
        co_return co_await std::move(again);
    }
}

QCoro::Task<std::optional<std::string>> SecureBox::read(std::string key) {
    // Typed, not a lambda: the frames of this coroutine and of run() hold it.
    std::function<QCoro::Task<std::optional<std::string>>(ISecretStore&)> op = [key](ISecretStore& s) {
        return s.read(key);
    };
    QCoro::Task<std::optional<std::string>> t = run<std::optional<std::string>>(std::move(op));
    co_return co_await std::move(t);
}

QCoro::Task<> SecureBox::write(std::string key, std::string value) {
    std::function<QCoro::Task<>(ISecretStore&)> op = [key, value](ISecretStore& s) { return s.write(key, value); };
    QCoro::Task<> t = run<void>(std::move(op));
    co_await std::move(t);
}

QCoro::Task<> SecureBox::remove(std::string key) {
    std::function<QCoro::Task<>(ISecretStore&)> op = [key](ISecretStore& s) { return s.remove(key); };
    QCoro::Task<> t = run<void>(std::move(op));
    co_await std::move(t);
}

tk::Future<bool> SecureBox::migrate() {
    if (migration_) return *migration_;
    tk::Completer<bool> done;
    // Set before the migration starts, since its coroutine runs at once up to its first
    // suspension. Operations begun from then on find the future and wait.
    migration_ = done.future();
    unawaited(runMigration(done));
    return *migration_;
}

QCoro::Task<> SecureBox::runMigration(tk::Completer<bool> done) {
    // 1. Probe the normal store directly: going through run() would wait for this very migration.
    bool unusable = false;
    try {
        QCoro::Task<std::optional<std::string>> probe = o_.normal->read(std::string(secureKeys::access));
        co_await std::move(probe);
    } catch (...) {
        // Another kind of probe failure does not select the legacy store; the migration goes on.
        unusable = missingEntitlement(std::current_exception());
    }
    if (unusable) {
        // Nothing can move into a store that cannot be used; a correctly signed build migrates later.
        useLegacy_ = true;
        // Completed only after useLegacy_ is set, so the operations this releases pick the legacy
        // store.
        done.complete(false);
        co_return;
    }
    // Checked after the probe, because the choice of store is needed in each run, even when the
    // items moved long ago.
    if (o_.prefs->getBool(plainKeys::keychainMigrated).value_or(false)) {
        done.complete(true);
        co_return;
    }

    bool finished = false;
    std::string failure;
    try {
        tk::MethodChannel channel(kKeychainChannel, *o_.messenger);
        tk::EncodableList keys;
        for (std::string_view k : kSignInKeys) keys.emplace_back(std::string(k));
        tk::EncodableMap request{{"service", std::string(kLegacyService)}, {"keys", keys}};
        QCoro::Task<tk::EncodableValue> asking = channel.invokeMethod("readLegacy", tk::EncodableValue(request));
        const tk::EncodableValue answer = co_await std::move(asking);

        int answered = 0;
        tk::EncodableList migrated;
        for (const auto& [k, v] : answer.asMap()) {
            if (v.isNull()) continue;
            ++answered;
            const std::string key = asText(k);
            QCoro::Task<std::optional<std::string>> existing = o_.normal->read(key);
            // A value already in the normal store wins over the legacy one, yet its key still
            // joins the list to delete.
            if (!(co_await std::move(existing))) {
                QCoro::Task<> copying = o_.normal->write(key, asText(v));
                co_await std::move(copying);
                QCoro::Task<std::optional<std::string>> check = o_.normal->read(key);
                // Only a copy that can be read back lets its legacy item be deleted.
                if (!(co_await std::move(check))) continue;
            }
            migrated.emplace_back(key);
        }
        // Deletion comes last. If it throws, the migration counts as unfinished, and a later run
        // finds the copies in place and only has to delete.
        if (!migrated.empty()) {
            tk::EncodableMap removal{{"service", std::string(kLegacyService)}, {"keys", migrated}};
            QCoro::Task<tk::EncodableValue> deleting =
                channel.invokeMethod("deleteLegacy", tk::EncodableValue(removal));
            co_await std::move(deleting);
        }
        // With three non-null answers and two confirmed keys this prints "migrated 2/4 (3 readable
        // without prompt)".
        o_.console("SecureBox: migrated " + std::to_string(migrated.size()) + "/" +
                   std::to_string(std::size(kSignInKeys)) + " (" + std::to_string(answered) +
                   " readable without prompt)");
        finished = true;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    if (!finished) {
        // Not marked done: the legacy items are still there, so the next start tries again.
        o_.console("SecureBox: migration skipped (" + failure + ")");
    } else {
        try {
            // A failure to store the mark is swallowed: the items have moved, and a later run can
            // go through the steps again.
            o_.prefs->setBool(plainKeys::keychainMigrated, true);
        } catch (...) {
        }
    }
    // Releases the operations waiting in run(), with or without success; they would otherwise stay
    // suspended.
    done.complete(finished);
}

}  // namespace tessaro
