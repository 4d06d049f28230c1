/*
 * Builds the colour grade panel from three stacked parts: a tab bar, the body of the chosen tab
 * and a row of actions. An edit in the body or an action ends in changed(), which stores the new
 * grade, tells the host and refreshes the markers and actions. The host answers through
 * setProps(), which updates the current editors in place; an answer that arrives while the host is
 * still being told is held back for a later turn. Parts are replaced only when their content
 * differs, and a replaced widget is deleted later because its handler may still be running.
 */
#include "features/effects/presentation/color_grade_panel.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "features/effects/presentation/color_wheel.h"
#include "features/effects/presentation/curves_editor.h"
#include "features/effects/presentation/filter_library.h"
#include "features/effects/presentation/grade_slider_row.h"
#include "features/effects/presentation/levels_editor.h"
#include "l10n/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace tessaro {
namespace color_grade_panel_impl {
namespace {

// The tab bar works with positions while setTab() and rebuildTabs() pass int(tab) as the position,
// so this order has to match the numeric values of GradeTab.
const std::vector<GradeTab>& gradeTabsInOrder() {
    static const std::vector<GradeTab> t = {GradeTab::filters, GradeTab::adjust, GradeTab::levels, GradeTab::curves,
                                            GradeTab::wheels};
    return t;
}

// The position in this list is also the position in the channel bar and the argument of
// gradeChannelLabel(); all three must change together. The strings are the keys used to look up
// levels, curves and histogram bins.
const std::array<const char*, 4> kGradeChannels = {"rgb", "r", "g", "b"};
const std::array<const char*, 3> kGradeWheelNames = {"lift", "gamma", "gain"};

QString gradeTabLabel(GradeTab t, const L10n& l) {
    switch (t) {
    case GradeTab::filters: return l.cgTabFilters();
    case GradeTab::adjust: return l.cgTabAdjust();
    case GradeTab::levels: return l.cgTabLevels();
    case GradeTab::curves: return l.cgTabCurves();
    case GradeTab::wheels: return l.cgTabWheels();
    }
    // Reached only for a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new tab has no label.
    return {};
}

QString gradeChannelLabel(int i, const L10n& l) {
    switch (i) {
    case 0: return l.cgChannelRgb();
    case 1: return l.cgChannelR();
    case 2: return l.cgChannelG();
    default: return l.cgChannelB();
    }
}

QLabel* gradeCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(KvText::caption().font());
    // HexArgb keeps the alpha of the theme colour; the plain colour name would drop it and draw
    // the text opaque.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(KvColors::textMuted().name(QColor::HexArgb)));
    return label;
}

// A pressable line of text ("Reset curve", "Reset wheels").
QWidget* gradeTextButton(const QString& text, const QString& name, std::function<void()> onTap, QWidget* parent) {
    auto* press = new KvPressable(parent);
    press->setObjectName(name);
    auto* label = new QLabel(text);
    label->setFont(KvText::label().withSize(12).font());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(KvColors::text().name(QColor::HexArgb)));
    press->setChild(label);
    press->setOnTap(std::move(onTap));
    press->setSemanticLabel(text);
    return press;
}

// A replaced part may hold the widget whose handler got us here: it goes on the next turn of
// the event loop, hidden and nameless so lookups find only its successor.
void retireGradePart(QWidget* w) {
    if (!w) return;
    w->hide();
    w->setObjectName(QString());
    // findChildren without a name walks the whole subtree, so nested widgets such as the number
    // fields inside a body lose their names as well.
    for (QObject* o : w->findChildren<QObject*>()) o->setObjectName(QString());
    w->deleteLater();
}

}  // namespace
}  // namespace color_grade_panel_impl

using namespace color_grade_panel_impl;

QString gradeAdjustLabel(std::string_view key) {
    const L10n& l = L10n::of();
    if (key == "exposure") return l.edExposure();
    if (key == "contrast") return l.edContrast();
    if (key == "brightness") return l.edBrightness();
    if (key == "saturation") return l.edSaturation();
    if (key == "vibrance") return l.cgVibrance();
    if (key == "temperature") return l.edTemperature();
    if (key == "tint") return l.cgTint();
    if (key == "highlights") return l.cgHighlights();
    if (key == "shadows") return l.cgShadows();
    if (key == "whites") return l.cgWhites();
    if (key == "blacks") return l.cgBlacks();
    if (key == "sharpness") return l.cgSharpness();
    // An unlisted key is shown as it is. The size is passed along because a string_view need not
    // end in a null character.
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// tab_ reads initialTab from props_, since the parameter has been moved from by then. This relies
// on props_ being declared before tab_. Later calls to setProps() do not look at initialTab, so
// the chosen tab survives them.
ColorGradePanel::ColorGradePanel(Props props, QWidget* parent)
    : QWidget(parent), props_(std::move(props)), tab_(props_.initialTab) {
    setObjectName(QStringLiteral("color-grade-panel"));
    // The callbacks read props_ when they run, so new host callbacks take effect without touching
    // edit_. The exception is the last one: whether it is empty is settled here, and setProps()
    // has to recreate edit_ when that changes.
    edit_ = std::make_unique<GradePanelEdit>(GradePanelEdit::Callbacks{
        [this](const ColorGrade& g, bool h) { changed(g, h); },
        [this] {
            if (props_.onCheckpoint) props_.onCheckpoint();
        },
        props_.onApplyToTrack ? std::function<void()>([this] {
            if (props_.onApplyToTrack) props_.onApplyToTrack();
        })
                              : std::function<void()>()});
    edit_->setGrade(props_.grade);
    QPointer<ColorGradePanel> self(this);
    // A change of the copied grade can turn paste on or off, so the action row is checked again.
    // The guarded pointer makes a notification that comes after the panel is gone do nothing.
    copyListener_ = CopiedGrade::listen([self] {
        if (self) self->rebuildActions();
    });
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(KvScale::ipx(12));
    // The order matters on this first run: the tabs are inserted at position 0, the body at 1 and
    // the actions at the end. Later rebuilds swap each part in its own place.
    rebuildTabs();
    rebuildBody();
    rebuildActions();
}

ColorGradePanel::~ColorGradePanel() { CopiedGrade::unlisten(copyListener_); }

// Sliders, curves, wheels and the filter library are not refreshed here, so a control in mid-drag
// is left alone. They receive a grade set from elsewhere, such as a reset or a paste, only once
// the host passes it back through setProps().
void ColorGradePanel::changed(const ColorGrade& g, bool history) {
    edit_->setGrade(g);
    props_.grade = g;
    // While this is set, a setProps() call made by the host from inside onChanged is stored
    // instead of applied. Both copies of the grade are updated before the host is told, so they
    // already agree if it asks for anything.
    inChange_ = true;
    if (props_.onChanged) props_.onChanged(g, history);
    inChange_ = false;
    // Markers and enabling follow at once, whether or not the host passes the grade back.
    rebuildTabs();
    rebuildChannelTabs();
    rebuildActions();
    // Dragging a handle in the levels editor changes the numbers too, and the fields have no other
    // way to follow when the host does not answer.
    syncLevelFields();
}

void ColorGradePanel::syncLevelFields() {
    if (!levels_) return;
    const LevelsChannel& now = props_.grade.levels()[levelsChannel_.toStdString()];
    // This order must match the field list in buildLevels(), whose index is the key in
    // levelFields_: 0 is input black, 1 gamma, 2 input white, 3 output black, 4 output white.
    const std::array<double, 5> values = {now.inBlack, now.gamma, now.inWhite, now.outBlack, now.outWhite};
    for (const auto& [i, f] : levelFields_) f->setValue(values[std::size_t(i)]);
}

void ColorGradePanel::setProps(Props props) {
    if (inChange_) {
        // The host answers from inside an editor's own callback: updating that editor now
        // would replace the callback while it runs. The grade is shown already; the rest
        // follows on the next turn.
        pending_ = std::move(props);
        pendingTask_ = tk::Scheduler::current().microtask([this] {
            // Several answers may arrive during one change; each overwrites pending_, so the last
            // one wins. If an earlier task has already used it, this one finds nothing and stops.
            if (!pending_) return;
            Props p = std::move(*pending_);
            pending_.reset();
            setProps(std::move(p));
        });
        return;
    }
    // Props applied directly are newer than anything still waiting, so the waiting set is dropped;
    // otherwise it would later put older values back.
    pending_.reset();
    pendingTask_.cancel();
    // Must be worked out before props_ is overwritten. Only presence is compared, because edit_
    // calls whatever callback props_ holds at that time.
    const bool trackChanged = bool(props.onApplyToTrack) != bool(props_.onApplyToTrack);
    props_ = std::move(props);
    edit_->setGrade(props_.grade);
    if (trackChanged) {
        edit_ = std::make_unique<GradePanelEdit>(GradePanelEdit::Callbacks{
            [this](const ColorGrade& g, bool h) { changed(g, h); },
            [this] {
                if (props_.onCheckpoint) props_.onCheckpoint();
            },
            props_.onApplyToTrack ? std::function<void()>([this] {
                if (props_.onApplyToTrack) props_.onApplyToTrack();
            })
                                  : std::function<void()>()});
        // The new edit_ starts without the current grade, and rebuildActions() below asks it what
        // can be reset or copied.
        edit_->setGrade(props_.grade);
    }
    rebuildTabs();
    // The body is updated, not rebuilt, so an editor the user is working in stays the same widget.
    updateBody();
    rebuildActions();
}

QStringList ColorGradePanel::tabLabels() const { return tabLabels_; }
QStringList ColorGradePanel::channelLabels() const { return channelLabels_; }

void ColorGradePanel::setTab(GradeTab t) {
    if (t == tab_) return;
    tab_ = t;
    // Needed when the tab is set from code and not by a press on the bar. The labels do not change
    // with the selection, so rebuildTabs() would leave the old highlight.
    if (tabs_) tabs_->setSelected(int(t));
    rebuildBody();
}

void ColorGradePanel::setLevelsChannel(const QString& c) {
    if (c == levelsChannel_) return;
    levelsChannel_ = c;
    // Levels and curves remember their channels separately. If the tab is not showing, the choice
    // is just stored, and the next rebuildBody() reads it.
    if (tab_ == GradeTab::levels) rebuildBody();
}

void ColorGradePanel::setCurvesChannel(const QString& c) {
    if (c == curvesChannel_) return;
    curvesChannel_ = c;
    if (tab_ == GradeTab::curves) rebuildBody();
}

void ColorGradePanel::rebuildTabs() {
    QStringList labels;
    const L10n& l = L10n::of();
    for (GradeTab t : gradeTabsInOrder()) labels << gradeMarked(gradeTabLabel(t, l), gradeTabMarked(props_.grade, t));
    // The markers are part of the label text, so comparing labels is enough. During a drag the bar
    // is replaced only when a marker appears or disappears, not on every step.
    if (tabs_ && labels == tabLabels_) return;
    tabLabels_ = labels;
    auto* bar = new KvTabsBar(labels, int(tab_), [this](int i) { setTab(gradeTabsInOrder()[std::size_t(i)]); }, true,
                              this);
    bar->setObjectName(QStringLiteral("grade-tabs"));
    if (tabs_) {
        // replaceWidget() returns the layout item that held the old widget, and the caller owns
        // it. This deletes that item only; the widget itself goes through retireGradePart().
        delete root_->replaceWidget(tabs_, bar);
        retireGradePart(tabs_);
    } else {
        root_->insertWidget(0, bar);
    }
    tabs_ = bar;
}

void ColorGradePanel::rebuildChannelTabs() {
    // changed() calls this on every tab, and only levels and curves have a channel bar.
    if (!channelTabs_ || !bodyCol_) return;
    const bool levels = tab_ == GradeTab::levels;
    const QString& chosen = levels ? levelsChannel_ : curvesChannel_;
    QStringList labels;
    int selected = 0;
    const L10n& l = L10n::of();
    for (int i = 0; i < 4; ++i) {
        const bool marked = levels ? levelsChannelMarked(props_.grade, kGradeChannels[std::size_t(i)])
                                   : curvesChannelMarked(props_.grade, kGradeChannels[std::size_t(i)]);
        labels << gradeMarked(gradeChannelLabel(i, l), marked);
        if (chosen == kGradeChannels[std::size_t(i)]) selected = i;
    }
    // A changed selection alone is not noticed here. That is enough because choosing another
    // channel goes through rebuildBody(), which clears channelLabels_ first.
    if (labels == channelLabels_) return;
    channelLabels_ = labels;
    // levels is captured by value, so the bar keeps serving the editor it was made for.
    auto* bar = new KvTabsBar(labels, selected, [this, levels](int i) {
        const QString c = QString::fromLatin1(kGradeChannels[std::size_t(i)]);
        if (levels)
            setLevelsChannel(c);
        else
            setCurvesChannel(c);
    }, true, body_);
    bar->setObjectName(QStringLiteral("grade-channels"));
    delete bodyCol_->replaceWidget(channelTabs_, bar);
    retireGradePart(channelTabs_);
    channelTabs_ = bar;
}

std::optional<std::vector<std::int64_t>> ColorGradePanel::binsOf(const QString& channel) const {
    // Without a histogram the editors receive no bins at all, which is different from a list of
    // zeros.
    if (!props_.histogram) return std::nullopt;
    const auto& b = (*props_.histogram)[channel.toStdString()];
    return std::vector<std::int64_t>(b.begin(), b.end());
}

void ColorGradePanel::rebuildBody() {
    // These pointers refer to widgets in the body about to be retired. updateBody() and
    // syncLevelFields() use them as the test for what is on show, so a leftover would lead to a
    // widget that is soon deleted.
    rows_.clear();
    levels_ = nullptr;
    levelFields_.clear();
    curves_ = nullptr;
    resetCurve_ = resetWheels_ = nullptr;
    wheels_.clear();
    filters_ = nullptr;
    channelTabs_ = nullptr;
    // Cleared so that rebuildChannelTabs() cannot take the new placeholder for an up-to-date bar
    // when the labels are the same as before.
    channelLabels_.clear();
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("grade-body"));
    bodyCol_ = new QVBoxLayout(body);
    bodyCol_->setContentsMargins(0, 0, 0, 0);
    bodyCol_->setSpacing(KvScale::ipx(10));
    QWidget* old = body_;
    // Set before the builders run: they use body_ as the parent of their widgets, and
    // rebuildChannelTabs() needs bodyCol_ as well.
    body_ = body;
    switch (tab_) {
    case GradeTab::filters: buildFilters(bodyCol_); break;
    case GradeTab::adjust: buildAdjust(bodyCol_); break;
    case GradeTab::levels: buildLevels(bodyCol_); break;
    case GradeTab::curves: buildCurves(bodyCol_); break;
    case GradeTab::wheels: buildWheels(bodyCol_); break;
    }
    if (old) {
        delete root_->replaceWidget(old, body);
        retireGradePart(old);
    } else {
        root_->insertWidget(1, body);
    }
}

// Each editor's props from a grade; the same for building and for updating in place.
std::function<void()> ColorGradePanel::checkpointFn() {
    return [this] {
        if (props_.onCheckpoint) props_.onCheckpoint();
    };
}

GradeSliderRow::Props ColorGradePanel::sliderProps(const std::string& k, const ColorGrade& g) {
    GradeSliderRow::Props p;
    p.key = QString::fromStdString(k);
    p.label = gradeAdjustLabel(k);
    p.value = g[k];
    // Starts from the grade held in edit_ at the time of the edit, not from g. If exposure was
    // moved after this row got its props, moving contrast still keeps that exposure.
    p.onChanged = [this, k](double v, bool h) { changed(edit_->grade().withAdjust(k, v), h); };
    p.onCheckpoint = checkpointFn();
    p.dark = props_.dark;
    return p;
}

LevelsEditor::Props ColorGradePanel::levelsProps(const ColorGrade& g) {
    const std::string ch = levelsChannel_.toStdString();
    LevelsEditor::Props p;
    p.channel = g.levels()[ch];
    p.channelName = levelsChannel_;
    p.bins = binsOf(levelsChannel_);
    p.onChanged = [this, ch](const LevelsChannel& c, bool h) {
        // The patch names only the levels, and withChannel() starts from the current set, so an
        // edit to "r" leaves the other channels as they are.
        ColorGrade::Patch patch;
        patch.levels = edit_->grade().levels().withChannel(ch, c);
        changed(edit_->grade().copyWith(patch), h);
    };
    p.onCheckpoint = checkpointFn();
    p.dark = props_.dark;
    return p;
}

CurvesEditor::Props ColorGradePanel::curvesProps(const ColorGrade& g) {
    const std::string ch = curvesChannel_.toStdString();
    CurvesEditor::Props p;
    p.curve = g.curves()[ch];
    p.channel = curvesChannel_;
    p.bins = binsOf(curvesChannel_);
    p.onChanged = [this, ch](const GradeCurve& c, bool h) {
        ColorGrade::Patch patch;
        patch.curves = edit_->grade().curves().withChannel(ch, c);
        changed(edit_->grade().copyWith(patch), h);
        // changed() does not touch the reset button, so it is shown or hidden here, after the new
        // grade has been stored. ch always matches the visible curve, since another channel means
        // a new body.
        if (resetCurve_) resetCurve_->setVisible(!edit_->grade().curves()[ch].isDefault());
    };
    p.onCheckpoint = checkpointFn();
    p.dark = props_.dark;
    return p;
}

ColorWheel::Props ColorGradePanel::wheelProps(const std::string& n, const ColorGrade& g) {
    const L10n& l = L10n::of();
    ColorWheel::Props p;
    p.value = g.wheels()[n];
    // Any name other than "lift" and "gamma" gets the gain label, so a fourth wheel would need its
    // own case.
    p.label = n == "lift" ? l.cgLift() : n == "gamma" ? l.cgGamma() : l.cgGain();
    p.luminanceLabel = l.cgLuminance();
    p.onChanged = [this, n](const WheelValue& v, bool h) {
        ColorGrade::Patch patch;
        patch.wheels = edit_->grade().wheels().withWheel(n, v);
        changed(edit_->grade().copyWith(patch), h);
        // One button serves all wheels, so it stays visible until every one of them is neutral.
        if (resetWheels_) resetWheels_->setVisible(!edit_->grade().wheels().isNeutral());
    };
    p.onCheckpoint = checkpointFn();
    p.dark = props_.dark;
    return p;
}

FilterLibrary::Props ColorGradePanel::filterProps(const ColorGrade& g) {
    FilterLibrary::Props p;
    p.grade = g;
    // The library hands back a complete grade, so no patch is needed here.
    p.onChanged = [this](const ColorGrade& gr, bool h) { changed(gr, h); };
    p.onCheckpoint = checkpointFn();
    p.previewImage = props_.previewImage;
    p.dark = props_.dark;
    return p;
}

void ColorGradePanel::buildAdjust(QVBoxLayout* col) {
    for (auto key : ColorGrade::kAdjustKeys) {
        const std::string k(key);
        auto* row = new GradeSliderRow(sliderProps(k, props_.grade), body_);
        rows_[k] = row;
        col->addWidget(row);
    }
    col->addWidget(gradeCaption(L10n::of().cgDoubleClickHint(), body_));
}

void ColorGradePanel::buildLevels(QVBoxLayout* col) {
    // The placeholder marks the bar's place above the editor, and rebuildChannelTabs() needs an
    // existing widget to replace.
    channelTabs_ = new QWidget(body_);  // replaced at once by the real bar
    col->addWidget(channelTabs_);
    rebuildChannelTabs();
    auto* editor = new LevelsEditor(levelsProps(props_.grade), body_);
    editor->setObjectName(QStringLiteral("levels-") + levelsChannel_);
    levels_ = editor;
    col->addWidget(editor);

    // Input and output headers, then black, gamma, white on the left and black, white on the right.
    const L10n& l = L10n::of();
    auto* head = new QHBoxLayout;
    auto headLabel = [&](const QString& t) {
        auto* lb = new QLabel(t.toUpper(), body_);
        QFont f = KvText::caption().withSize(10).font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        lb->setFont(f);
        lb->setStyleSheet(QStringLiteral("color: %1;").arg(KvColors::textMuted().name(QColor::HexArgb)));
        return lb;
    };
    head->addWidget(headLabel(l.cgInput()));
    head->addStretch(1);
    head->addWidget(headLabel(l.cgOutput()));
    col->addLayout(head);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(KvScale::ipx(6));
    struct FieldDef {
        LevelsHandle handle;
        QString label, name;
        double min, max;
        int decimals;
    };
    // Each range stands alone: an input black of 200 and an input white of 100 both fit, so these
    // limits do not keep the two in order. Gamma is the only field with decimals.
    const std::array<FieldDef, 5> defs = {{{LevelsHandle::inBlack, l.cgBlack(), "in-black", 0, 253, 0},
                                           {LevelsHandle::gamma, l.cgGamma(), "gamma", 0.1, 9.99, 2},
                                           {LevelsHandle::inWhite, l.cgWhite(), "in-white", 2, 255, 0},
                                           {LevelsHandle::outBlack, l.cgBlack(), "out-black", 0, 255, 0},
                                           {LevelsHandle::outWhite, l.cgWhite(), "out-white", 0, 255, 0}}};
    const LevelsChannel& now = props_.grade.levels()[levelsChannel_.toStdString()];
    const std::array<double, 5> values = {now.inBlack, now.gamma, now.inWhite, now.outBlack, now.outWhite};
    for (int i = 0; i < 5; ++i) {
        const FieldDef& d = defs[std::size_t(i)];
        // Splits the three input fields from the two output fields, in line with the stretch
        // between the two headers.
        if (i == 3) fields->addStretch(1);
        auto* cell = new QVBoxLayout;
        cell->setSpacing(KvScale::ipx(2));
        auto* lb = new QLabel(d.label, body_);
        lb->setFont(KvText::caption().withSize(10).font());
        lb->setStyleSheet(QStringLiteral("color: %1;").arg(KvColors::textMuted().name(QColor::HexArgb)));
        cell->addWidget(lb);
        KvNumberField::Options o;
        o.value = values[std::size_t(i)];
        o.min = d.min;
        o.max = d.max;
        o.decimals = d.decimals;
        o.width = d.decimals ? 50 : 44;
        // The fields work through the editor's own edit object instead of calling changed(). The
        // guarded pointer covers a callback that fires after the editor has been deleted.
        QPointer<LevelsEditor> ed = editor;
        o.onStart = [ed] {
            if (ed) ed->edit().fieldStart();
        };
        // Copied out because d refers to the local defs array, which is gone by the time the
        // callback runs.
        const LevelsHandle h = d.handle;
        o.onChanged = [ed, h](double v) {
            if (ed) ed->edit().fieldSubmit(h, v);
        };
        auto* f = new KvNumberField(std::move(o), body_);
        f->setObjectName(QStringLiteral("levels-field-") + d.name);
        levelFields_[i] = f;
        cell->addWidget(f);
        fields->addLayout(cell);
    }
    col->addLayout(fields);
}

void ColorGradePanel::buildCurves(QVBoxLayout* col) {
    channelTabs_ = new QWidget(body_);
    col->addWidget(channelTabs_);
    rebuildChannelTabs();
    const std::string ch = curvesChannel_.toStdString();
    auto* editor = new CurvesEditor(curvesProps(props_.grade), body_);
    editor->setObjectName(QStringLiteral("curves-") + curvesChannel_);
    curves_ = editor;
    col->addWidget(editor);
    col->addWidget(gradeCaption(L10n::of().cgCurveHint(), body_));
    resetCurve_ = gradeTextButton(L10n::of().cgResetCurve(), QStringLiteral("grade-reset-curve"), [this, ch] {
        // ch is fixed when the button is built, which holds because a change of curve channel on
        // this tab rebuilds the body.
        edit_->resetCurve(ch);
    }, body_);
    resetCurve_->setVisible(!props_.grade.curves()[ch].isDefault());
    col->addWidget(resetCurve_, 0, Qt::AlignLeft);
}

void ColorGradePanel::buildWheels(QVBoxLayout* col) {
    auto* row = new QHBoxLayout;
    row->setSpacing(KvScale::ipx(8));
    const L10n& l = L10n::of();
    for (const char* name : kGradeWheelNames) {
        const std::string n(name);
        auto* w = new ColorWheel(wheelProps(n, props_.grade), body_);
        w->setObjectName(QStringLiteral("wheel-") + QString::fromStdString(n));
        wheels_[n] = w;
        // Equal stretch gives the three wheels the same share of the width.
        row->addWidget(w, 1);
    }
    col->addLayout(row);
    col->addWidget(gradeCaption(l.cgLuminance(), body_));
    resetWheels_ = gradeTextButton(l.cgResetWheels(), QStringLiteral("grade-reset-wheels"), [this] {
        edit_->resetWheels();
    }, body_);
    resetWheels_->setVisible(!props_.grade.wheels().isNeutral());
    col->addWidget(resetWheels_, 0, Qt::AlignLeft);
}

void ColorGradePanel::buildFilters(QVBoxLayout* col) {
    auto* lib = new FilterLibrary(filterProps(props_.grade), body_);
    filters_ = lib;
    col->addWidget(lib);
}

void ColorGradePanel::updateBody() {
    // Goes first so the channel markers match the new grade. On tabs without channels it returns
    // at once, and the pointers and maps below are empty for the tabs not on show.
    rebuildChannelTabs();
    const ColorGrade& g = props_.grade;
    for (auto& [k, row] : rows_) {
        row->setProps(sliderProps(k, g));
    }
    if (levels_) {
        levels_->setProps(levelsProps(g));
        // The number fields sit beside the editor, not inside it, so they have to be set
        // separately.
        syncLevelFields();
    }
    if (curves_) {
        const std::string ch = curvesChannel_.toStdString();
        curves_->setProps(curvesProps(g));
        if (resetCurve_) resetCurve_->setVisible(!g.curves()[ch].isDefault());
    }
    for (auto& [n, w] : wheels_) {
        w->setProps(wheelProps(n, g));
    }
    if (resetWheels_) resetWheels_->setVisible(!g.wheels().isNeutral());
    if (filters_) {
        filters_->setProps(filterProps(g));
    }
}

void ColorGradePanel::toast(const QString& text, const QString& icon) { showKvToast(this, text, kvIcon(icon)); }

void ColorGradePanel::rebuildActions() {
    const bool apply = edit_->offersApplyToTrack();
    const std::vector<bool> state = {edit_->canReset(), edit_->canCopy(), edit_->canPaste(), apply};
    // Runs after every change, so the row is kept while availability is the same. A replacement is
    // made only when, for example, the first edit makes reset possible.
    if (actions_ && state == actionState_) return;
    actionState_ = state;
    const L10n& l = L10n::of();
    std::vector<KvAction> acts;
    acts.push_back({QStringLiteral("restart_alt"), l.edReset(),
                    state[0] ? std::function<void()>([this] { edit_->reset(); }) : std::function<void()>()});
    acts.push_back({QStringLiteral("content_copy"), l.cgCopy(), state[1] ? std::function<void()>([this] {
                        edit_->copy();
                        toast(L10n::of().cgCopied(), QStringLiteral("content_copy"));
                    })
                                                                          : std::function<void()>()});
    acts.push_back({QStringLiteral("content_paste"), l.cgPaste(), state[2] ? std::function<void()>([this] {
                        edit_->paste();
                        toast(L10n::of().cgPasted(), QStringLiteral("content_paste"));
                    })
                                                                            : std::function<void()>()});
    // Unlike the other three, this action is left out altogether when the host offers no track
    // callback.
    if (apply)
        acts.push_back({QStringLiteral("done_all"), l.cgApplyTrack(), [this] {
                            edit_->applyToTrack();
                            toast(L10n::of().cgAppliedTrack(), QStringLiteral("done_all"));
                        }});
    auto* row = new KvActionRow(std::move(acts), false, this);
    row->setObjectName(QStringLiteral("grade-actions"));
    static const std::array<const char*, 4> names = {"grade-reset", "grade-copy", "grade-paste", "grade-apply-track"};
    int i = 0;
    // Names are given by position, so the list must follow the order in which acts was filled.
    // Only direct children are taken, so a pressable nested inside a chip cannot shift the count;
    // without the track action the fourth name goes unused.
    for (auto* chip : row->findChildren<KvPressable*>(QString(), Qt::FindDirectChildrenOnly))
        if (i < 4) chip->setObjectName(QString::fromLatin1(names[std::size_t(i++)]));
    if (actions_) {
        delete root_->replaceWidget(actions_, row);
        retireGradePart(actions_);
    } else {
        root_->addWidget(row);
    }
    actions_ = row;
}

}  // namespace tessaro
