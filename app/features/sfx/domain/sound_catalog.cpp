#include "features/sfx/domain/sound_catalog.h"

#include <QChar>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tessaro {

namespace {

// Appends one code point as UTF-8.
void soundAppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The next code point of UTF-8 text; a broken sequence yields U+FFFD for one byte.
char32_t soundNextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    const int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    i += len;
    return c;
}

// The two 29-letter folding tables, as code points.
const std::unordered_map<char32_t, char32_t>& soundFoldTable() {
    static const std::unordered_map<char32_t, char32_t> table = [] {
        const std::u32string from = U"àâäáãåçéèêëíìîïñóòôöõúùûüýÿœæ";
        const std::u32string to = U"aaaaaaceeeeiiiinooooouuuuyyoa";
        std::unordered_map<char32_t, char32_t> t;
        for (std::size_t i = 0; i < from.size(); ++i) t.emplace(from[i], to[i]);
        return t;
    }();
    return table;
}

// The text form of a JSON value: strings as they are, anything else as JSON.
std::string soundTextForm(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::int64_t soundTruncated(const Json& obj, std::string_view key) {
    const auto v = json::readOptNumber(obj, key);
    if (!v) return 0;
    const double t = std::trunc(*v);
    if (t >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

std::string soundOfflineCategory(const SfxDef& def) {
    if (def.category == "text") return "pop";
    if (def.category == "ui") {
        return def.id == "click" || def.id == "tap_soft" || def.id == "shutter" ? "click" : "notification";
    }
    return def.category;
}

}  // namespace

std::string foldAccents(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto& table = soundFoldTable();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++i;
            continue;
        }
        char32_t c = soundNextCodePoint(text, i);
        if (c == 0x130) {  // capital I with dot lowers to two code points
            out.push_back('i');
            soundAppendUtf8(out, 0x307);
            continue;
        }
        c = QChar::toLower(c);
        auto it = table.find(c);
        soundAppendUtf8(out, it == table.end() ? c : it->second);
    }
    return out;
}

std::string LibSound::ref() const { return (builtin && sfxById(id) ? "sfx:" : "lib:") + id; }

std::string LibSound::haystack() const {
    std::string s = id;
    s += ' ';
    s += title;
    for (const auto& [lang, name] : names) {
        s += ' ';
        s += name;
    }
    for (const auto& tag : tags) {
        s += ' ';
        s += tag;
    }
    s += ' ';
    if (author) s += *author;
    return foldAccents(s);
}

LibSound LibSound::fromJson(const Json& value) {
    json::requireObject(value, "sound");
    LibSound s;
    s.id = json::requireString(value, "id");
    s.type = json::readString(value, "type", "sfx");
    s.category = json::readString(value, "category", "");
    s.title = json::readString(value, "title", s.id);
    if (const Json* names = json::readObject(value, "name")) {
        for (auto it = names->begin(); it != names->end(); ++it) s.names[it.key()] = soundTextForm(*it);
    }
    s.durationMs = soundTruncated(value, "duration_ms");
    s.url = json::readOptString(value, "url");
    s.loop = json::readBool(value, "loop", false);
    s.builtin = json::readBool(value, "builtin", false);
    if (const Json* peaks = json::readList(value, "peaks")) {
        for (const Json& p : *peaks) s.peaks.push_back(json::asNumber(p, "peak"));
    }
    if (const Json* tags = json::readList(value, "tags")) {
        for (const Json& t : *tags) s.tags.push_back(soundTextForm(t));
    }
    s.author = json::readOptString(value, "author");
    if (const Json* license = json::find(value, "license")) json::requireString(json::requireObject(*license, "license"), "id");
    return s;
}

LibSound LibSound::bundled(const SfxDef& def, std::string_view lang) {
    LibSound s;
    s.id = def.id;
    s.type = "sfx";
    s.category = soundOfflineCategory(def);
    s.title = def.label(lang);
    s.durationMs = def.ms;
    s.builtin = true;
    s.author = "Tessaro";
    return s;
}

SoundCatalog SoundCatalog::parse(const Json& reply) {
    json::requireObject(reply, "sound catalogue");
    SoundCatalog c;
    if (const Json* list = json::readList(reply, "categories")) {
        for (const Json& item : *list) {
            json::requireObject(item, "sound category");
            c.categories.push_back(LibCategory{json::requireString(item, "type"), json::requireString(item, "id"),
                                               json::requireString(item, "name"), soundTruncated(item, "count")});
        }
    }
    if (const Json* list = json::readList(reply, "sounds")) {
        c.sounds.reserve(list->size());
        for (const Json& item : *list) c.sounds.push_back(std::make_shared<const LibSound>(LibSound::fromJson(item)));
    }
    c.catalogNote = json::readOptString(reply, "license_note");
    return c;
}

SoundCatalog SoundCatalog::offlineCatalog(std::string_view lang) {
    SoundCatalog c;
    c.offline = true;
    for (const SfxDef& def : builtinSfx()) c.sounds.push_back(std::make_shared<const LibSound>(LibSound::bundled(def, lang)));
    const bool fr = lang == "fr";
    const std::vector<std::pair<std::string, std::string>> named{
        {"transition", "Transitions & whoosh"},
        {"pop", fr ? "Pop & texte" : "Pop & text"},
        {"click", fr ? "Clics & interface" : "Clicks & UI"},
        {"notification", "Notifications"},
        {"impact", "Impacts"}};
    for (const auto& entry : named) {
        const std::string& id = entry.first;
        const auto count = std::count_if(c.sounds.begin(), c.sounds.end(),
                                         [&id](const LibSoundPtr& s) { return s->category == id; });
        c.categories.push_back(LibCategory{"sfx", id, entry.second, static_cast<std::int64_t>(count)});
    }
    return c;
}

std::vector<LibSoundPtr> SoundCatalog::filter(std::string_view query, std::string_view type,
                                              std::optional<std::string_view> category) const {
    std::vector<std::string> words;
    {
        const std::string folded = foldAccents(query);
        std::size_t i = 0;
        while (i < folded.size()) {
            while (i < folded.size() && std::isspace(static_cast<unsigned char>(folded[i]))) ++i;
            std::size_t j = i;
            while (j < folded.size() && !std::isspace(static_cast<unsigned char>(folded[j]))) ++j;
            if (j > i) words.emplace_back(folded.substr(i, j - i));
            i = j;
        }
    }
    std::unordered_map<std::string, std::string> categoryNames;
    if (!words.empty()) {
        for (const auto& c : categories) categoryNames[c.type + "/" + c.id] = foldAccents(c.name);
    }
    std::vector<LibSoundPtr> out;
    for (const auto& s : sounds) {
        if (s->type != type) continue;
        if (category && s->category != *category) continue;
        if (!words.empty()) {
            const std::string hay = s->haystack();
            auto it = categoryNames.find(s->type + "/" + s->category);
            const std::string_view catName = it == categoryNames.end() ? std::string_view() : std::string_view(it->second);
            const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
                return hay.find(w) != std::string::npos || catName.find(w) != std::string_view::npos;
            });
            if (!all) continue;
        }
        out.push_back(s);
    }
    return out;
}

}  // namespace tessaro
