// The host's end of "tessaro/files": package and video files opened with the program, queued
// until App says "ready", then sent to App as "open".
#pragma once

#include <QList>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

namespace runner {

class FilesBridge {
public:
    static FilesBridge& shared();
    // A bridge of its own (tests); the process's bridge is shared().
    FilesBridge() = default;

    // Registers the channel once the toolkit's view exists; retried every 0.1 s, 50 times.
    void registerIfNeeded(int attempt);
    void registerWith(tk::BinaryMessenger& messenger);
    bool registered() const { return channel_ != nullptr; }

    // Takes the file addresses that name packages ("*.tessaro", any case) or video files (the
    // extensions a drop of videos takes), in order. False when none did, so the caller may
    // offer the addresses elsewhere.
    bool handleOpen(const QList<QUrl>& urls);

    const std::vector<std::string>& pending() const { return pending_; }
    bool appReady() const { return appReady_; }

private:
    std::unique_ptr<tk::MethodChannel> channel_;
    std::vector<std::string> pending_;
    bool appReady_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace runner
