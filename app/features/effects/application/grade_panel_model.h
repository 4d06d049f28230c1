// The colour grade panel's decisions, free of widgets: tab markers, slider snapping, the
// action row's enabling and the copied-grade slot shared by every panel.
#pragma once

#include "model/color_grade.h"

#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace tessaro {

enum class GradeTab { filters, adjust, levels, curves, wheels };

// True when that part of the grade is set: its tab label gets the " ·" marker.
bool gradeTabMarked(const ColorGrade& g, GradeTab tab);
// A levels or curves channel ("rgb", "r", "g", "b") that is not at its default.
bool levelsChannelMarked(const ColorGrade& g, std::string_view channel);
bool curvesChannelMarked(const ColorGrade& g, std::string_view channel);
// The label with the marker when set.
QString gradeMarked(const QString& label, bool marked);

// A slider drag value: 0 under 1.5 in size, else rounded half away from zero.
double gradeSliderValue(double dragged);

// The grades the panel's buttons commit.
ColorGrade gradeWithCurveReset(const ColorGrade& g, std::string_view channel);
ColorGrade gradeWithWheelsReset(const ColorGrade& g);

// One slot for the whole process, never saved. Panels listen so every open one enables
// Paste as soon as any of them copies.
class CopiedGrade {
public:
    static const std::optional<ColorGrade>& get();
    static void set(const ColorGrade& g);
    static void clear();
    // The returned id removes the listener.
    static int listen(std::function<void()> fn);
    static void unlisten(int id);
};

// The panel's edits, each one undo step: the checkpoint first, then the grade with history off.
class GradePanelEdit {
public:
    struct Callbacks {
        std::function<void(const ColorGrade&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
        std::function<void()> onApplyToTrack{};  // may be empty
    };
    explicit GradePanelEdit(Callbacks cb) : cb_(std::move(cb)) {}

    void setGrade(const ColorGrade& g) { grade_ = g; }
    const ColorGrade& grade() const { return grade_; }

    bool canReset() const { return !grade_.isNeutral(); }
    bool canCopy() const { return !grade_.isNeutral(); }
    bool canPaste() const { return CopiedGrade::get().has_value(); }
    bool offersApplyToTrack() const { return static_cast<bool>(cb_.onApplyToTrack); }

    void reset();
    // Fills the slot; records nothing.
    void copy();
    void paste();
    void applyToTrack();
    void resetCurve(std::string_view channel);
    void resetWheels();

    // A slider row: its start opens the step, drags and typed numbers follow with history off.
    void sliderStart();
    void sliderDragged(std::string_view key, double dragged);
    void sliderTyped(std::string_view key, double typed);
    // Only a non-zero value resets; at zero nothing happens and no step opens.
    bool sliderDoubleTap(std::string_view key);

private:
    void commit(const ColorGrade& g);
    void change(const ColorGrade& g);
    Callbacks cb_;
    ColorGrade grade_;
};

}  // namespace tessaro
