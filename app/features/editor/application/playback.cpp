/*
 * Formats playback statistics and passes each change notification on as a position.
 */
#include "features/editor/application/playback.h"

#include <QString>

namespace tessaro {

std::string PlaybackStats::text() const {
    return "fps=" + QString::number(fps, 'f', 1).toStdString() + " late=" + std::to_string(late) +
           " frames=" + std::to_string(frames);
}

Playback::Playback() {
    // position() is pure virtual, so no notification may fire during this constructor.
    self_ = addListener([this] { position_.setState(position()); });
}

void Playback::toggle() {
    if (playing()) {
        pause();
    } else {
        play();
    }
}

}  // namespace tessaro
