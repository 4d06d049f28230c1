/*
 * Builds emoji and picture layers with their starting values, formats the brush values, and runs
 * the picture import. The import is a chain of awaited steps: pick a path, copy the file, measure
 * the stored copy, then place a layer at the playhead. Each step can end it early with no layer
 * added, except measuring, where pictureAspect falls back to a ratio of 1. The pickers and the
 * copy come in as functions, so the chain itself knows nothing of dialogs or folders.
 */
#include "features/editor/application/stickers_panel.h"

#include "core/ui/await_dialog.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <cmath>

#include "core/app_log.h"
#include "core/native_pickers.h"
#include "core/ui/haptics.h"
#include "features/layers/render/layer_image_cache.h"

namespace tessaro {
namespace stickers_panel_impl {
namespace {

// Emoji and picture layers share this animation, so a change here affects both.
TextAnim popIn() {
    TextAnim a;
    a.inId = "pop";
    a.outId = "fade";
    a.loopId = "none";
    a.dur = 350;
    return a;
}

// Linux has no photo library: the photo button opens the Pictures folder.
QCoro::Task<std::optional<std::string>> pickPhoto(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("pick-photo"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    dialog->setNameFilters(pickFilters(PickType::image));
    QCoro::Task<QList<QUrl>> running = runFilePanel(dialog, parent);
    const QList<QUrl> chosen = co_await std::move(running);
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return xfilePath(chosen.first());
}

QCoro::Task<std::optional<std::string>> pickPng(QWidget* parent) {
    auto picking = pickPaths(PickType::custom, stickerFileExtensions(), parent);
    const std::vector<std::string> paths = co_await std::move(picking);
    // An empty list means nothing was chosen; otherwise the first path alone is used.
    if (paths.empty()) co_return std::nullopt;
    co_return paths.front();
}

}  // namespace
}  // namespace stickers_panel_impl

using namespace stickers_panel_impl;

const std::vector<QString>& stickerEmojis() {
    // Built once, on the first call; later calls return a reference to the same list, so callers
    // may keep it.
    static const std::vector<QString> list = [] {
        const char* raw[] = {"🔥", "✨", "💥", "❤\uFE0F", "😂", "😍", "🤯", "😎", "👍",  "👏", "🙌", "💯",
                             "⭐\uFE0F", "⚡\uFE0F", "🎉", "🎯", "🚀", "💡", "📌", "✅", "❌", "⚠\uFE0F", "👉", "👇",
                             "👀", "🤔", "🥳", "😱", "💰", "📈", "🎬", "🎵", "📸", "🛒", "🏆", "🌈"};
        std::vector<QString> out;
        for (const char* e : raw) out.push_back(QString::fromUtf8(e));
        return out;
    }();
    return list;
}

const std::vector<std::string>& stickerFileExtensions() {
    static const std::vector<std::string> exts{"png", "jpg", "jpeg", "webp", "gif", "heic"};
    return exts;
}

std::shared_ptr<const ImageLayer> newEmojiLayer(std::string id, const QString& emoji,
                                                std::pair<std::int64_t, std::int64_t> slot) {
    return ImageLayer::make({.id = std::move(id), .start = slot.first, .end = slot.second, .z = 0},
                            {.emoji = emoji.toStdString(),
                             .x = 0.72,
                             .y = 0.3,
                             .scale = 0.22,
                             .rot = 0,
                             .opacity = 1,
                             .blend = "normal",
                             .anim = popIn(),
                             .mask = LayerMask{},
                             .look = LayerLook{}});
}

// A square picture counts as not landscape and gets 0.4, as does one that could not be read, since
// its ratio is reported as 1.
double stickerPictureScale(double ratio) { return ratio > 1 ? 0.6 : 0.4; }

std::shared_ptr<const ImageLayer> newPictureLayer(std::string id, const std::string& path, double ratio,
                                                  std::pair<std::int64_t, std::int64_t> slot) {
    return ImageLayer::make({.id = std::move(id), .start = slot.first, .end = slot.second, .z = 0},
                            {.path = path,
                             .x = 0.5,
                             .y = 0.4,
                             .scale = stickerPictureScale(ratio),
                             .rot = 0,
                             .opacity = 1,
                             .blend = "normal",
                             .anim = popIn(),
                             .mask = LayerMask{},
                             .look = LayerLook{}});
}

double brushWidthPoints(double width) { return width * 1080.0; }
double brushWidthFromPoints(double points) { return points / 1080.0; }
QString brushWidthLabel(double width) {
    // Rounded for display only: a width of 0.01 is 10.8 points and reads "11 px".
    return QString::number(std::lround(brushWidthPoints(width))) + QStringLiteral(" px");
}
QString brushSmoothLabel(double smoothing) { return QString::number(std::lround(smoothing * 100)) + QStringLiteral(" %"); }

// Returns a changeable reference to one shared object, so a replaced picker stays in place for all
// later callers until it is set back.
StickerPickers& stickerPickers() {
    static StickerPickers pickers{.photo = [](QWidget* p) { return pickPhoto(p); },
                                  .file = [](QWidget* p) { return pickPng(p); }};
    return pickers;
}

// The path is taken by value because the coroutine uses it again after suspending, when a caller's
// string could be gone.
QCoro::Task<double> pictureAspect(std::string path) {
    double ratio = 1;
    try {
        auto loading = LayerImageCache::instance().load(path);
        const std::optional<QImage> image = co_await loading;
        // The height check prevents a division by zero, and the cast keeps the fraction: 1920 x
        // 1080 gives about 1.78, not 1.
        if (image && !image->isNull() && image->height() > 0) ratio = double(image->width()) / image->height();
    } catch (const std::exception& e) {
        AppLog::write("stickers: could not read " + path + " (" + e.what() + ")");
    }
    co_return ratio;
}

QCoro::Task<std::optional<std::string>> importStickerPicture(EditorController* ctl, PictureImport in) {
    // The controller is used again after the awaits, so it must stay alive until the task ends.
    // The import's functions are held by value in the coroutine.
    if (!ctl || !in.pick || !in.importFile) co_return std::nullopt;
    auto picking = in.pick();
    const std::optional<std::string> picked = co_await std::move(picking);
    if (!picked) co_return std::nullopt;
    std::string stored;
    try {
        auto copying = in.importFile(*picked);
        stored = co_await std::move(copying);
    } catch (const std::exception& e) {
        AppLog::write("stickers: import failed (" + *picked + "): " + e.what());
    }
    // Covers a copy that threw, which leaves the string empty, as well as one that returned an
    // empty path.
    if (stored.empty()) co_return std::nullopt;
    double ratio = 1;
    if (in.aspect) {
        auto measuring = in.aspect(stored);
        ratio = co_await std::move(measuring);
    }
    // Project and playhead are read after the awaits, because both can change while the dialog is
    // open or the file is being copied.
    const ProjectPtr project = ctl->project();
    if (!project) co_return std::nullopt;
    const auto slot = panelSlot(*project, in.playheadMs ? in.playheadMs() : 0, 4000);
    auto layer = newPictureLayer(newLayerId(), stored, ratio, slot);
    // With preview off, neither seek nor play is called, so an empty playback is enough.
    addPanelLayer(*ctl, layer, {}, false);
    co_return layer->id();
}

}  // namespace tessaro
