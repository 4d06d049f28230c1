/*
 * Reads and writes the user with the same six keys, so the stored form can be read back by
 * fromJson.
 */
#include "features/account/domain/tessaro_user.h"

namespace tessaro {

// The object test comes first, so a reply of another shape fails as a whole instead of giving a
// user made of defaults.
TessaroUser TessaroUser::fromJson(const Json& obj) {
    json::requireObject(obj, "user");
    TessaroUser u;
    u.id = json::readString(obj, "id");
    u.email = json::readString(obj, "email");
    u.name = json::readOptString(obj, "name");
    u.emailVerified = json::readBool(obj, "emailVerified", false);
    u.hasPassword = json::readBool(obj, "hasPassword", false);
    u.locale = json::readOptString(obj, "locale");
    return u;
}

Json TessaroUser::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["email"] = email;
    out["name"] = name ? Json(*name) : Json(nullptr);
    out["emailVerified"] = emailVerified;
    out["hasPassword"] = hasPassword;
    out["locale"] = locale ? Json(*locale) : Json(nullptr);
    return out;
}

}  // namespace tessaro
