/*
 * Keeps preferences as one JSON object in memory and writes it whole to a file. Reads are answered
 * from memory. set and remove write at once and change memory only after the file is written, so a
 * failure throws and leaves the old state. setSoon and removeSoon change memory first and pass the
 * full text to a writer thread, whose failures are reported later. The direct path waits for that
 * thread first, which keeps the file writes in order. The JSON object has no lock; only the
 * writer's hand-over does.
 */
#include "core/prefs/key_value_store.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/app_dirs.h"
#include "core/app_folders.h"
#include "core/app_log.h"
#include "core/prefs/prefs_controller.h"
#include "toolkit/base/files.h"

namespace tessaro {

namespace {

std::shared_ptr<KeyValueStore>& sharedSlot() {
    static std::shared_ptr<KeyValueStore> store;
    return store;
}

// Null, objects and lists with any non-string item give nothing. Unsigned numbers count as
// integers too, so 9223372036854775808, one above INT64_MAX, is rejected here rather than wrapping
// to a negative.
std::optional<PrefValue> toValue(const Json& v) {
    if (v.is_boolean()) return PrefValue(v.get<bool>());
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return PrefValue(v.get<std::int64_t>());
    }
    if (v.is_number_float()) return PrefValue(v.get<double>());
    if (v.is_string()) return PrefValue(v.get<std::string>());
    if (v.is_array()) {
        std::vector<std::string> list;
        for (const Json& item : v) {
            if (!item.is_string()) return std::nullopt;
            list.push_back(item.get<std::string>());
        }
        return PrefValue(std::move(list));
    }
    return std::nullopt;
}

Json toJson(const PrefValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, double>) {
                // JSON has no NaN or infinity; a dump would store null and the value would be
                // lost.
                if (!std::isfinite(v)) throw std::invalid_argument("preference value is not a finite number");
            }
            return Json(v);
        },
        value);
}

}  // namespace

KeyValueStore::KeyValueStore(std::filesystem::path file) : file_(std::move(file)) { reload(); }

std::shared_ptr<KeyValueStore> KeyValueStore::shared() {
    auto& slot = sharedSlot();
    // Made on first use, and again after setShared(nullptr).
    if (!slot) slot = std::make_shared<KeyValueStore>(AppDirs::config() / "prefs.json");
    return slot;
}

void KeyValueStore::setShared(std::shared_ptr<KeyValueStore> store) { sharedSlot() = std::move(store); }

void KeyValueStore::reload() {
    // Emptied first, so a missing or unreadable file leaves an empty store, not the previous
    // content.
    data_ = Json::object();
    std::optional<std::string> text;
    try {
        text = tk::tryReadFile(file_);
    } catch (const std::exception& e) {
        AppLog::write(std::string("prefs: cannot read (") + e.what() + ")");
        return;
    }
    if (!text) return;
    Json parsed;
    try {
        parsed = json::parseDocument(*text);
    } catch (const FormatError&) {
        // A null value fails the object test below, so broken text takes the same path as a valid
        // document that is, say, an array.
        parsed = Json();
    }
    if (parsed.is_object()) {
        data_ = std::move(parsed);
        return;
    }
    // Keep the unreadable file for the user rather than overwriting it with the next write.
    std::error_code ec;
    auto aside = file_;
    aside += ".bad";
    std::filesystem::rename(file_, aside, ec);
    AppLog::write("prefs: unreadable " + file_.string() + ", moved aside");
}

// Can be true where get() returns nothing, for instance for a key holding null or an object.
bool KeyValueStore::contains(std::string_view key) const { return data_.contains(key); }

std::vector<std::string> KeyValueStore::keys() const {
    std::vector<std::string> out;
    for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back(it.key());
    return out;
}

std::optional<PrefValue> KeyValueStore::get(std::string_view key) const {
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return toValue(*it);
}

// The typed getters don't convert: a value of another type reads as absent.
std::optional<bool> KeyValueStore::getBool(std::string_view key) const {
    auto v = get(key);
    if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    return std::nullopt;
}

std::optional<std::int64_t> KeyValueStore::getInt(std::string_view key) const {
    auto v = get(key);
    if (v && std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
    return std::nullopt;
}

// A hand-edited 3 is an integer and gives nothing here, while 3.0 is found.
std::optional<double> KeyValueStore::getDouble(std::string_view key) const {
    auto v = get(key);
    if (v && std::holds_alternative<double>(*v)) return std::get<double>(*v);
    return std::nullopt;
}

std::optional<std::string> KeyValueStore::getString(std::string_view key) const {
    auto v = get(key);
    if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    return std::nullopt;
}

std::optional<std::vector<std::string>> KeyValueStore::getStringList(std::string_view key) const {
    auto v = get(key);
    if (v && std::holds_alternative<std::vector<std::string>>(*v)) return std::get<std::vector<std::string>>(*v);
    return std::nullopt;
}

void KeyValueStore::set(std::string_view key, const PrefValue& value) {
    Json next = data_;
    next[std::string(key)] = toJson(value);
    persist(next);
}

void KeyValueStore::remove(std::string_view key) {
    if (!data_.contains(key)) return;
    Json next = data_;
    next.erase(std::string(key));
    persist(next);
}

void KeyValueStore::persist(const Json& next) {
    // A background write still waiting holds older content and would otherwise land on top of this
    // one.
    flush();
    // If this throws, the count and the memory stay as they were.
    tk::writeFileAtomically(file_, next.dump(2) + "\n");
    ++*writes_;
    data_ = next;
}

// One thread that writes the newest content handed to it, in order.
struct KeyValueStore::Writer {
    std::filesystem::path file;
    std::shared_ptr<std::atomic<std::uint64_t>> writes;
    std::mutex m;
    std::condition_variable cv;
    // Holds one entry at most. Replacing it loses no change, because each content is the whole
    // store; only the earlier key, used for the failure report, is dropped.
    std::optional<std::pair<std::string, std::string>> pending;  // key, content
    bool busy = false, stop = false;
    std::thread thread;

    Writer(std::filesystem::path f, std::shared_ptr<std::atomic<std::uint64_t>> w)
        : file(std::move(f)), writes(std::move(w)) {
        thread = std::thread([this] { run(); });
    }
    ~Writer() {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        cv.notify_all();
        thread.join();
    }
    void post(std::string key, std::string content) {
        {
            std::lock_guard lock(m);
            pending.emplace(std::move(key), std::move(content));
        }
        // run() and wait() sleep on the same condition, so waking just one could pick the wrong
        // thread.
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m);
        // `pending` is already empty while the file is being written, so `busy` must be checked as
        // well.
        cv.wait(lock, [this] { return !pending && !busy; });
    }
    void run() {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [this] { return stop || pending; });
            // Stop alone ends the loop; content still pending is written first, so the join in the
            // destructor loses nothing.
            if (!pending) return;
            auto [key, content] = std::move(*pending);
            pending.reset();
            busy = true;
            // The file is written without the lock, so post() never waits for the disk.
            lock.unlock();
            try {
                tk::writeFileAtomically(file, content);
                ++*writes;
            } catch (const std::exception& e) {
                const std::string reason = e.what();
                // The report is queued to the application object's thread, since this code runs on
                // the writer thread. Key and reason are copied because they are gone by then. The
                // failed content isn't retried, but the next post carries the whole store again.
                if (auto* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, [key, reason] { reportPrefWriteFailure(key, reason); },
                                              Qt::QueuedConnection);
                else
                    AppLog::write("prefs: could not save " + key + ": " + reason);
            }
            lock.lock();
            busy = false;
            cv.notify_all();
        }
    }
};

void KeyValueStore::setSoon(std::string_view key, const PrefValue& value) {
    // Converted before memory is touched, so a non-finite number throws and changes nothing.
    Json entry = toJson(value);
    data_[std::string(key)] = std::move(entry);
    writeSoon(std::string(key));
}

void KeyValueStore::removeSoon(const std::vector<std::string>& keys) {
    std::size_t removed = 0;
    for (const std::string& k : keys) removed += data_.erase(k);
    // Names the change for a failure report: a single requested key by name, otherwise the number
    // really removed, so three keys of which two existed give "2 entries". If none existed,
    // nothing is written.
    if (removed > 0) writeSoon(keys.size() == 1 ? keys.front() : std::to_string(removed) + " entries");
}

// The whole content as it is now goes to the writer thread; a write still waiting there is
// replaced, so a burst of changes costs one or two writes.
void KeyValueStore::writeSoon(std::string what) {
    // The thread starts with the first delayed write, so a store that uses only set and remove
    // never has one.
    if (!writer_) writer_ = std::make_shared<Writer>(file_, writes_);
    writer_->post(std::move(what), data_.dump(2) + "\n");
}

std::uint64_t KeyValueStore::writes() const { return writes_->load(); }

// Returns once nothing is waiting or being written, also when the last write failed.
void KeyValueStore::flush() {
    if (writer_) writer_->wait();
}

KeyValueStore::~KeyValueStore() { flush(); }

}  // namespace tessaro
