// App's handle on the engine's preview: sends the preview spec when the main track or the
// settings change, keeps the texture, the length and the playhead the engine reports.
#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "features/editor/application/playback.h"
#include "model/project.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/event_channel.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {

class NativePreviewPlayer final : public Playback {
public:
    explicit NativePreviewPlayer(tk::BinaryMessenger& messenger = tk::appMessenger());
    ~NativePreviewPlayer() override;

    // Listens to the engine's position events, then applies the project directly.
    QCoro::Task<> load(ProjectPtr project);
    // Applies the project at the next frame; only the newest of a burst is sent, one at a time.
    void update(ProjectPtr project);
    // Clamped to 0..duration; listeners hear of it before the engine is asked.
    QCoro::Task<> seek(Micros t);
    void play() override;
    void pause() override;
    void dispose();

    std::optional<std::int64_t> textureId() const { return s_->textureId; }
    const Timeline& timeline() const { return s_->timeline; }
    Micros position() const override { return s_->position; }
    Micros duration() const { return s_->duration; }
    bool playing() const override { return s_->playing; }
    bool disposed() const { return s_->disposed; }

    Micros sourcePosition() const;
    std::optional<std::string> currentSourceId() const;

private:
    struct State {
        NativePreviewPlayer* owner = nullptr;  // null once disposed or destroyed
        std::optional<std::int64_t> textureId;
        Timeline timeline;
        Micros position = 0;
        Micros duration = 0;
        bool playing = false;
        bool disposed = false;
        ProjectPtr pending;
        bool frameScheduled = false;
        void notify() const;
    };

    static QCoro::Task<> apply(std::shared_ptr<State> s, tk::MethodChannel channel, ProjectPtr project);
    static QCoro::Task<> runFrame(std::shared_ptr<State> s, tk::MethodChannel channel);
    void onEvent(const tk::EncodableValue& event);
    void send(const char* method);
    std::optional<Timeline::Location> location() const;

    tk::BinaryMessenger* messenger_;
    tk::MethodChannel channel_;
    std::shared_ptr<State> s_ = std::make_shared<State>();
    tk::EventSubscription events_;
};

}  // namespace tessaro
