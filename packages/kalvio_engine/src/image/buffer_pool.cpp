/*
 * Serves OpenCV's matrix memory and recycles large pixel buffers by exact byte size. Once
 * install() has run, new matrices ask allocate(), which takes a matching block from the free list
 * or else from fastMalloc. deallocate() puts the block back and evicts the oldest ones above the
 * limit. One mutex guards the list and its byte count, since matrices may be created and released
 * on different threads.
 */
#include "image/buffer_pool.h"

#include <list>
#include <mutex>
#include <utility>

#include <opencv2/core.hpp>

namespace kalvio {

namespace {

class PoolAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) total *= static_cast<size_t>(sizes[i]);
        // Wrapped user memory and small matrices are the standard allocator's.
        if (data0 || total < BufferPool::kMinPooledBytes)
            return std_->allocate(dims, sizes, type, data0, step, flags, usage);
        // Strides in bytes from the innermost dimension outwards, without row padding: 1080 rows
        // of 1920 CV_32FC4 pixels get step[1] = 16 and step[0] = 30720.
        if (step) {
            size_t s = CV_ELEM_SIZE(type);
            for (int i = dims - 1; i >= 0; --i) {
                step[i] = s;
                s *= static_cast<size_t>(sizes[i]);
            }
        }
        // OpenCV releases a matrix through the allocator recorded here, so the ones delegated
        // above go back to the standard allocator and not to deallocate() below.
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = take(total);
        u->size = total;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) give(u->origdata, u->size);
        delete u;
    }

    size_t kept() const {
        std::lock_guard lock(mutex_);
        return kept_;
    }

private:
    uchar* take(size_t size) const {
        {
            std::lock_guard lock(mutex_);
            // Newest first: its pages are the likeliest to be in cache.
            for (auto it = free_.begin(); it != free_.end(); ++it) {
                if (it->first != size) continue;
                uchar* p = it->second;
                kept_ -= size;
                free_.erase(it);
                return p;
            }
        }
        return static_cast<uchar*>(cv::fastMalloc(size));
    }

    // Evicted blocks are collected under the lock but freed after it, so other threads don't wait
    // for fastFree. The limit holds 12 float RGBA pictures of 1920 x 1080 (33177600 bytes each); a
    // 13th pushes out the oldest.
    void give(uchar* p, size_t size) const {
        std::list<std::pair<size_t, uchar*>> dropped;
        {
            std::lock_guard lock(mutex_);
            free_.emplace_front(size, p);
            kept_ += size;
            while (kept_ > BufferPool::kMaxKeptBytes && !free_.empty()) {
                kept_ -= free_.back().first;
                dropped.splice(dropped.end(), free_, std::prev(free_.end()));
            }
        }
        for (auto& [s, q] : dropped) cv::fastFree(q);
    }

    cv::MatAllocator* std_ = cv::Mat::getStdAllocator();
    mutable std::mutex mutex_;
    mutable std::list<std::pair<size_t, uchar*>> free_;
    mutable size_t kept_ = 0;
};

// Never destroyed: matrices in static storage may be released after any
// destructor of ours has run.
PoolAllocator& pool() {
    static auto* p = new PoolAllocator;
    return *p;
}

}  // namespace

void BufferPool::install() {
    static const bool done = [] {
        cv::Mat::setDefaultAllocator(&pool());
        return true;
    }();
    (void)done;
}

size_t BufferPool::keptBytes() { return pool().kept(); }

}  // namespace kalvio
