// The progress of files being copied into the program, shown at the bottom of the window once
// a copy has run half a second: the file's name, the percentage and a bar. Never takes input.
#pragma once

#include <QTimer>
#include <QWidget>

#include "core/copy_progress.h"

namespace tessaro {

class CopyProgressView : public QWidget {
public:
    explicit CopyProgressView(QWidget* parent);
    ~CopyProgressView() override;
    // Reads CopyProgress again: shows, updates or hides the view.
    void refresh();
    QString text() const { return text_; }
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QTimer poll_;
    QString text_;
    double fraction_ = 0;
};

}  // namespace tessaro
