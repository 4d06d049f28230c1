// Plays a sound from a network address (voice samples, before/after previews). The panel
// reaches players only through this interface; the program's one is QMediaPlayer with a
// QAudioOutput, tests put a fake in the factory. A machine without a sound device is a normal
// state: the player reports a failure and the caller clears its playing mark.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace tessaro {

class NetworkAudioPlayer {
public:
    virtual ~NetworkAudioPlayer() = default;
    // Starts `url`. Exactly one of the callbacks runs later (never inside this call): `ended`
    // when the sound reached its end, `failed` with a reason when it could not load or play.
    // Neither runs after stop() or after the player is destroyed.
    virtual void play(const QUrl& url, std::function<void()> ended, std::function<void(const QString&)> failed) = 0;
    virtual void stop() = 0;
};

using NetworkAudioPlayerFactory = std::function<std::unique_ptr<NetworkAudioPlayer>()>;
// Makes the players of the run; the default plays through QMediaPlayer.
NetworkAudioPlayerFactory& networkAudioPlayerFactory();
std::unique_ptr<NetworkAudioPlayer> makeNetworkAudioPlayer();

}  // namespace tessaro
