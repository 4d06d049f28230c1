// The bar under the preview: play/pause, the timecode, split at the playhead.
#pragma once

#include "model/timeline.h"

#include <QWidget>

#include <functional>

namespace tessaro {

class ChromeButton;

struct EditorTransportProps {
    bool playing = false;
    Micros position = 0;
    Micros duration = 0;
    // May be empty; the play button then gets a handler that does nothing. The same goes for
    // split.
    std::function<void()> playPause;
    std::function<void()> split;
    // Before scaling, true gives a 32-high bar with 28-wide buttons, false a 36-high bar with a
    // 32-wide play and a 34-wide split button.
    bool dense = true;
};

class EditorTransport : public QWidget {
    Q_OBJECT
public:
    explicit EditorTransport(EditorTransportProps props, QWidget* parent = nullptr);
    void setProps(EditorTransportProps props);
    QString timecode() const;
    ChromeButton* playButton() const { return play_; }
    ChromeButton* splitButton() const { return split_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void apply();
    EditorTransportProps props_;
    ChromeButton* play_;
    // Held as a plain QWidget because its concrete type is local to the .cpp file, which casts it
    // back.
    QWidget* time_;
    ChromeButton* split_;
};

}  // namespace tessaro
