/*
 * Plays one sound at a time through QMediaPlayer and reports its end or failure from the event
 * loop. play() first calls stop(), then builds a fresh player; its signals and the check for an
 * output device lead to finishLater(), which posts the callback. The number raised by stop() and
 * the shared alive flag tell a posted callback that it is out of date.
 */
#include "features/ai/presentation/network_audio_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>

namespace tessaro {

namespace network_audio_player_impl {
namespace {

class QtNetworkAudioPlayer final : public NetworkAudioPlayer {
public:
    ~QtNetworkAudioPlayer() override {
        *alive_ = false;
        stop();
    }

    void play(const QUrl& url, std::function<void()> ended, std::function<void(const QString&)> failed) override {
        stop();
        ended_ = std::move(ended);
        failed_ = std::move(failed);
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            finishLater(false, QStringLiteral("no audio output device"));
            return;
        }
        player_ = new QMediaPlayer();
        output_ = new QAudioOutput(player_);
        player_->setAudioOutput(output_);
        // A bad source can raise both InvalidMedia and errorOccurred; the callback posted first
        // wins and the second finds both functions empty.
        QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, player_, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia) finishLater(true, {});
            if (s == QMediaPlayer::InvalidMedia) finishLater(false, QStringLiteral("invalid media"));
        });
        QObject::connect(player_, &QMediaPlayer::errorOccurred, player_,
                         [this](QMediaPlayer::Error, const QString& text) { finishLater(false, text); });
        player_->setSource(url);
        player_->play();
    }

    void stop() override {
        ended_ = nullptr;
        failed_ = nullptr;
        ++generation_;
        if (player_) {
            QMediaPlayer* p = player_;
            player_ = nullptr;
            output_ = nullptr;
            // Disconnected before stopping, so status changes caused by the stop do not come back
            // here. The output is a child of the player and goes with it.
            p->disconnect();
            p->stop();
            p->deleteLater();
        }
    }

private:
    // Callbacks run from the event loop, once, and only for the current sound.
    void finishLater(bool ok, QString reason) {
        const int gen = generation_;
        auto alive = alive_;
        QTimer::singleShot(0, [this, ok, reason, gen, alive] {
            // The flag is tested first because generation_ is read through `this`. If sound A
            // posts with number 1 and play() then starts B as number 2, A's callback returns here.
            if (!*alive || gen != generation_) return;
            // Moved to locals first, so the callback may call play() or destroy this player.
            auto ended = std::move(ended_);
            auto failed = std::move(failed_);
            ended_ = nullptr;
            failed_ = nullptr;
            if (ok && ended) ended();
            if (!ok && failed) failed(reason);
        });
    }

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    std::function<void()> ended_;
    std::function<void(const QString&)> failed_;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    // Needed because declaring the copy constructor suppresses the implicit default one.
    QtNetworkAudioPlayer() = default;
    QtNetworkAudioPlayer(const QtNetworkAudioPlayer&) = delete;
};

}  // namespace
}  // namespace network_audio_player_impl

NetworkAudioPlayerFactory& networkAudioPlayerFactory() {
    static NetworkAudioPlayerFactory f = [] {
        return std::unique_ptr<NetworkAudioPlayer>(new network_audio_player_impl::QtNetworkAudioPlayer());
    };
    return f;
}

std::unique_ptr<NetworkAudioPlayer> makeNetworkAudioPlayer() {
    auto& f = networkAudioPlayerFactory();
    // An emptied factory yields null, so callers must check the result.
    return f ? f() : nullptr;
}

}  // namespace tessaro
