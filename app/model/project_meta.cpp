/*
 * Converts project metadata to and from its JSON object and edits it by copy. Keys outside the
 * known set travel through extra, so a read followed by a write carries them along.
 */
#include "model/project_meta.h"

namespace tessaro {

namespace {


}  // namespace

// A field left unset in the patch keeps its value, so date can be replaced here but not cleared.
ProjectMeta ProjectMeta::copyWith(const Patch& p) const {
    ProjectMeta m = *this;
    if (p.title) m.title = *p.title;
    if (p.author) m.author = *p.author;
    if (p.description) m.description = *p.description;
    if (p.tags) m.tags = *p.tags;
    if (p.rights) m.rights = *p.rights;
    if (p.date) m.date = p.date;
    if (p.version) m.version = *p.version;
    return m;
}

ProjectMeta ProjectMeta::fromJson(const Json& value) {
    ProjectMeta m;
    if (!value.is_object()) return m;
    m.title = json::readString(value, "title", "");
    m.author = json::readString(value, "author", "");
    m.description = json::readString(value, "description", "");
    m.rights = json::readString(value, "rights", "");
    m.version = json::readString(value, "version", "1.0");
    if (const Json* tags = json::tolerantList(value, "tags")) {
        for (const Json& t : *tags) {
            if (!t.is_string()) continue;
            std::string s = json::trimmedAscii(t.get<std::string>());
            if (!s.empty()) m.tags.push_back(std::move(s));
        }
    }
    if (const auto d = json::tolerantOptString(value, "date")) m.date = tk::DateTime::tryParse(*d);
    // This list has to match the keys read above: a known key left out would also land in extra.
    m.extra = json::extraKeys(value, {"title", "author", "description", "tags", "rights", "date", "version"});
    return m;
}

Json ProjectMeta::toJson() const {
    // Starts from the extra keys, so a known field written below wins over an extra of the same
    // name.
    Json o = json::objectFrom(extra);
    o["title"] = title;
    o["author"] = author;
    o["description"] = description;
    o["tags"] = tags;
    o["rights"] = rights;
    if (date) o["date"] = date->toIso8601String();
    o["version"] = version;
    return o;
}

}  // namespace tessaro
