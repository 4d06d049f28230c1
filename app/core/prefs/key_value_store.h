// The program's key-value preference store: one JSON file, "prefs.json" in the
// application-support folder.
//
// File format: a single JSON object, one member per entry, in the order the
// entries were first written. The member name is the stored key, exactly
// ("pref.editor.snap", "ui.scale", "desktop.recentFiles"); the value keeps its
// type through JSON's own types:
//     bool          true / false
//     int           an integer without a fraction or exponent      30
//     double        a number always written with a fraction        0.85, 1.0
//     string        a JSON string                                  "dark"
//     string list   an array of strings                            ["/a.tessaro"]
// Example: {"pref.look.theme": "light", "ui.scale": 0.935, "pref.general.fps": 30}
// Members of any other JSON shape (written by hand) are kept and written back,
// but read as absent by the typed getters.
//
// Every change replaces the whole file atomically (temporary file, sync, rename),
// so a crash leaves either the old or the new file. An unreadable file is moved
// aside to "prefs.json.bad" and the store starts empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json.h"
#include "core/prefs/pref.h"

namespace tessaro {

class KeyValueStore {
public:
    // Reads the file now (a missing file is an empty store).
    explicit KeyValueStore(std::filesystem::path file);

    // The process's store at <application support>/prefs.json, opened on first use.
    static std::shared_ptr<KeyValueStore> shared();
    // Replaces the process's store (tests, or a start-up that chose another folder).
    static void setShared(std::shared_ptr<KeyValueStore> store);

    const std::filesystem::path& file() const { return file_; }

    bool contains(std::string_view key) const;
    std::vector<std::string> keys() const;
    // Nothing when the key is missing or holds a shape outside PrefValue.
    std::optional<PrefValue> get(std::string_view key) const;
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<std::int64_t> getInt(std::string_view key) const;
    std::optional<double> getDouble(std::string_view key) const;  // doubles only, as stored
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<std::vector<std::string>> getStringList(std::string_view key) const;

    // Each writes the file before returning; tk::FileError when it cannot, and then the
    // entry in memory is left as it was. A non-finite double is refused (std::invalid_argument).
    void set(std::string_view key, const PrefValue& value);
    void setBool(std::string_view key, bool v) { set(key, PrefValue(v)); }
    void setInt(std::string_view key, std::int64_t v) { set(key, PrefValue(v)); }
    void setDouble(std::string_view key, double v) { set(key, PrefValue(v)); }
    void setString(std::string_view key, std::string v) { set(key, PrefValue(std::move(v))); }
    void setStringList(std::string_view key, std::vector<std::string> v) { set(key, PrefValue(std::move(v))); }
    // Removing a missing key does nothing (and writes nothing).
    void remove(std::string_view key);

    // For rapid changes (a slider being dragged): the entry changes in memory now and the
    // file is written on the store's writer thread. Writes keep their call order; while one
    // is under way only the newest waiting content is kept. A failed write is reported
    // through reportPrefWriteFailure on the UI thread. The synchronous writes above wait for
    // these first, so they still land last.
    void setSoon(std::string_view key, const PrefValue& value);
    // As setSoon, for removals: every key leaves memory now and the file is written once.
    void removeSoon(const std::vector<std::string>& keys);
    // Waits until every write handed to the writer thread is on disk (or has failed).
    void flush();
    // Number of times the file has been written (each one a full, synced replacement).
    std::uint64_t writes() const;
    ~KeyValueStore();

    // Reads the file again, dropping what is in memory.
    void reload();

private:
    void persist(const Json& next);
    void writeSoon(std::string what);
    struct Writer;
    std::shared_ptr<Writer> writer_;

    std::filesystem::path file_;
    Json data_ = Json::object();
    std::shared_ptr<std::atomic<std::uint64_t>> writes_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace tessaro
