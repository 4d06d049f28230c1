/*
 * Turns panel gestures into new ColorGrade values and hands them to the owner through callbacks.
 * Buttons go through commit, which asks for a checkpoint before the change, while a slider row
 * takes its checkpoint once in sliderStart and then sends bare changes. The copied grade sits in
 * one process-wide slot whose listeners are told after a set or clear, so one panel can paste what
 * another copied.
 */
#include "features/effects/application/grade_panel_model.h"

#include "core/ui/haptics.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <map>

namespace tessaro {
namespace grade_panel_model_impl {
namespace {

struct Slot {
    std::optional<ColorGrade> grade;
    std::map<int, std::function<void()>> listeners;
    // Only grows, so the id of a removed listener is not handed to a later one.
    int nextId = 1;
};

Slot& slot() {
    static Slot s;
    return s;
}

// The round runs over a copy, so a listener removed by another one is still called this time, and
// one added meanwhile waits for the next round.
void notifyAll() {
    // A listener may remove itself while being told.
    const auto copy = slot().listeners;
    for (const auto& [id, fn] : copy)
        if (fn) fn();
}

}  // namespace
}  // namespace grade_panel_model_impl

using namespace grade_panel_model_impl;

bool gradeTabMarked(const ColorGrade& g, GradeTab tab) {
    switch (tab) {
    case GradeTab::filters: return g.hasFilter();
    case GradeTab::adjust:
        // copyWith takes an adjust list as given, so a stored zero is possible and must not count
        // as set.
        for (const auto& [k, v] : g.adjust())
            if (v != 0) return true;
        return false;
    case GradeTab::levels: return !g.levels().isDefault();
    case GradeTab::curves: return !g.curves().isDefault();
    case GradeTab::wheels: return !g.wheels().isNeutral();
    }
    return false;
}

bool levelsChannelMarked(const ColorGrade& g, std::string_view channel) {
    return !g.levels()[channel].isDefault();
}

bool curvesChannelMarked(const ColorGrade& g, std::string_view channel) {
    return !g.curves()[channel].isDefault();
}

QString gradeMarked(const QString& label, bool marked) {
    return marked ? label + QStringLiteral(" \u00B7") : label;
}

double gradeSliderValue(double dragged) {
    // 1.4 gives 0 and 1.5 gives 2, so a drag cannot land on 1 or -1. The limit of 100 is applied
    // later, by withAdjust.
    if (!std::isfinite(dragged) || std::abs(dragged) < 1.5) return 0;
    return std::round(dragged);  // halves away from zero
}

ColorGrade gradeWithCurveReset(const ColorGrade& g, std::string_view channel) {
    ColorGrade::Patch p;
    p.curves = g.curves().withChannel(channel, GradeCurve{});
    return g.copyWith(p);
}

ColorGrade gradeWithWheelsReset(const ColorGrade& g) {
    ColorGrade::Patch p;
    p.wheels = GradeWheels{};
    return g.copyWith(p);
}

const std::optional<ColorGrade>& CopiedGrade::get() { return slot().grade; }

void CopiedGrade::set(const ColorGrade& g) {
    slot().grade = g;
    notifyAll();
}

void CopiedGrade::clear() {
    slot().grade.reset();
    notifyAll();
}

int CopiedGrade::listen(std::function<void()> fn) {
    const int id = slot().nextId++;
    slot().listeners.emplace(id, std::move(fn));
    return id;
}

void CopiedGrade::unlisten(int id) { slot().listeners.erase(id); }

void GradePanelEdit::change(const ColorGrade& g) {
    grade_ = g;
    if (cb_.onChanged) cb_.onChanged(g, false);
}

void GradePanelEdit::commit(const ColorGrade& g) {
    // Has to precede change, so that the owner can still record the grade being left.
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    change(g);
}

void GradePanelEdit::reset() {
    if (canReset()) commit(ColorGrade{});
}

void GradePanelEdit::copy() {
    if (!canCopy()) return;
    CopiedGrade::set(grade_);
    Haptics::tap();
}

void GradePanelEdit::paste() {
    if (const auto& c = CopiedGrade::get()) commit(*c);
}

void GradePanelEdit::applyToTrack() {
    if (cb_.onApplyToTrack) cb_.onApplyToTrack();
}

void GradePanelEdit::resetCurve(std::string_view channel) {
    // A default curve returns early, otherwise the undo history would gain a step that changes
    // nothing.
    if (grade_.curves()[channel].isDefault()) return;
    commit(gradeWithCurveReset(grade_, channel));
}

void GradePanelEdit::resetWheels() {
    if (grade_.wheels().isNeutral()) return;
    commit(gradeWithWheelsReset(grade_));
}

void GradePanelEdit::sliderStart() {
    if (cb_.onCheckpoint) cb_.onCheckpoint();
}

void GradePanelEdit::sliderDragged(std::string_view key, double dragged) {
    change(grade_.withAdjust(key, gradeSliderValue(dragged)));
}

void GradePanelEdit::sliderTyped(std::string_view key, double typed) {
    if (!std::isfinite(typed)) return;
    // Typed numbers skip the drag's dead zone, so 1 stays 1, and 250 becomes 100.
    change(grade_.withAdjust(key, std::clamp(std::round(typed), -100.0, 100.0)));
}

bool GradePanelEdit::sliderDoubleTap(std::string_view key) {
    if (grade_[key] == 0) return false;
    Haptics::tap();
    commit(grade_.withAdjust(key, 0));
    return true;
}

}  // namespace tessaro
