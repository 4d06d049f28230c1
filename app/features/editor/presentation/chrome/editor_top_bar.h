// The bar at the top of the editor page, and the status slot view it shows.
#pragma once

#include "toolkit/state/listenable.h"

#include <QPoint>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace tessaro {

class ChromeButton;
class KvButton;

// Shows the view in `editorStatusSlot` with 6 after it; nothing, taking no
// space, while the slot is empty.
class EditorStatusSlot : public QWidget {
public:
    explicit EditorStatusSlot(QWidget* parent = nullptr);
    QWidget* view() const { return view_; }

private:
    void rebuild();
    QWidget* view_ = nullptr;
    QHBoxLayout* layout_;
    tk::Subscription sub_;
};

struct EditorTopBarProps {
    QString title;
    bool canUndo = false;
    std::function<void()> settings;
    bool dense = true;
    bool canRedo = false;
    std::function<void()> back;
    std::function<void()> undo;
    std::function<void()> redo;
    std::function<void()> exportProject;
    std::function<void(QPoint global)> projectMenu;
    std::function<void()> fullScreen;
    // Makes the resource meter (a square of the button size).
    std::function<QWidget*(QWidget* parent, double size)> resourceMeter;
};

class EditorTopBar : public QWidget {
    Q_OBJECT
public:
    explicit EditorTopBar(EditorTopBarProps props, QWidget* parent = nullptr);
    void setProps(EditorTopBarProps props);

    bool narrow() const { return narrow_; }
    double buttonSize() const;
    QWidget* meter() const { return meter_; }
    ChromeButton* fullScreenButton() const { return full_; }
    KvButton* exportButton() const { return export_; }
    QString shownTitle() const;
    // The bar fits any width by dropping and shrinking pieces.
    QSize minimumSizeHint() const override { return QSize(0, height()); }

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void apply();
    EditorTopBarProps props_;
    bool narrow_ = false;
    QHBoxLayout* row_;
    ChromeButton* back_;
    QWidget* title_;
    EditorStatusSlot* status_;
    ChromeButton* undo_;
    ChromeButton* redo_;
    QWidget* meter_ = nullptr;
    ChromeButton* settings_;
    ChromeButton* full_;
    ChromeButton* project_;
    KvButton* export_;
};

}  // namespace tessaro
