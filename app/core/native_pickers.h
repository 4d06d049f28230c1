// The platform's file panels and file images for the screens.
#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

enum class PickType { any, audio, video, image, media, custom };

// The name filter of the open panel for a type ("custom" uses the given extensions).
QStringList pickFilters(PickType type, const std::vector<std::string>& allowedExtensions = {});

// Opens the file-open panel (several files may be chosen) and completes with the local
// paths of the chosen files in the panel's order; addresses that are not local files are
// skipped, and a cancelled panel gives an empty list.
QCoro::Task<std::vector<std::string>> pickPaths(PickType type = PickType::any,
                                                std::vector<std::string> allowedExtensions = {},
                                                QWidget* parent = nullptr);

// True when the file name ends in an extension of the audio, video or image
// kinds the open panel offers (in any case).
bool isMediaFileName(const std::string& name);

// The local path of a picked or dropped file, or nothing when it is not a local file.
std::optional<std::string> xfilePath(const QUrl& file);

// How an image fills its box.
enum class BoxFit { fill, contain, cover, fitWidth, fitHeight, none, scaleDown };
enum class FilterQuality { none, low, medium, high };

// Shows the image file at a path with a box fit. The file is decoded off the UI thread,
// at `cacheWidth` pixels wide when given; with gapless playback the previous picture stays
// until a new path has loaded, else the widget is blank meanwhile.
class KvFileImage : public QWidget {
    Q_OBJECT
public:
    explicit KvFileImage(QString path = {}, BoxFit fit = BoxFit::contain, std::optional<int> cacheWidth = std::nullopt,
                         FilterQuality quality = FilterQuality::medium, bool gaplessPlayback = false,
                         QWidget* parent = nullptr);

    void setPath(const QString& path);
    QString path() const { return path_; }
    void setFit(BoxFit fit);
    // The decoded picture now shown (null while none).
    const QImage& image() const { return image_; }

    // Where an image of `source` size lands in `box` under `fit`.
    static QRectF fittedRect(QSizeF source, QRectF box, BoxFit fit);

signals:
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    QString path_;
    BoxFit fit_;
    std::optional<int> cacheWidth_;
    FilterQuality quality_;
    bool gapless_;
    QImage image_;
    int generation_ = 0;
};

}  // namespace tessaro
