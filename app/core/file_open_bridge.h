// Package files (".tessaro") to open, from the launch arguments, the host's "open"
// events and the answer to the "ready" handshake on "tessaro/files", gathered into one
// stream of local paths without repeats. Video files arriving the same ways are taken as a
// drop of videos is: each arrival's videos together, to start one new project.
#pragma once

#include <QCoro/QCoroTask>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/async/delay.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/stream.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {

inline constexpr const char* kFilesChannel = "tessaro/files";

class FileOpenBridge {
public:
    // The same path accepted again within this window is a repeat of one open event.
    static constexpr tk::Millis kRepeatWindow{3000};
    static constexpr int kReadyRetries = 20;
    static constexpr tk::Millis kReadyRetryDelay{300};

    explicit FileOpenBridge(tk::BinaryMessenger& messenger = tk::appMessenger());
    ~FileOpenBridge();
    FileOpenBridge(const FileOpenBridge&) = delete;
    FileOpenBridge& operator=(const FileOpenBridge&) = delete;

    // The process's bridge, created on first use.
    static FileOpenBridge& shared();
    // The program's launch arguments, stored by the start-up before anything else.
    static std::vector<std::string>& launchArgs();

    // Only the first call does anything: takes the launch arguments, installs the "open"
    // handler and starts the "ready" handshake (retried while the host has no handler yet).
    void start();
    bool started() const { return started_; }

    // Accepted paths, delivered asynchronously; paths accepted while nobody listens wait in
    // takePending(). Subscribe, then start, then drain takePending, and nothing is lost.
    tk::Stream<std::string> opened() const { return opened_.stream(); }
    std::vector<std::string> takePending();

    // A path or "file://" address from any source: kept when it names a package (the
    // extension in any case) that was not accepted in the last 3 s.
    void add(const std::string& text);
    // One arrival of paths or addresses: packages as `add`, and the video files among them
    // (not accepted in the last 3 s) as one list on videosOpened(), or in takePendingVideos()
    // while nobody listens.
    void addAll(const std::vector<std::string>& texts);
    tk::Stream<std::vector<std::string>> videosOpened() const { return videos_.stream(); }
    std::vector<std::vector<std::string>> takePendingVideos();

private:
    QCoro::Task<> ready(int attempt);

    tk::MethodChannel channel_;
    bool started_ = false;
    std::vector<std::string> pending_;
    std::map<std::string, tk::Millis> recent_;
    tk::StreamController<std::string> opened_ = tk::StreamController<std::string>::broadcast();
    std::vector<std::vector<std::string>> pendingVideos_;
    tk::StreamController<std::vector<std::string>> videos_ = tk::StreamController<std::vector<std::string>>::broadcast();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    tk::StopSource sleeps_;  // wakes the handshake's retry wait when the bridge goes
};

}  // namespace tessaro
