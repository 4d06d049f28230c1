// Thumbnail strips of the visual sources for the timeline's clip tiles.
#pragma once

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/engine/data/media_engine.h"
#include "model/project.h"
#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/state/listenable.h"

namespace tessaro {

// Strips can be read while a build is still filling them. Listeners are told in batches during a
// long source and once more when each source is finished.
class Filmstrip : public tk::ChangeNotifier {
public:
    // Passed to the engine with each thumbnail request.
    static constexpr std::int64_t kMaxSide = 180;
    // A strip reaching a multiple of this many pictures schedules a notification, sent after
    // kBatchDelay.
    static constexpr std::size_t kBatch = 12;
    static constexpr tk::Millis kBatchDelay{300};

    Filmstrip();
    ~Filmstrip() override;

    // Makes strips for the sources that have none yet, thumbnails one after another.
    QCoro::Task<> build(ProjectPtr project, std::shared_ptr<MediaEngine> engine);

    // Empty when the source has no strip yet or its strip holds no pictures.
    std::optional<std::string> frameAt(const std::string& sourceId, Micros t) const;
    // 2 s when unknown.
    Micros stepOf(const std::string& sourceId) const;
    // Thumbnail work pauses while the preview plays.
    void setPlaying(bool playing);
    bool playing() const { return s_->playing; }
    // Ends a running build at its next check; further calls do nothing, and the destructor calls
    // it too.
    void dispose();

    const std::map<std::string, std::vector<std::string>>& strips() const { return s_->strips; }
    const std::map<std::string, Micros>& steps() const { return s_->steps; }

private:
    // Shared between the object and its running builds, which can outlast it.
    struct State {
        // Null once the owner's destructor has begun.
        Filmstrip* owner = nullptr;
        std::map<std::string, std::vector<std::string>> strips;
        std::map<std::string, Micros> steps;
        bool playing = false;
        bool disposed = false;
        // Present only while a build waits for playback to stop.
        std::optional<tk::Completer<bool>> gate;
        tk::TaskHandle batchTimer;
        bool batchPending = false;
        void notify() const;
    };
    static QCoro::Task<> run(std::shared_ptr<State> s, ProjectPtr project, std::shared_ptr<MediaEngine> engine);
    static QCoro::Task<bool> passGate(std::shared_ptr<State> s);
    static void growBatch(const std::shared_ptr<State>& s);

    std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace tessaro
