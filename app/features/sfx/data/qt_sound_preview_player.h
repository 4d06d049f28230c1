// The program's preview player: Qt Multimedia (QMediaPlayer into a QAudioOutput,
// Qt 6.4's GStreamer backend), playing an asset, a local file or a stream.
#pragma once

#include "features/sfx/application/sound_preview_player.h"
#include "toolkit/async/future.h"

#include <QPointer>

#include <optional>

class QAudioOutput;
class QMediaPlayer;

namespace tessaro {

class QtSoundPreviewPlayer final : public SoundPreviewPlayer {
public:
    static constexpr tk::Millis kOpenLimit{10000};
    static constexpr tk::Millis kStartLimit{5000};

    QtSoundPreviewPlayer();
    ~QtSoundPreviewPlayer() override;

    // Fails at once without an audio output device, for an asset or file that does not exist
    // and when the media cannot be loaded within 10 s.
    QCoro::Task<> open(PreviewSource source) override;
    QCoro::Task<> start() override;
    QCoro::Task<> release() override;

    // The file or address a source plays, empty when an asset or file is missing.
    static QString locationOf(const PreviewSource& source);
    static SoundPreviewPlayerFactory factory();

private:
    void settle(std::optional<std::string> error);
    void freeMedia();

    QPointer<QMediaPlayer> media_;
    QPointer<QAudioOutput> output_;
    std::optional<tk::Completer<bool>> waiting_;
    tk::ScopedTask limit_;
    bool released_ = false;
};

}  // namespace tessaro
