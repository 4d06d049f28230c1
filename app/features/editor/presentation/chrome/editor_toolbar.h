// The one-line toolbar above the desktop timeline. Built once with its entry
// lists; later props update the same buttons in place, and the player's
// timecode and playing flag only repaint.
#pragma once

#include "features/editor/application/editor_chrome_toolbar.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace tessaro {

class ChromeButton;
class ChromeDivider;
class TimelineZoomController;
class ZoomSlider;

struct EditorToolbarProps {
    ToolbarList left;
    ToolbarList right;
    TimelineZoomController* zoom = nullptr;
    QString timecode;
    bool playing = false;
    std::function<void()> playPause;
    double height = 30;
};

class EditorToolbar : public QWidget {
    Q_OBJECT
public:
    explicit EditorToolbar(EditorToolbarProps props, QWidget* parent = nullptr);

    // New lists: the buttons take the new actions; they are made anew only
    // when the lists change shape.
    void setProps(EditorToolbarProps props);
    // Player change: timecode and play glyph, repaint only.
    void setPlayer(const QString& timecode, bool playing);

    const ToolbarFit& fit() const { return fit_; }
    // Labels of the "more" menu's entries, in order.
    QStringList overflowLabels() const;
    void openMore();
    QRectF timecodeRect() const { return timeRect_; }
    QString timecode() const { return props_.timecode; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void build();
    void applyActions();
    void relayout();
    static bool sameShape(const ToolbarList& a, const ToolbarList& b);
    double timeTextW() const;

    EditorToolbarProps props_;
    std::vector<QWidget*> left_, right_;  // ChromeButton or ChromeDivider per entry
    ChromeButton* more_ = nullptr;
    ChromeButton* play_ = nullptr;
    ChromeDivider* zoomDivider_ = nullptr;
    ChromeButton* zoomOut_ = nullptr;
    ChromeButton* zoomIn_ = nullptr;
    ChromeButton* fitBtn_ = nullptr;
    ZoomSlider* slider_ = nullptr;
    ToolbarFit fit_;
    QRectF timeRect_;
};

void applyToolbarAction(ChromeButton* button, const ToolbarAction& action);

}  // namespace tessaro
