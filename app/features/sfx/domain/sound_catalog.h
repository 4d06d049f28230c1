// The sound library's catalogue: server music, ambiences and effects of one
// language, or the built-in effects when the server cannot be reached.
// Sounds enter projects as "lib:<id>" (a download) or "sfx:<id>" (built-in).
#pragma once

#include "model/json.h"
#include "features/sfx/domain/sfx_catalog.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

struct LibCategory {
    std::string type;  // "sfx" or "music"
    std::string id;
    std::string name;  // already in the requested language
    std::int64_t count = 0;

    bool operator==(const LibCategory&) const = default;
};

struct LibSound {
    std::string id;
    std::string type = "sfx";
    std::string category;
    std::string title;
    std::map<std::string, std::string> names{};
    std::int64_t durationMs = 0;
    std::optional<std::string> url{};
    bool loop = false;
    bool builtin = false;
    std::vector<double> peaks{};
    std::vector<std::string> tags{};
    std::optional<std::string> author{};

    bool isMusic() const { return type == "music"; }
    bool isAmbience() const { return category == "ambience"; }
    // "sfx:<id>" for a built-in effect this program ships, else "lib:<id>".
    std::string ref() const;
    // Every searchable word, accents folded.
    std::string haystack() const;

    // A sound object of the server's catalogue; a value of the wrong kind
    // anywhere throws a FormatError.
    static LibSound fromJson(const Json& value);
    static LibSound bundled(const SfxDef& def, std::string_view lang);

    bool operator==(const LibSound&) const = default;
};
using LibSoundPtr = std::shared_ptr<const LibSound>;

struct SoundCatalog {
    std::vector<LibCategory> categories{};
    std::vector<LibSoundPtr> sounds{};
    std::optional<std::string> catalogNote{};
    bool offline = false;

    // The server's reply; any value of the wrong kind throws a FormatError.
    static SoundCatalog parse(const Json& reply);
    // The built-in effects as a catalogue.
    static SoundCatalog offlineCatalog(std::string_view lang);

    // Sounds of the type (and category) whose haystack or category name holds every word.
    std::vector<LibSoundPtr> filter(std::string_view query, std::string_view type,
                                    std::optional<std::string_view> category = std::nullopt) const;
};

// Lower-cased, with the common Latin accents and ligatures folded to one letter.
std::string foldAccents(std::string_view text);

}  // namespace tessaro
