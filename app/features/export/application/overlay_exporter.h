// App's answers to the engine's "overlayFrame" requests while an export renders: the text,
// picture and caption layers of a frame painted by App's own renderers, one raster per blend group.
// The rasters are painted on worker threads, a few frames ahead, so the interface stays free
// while an export runs; the answers still go out in the order the requests came.
#pragma once

#include <QCoro/QCoroTask>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/caption.h"
#include "features/captions/render/caption_painter.h"
#include "features/layers/render/layer_painter.h"
#include "model/project.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/encodable_value.h"

class QObject;

namespace tessaro {

// How the overlay of an export is painted.
struct OverlayThreads {
    int workers = 2;    // painting threads
    int lookAhead = 3;  // frames painted ahead of the last request (fewer for large frames)
};

class OverlayExporter {
public:
    // Decodes the project's pictures and tone tables, then answers "overlayFrame" on "kalvio/engine".
    // `fps` is the export's frame rate: the frames after a requested one are painted ahead.
    static QCoro::Task<> begin(ProjectPtr project, int width, int height, bool captionsOverlay,
                               tk::BinaryMessenger& messenger = tk::appMessenger(), double fps = 30);
    // Logs the counts and removes the handler; safe when nothing is active.
    static void end();
    static OverlayExporter* active();

    // The reply for composition time `t` (ms), painted on the calling thread; `have` is the key
    // of the rasters the engine holds.
    tk::EncodableMap frame(std::int64_t t, const std::optional<std::string>& have);

    // The same reply painted on the workers. `done` runs on this (the UI) thread, once per
    // request and in the order of the requests; it gets the reply, or the error's text (also
    // when the exporter goes before the frame is painted). With `follows` the engine asked
    // ahead: it will hold the rasters of the reply to the request before this one, whatever
    // `have` says.
    struct Answer {
        tk::EncodableMap reply;
        std::optional<std::string> error;
    };
    void answer(std::int64_t t, std::optional<std::string> have, std::function<void(Answer)> done,
                bool follows = false);

    // A group of layers drawn into one raster with one blend mode.
    struct Group {
        std::string mode;
        LayerList layers;
    };
    // Consecutive "normal" layers share a group; a caption ends in a last "normal" group.
    static std::vector<Group> groupLayers(const LayerList& layers, bool caption);

    std::int64_t frames() const { return frames_; }
    std::int64_t rendered() const { return rendered_; }

    using Threads = OverlayThreads;
    OverlayExporter(ProjectPtr project, int width, int height, bool captionsOverlay, double fps = 30,
                    Threads threads = {});
    ~OverlayExporter();
    OverlayExporter(const OverlayExporter&) = delete;
    OverlayExporter& operator=(const OverlayExporter&) = delete;

    // What every painter of this export reads; never changed once painting starts.
    struct Scene;
    // One thread's renderers and caches.
    class Painter;

private:
    struct Job;
    struct Request {
        std::int64_t t;
        std::optional<std::string> have;
        std::function<void(Answer)> done;
        std::shared_ptr<Job> job;
        // `have` is the key of the reply to the request before, known once that one is sent.
        bool follows = false;
    };

    std::shared_ptr<Job> schedule(std::int64_t t, std::optional<std::string> have, const std::shared_ptr<Job>& before,
                                  bool urgent);
    void startWorkers();
    void work();
    void finished(const std::shared_ptr<Job>& job);
    void deliver();
    std::int64_t frameTime(std::int64_t n) const;

    std::shared_ptr<Scene> scene_;
    std::unique_ptr<Painter> painter_;  // frame() on the calling thread
    double fps_;
    Threads threads_;
    std::int64_t frames_ = 0;
    std::int64_t rendered_ = 0;
    tk::BinaryMessenger* messenger_ = nullptr;

    // UI thread only.
    std::unique_ptr<QObject> inbox_;  // where the workers' results arrive
    std::map<std::int64_t, std::shared_ptr<Job>> jobs_;
    std::deque<Request> requests_;
    // The key of the last reply sent; none after an error.
    std::optional<std::string> lastSent_;

    // Shared with the workers.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tessaro
