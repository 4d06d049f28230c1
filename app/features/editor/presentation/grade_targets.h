// The three hosts of the grade panel: the clip inspector's colour tab, the image layer
// inspector's colour tab and the track grade sheet. Each stores through the editor controller.
#pragma once

#include "model/media_source.h"
#include "model/timeline.h"
#include "features/effects/presentation/grade_histogram.h"
#include "model/layer.h"
#include "toolkit/async/subscription.h"

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>

namespace tk {
class ProviderContainer;
}

namespace tessaro {

class ColorGradePanel;
class KvSheet;

// Grades one main-track clip; its picture is an engine thumbnail from the middle of the clip.
// Named "clip-color<index>"; the inspector makes a new one for another index.
class ClipColorTab : public QWidget {
    Q_OBJECT
public:
    ClipColorTab(tk::ProviderContainer& container, std::string projectId, std::int64_t index, SegmentPtr segment,
                 MediaSourcePtr source, QWidget* parent = nullptr);
    ~ClipColorTab() override;

    // The same clip as it stands now; the panel updates in place.
    void setClip(SegmentPtr segment, MediaSourcePtr source);
    ColorGradePanel* panel() const { return panel_; }
    const std::optional<GradeHistogram>& histogram() const { return histogram_; }
    const QImage& picture() const { return picture_; }
    bool loading() const { return loading_; }

signals:
    // The thumbnail load ended, with or without a picture.
    void loadFinished();

private:
    friend struct ClipColorTabLoad;
    void refresh();
    void loaded(QImage picture, std::optional<GradeHistogram> histogram);
    tk::ProviderContainer& container_;
    std::string projectId_;
    std::int64_t index_;
    SegmentPtr segment_;
    MediaSourcePtr source_;
    std::optional<GradeHistogram> histogram_;
    QImage picture_;
    bool loading_ = false;
    ColorGradePanel* panel_ = nullptr;
};

// Grades one image layer; its picture comes from the shared layer image cache.
// Named "layer-color<layer id>".
class LayerColorTab : public QWidget {
    Q_OBJECT
public:
    LayerColorTab(tk::ProviderContainer& container, std::string projectId, LayerPtr layer, QWidget* parent = nullptr);
    ~LayerColorTab() override;

    void setLayer(LayerPtr layer);
    ColorGradePanel* panel() const { return panel_; }
    const std::optional<GradeHistogram>& histogram() const { return histogram_; }
    const QImage& picture() const { return picture_; }
    bool loading() const { return loading_; }

signals:
    void loadFinished();

private:
    friend struct LayerColorTabLoad;
    void refresh();
    void loaded(QImage picture, std::optional<GradeHistogram> histogram);
    tk::ProviderContainer& container_;
    std::string projectId_;
    LayerPtr layer_;
    std::optional<GradeHistogram> histogram_;
    QImage picture_;
    bool loading_ = false;
    ColorGradePanel* panel_ = nullptr;
};

// The content of the track grade sheet: the hint and the panel while the project is open,
// nothing otherwise; it follows every change of the editor state.
class TrackGradeContent : public QWidget {
    Q_OBJECT
public:
    TrackGradeContent(tk::ProviderContainer& container, std::string projectId, std::string trackId,
                      QWidget* parent = nullptr);
    ColorGradePanel* panel() const { return panel_; }

private:
    void refresh();
    tk::ProviderContainer& container_;
    std::string projectId_, trackId_;
    ColorGradePanel* panel_ = nullptr;
    QWidget* hint_ = nullptr;
    tk::Subscription sub_;
};

// Opens the sheet "Track colour" (at most 400 wide) over `context`'s window; the sheet's
// result completes when it closes.
KvSheet* showTrackGradeSheet(QWidget* context, tk::ProviderContainer& container, const std::string& projectId,
                             const std::string& trackId);

// A colour tab that follows its clip or layer through every change of the editor state.
ClipColorTab* makeClipColorTab(tk::ProviderContainer& container, const std::string& projectId, int clipIndex,
                               QWidget* parent = nullptr);
LayerColorTab* makeLayerColorTab(tk::ProviderContainer& container, const std::string& projectId,
                                 const std::string& layerId, QWidget* parent = nullptr);

}  // namespace tessaro
