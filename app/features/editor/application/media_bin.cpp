/*
 * Lists, adds and previews media sources, and runs imports and colour clips as coroutines. A menu
 * choice and a direct add both end in addSourceAt, which picks the layer or track from the
 * source's type. A thumbnail begins as a plan; the cache turns it into one run per path and tells
 * its listeners when the picture or the failure is in. The bin model's coroutines copy the
 * operations they need and hold the model only weakly while waiting, so closing the bin does not
 * pull anything from under them.
 */
#include "features/editor/application/media_bin.h"

#include "core/ui/await_dialog.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

#include "core/app_log.h"
#include "core/ui/haptics.h"
#include "features/editor/application/editor_media.h"
#include "features/engine/data/media_engine.h"
#include "l10n/l10n.h"

namespace tessaro {
namespace media_bin_impl {
namespace {

// Only shrinks: a 4000 by 3000 picture asked for at 200 is decoded at 200 by 150, while one
// already 200 wide or less, or of unknown size, is read as it is. Runs on a worker thread, so it
// works with nothing but its arguments. An unreadable file gives a null image.
QImage decodeAtWidth(const QString& path, int width) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, which the reader ignores by default.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > width) {
        // Very flat pictures would round to a height of 0: 4000 by 5 at 200 wide gives 0.25, which
        // is raised to 1.
        const int h = std::max(1, int(std::lround(double(size.height()) * width / size.width())));
        reader.setScaledSize(QSize(width, h));
    }
    return reader.read();
}

QCoro::Task<QList<QUrl>> openPanel(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("pick-media"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    // Each extension becomes a pattern, so the single filter entry reads like "*.mov *.mp4" with
    // spaces between.
    for (const auto& e : mediaPickExtensions()) patterns << QStringLiteral("*.") + QString::fromStdString(e);
    dialog->setNameFilters({QStringLiteral("%1 (%2)").arg(L10n::of().pickMedia(), patterns.join(QLatin1Char(' ')))});
    QCoro::Task<QList<QUrl>> running = runFilePanel(dialog, parent);
    const QList<QUrl> chosen = co_await std::move(running);
    co_return chosen;
}

// Gives the log line and the toast something to show when an exception carries no text.
std::string describe(const std::exception& e) {
    const std::string what = e.what();
    return what.empty() ? std::string("unknown error") : what;
}

}  // namespace
}  // namespace media_bin_impl

using namespace media_bin_impl;

const std::vector<std::string>& mediaPickExtensions() {
    static const std::vector<std::string> exts{"mov", "mp4", "m4v", "avi", "mkv", "webm", "png",
                                               "jpg", "jpeg", "heic", "webp", "gif", "mp3", "m4a",
                                               "aac", "wav", "aif", "aiff", "flac"};
    return exts;
}

std::vector<std::string> localMediaPaths(const QList<QUrl>& picked) {
    std::vector<std::string> out;
    for (const QUrl& url : picked) {
        if (url.scheme() != QLatin1String("file")) continue;
        const QString local = url.toLocalFile();
        if (!local.isEmpty()) out.push_back(local.toStdString());
    }
    return out;
}

MediaUrlPicker& mediaUrlPicker() {
    static MediaUrlPicker picker = [](QWidget* parent) { return openPanel(parent); };
    return picker;
}

QCoro::Task<std::vector<std::string>> pickMediaFiles(QWidget* parent) {
    // A copy, so the function and what it captured stay alive while its task is suspended, even if
    // the global picker is replaced meanwhile.
    MediaUrlPicker picker = mediaUrlPicker();
    if (!picker) co_return std::vector<std::string>{};
    auto picking = picker(parent);
    const QList<QUrl> picked = co_await std::move(picking);
    co_return localMediaPaths(picked);
}

// Audio is tested first, so mainTrack, which is true by default, has no effect on a sound. A video
// with mainTrack off falls through to the picture branch. Clips take the time in microseconds, the
// two layer calls in milliseconds.
void addSourceAt(EditorController& ctl, const MediaSource& source, Micros at, AddSourceOptions o) {
    if (MediaSourceUi::isAudio(source)) {
        ctl.addAudioFromSource(source, toMs(at), {.role = o.role});
    } else if (o.mainTrack && source.kind == "video") {
        // The caller lends only a reference, so the controller gets its own shared copy.
        ctl.insertClips({std::make_shared<const MediaSource>(source)}, at);
        Haptics::medium();
        return;
    } else {
        ctl.addImageFromSource(source, toMs(at));
    }
    Haptics::medium();
}

MediaSourceList listedMediaSources(const Project& project) {
    MediaSourceList out;
    for (const auto& s : project.sources()) {
        if (!s || s->kind == "logo" || MediaSourceUi::isHidden(*s)) continue;
        out.push_back(s);
    }
    return out;
}

// The tests are independent: a source of kind "video" that also counts as a still gets both the
// track and the overlay entry. The remove entry is unconditional, so the list is not empty for any
// source.
std::vector<MediaMenuEntry> mediaMenuEntries(const MediaSource& source) {
    std::vector<MediaMenuEntry> out;
    if (source.kind == "video") out.push_back({MediaMenuAction::addToTrack});
    if (MediaSourceUi::isStill(source) || source.kind == "image")
        out.push_back({MediaMenuAction::addAsOverlay, !MediaSourceUi::isColor(source)});
    if (MediaSourceUi::isAudio(source)) {
        out.push_back({MediaMenuAction::addAsMusic});
        out.push_back({MediaMenuAction::addAsVoice});
        out.push_back({MediaMenuAction::addAsSfx});
    }
    out.push_back({MediaMenuAction::remove});
    return out;
}

void runMediaMenuAction(EditorController& ctl, const MediaSource& source, MediaMenuAction action, Micros playhead) {
    switch (action) {
        case MediaMenuAction::addToTrack: addSourceAt(ctl, source, playhead); break;
        // Turning mainTrack off is what keeps a source of kind "video" from becoming a clip here.
        case MediaMenuAction::addAsOverlay: addSourceAt(ctl, source, playhead, {.mainTrack = false}); break;
        case MediaMenuAction::addAsMusic: addSourceAt(ctl, source, playhead, {.role = "music"}); break;
        case MediaMenuAction::addAsVoice: addSourceAt(ctl, source, playhead, {.role = "voice"}); break;
        case MediaMenuAction::addAsSfx: addSourceAt(ctl, source, playhead, {.role = "sfx"}); break;
        case MediaMenuAction::remove: (void)ctl.removeSource(source.id); break;
    }
}

// The order matters: a source with a still image of its own is read from that file, and only what
// is left over costs an engine request. Colours and sounds get the empty plan, for which the cache
// starts no work.
MediaThumbPlan mediaThumbPlan(const MediaSource& source) {
    using K = MediaThumbPlan::Kind;
    if (MediaSourceUi::isColor(source) || MediaSourceUi::isAudio(source)) return {};
    if (auto still = MediaSourceUi::stillImage(source)) return {K::file, *still};
    if (source.kind == "image") return {K::file, source.path};
    return {K::engine, source.path};
}

MediaThumbCache& MediaThumbCache::instance() {
    static MediaThumbCache cache;
    return cache;
}

std::optional<QImage> MediaThumbCache::get(const MediaThumbPlan& plan, const std::shared_ptr<MediaEngine>& engine) {
    if (plan.kind == MediaThumbPlan::Kind::none || plan.path.empty()) return std::nullopt;
    auto it = entries_.find(plan.path);
    if (it != entries_.end()) return it->second.done ? std::optional<QImage>(it->second.image) : std::nullopt;
    // The entry must exist before the run starts. It stops a second request for the same path from
    // starting another run, and the run drops its picture if it finds no entry. The path alone is
    // the key, so the first plan for a path decides how it is made.
    entries_[plan.path] = Entry{};
    // A QCoro task runs at once up to its first real wait. An engine plan without an engine
    // therefore finishes, and notifies listeners, inside this call.
    unawaited(run(plan, engine));
    return std::nullopt;
}

bool MediaThumbCache::pending(const std::string& path) const {
    auto it = entries_.find(path);
    return it != entries_.end() && !it->second.done;
}

void MediaThumbCache::clearForTests() { entries_.clear(); }

// Takes its arguments by value because it outlives the call that started it.
QCoro::Task<> MediaThumbCache::run(MediaThumbPlan plan, std::shared_ptr<MediaEngine> engine) {
    QImage image;
    try {
        std::string file = plan.path;
        if (plan.kind == MediaThumbPlan::Kind::engine) {
            // For a movie the plan's path is not a picture. Unless the engine names a thumbnail
            // file, the name stays empty, decoding is skipped and the entry ends as a null
            // picture.
            file.clear();
            if (engine) {
                auto asking = engine->thumbnail(plan.path, fromMs(kEngineAtMs), kEngineSide);
                file = co_await std::move(asking);
            }
        }
        if (!file.empty()) {
            const QString path = QString::fromStdString(file);
            auto decoding = QtConcurrent::run([path] { return decodeAtWidth(path, kDecodeWidth); });
            image = co_await std::move(decoding);
        }
    } catch (const std::exception& e) {
        AppLog::write("media bin: no thumbnail for " + plan.path + " (" + e.what() + ")");
        image = QImage();
    }
    // Cleared meanwhile (tests): nothing to fill.
    auto it = entries_.find(plan.path);
    if (it == entries_.end()) co_return;
    // Reached after a failure too, so a tile stops waiting and get answers with the null picture
    // from then on.
    it->second.done = true;
    it->second.image = image;
    notifyListeners();
}

const std::vector<Argb>& mediaSwatchColors() {
    static const std::vector<Argb> colors{0xFF000000, 0xFFFFFFFF, 0xFF14151A, 0xFFFF6B1A,
                                          0xFF2747FF, 0xFF16A34A, 0xFFF4EFE6, 0xFFE11D48};
    return colors;
}

// The controller is kept as a plain pointer and must outlive the returned operations. The picker's
// parent is guarded instead: once that widget is gone, the panel opens with no parent.
MediaBinModel::Ops MediaBinModel::forController(EditorController& ctl, std::function<Micros()> playhead,
                                                QWidget* pickerParent, std::function<void(const QString&)> toast) {
    QPointer<QWidget> parent(pickerParent);
    EditorController* c = &ctl;
    Ops ops;
    ops.pick = [parent]() { return pickMediaFiles(parent.data()); };
    ops.import = [c](std::vector<std::string> paths) { return c->importMedia(std::move(paths)); };
    ops.colorClip = [c](Argb color) { return c->createColorClip(color); };
    // The playhead is read when the finished clip is inserted, not when it was asked for. Without
    // a playhead function the clip goes in at 0.
    ops.insert = [c, playhead](const MediaSourcePtr& s) {
        if (s) c->insertClips({s}, playhead ? playhead() : Micros(0));
    };
    ops.toast = std::move(toast);
    return ops;
}

void MediaBinModel::setBusy(bool b) {
    if (busy_ == b) return;
    busy_ = b;
    notifyListeners();
}

// The model is not busy while the panel is open, only once there are files to import.
QCoro::Task<> MediaBinModel::importMedia(std::shared_ptr<MediaBinModel> self) {
    if (!self || self->busy_ || !self->ops_.pick || !self->ops_.import) co_return;
    std::weak_ptr<MediaBinModel> weak = self;
    auto pick = self->ops_.pick;
    auto import = self->ops_.import;
    auto toast = self->ops_.toast;
    // Lets go of the model, so an open panel does not keep it alive. From here on only the copied
    // operations are used.
    self.reset();
    std::vector<std::string> paths;
    try {
        auto picking = pick();
        paths = co_await std::move(picking);
    } catch (const std::exception& e) {
        AppLog::write("media bin: picker failed (" + describe(e) + ")");
    }
    auto live = weak.lock();
    // A cancelled or failed picker ends here without a toast. Busy is checked again because
    // another run may have started while the panel was open.
    if (paths.empty() || !live || live->busy_) co_return;
    live->setBusy(true);
    live.reset();
    std::optional<std::string> error;
    try {
        auto importing = import(std::move(paths));
        (void)co_await std::move(importing);
    } catch (const std::exception& e) {
        error = describe(e);
    }
    if (error) AppLog::write("media bin: import failed (" + *error + ")");
    if (auto after = weak.lock()) {
        after->setBusy(false);
        if (error && toast) toast(L10n::of().mlImportFailed(QString::fromStdString(*error)));
    }
}

// Unlike an import, this is busy from the start, as there is no panel to wait for.
QCoro::Task<> MediaBinModel::makeColorClip(std::shared_ptr<MediaBinModel> self, Argb color) {
    if (!self || self->busy_ || !self->ops_.colorClip) co_return;
    std::weak_ptr<MediaBinModel> weak = self;
    auto make = self->ops_.colorClip;
    auto insert = self->ops_.insert;
    auto toast = self->ops_.toast;
    self->setBusy(true);
    self.reset();
    std::optional<std::string> error;
    MediaSourcePtr made;
    try {
        auto making = make(color);
        made = co_await std::move(making);
    } catch (const std::exception& e) {
        error = describe(e);
    }
    if (error) AppLog::write("media bin: colour clip failed (" + *error + ")");
    // Inserts through the copied operation, so a finished clip reaches the track even if the model
    // has gone, and before busy clears.
    if (made && insert) insert(made);
    if (auto after = weak.lock()) {
        after->setBusy(false);
        if (error && toast) toast(L10n::of().mlColorClipFailed(QString::fromStdString(*error)));
    }
}

}  // namespace tessaro
