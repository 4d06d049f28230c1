// One export owns the engine at a time in the whole process: progress events, overlay requests,
// "exportCancel" and the engine's last path carry no export identity.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace tessaro {

class ExportSlot {
public:
    static ExportSlot& instance();

    // A place in the line; destroying or cancelling it before it is granted leaves the line.
    class Waiter {
    public:
        void cancel();
        bool granted() const { return granted_; }

    private:
        friend class ExportSlot;
        std::function<void()> onGranted_;
        bool granted_ = false;
        bool cancelled_ = false;
    };

    // `onGranted` runs in a microtask once the slot is ours; the holder calls release() exactly once.
    std::shared_ptr<Waiter> acquire(std::function<void()> onGranted);
    void release();

    bool busy() const { return busy_; }
    std::size_t waiting() const;

private:
    void grantNext();

    bool busy_ = false;
    std::deque<std::shared_ptr<Waiter>> line_;
};

}  // namespace tessaro
