/*
 * Answers two channel methods, one reading and one deleting a list of keyring entries by service
 * and key, through libsecret. Each call moves to a worker thread, where LegacyKeychain connects to
 * the secret service and handles the keys one at a time, using a shared search that returns only
 * unlocked items. A key that fails is logged and passed over, so the others still get their turn.
 * App sees failures only as missing map entries or a lower count, as the handler replies with
 * success for both methods.
 */
#include "runner/keychain_bridge.h"

#include <QtConcurrent>
#include <memory>

// libsecret's headers use "signals" as an identifier, which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>
// Defined again because the toolkit and Qt code below this point may still use the keyword.
#define signals Q_SIGNALS

#include "core/app_log.h"
#include "core/secure/secure_box.h"
#include "toolkit/channels/method_channel.h"

namespace runner {

namespace {

// With SECRET_SCHEMA_NONE the schema name takes part in the match, so an item with equal
// attributes stored under another schema name is not found. The entry with the null name ends the
// attribute list.
const SecretSchema* legacyKeychainSchema() {
    // The same schema as App's own secret store: anything else of the user's is out of reach.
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

// Writes the key's name and a status number, never the stored text.
void logKeychain(const char* what, const std::string& key, int status) {
    tessaro::AppLog::write(std::string("LegacyKeychain: ") + what + " " + key + " skipped (" + std::to_string(status) + ")");
}

// The unlocked items of (service, key), found without unlocking anything; -1 on a failure,
// the locked status when only locked items exist, 0 otherwise.
int findLegacyItems(SecretService* service, const std::string& serviceName, const std::string& key, GList** items) {
    GHashTable* attributes = secret_attributes_build(legacyKeychainSchema(), "service", serviceName.c_str(), "key",
                                                     key.c_str(), nullptr);
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match instead of just one. The unlock flag is left out so
    // that no prompt appears, and the load flag too, which is why read() loads the secret itself.
    GList* found = secret_service_search_sync(service, legacyKeychainSchema(), attributes, SECRET_SEARCH_ALL, nullptr,
                                              &error);
    g_hash_table_unref(attributes);
    if (error) {
        // A zero error code becomes -1, so a failed search can't be taken for "nothing found".
        // `items` stays untouched here, so callers set it to null first.
        int code = error->code ? error->code : -1;
        g_error_free(error);
        return code;
    }
    int status = 0;
    GList* unlocked = nullptr;
    for (GList* l = found; l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        if (secret_item_get_locked(item)) {
            status = LegacyKeychain::kLockedStatus;
            // Each found item carries a reference: locked ones are released here, unlocked ones
            // pass to the caller with the list.
            g_object_unref(item);
        } else {
            unlocked = g_list_append(unlocked, item);
        }
    }
    // Frees the list cells only; the items have been released or moved to `unlocked` by now.
    g_list_free(found);
    *items = unlocked;
    // One locked and one unlocked match give 0 and a list of one; two locked matches give
    // kLockedStatus and a null list.
    return unlocked ? 0 : status;
}

SecretService* openSecretService(GError** error) {
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error);
}

}  // namespace

// A key lands in the result only if its text was loaded and is valid UTF-8, so a caller tells a
// missing or unreadable key by its absence. Without a secret service the map is empty.
std::map<std::string, std::string> LegacyKeychain::read(const std::string& serviceName,
                                                        const std::vector<std::string>& keys) {
    std::map<std::string, std::string> values;
    if (keys.empty()) return values;
    GError* error = nullptr;
    SecretService* service = openSecretService(&error);
    if (!service) {
        tessaro::AppLog::write(std::string("LegacyKeychain: no secret service (") + (error ? error->message : "") + ")");
        if (error) g_error_free(error);
        return values;
    }
    for (const auto& key : keys) {
        GList* items = nullptr;
        int status = findLegacyItems(service, serviceName, key, &items);
        if (!items) {
            // A key with no item at all has status 0 and is skipped without a log line, as that is
            // the normal case.
            if (status != 0) logKeychain("read", key, status);
            continue;
        }
        // With several unlocked matches only the first in the list is read; the others are just
        // released below.
        auto* item = SECRET_ITEM(items->data);
        GError* loadError = nullptr;
        secret_item_load_secret_sync(item, nullptr, &loadError);
        // The item's locked flag is what this process last heard from the service: a collection
        // locked a moment ago shows only in the service's answer to the load.
        const bool locked = loadError && g_error_matches(loadError, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
        SecretValue* secret = loadError ? nullptr : secret_item_get_secret(item);
        if (loadError) g_error_free(loadError);
        gsize length = 0;
        const gchar* text = secret ? secret_value_get(secret, &length) : nullptr;
        // The length is passed along because the secret is a byte buffer; bytes that aren't UTF-8
        // are refused rather than handed to App as text.
        if (text && g_utf8_validate(text, static_cast<gssize>(length), nullptr)) {
            values[key] = std::string(text, length);
        } else {
            // Status 0 here stands for a load error other than a lock, a missing secret or text
            // that isn't UTF-8.
            logKeychain("read", key, locked ? LegacyKeychain::kLockedStatus : 0);
        }
        if (secret) secret_value_unref(secret);
        g_list_free_full(items, g_object_unref);
    }
    g_object_unref(service);
    return values;
}

// Deletes every unlocked match of each key, unlike read(), which takes one. The result counts keys
// with at least one deletion: two items deleted under one key add 1.
int LegacyKeychain::remove(const std::string& serviceName, const std::vector<std::string>& keys) {
    if (keys.empty()) return 0;
    GError* error = nullptr;
    SecretService* service = openSecretService(&error);
    if (!service) {
        if (error) g_error_free(error);
        return 0;
    }
    int count = 0;
    for (const auto& key : keys) {
        GList* items = nullptr;
        int status = findLegacyItems(service, serviceName, key, &items);
        if (!items) {
            if (status != 0) logKeychain("delete", key, status);
            continue;
        }
        bool deleted = false;
        for (GList* l = items; l; l = l->next) {
            GError* deleteError = nullptr;
            if (secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &deleteError)) {
                deleted = true;
            } else {
                // One failed deletion doesn't stop the loop, so the key's remaining items are
                // still tried.
                logKeychain("delete", key, deleteError ? deleteError->code : -1);
                if (deleteError) g_error_free(deleteError);
            }
        }
        if (deleted) ++count;
        g_list_free_full(items, g_object_unref);
    }
    g_object_unref(service);
    return count;
}

void KeychainBridge::registerWith(tk::BinaryMessenger& messenger) {
    static std::unique_ptr<tk::MethodChannel> channel;
    // The channel lives in a static, so the handler is set once and later calls change nothing,
    // even with another messenger.
    if (channel) return;
    channel = std::make_unique<tk::MethodChannel>("tessaro/keychain", messenger);
    channel->setMethodCallHandler([](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (call.method != "readLegacy" && call.method != "deleteLegacy") return result->notImplemented();
        const tk::EncodableValue& serviceArg = call["service"];
        std::string service = serviceArg.isString() ? serviceArg.asString()
                                                    : std::string(tessaro::SecureBox::kLegacyService);
        // Missing or unsuitable keys become an empty list, for which read() and remove() return
        // before connecting to the keyring.
        std::vector<std::string> keys = call["keys"].asListOf<std::string>().value_or(std::vector<std::string>{});
        bool reading = call.method == "readLegacy";
        // The keyring is D-Bus round trips: off the UI thread; the answer reaches App on its thread.
        std::shared_ptr<tk::MethodResult> answer(result.release());
        (void)QtConcurrent::run([answer, service, keys, reading] {
            if (reading) {
                tk::EncodableMap map;
                for (const auto& [k, v] : LegacyKeychain::read(service, keys)) map[k] = tk::EncodableValue(v);
                answer->success(tk::EncodableValue(std::move(map)));
            } else {
                answer->success(tk::EncodableValue(static_cast<std::int64_t>(LegacyKeychain::remove(service, keys))));
            }
        });
    });
}

}  // namespace runner
