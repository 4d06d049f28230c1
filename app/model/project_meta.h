// Document metadata of a project (title, author, tags, rights, date,
// version), kept as the object under "meta" in the project's extra map.
#pragma once

#include "model/json.h"
#include "toolkit/base/date_time.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct ProjectMeta {
    std::string title;
    std::string author;
    std::string description;
    std::vector<std::string> tags{};
    std::string rights;
    std::optional<tk::DateTime> date{};
    std::string version = "1.0";
    Json extra = Json::object();

    struct Patch {
        std::optional<std::string> title{}, author{}, description{};
        std::optional<std::vector<std::string>> tags{};
        std::optional<std::string> rights{};
        std::optional<tk::DateTime> date{};
        std::optional<std::string> version{};
    };
    ProjectMeta copyWith(const Patch& p) const;

    // Anything but an object gives the defaults; tags are trimmed and blank
    // ones dropped; an unreadable date gives none.
    static ProjectMeta fromJson(const Json& value);
    Json toJson() const;

    bool operator==(const ProjectMeta&) const = default;
};

}  // namespace tessaro
