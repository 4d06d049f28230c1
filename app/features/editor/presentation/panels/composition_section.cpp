/*
 * Lets the user set the composition's length and work area through timecode fields, switches and a
 * link that clears the area. Data runs in a loop: a control calls the controller, the controller's
 * state listener runs refresh, and refresh copies the project's values into v_ and back into the
 * controls. The callbacks read v_ to fill in whatever the touched control does not know, so v_ has
 * to be current before any of them fires.
 */
#include "features/editor/presentation/panels/composition_section.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_switch.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "features/editor/presentation/panels/size_editor.h"
#include "l10n/l10n.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tessaro {

CompositionSection::CompositionSection(EditorController& controller, QWidget* parent)
    : QWidget(parent), ctl_(controller) {
    const L10n& l10n = L10n::of();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* comp = new QWidget;
    auto* cc = new QVBoxLayout(comp);
    cc->setContentsMargins(0, 0, 0, 0);
    cc->setSpacing(0);
    duration_ = new KvTimecodeField({.min = kCompositionMinMs, .max = kCompositionMaxMs,
                                     .onChanged = [this](std::int64_t t) { ctl_.setCompositionMs(t); }});
    duration_->setObjectName("comp-duration");
    cc->addWidget(duration_);
    cc->addSpacing(KvScale::ipx(6));
    // The initial true is only a starting value; refresh at the end of the constructor puts in the
    // project's own.
    auto_ = new KvRowSwitch(l10n.compAuto(), true, [this](bool on) {
        // Off fixes the composition at the length it has now.
        ctl_.setCompositionMs(compositionForSwitch(on, v_));
    });
    auto_->setObjectName("comp-auto");
    cc->addWidget(auto_);
    cc->addSpacing(KvScale::ipx(4));
    cc->addWidget(makeKitCaption(l10n.compHint()));
    outer->addWidget(new KvSection(l10n.compDuration(), comp));

    auto* wa = new QWidget;
    auto* wc = new QVBoxLayout(wa);
    wc->setContentsMargins(0, 0, 0, 0);
    wc->setSpacing(0);
    // A field knows one edge, so the other comes from v_: with 2000 to 8000 stored, entering 3000
    // here sends (3000, 8000).
    in_ = new KvTimecodeField({.onChanged = [this](std::int64_t t) { ctl_.setWorkArea(t, v_.out); }});
    out_ = new KvTimecodeField({.onChanged = [this](std::int64_t t) { ctl_.setWorkArea(v_.in, t); }});
    in_->setObjectName("wa-in");
    out_->setObjectName("wa-out");
    in_->setAccessibleName(l10n.waStart());
    out_->setAccessibleName(l10n.waEnd());
    wc->addWidget(new KvFieldPair(new KvLabelled(l10n.waStart(), in_), new KvLabelled(l10n.waEnd(), out_)));
    wc->addSpacing(KvScale::ipx(6));
    loop_ = new KvRowSwitch(l10n.waLoop(), false, [this](bool on) { ctl_.setLoopWorkArea(on); });
    loop_->setObjectName("wa-loop");
    wc->addWidget(loop_);
    wc->addSpacing(KvScale::ipx(4));
    wc->addWidget(makeKitCaption(l10n.waTip()));

    auto* whole = new KvPressable;
    auto* label = new QLabel(l10n.waWhole());
    QFont f = KvText::caption().font();
    f.setUnderline(true);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, KvColors::text());
    label->setPalette(pal);
    whole->setChild(label);
    whole->setPressedScale(0.94);
    whole->setHoverScale(1.02);
    whole->setOnTap([this] { ctl_.clearWorkArea(); });
    whole->setObjectName("wa-whole");
    whole_ = whole;
    outer->addWidget(new KvSection(l10n.waTitle(), wa, whole));
    // Fills the controls once by hand, since the listener below only runs on later state changes.
    refresh();
    sub_ = ctl_.listen([this](const EditorStatePtr&, const EditorStatePtr&) { refresh(); });
}

void CompositionSection::refresh() {
    const auto p = ctl_.project();
    // Without a project the controls and v_ keep what they last had.
    if (!p) return;
    v_ = compositionValuesOf(*p);
    duration_->setValue(v_.compMs, v_.fps);
    // The switch means automatic length, so it shows the opposite of fixed.
    auto_->setValue(!v_.fixed);
    // Both limits follow the composition's length, so they are set anew on each refresh, ahead of
    // the values.
    in_->setRange(0, v_.compMs);
    out_->setRange(0, v_.compMs);
    in_->setValue(v_.in, v_.fps);
    out_->setValue(v_.out, v_.fps);
    loop_->setValue(v_.loop);
    whole_->setVisible(v_.hasWorkArea);
}

}  // namespace tessaro
