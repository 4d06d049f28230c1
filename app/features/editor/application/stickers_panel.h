// The stickers panel's decisions without its widgets: the emoji set, the
// emoji and picture layers it adds, the brush width as shown, and the picture
// import with its pickers behind a seam.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/editor/application/text_tool_panel.h"

class QWidget;

namespace tessaro {

// The 36 emoji of the grid, in order.
const std::vector<QString>& stickerEmojis();
// The extensions the "PNG file" picker offers.
const std::vector<std::string>& stickerFileExtensions();

std::shared_ptr<const ImageLayer> newEmojiLayer(std::string id, const QString& emoji,
                                                std::pair<std::int64_t, std::int64_t> slot);
// 0.6 for a landscape picture (ratio above 1), else 0.4.
double stickerPictureScale(double ratio);
std::shared_ptr<const ImageLayer> newPictureLayer(std::string id, const std::string& path, double ratio,
                                                  std::pair<std::int64_t, std::int64_t> slot);

// The brush width (a fraction of the 1080 reference) in points, and back.
double brushWidthPoints(double width);
double brushWidthFromPoints(double points);
// The slider's value text: the rounded points and " px".
QString brushWidthLabel(double width);
// The smoothing as "50 %".
QString brushSmoothLabel(double smoothing);

// Where the picture buttons get a path from; none when cancelled.
struct StickerPickers {
    std::function<QCoro::Task<std::optional<std::string>>(QWidget* parent)> photo, file;
};
// The dialogs of the desktop; tests replace them.
StickerPickers& stickerPickers();

// Width / height of the picture at `path` through the layer image cache, 1
// when it cannot be read.
QCoro::Task<double> pictureAspect(std::string path);

// Copies a picked picture into the project and adds it as a 4000 ms layer at
// the playhead (selected, no preview). Answers the new layer's id, none when
// nothing was picked or the copy failed.
struct PictureImport {
    std::function<QCoro::Task<std::optional<std::string>>()> pick;
    // Copies into the project's media folder; answers the stored path.
    std::function<QCoro::Task<std::string>(std::string)> importFile;
    std::function<QCoro::Task<double>(std::string)> aspect = [](std::string p) { return pictureAspect(std::move(p)); };
    std::function<std::int64_t()> playheadMs;
};
QCoro::Task<std::optional<std::string>> importStickerPicture(EditorController* ctl, PictureImport in);

}  // namespace tessaro
