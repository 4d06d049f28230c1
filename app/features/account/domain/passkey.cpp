/*
 * Turns the service's passkey objects into PasskeyInfo and builds the text of a PasskeyFailure.
 * Reading is lenient, so one odd field does not cost the user the whole list.
 */
#include "features/account/domain/passkey.h"

namespace tessaro {

PasskeyFailure::PasskeyFailure(std::string code, std::optional<std::string> message)
    : code_(std::move(code)), message_(std::move(message)) {
    text_ = "PasskeyFailure(" + code_;
    if (message_) text_ += ": " + *message_;
    text_ += ")";
}

namespace {
// A missing key gives an empty text; a value that is no string gives its JSON text, so the number
// 7 becomes "7".
std::string textForm(const Json* v) {
    if (!v) return {};
    return v->is_string() ? v->get<std::string>() : v->dump();
}

// Missing, not a string and unreadable all end as no time.
std::optional<tk::DateTime> passkeyTime(const Json& obj, std::string_view key) {
    const Json* v = json::find(obj, key);
    if (!v || !v->is_string()) return std::nullopt;
    auto t = tk::DateTime::tryParse(v->get<std::string>());
    if (!t) return std::nullopt;
    return t->toLocal();
}
}  // namespace

PasskeyInfo PasskeyInfo::fromJson(const Json& obj) {
    PasskeyInfo p;
    p.id = textForm(json::find(obj, "id"));
    p.name = textForm(json::find(obj, "name"));
    p.provider = json::tolerantOptString(obj, "provider");
    p.platform = json::tolerantOptString(obj, "platform");
    p.createdAt = passkeyTime(obj, "created_at");
    p.lastUsedAt = passkeyTime(obj, "last_used_at");
    p.synced = json::isTrue(obj, "synced");
    return p;
}

}  // namespace tessaro
