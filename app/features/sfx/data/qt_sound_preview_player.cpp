/*
 * Turns Qt Multimedia's signals into steps that can be awaited. open() and start() each put a
 * completer in waiting_, arm limit_ and suspend; a media signal, the timer or release() then ends
 * the wait through settle(), whichever comes first. The calls must come in the order open, start,
 * release, and after release() the other two fail.
 */
#include "features/sfx/data/qt_sound_preview_player.h"

#include "core/media_paths.h"
#include "toolkit/channels/plugin_registrar.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <filesystem>
#include <stdexcept>

namespace tessaro {

QtSoundPreviewPlayer::QtSoundPreviewPlayer() = default;

QtSoundPreviewPlayer::~QtSoundPreviewPlayer() { freeMedia(); }

SoundPreviewPlayerFactory QtSoundPreviewPlayer::factory() {
    return [] { return std::make_shared<QtSoundPreviewPlayer>(); };
}

QString QtSoundPreviewPlayer::locationOf(const PreviewSource& source) {
    switch (source.kind) {
    case PreviewSource::Kind::asset: {
        QString path = tk::assetPath(source.location);
        if (path.isEmpty()) {
            // The fallback keeps only the file name: "sfx/tap.m4a" is looked up as "tap.m4a"
            // directly in the default asset folder.
            const auto name = std::filesystem::path(source.location).filename();
            const auto dir = MediaPaths::defaultAssetDir();
            if (!dir.empty()) path = QString::fromStdString((dir / name).string());
        }
        return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
    }
    case PreviewSource::Kind::file:
        return QFileInfo(QString::fromStdString(source.location)).isFile() ? QString::fromStdString(source.location)
                                                                           : QString();
    case PreviewSource::Kind::stream:
        return QString::fromStdString(source.location);
    }
    return {};
}

void QtSoundPreviewPlayer::settle(std::optional<std::string> error) {
    limit_.cancel();
    // Only the first outcome counts. A BufferedMedia that follows LoadedMedia, or an error during
    // later playback, finds no waiter and is ignored.
    if (!waiting_) return;
    // Moved out and cleared before completing, because completing may resume a caller that goes
    // straight on to start() and stores a new completer in waiting_.
    auto done = std::move(*waiting_);
    waiting_.reset();
    if (error) {
        done.completeError(std::make_exception_ptr(std::runtime_error(*error)));
    } else {
        done.complete(true);
    }
}

void QtSoundPreviewPlayer::freeMedia() {
    if (media_) {
        // Disconnected first, so the state changes caused by stop() no longer reach this object.
        QObject::disconnect(media_, nullptr, nullptr, nullptr);
        media_->stop();
        // Deletion is deferred because this can run while one of the player's own signals is still
        // being delivered.
        media_->deleteLater();
    }
    if (output_) output_->deleteLater();
    media_ = nullptr;
    output_ = nullptr;
}

QCoro::Task<> QtSoundPreviewPlayer::open(PreviewSource source) {
    if (released_) throw std::runtime_error("preview released");
    // No sound device is an ordinary state: the preview simply does not play.
    if (QMediaDevices::audioOutputs().isEmpty()) throw std::runtime_error("no audio output device");
    const QString location = locationOf(source);
    if (location.isEmpty()) throw std::runtime_error("preview source missing: " + source.location);
    const QUrl url = source.kind == PreviewSource::Kind::stream ? QUrl(location) : QUrl::fromLocalFile(location);

    output_ = new QAudioOutput(QMediaDevices::defaultAudioOutput());
    media_ = new QMediaPlayer();
    media_->setAudioOutput(output_);
    tk::Completer<bool> done;
    waiting_ = done;
    QObject::connect(media_, &QMediaPlayer::mediaStatusChanged, media_, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::BufferingMedia) {
            settle(std::nullopt);
        } else if (s == QMediaPlayer::InvalidMedia) {
            settle("invalid media");
        }
    });
    QObject::connect(media_, &QMediaPlayer::errorOccurred, media_, [this](QMediaPlayer::Error, const QString& text) {
        settle(text.isEmpty() ? std::string("media error") : text.toStdString());
    });
    limit_ = tk::Scheduler::current().timer(kOpenLimit, [this] { settle("open timed out"); });
    // Comes last: the handlers are connected and the limit is running, so a status or error
    // emitted from within setSource() is not missed.
    media_->setSource(url);
    const auto opened = done.future();
    co_await opened;
}

QCoro::Task<> QtSoundPreviewPlayer::start() {
    if (released_ || !media_) throw std::runtime_error("preview not open");
    tk::Completer<bool> done;
    waiting_ = done;
    QObject::connect(media_, &QMediaPlayer::playbackStateChanged, media_, [this](QMediaPlayer::PlaybackState s) {
        if (s == QMediaPlayer::PlayingState) settle(std::nullopt);
    });
    limit_ = tk::Scheduler::current().timer(kStartLimit, [this] { settle("playback did not start"); });
    media_->play();
    // Covers a player that is already playing, which emits no state change. If the signal has come
    // already, this second settle does nothing. media_ is tested again because handlers run inside
    // play().
    if (media_ && media_->playbackState() == QMediaPlayer::PlayingState) settle(std::nullopt);
    const auto started = done.future();
    co_await started;
}

QCoro::Task<> QtSoundPreviewPlayer::release() {
    if (released_) co_return;
    // Set before settle(), whose completion may resume a waiting open() or start(), so that code
    // already finds the player released.
    released_ = true;
    settle("preview released");
    freeMedia();
    co_return;
}

}  // namespace tessaro
