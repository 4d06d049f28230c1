// What the sound library panel plays a preview with. The program's player is
// Qt Multimedia's; tests put their own in its place.
#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

namespace tessaro {

struct PreviewSource {
    enum class Kind { asset, file, stream };
    Kind kind = Kind::asset;
    // asset: the name under the program's assets ("sfx/<id>.m4a"); file: a local path;
    // stream: an absolute address.
    std::string location;

    bool operator==(const PreviewSource&) const = default;
};

// One preview, used once: opened, started, then released. Having no audio device is an
// ordinary state: the player then fails to open or start, or plays to nobody.
class SoundPreviewPlayer {
public:
    virtual ~SoundPreviewPlayer() = default;
    // Fails when the source cannot be opened.
    virtual QCoro::Task<> open(PreviewSource source) = 0;
    // Fails when playback cannot begin.
    virtual QCoro::Task<> start() = 0;
    // Stops and frees the output; never fails. Dropping the last reference releases too.
    virtual QCoro::Task<> release() = 0;
};

using SoundPreviewPlayerFactory = std::function<std::shared_ptr<SoundPreviewPlayer>()>;

}  // namespace tessaro
