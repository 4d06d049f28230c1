// The signed-in user, as the services describe it and as the secure store keeps it.
#pragma once

#include "model/json.h"

#include <optional>
#include <string>

namespace tessaro {

struct TessaroUser {
    std::string id;
    std::string email{};
    std::optional<std::string> name{};
    bool emailVerified = false;
    bool hasPassword = false;
    std::optional<std::string> locale{};

    // Missing or null keys take their defaults; a value of the wrong type is a FormatError.
    static TessaroUser fromJson(const Json& obj);
    // All six keys in order, absent optional ones as null.
    Json toJson() const;

    bool operator==(const TessaroUser&) const = default;
};

}  // namespace tessaro
