// The editor's inspector column: the selection inspector that shows the one
// editor fitting the selection, the project and gap summaries, the clip
// inspector with its tabs, header and danger rows, and the crop sheet.
#pragma once

#include "features/editor/application/crop_model.h"
#include "features/editor/application/inspector_choice.h"
#include "features/editor/application/inspector_clip.h"
#include "features/editor/application/layer_panel_ctx.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tessaro {

class EditorScreen;
class KvTabsBar;

// The text inspector of a text layer, following the page; the "slot-textInspector"
// placeholder for any other layer.
QWidget* buildTextInspector(EditorScreen& page, const std::string& layerId, QWidget* parent);
// The clip inspector (its header and tabs) of a clip on the main track, following the page.
QWidget* buildClipInspector(EditorScreen& page, int clipIndex, QWidget* parent);
// The clip's removal actions: leave a gap, or close up.
QWidget* buildClipDangerActions(EditorScreen& page, int clipIndex, QWidget* parent);

// The layer panel context of a page: its controller, player and media import.
LayerPanelCtx layerPanelCtxOf(EditorScreen& page);

// An editor the selection inspector hosts: it follows the project in place.
class InspectorBody : public QWidget {
public:
    using QWidget::QWidget;
    // The project changed; the key and kind are still the same.
    virtual void refresh() {}
    // The player notified.
    virtual void playerMoved() {}
};

class SelectionInspector : public QWidget {
public:
    SelectionInspector(EditorScreen& page, QWidget* parent = nullptr);
    ~SelectionInspector() override;
    InspectorBody* body() const { return body_; }
    QString title() const;
    const InspectorChoice& choice() const { return choice_; }
    // Re-reads the state now (the region's listeners call it).
    void sync();

protected:
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    static constexpr int kRightMargin = 12;
    InspectorBody* make(const InspectorChoice& c, std::optional<ClipTab> tab);
    void remake();
    EditorScreen& page_;
    InspectorChoice choice_;
    bool hasChoice_ = false;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* col_ = nullptr;
    InspectorBody* body_ = nullptr;
    struct Subs;
    std::unique_ptr<Subs> subs_;
};

// The crop sheet's frame view.
class CropView : public QWidget {
public:
    CropView(QImage image, CropModel& model, QWidget* parent = nullptr);
    void setViewSize(QSize s);
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QImage image_;
    CropModel& model_;
    QSize size_{640, 360};
};

// The sheet body: hint, frame view, ratio lock, snapping, Reset and Done.
class CropEditor : public QWidget {
public:
    CropEditor(QImage image, double aspect, const ClipCrop& crop, double ratio,
               std::function<void(const ClipCrop&)> onChanged, std::function<void()> onStart,
               std::function<void()> onDone, QSize window, QWidget* parent = nullptr);
    CropModel& model() { return model_; }
    CropView* view() const { return view_; }

private:
    CropModel model_;
    CropView* view_ = nullptr;
};

// Fetches a still of the clip, then opens the crop sheet; returns when it closes.
QCoro::Task<> showCropEditor(QWidget* context, EditorScreen* page, std::int64_t index);

}  // namespace tessaro
