/*
 * Runs libsecret's blocking password calls on a QtConcurrent worker and hands their results back
 * to coroutines. Each operation packs its arguments into a closure, awaits the future, and passes
 * the finished Outcome through rethrow, which is where a failure becomes an exception. A GError
 * never leaves the worker: fromError reduces it to text first.
 */
#include "core/secure/secret_store.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

// libsecret's headers use "signals" as an identifier, which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>
#define signals Q_SIGNALS

#include "toolkit/channels/channel_errors.h"

#include <functional>

namespace tessaro {

namespace {

// The function-local static gives libsecret one pointer that stays valid for the whole run. The
// row with a null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.tessaro.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

}  // namespace

// Named, not unnamed: the store's coroutine frames hold these.
namespace secret_store_impl {

// What a worker-thread call hands back: a value, or the failure's text.
struct Outcome {
    // Both fields empty is a success without a value: a lookup that found nothing, or a finished
    // write or removal.
    std::optional<std::string> value;
    std::optional<std::string> error;
};

using Work = std::function<Outcome()>;

}  // namespace secret_store_impl

using namespace secret_store_impl;

namespace {

// Takes ownership of the error, so the message has to be copied before the free.
Outcome fromError(GError* error) {
    Outcome o;
    o.error = error->message ? error->message : "unknown failure";
    g_error_free(error);
    return o;
}

std::optional<std::string> rethrow(const Outcome& o) {
    if (o.error) throw tk::PlatformError("secret-service", *o.error);
    return o.value;
}

}  // namespace

LibsecretStore::LibsecretStore(std::string service) : service_(std::move(service)) {}

QCoro::Task<std::optional<std::string>> LibsecretStore::read(std::string key) {
    // Captures copies, so the worker thread touches neither the store nor the coroutine frame.
    Work work = [service = service_, key]() -> Outcome {
        GError* error = nullptr;
        // The attributes are name and value pairs ended by a null; the names must match those in
        // schema().
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "key",
                                                    key.c_str(), nullptr);
        if (error) return fromError(error);
        Outcome o;
        if (secret) {
            o.value = std::string(secret);
            secret_password_free(secret);
        }
        return o;
    };
    QFuture<Outcome> future = QtConcurrent::run(std::move(work));
    const Outcome outcome = co_await future;
    co_return rethrow(outcome);
}

QCoro::Task<> LibsecretStore::write(std::string key, std::string value) {
    Work work = [service = service_, key, value = std::move(value)]() -> Outcome {
        GError* error = nullptr;
        const std::string label = "Tessaro: " + key;
        // Items are matched by their attributes, not by the label, so writing an existing key
        // replaces its value.
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                   &error, "service", service.c_str(), "key", key.c_str(), nullptr);
        if (error) return fromError(error);
        return {};
    };
    QFuture<Outcome> future = QtConcurrent::run(std::move(work));
    const Outcome outcome = co_await future;
    rethrow(outcome);
}

QCoro::Task<> LibsecretStore::remove(std::string key) {
    Work work = [service = service_, key]() -> Outcome {
        GError* error = nullptr;
        // A key that has no item is not an error here: only the GError is tested, so removing it
        // succeeds.
        secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "key", key.c_str(),
                                   nullptr);
        if (error) return fromError(error);
        return {};
    };
    QFuture<Outcome> future = QtConcurrent::run(std::move(work));
    const Outcome outcome = co_await future;
    rethrow(outcome);
}

}  // namespace tessaro
