// Decoded pictures of image layers. Painting only asks (`get`) and never
// waits: a picture that is not decoded yet starts loading off the UI thread,
// and listeners are told when it arrives so the screens that show layers
// repaint. One shared instance for the whole program.
#pragma once

#include "toolkit/async/future.h"
#include "toolkit/state/listenable.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tessaro {

// Phone photos (HEIC/HEIF) through libheif, which Qt cannot read: the primary
// image, upright, premultiplied; a null image when it cannot be decoded.
QImage decodeHeifImage(const std::string& path);

class LayerImageCache : public tk::ChangeNotifier {
public:
    LayerImageCache();
    static LayerImageCache& instance();

    // The picture stored under `path` exactly as given, or null; when absent
    // and not loading, starts a load. A path whose file was missing or
    // undecodable is retried only once its size or modification time changes
    // (checked at most once per `kRetryCheck`). The pointer stays valid until
    // a later picture is stored.
    const QImage* get(const std::string& path);
    // Decodes the first frame of the file off the UI thread (pictures are
    // turned upright by their orientation tag). Nothing for a missing or
    // undecodable file. Does not look at `loading`: two calls decode twice.
    tk::Future<std::optional<QImage>> load(const std::string& path);
    // Stores a picture decoded elsewhere under `path` (a private cache seeded
    // from the shared one).
    void put(const std::string& path, QImage image) { store(path, std::move(image)); }
    // From now on a picture that is not stored is never loaded: the cache of a painting
    // thread, filled before it starts (a load completes on the UI thread).
    void seal() { sealed_ = true; }
    // version + 1 and tell the listeners.
    void bump();

    std::int64_t version() const { return version_; }
    bool isLoading(const std::string& path) const { return loading_.count(path) > 0; }
    std::size_t loadingCount() const { return loading_.size(); }
    std::size_t size() const { return images_.size(); }
    // Decodes started so far (each reads the file once).
    int decodesStarted() const { return decodes_; }

    // Stored pictures are dropped, least recently asked for first, while they
    // take more than this many bytes; the newest picture always stays.
    void setMemoryLimit(std::size_t bytes);
    std::size_t memoryUsed() const { return bytes_; }

    static constexpr std::chrono::milliseconds kRetryCheck{1000};
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t{1} << 30;

private:
    struct Entry {
        QImage image;
        std::list<std::string>::iterator lru;
    };
    struct Failure {
        bool existed = false;
        std::int64_t size = -1;
        std::int64_t mtime = 0;
        std::chrono::steady_clock::time_point checked;
    };
    void store(const std::string& path, QImage image);
    void evict();
    void remember(const std::string& path);

    std::unordered_map<std::string, Entry> images_;
    std::list<std::string> lru_;  // most recent first
    std::unordered_set<std::string> loading_;
    std::unordered_map<std::string, Failure> failed_;
    std::int64_t version_ = 0;
    int decodes_ = 0;
    bool sealed_ = false;
    std::size_t bytes_ = 0;
    std::size_t limit_ = kDefaultMemoryLimit;
    // Loads finishing after the cache is gone find this expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tessaro
