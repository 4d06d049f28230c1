/*
 * Builds the inspector column that shows editors for whatever is selected, plus the crop sheet and
 * a few clip and text pieces that other panels embed. Editor state changes and the page's built
 * notifications lead to sync(), which compares the new choice with the one shown and then either
 * refreshes the current body or replaces it. Player movement takes a shorter path and reaches just
 * the body's playerMoved(). Bodies keep an index or an id rather than a copy of the project, and
 * read the project again on each refresh. Edits go out through the page's EditorController, and
 * the widgets catch up at the next refresh.
 */
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/panels/panel_follow.h"

#include "core/app_log.h"
#include "core/qa_hooks.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/utils/timecode.h"
#include "features/editor/application/editor_media.h"
#include "features/editor/application/qa_v2_demo.h"
#include "features/editor/application/editor_page_player.h"
#include "features/editor/application/audio_fx_edits.h"
#include "features/editor/presentation/editor_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/audio_fx_panel.h"
#include "features/editor/presentation/panels/caption_inspector.h"
#include "features/editor/presentation/panels/layer_panels.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/effect_inspector.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/editor/presentation/panels/size_editor.h"
#include "model/audio_fx.h"
#include "features/effects/domain/effect_catalog.h"
#include "features/effects/presentation/effect_labels.h"
#include "features/engine/data/media_engine.h"
#include "features/projects/data/project_repository_provider.h"
#include "l10n/l10n.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace inspector_panel_impl {
namespace {

// Installs the layout on w itself, so w must not have a layout yet. The margins are zeroed because
// nested columns would otherwise add up the style's default margins.
QVBoxLayout* vcol(QWidget* w, int spacing = 10) {
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    return col;
}

QLabel* monoLabel(const QString& text, QWidget* parent) { return kvStyledLabel(text, KvText::mono(), parent); }

// The widget is hidden at once but deleted from the event loop, because a rebuild can start inside
// a click handler of the very widget being replaced. The caller's pointer is cleared, so a second
// call does nothing. Until the deletion runs, the hidden widget still sits in its layout.
void dropLater(QWidget*& w) {
    if (!w) return;
    w->hide();
    w->deleteLater();
    w = nullptr;
}

// May be null while no project is loaded, so the refresh methods here test the result before
// reading from it.
ProjectPtr projectOf(EditorScreen& page) { return page.controller().project(); }

// ---- project summary ----

class ProjectInspector : public InspectorBody {
public:
    // refresh() is virtual, but called from a constructor it resolves to this class's version,
    // which is the one wanted for the first fill.
    ProjectInspector(EditorScreen& page, QWidget* parent) : InspectorBody(parent), page_(page) {
        setObjectName(QStringLiteral("project-inspector"));
        col_ = vcol(this);
        refresh();
    }
    void refresh() override {
        const ProjectPtr p = projectOf(page_);
        if (!p) return;
        // One string stands for what the summary displays: the settings as JSON, then the
        // duration, then the track count. With a duration of 5000000 and 3 tracks the key ends in
        // "50000003". While it stays equal the labels are left alone, so edits that don't touch
        // these values cost no rebuild. A value newly shown here has to enter the key too, or it
        // would go stale.
        const std::string key = p->settings().toJson().dump() + std::to_string(p->timeline().duration()) +
                                std::to_string(p->trackLayout().tracks().size());
        if (key == key_) return;
        key_ = key;
        dropLater(body_);
        body_ = new QWidget(this);
        auto* col = vcol(body_);
        const L10n& l10n = L10n::of();
        col->addWidget(makeKitCaption(l10n.insEmpty(), 11, body_));
        auto* fmt = new QWidget(body_);
        auto* row = new QHBoxLayout(fmt);
        row->setContentsMargins(0, 0, 0, 0);
        auto* label = kvStyledLabel(QString::fromStdString(p->settings().formatLabel()), KvText::label(), fmt);
        row->addWidget(label, 1);
        auto* res = monoLabel(projectFormatLine(l10n, p->settings()), fmt);
        res->setObjectName(QStringLiteral("project-format"));
        res->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(res);
        col->addWidget(new KvSection(l10n.toolFormat(), fmt, nullptr, body_));
        auto* tracks = monoLabel(QString::number(p->trackLayout().tracks().size()), body_);
        tracks->setObjectName(QStringLiteral("project-tracks"));
        col->addWidget(new KvSection(l10n.tracksTitle(), tracks, nullptr, body_));
        // No music label means the project has none to name, and the localized "none" text takes
        // its place.
        const auto music = musicLabel(p->settings().music());
        auto* m = kvStyledLabel(music ? QString::fromStdString(*music) : l10n.musicNone(), KvText::body(), body_);
        m->setObjectName(QStringLiteral("project-music"));
        col->addWidget(new KvSection(l10n.insMusic(), m, nullptr, body_));
        auto* dur = monoLabel(
            QString::fromStdString(formatTimecode(std::chrono::microseconds(p->timeline().duration()))), body_);
        dur->setObjectName(QStringLiteral("project-duration"));
        col->addWidget(dur);
        col_->addWidget(body_);
    }

private:
    EditorScreen& page_;
    QVBoxLayout* col_;
    QWidget* body_ = nullptr;
    std::string key_;
};

// ---- gap ----

class GapInspector : public InspectorBody {
public:
    // Shows the length of one gap, which is an ordinary timeline entry addressed by its index. The
    // index is fixed for the widget's life, so another gap needs a new inspector. The button
    // actions capture the controller and the index instead of this widget.
    GapInspector(EditorScreen& page, std::int64_t index, QWidget* parent)
        : InspectorBody(parent), page_(page), index_(index) {
        setObjectName(QStringLiteral("gap-inspector"));
        const L10n& l10n = L10n::of();
        auto* col = vcol(this);
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(this);
        icon->setPixmap(kvIcon(QStringLiteral("space_bar")).pixmap(18, 18));
        row->addWidget(icon);
        row->addWidget(kvStyledLabel(l10n.edGapSelected(), KvText::label(), this), 1);
        length_ = monoLabel(QString(), this);
        length_->setObjectName(QStringLiteral("gap-length"));
        row->addWidget(length_);
        col->addLayout(row);
        EditorController* ctl = &page.controller();
        col->addWidget(new KvDangerRow({KvAction{QStringLiteral("delete"), l10n.edRemoveRipple(),
                                                 [ctl, index] { ctl->removeSegment(index); }},
                                        KvAction{QStringLiteral("compress"), l10n.edCloseGaps(),
                                                 [ctl] { ctl->closeGaps(); }}},
                                       this));
        col->addStretch(1);
        refresh();
    }
    void refresh() override {
        const ProjectPtr p = projectOf(page_);
        // After a removal the index can lie past the end of the timeline. The label then keeps its
        // last text until the selection moves on and this body is replaced.
        if (!p || index_ >= static_cast<std::int64_t>(p->timeline().size())) return;
        const auto len = p->timeline()[static_cast<std::size_t>(index_)]->outLength();
        length_->setText(QString::fromStdString(formatTimecode(std::chrono::microseconds(len), true)));
    }

private:
    EditorScreen& page_;
    std::int64_t index_;
    QLabel* length_;
};

// ---- clip ----

// The clip's danger row: leave a gap, or close up.
KvDangerRow* clipDangerRow(EditorScreen& page, std::int64_t index, QWidget* parent) {
    // Both actions remove the same entry: the first leaves a gap of its length in place, the
    // second lets the following clips move up. The lambdas hold the controller and the index by
    // value, so they don't depend on the inspector that asked for the row.
    const L10n& l10n = L10n::of();
    EditorController* ctl = &page.controller();
    const std::int64_t i = index;
    auto* danger = new KvDangerRow({KvAction{QStringLiteral("delete_outline"), l10n.edRemoveLeaveGap(),
                                             [ctl, i] { ctl->removeSegmentLeavingGap(i); }},
                                    KvAction{QStringLiteral("delete"), l10n.edRemoveRipple(),
                                             [ctl, i] { ctl->removeSegment(i); }}},
                                   parent);
    danger->setObjectName(QStringLiteral("clip-danger-row"));
    return danger;
}

// One effect layer over a clip: its icon, its name (or its intensity slider when the effect has
// one) and the remove button.
class ClipEffectRow : public QWidget {
public:
    // The row remembers the layer's id and not the layer, since the project hands out new layer
    // objects as it is edited. An effect missing from the catalog still gets a row: its raw id
    // serves as the label and a general icon stands in.
    ClipEffectRow(const EffectLayer& fx, EditorController* ctl, QWidget* parent) : QWidget(parent), id_(fx.id()) {
        const L10n& l10n = L10n::of();
        const EffectDef* def = EffectCatalog::byId(fx.effect());
        const QString label = def ? effectLabel(l10n, fx.effect()) : QString::fromStdString(fx.effect());
        const QString id = QString::fromStdString(fx.id());
        auto* row = this;
        row->setObjectName(QStringLiteral("clip-fx-") + id);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(row);
        icon->setPixmap(kvIcon(def && !def->icon.empty() ? QString::fromStdString(def->icon) : QStringLiteral("auto_awesome"))
                            .pixmap(18, 18));
        h->addWidget(icon);
        // An unknown effect falls to the slider branch as well, because there is no catalog entry
        // to say that it lacks an intensity.
        if (def && !def->hasIntensity) {
            h->addWidget(kvStyledLabel(label, KvText::label(), row), 1);
        } else {
            KvSlider::Options o;
            o.value = std::clamp(fx.intensity(), 0.0, 1.0);
            o.label = label;
            o.format = [](double v) -> std::optional<QString> { return percentText(v); };
            // The checkpoint is taken when the slider interaction starts, and the updates that
            // follow pass false as their last argument, so a drag is not recorded step by step.
            o.onStart = [ctl] { ctl->checkpoint(); };
            const std::string lid = fx.id();
            o.onChanged = [ctl, lid](double v) {
                // Rounds to whole percents, the precision the label shows: 0.4567 becomes 46 / 100
                // = 0.46.
                const double r = std::round(v * 100) / 100;
                ctl->updateLayer(lid, [r](const LayerPtr& l) -> LayerPtr {
                    // updateLayer expects a layer back, so one that is not an effect is returned
                    // unchanged.
                    if (const auto* e = l->asEffect()) return e->copyWith({.intensity = r});
                    return l;
                }, false);
            };
            auto* s = new KvSlider(o, row);
            s->setObjectName(QStringLiteral("clip-fx-intensity-") + id);
            s->setAccessibleName(label);
            h->addWidget(s, 1);
            slider_ = s;
        }
        // The remove action copies the id because fx is a reference that is valid just during
        // construction.
        const std::string lid = fx.id();
        auto* rm = new KvRemoveButton(l10n.insRemove() + QStringLiteral(" · ") + label,
                                      [ctl, lid] { ctl->removeLayer(lid); }, row);
        rm->setObjectName(QStringLiteral("clip-fx-remove-") + id);
        rm->setAccessibleName(l10n.insRemove() + QStringLiteral(" · ") + label);
        h->addWidget(rm);
    }

    // The slider follows the intensity the project holds now.
    void refresh(const Project* proj) {
        // Rows without an intensity have no slider to update. The layer may also have left the
        // project already, in which case the old value stays until the list is rebuilt.
        if (!slider_) return;
        const auto l = proj ? proj->layer(id_) : nullptr;
        if (l && l->asEffect()) slider_->setValue(std::clamp(l->asEffect()->intensity(), 0.0, 1.0));
    }

private:
    std::string id_;
    KvSlider* slider_ = nullptr;
};

// The effects tab of a clip: a row per effect layer over the clip (or a note that there is none),
// the creative part of the audio effect editor when it is given, then the library to add one.
class ClipEffectsList : public QWidget {
public:
    // The rows are fixed at construction. When layers come or go, the owner's shape key changes
    // and a new list is made; refresh() merely moves the sliders of the rows that exist.
    ClipEffectsList(EditorScreen& page, const Project& p, std::int64_t index,
                    std::optional<AudioFxEditor::Inputs> creative, QWidget* parent = nullptr)
        : QWidget(parent) {
        const L10n& l10n = L10n::of();
        auto* w = this;
        auto* col = vcol(w);
        const auto range = clipOutputRange(p.timeline(), index);
        // Without an output range there is nothing to match layers against, so the widget stays
        // empty: no rows, and afx() returns null.
        if (!range) return;
        auto* list = new QWidget(w);
        auto* lcol = vcol(list, 8);
        const auto effects = clipEffects(p.layers(), *range);
        EditorController* ctl = &page.controller();
        for (const auto& fx : effects) {
            auto* row = new ClipEffectRow(*fx, ctl, list);
            rows_.push_back(row);
            lcol->addWidget(row);
        }
        if (effects.empty()) {
            auto* empty = makeKitCaption(l10n.insClipEffectsEmpty(), 11, list);
            empty->setObjectName(QStringLiteral("clip-fx-empty"));
            lcol->addWidget(empty);
        }
        col->addWidget(new KvSection(l10n.toolEffects(), list, nullptr, w));
        if (creative) {
            // The inputs are moved into the editor, so creative must not be read after this. The
            // editor is a child of this list; the pointer that afx() gives out is borrowed and
            // ends with it.
            afx_ = new AudioFxEditor(std::move(*creative), w);
            col->addWidget(afx_);
        }
        // The library comes from the page's panel registry, which may return null; a named
        // placeholder then fills the section.
        QWidget* lib = page.panels().clipEffectsToolPanel(page, int(index), w);
        if (!lib) lib = slotPlaceholder(QStringLiteral("effectsToolPanel"), w);
        col->addWidget(new KvSection(l10n.insAddEffect(), lib, nullptr, w));
    }

    // The audio effect editor under the list, if any.
    AudioFxEditor* afx() const { return afx_; }
    void refresh(const Project* proj) {
        for (auto* row : rows_) row->refresh(proj);
    }

private:
    std::vector<ClipEffectRow*> rows_;
    AudioFxEditor* afx_ = nullptr;
};

// The inspector of one timeline clip, rebuilt as little as possible. refresh() loads the segment
// and its source, then compares two keys: one for the header and one for the tab body. A changed
// key rebuilds that part, while an unchanged one just runs the stored updaters, which push new
// values into the existing widgets. This keeps a slider alive while its own drag changes the
// project. The index is fixed; a different clip gets a new object.
class ClipInspectorTabs : public InspectorBody {
public:
    // `headerOnly`: just the clip header (name, length, order actions, a still's length), as the
    // media panel shows it above its grid.
    ClipInspectorTabs(EditorScreen& page, std::int64_t index, QWidget* parent, std::optional<ClipTab> tab = std::nullopt,
                      bool headerOnly = false)
        : InspectorBody(parent), page_(page), index_(index), tab_(tab.value_or(initialClipTab(QaHooks::current().edtab))),
          headerOnly_(headerOnly) {
        setObjectName(headerOnly ? QStringLiteral("clip-header") : QStringLiteral("clip-inspector"));
        col_ = vcol(this, 0);
        header_ = new QWidget(this);
        col_->addWidget(header_);
        if (headerOnly) {
            refresh();
            return;
        }
        col_->addSpacing(12);
        const L10n& l10n = L10n::of();
        tabs_ = new KvTabs<ClipTab>(
            clipTabs(), tab_,
            [this](const ClipTab& t) {
                // Clearing the shape guarantees a rebuild, because a key from shapeKey() holds at
                // least its two flag digits and can't equal an empty string. The header key is
                // untouched, so the header stays as it is.
                tab_ = t;
                shape_.clear();
                refresh();
            },
            [&l10n](const ClipTab& t) { return clipTabLabel(l10n, t); }, true, this);
        tabs_->setObjectName(QStringLiteral("clip-tabs"));
        col_->addWidget(tabs_);
        bodyHost_ = new QVBoxLayout;
        col_->addLayout(bodyHost_);
        col_->addWidget(clipDangerRow(page, index, this));
        col_->addStretch(1);
        refresh();
    }

    void refresh() override {
        const ProjectPtr p = projectOf(page_);
        // The clip can vanish before the selection follows. Leaving early keeps the last contents
        // on screen and avoids indexing past the end.
        if (!p || index_ >= static_cast<std::int64_t>(p->timeline().size())) return;
        // seg_ and src_ are replaced before any updater runs. The updaters read them through this,
        // so they see the new segment without having to be registered again.
        seg_ = p->timeline()[static_cast<std::size_t>(index_)];
        src_ = p->source(seg_->src());
        if (!src_) return;
        const std::string hk = headerKey(*p);
        if (hk != headerKey_) {
            headerKey_ = hk;
            rebuildHeader(*p);
        }
        // These run even right after a header rebuild, because the length label is created empty
        // and gets its text here.
        for (const auto& u : headerUpdaters_) u();
        if (headerOnly_) return;
        const std::string k = shapeKey(*p);
        if (k != shape_) {
            shape_ = k;
            rebuildBody(*p);
            // A body built just now already shows the current values, so its updaters can wait for
            // the next refresh.
            return;
        }
        for (const auto& u : updaters_) u();
    }

    // Of the tab contents, the audio effect editor alone is fed again here. Its inputs are put
    // together afresh, so it sees the current segment and the part (sound or creative) it was made
    // for.
    void playerMoved() override {
        if (afx_) afx_->setInputs(afxInputs(*projectOf(page_), afxPart_));
    }
    ClipTab tab() const { return tab_; }

private:
    // Includes the timeline size because the move-right action depends on it: for index 2, growing
    // from 3 to 4 clips turns that action on. The length is left out, as an updater handles it, so
    // stretching a still does not rebuild the slider being dragged.
    std::string headerKey(const Project& p) const {
        return std::to_string(p.timeline().size()) + MediaSourceUi::displayName(*src_) +
               std::to_string(MediaSourceUi::isStill(*src_));
    }

    void rebuildHeader(const Project& p) {
        // The old updaters hold raw pointers to labels and sliders of the old header, so they go
        // before those widgets do.
        headerUpdaters_.clear();
        dropLater(header_);
        header_ = new QWidget(this);
        auto* col = vcol(header_);
        const L10n& l10n = L10n::of();
        auto* row = new QHBoxLayout;
        const bool still = MediaSourceUi::isStill(*src_);
        auto* icon = new QLabel(header_);
        icon->setPixmap(kvIcon(still ? QStringLiteral("image") : QStringLiteral("movie")).pixmap(18, 18));
        row->addWidget(icon);
        auto* name = kvStyledLabel(QString::fromStdString(MediaSourceUi::displayName(*src_)), KvText::label(), header_);
        name->setObjectName(QStringLiteral("clip-name"));
        row->addWidget(name, 1);
        auto* len = monoLabel(QString(), header_);
        len->setObjectName(QStringLiteral("clip-length"));
        row->addWidget(len);
        col->addLayout(row);
        headerUpdaters_.push_back([this, len] {
            len->setText(QString::fromStdString(formatTimecode(std::chrono::microseconds(seg_->outLength()), true)));
        });
        EditorController* ctl = &page_.controller();
        const std::int64_t i = index_;
        const auto n = static_cast<std::int64_t>(p.timeline().size());
        std::vector<KvAction> acts{
            KvAction{QStringLiteral("arrow_back"), l10n.mlMoveLeft(),
                     i > 0 ? std::function<void()>([ctl, i] { ctl->moveSegment(i, i - 1); }) : std::function<void()>()},
            KvAction{QStringLiteral("arrow_forward"), l10n.mlMoveRight(),
                     i + 1 < n ? std::function<void()>([ctl, i] { ctl->moveSegment(i, i + 1); })
                               : std::function<void()>()},
            KvAction{QStringLiteral("content_copy"), l10n.insDuplicate(), [ctl, i] { ctl->duplicateSegment(i); }}};
        auto* actions = new KvActionRow(acts, true, header_);
        actions->setObjectName(QStringLiteral("clip-actions-row"));
        col->addWidget(actions);
        if (still) {
            KvSlider::Options o;
            o.min = 0.5;
            o.max = 30;
            // The slider works in seconds from 0.5 to 30, the project in microseconds. A length of
            // 3250000 gives 3250 ms and then 3.25. A longer still, say 45 s, is shown at 30, but
            // its real length stays until the slider is moved.
            o.value = std::clamp(double(toMs(seg_->outLength())) / 1000.0, 0.5, 30.0);
            o.label = l10n.mlClipLength();
            o.format = [](double v) -> std::optional<QString> { return fmtSeconds(v, 1); };
            o.onStart = [ctl] { ctl->checkpoint(); };
            // Converts back through whole milliseconds: 2.5 becomes 2500 ms before fromMs() turns
            // it into the project's unit.
            o.onChanged = [ctl, i](double v) { ctl->setClipLength(i, fromMs(std::llround(v * 1000))); };
            auto* s = new KvSlider(o, header_);
            s->setAccessibleName(l10n.mlClipLength());
            col->addWidget(s);
            headerUpdaters_.push_back([this, s] {
                s->setValue(std::clamp(double(toMs(seg_->outLength())) / 1000.0, 0.5, 30.0));
            });
        }
        // Position 0 puts the new header above the old one, which may still be in the layout
        // waiting for deletion.
        col_->insertWidget(0, header_);
    }

    // Lists what decides which widgets the body contains, not their values. A cropped, enabled
    // clip on the effects tab with layers a and b gives the tab name followed by "11|a|b".
    // Removing b changes the key and the list is rebuilt; changing the intensity of a does not. A
    // new control that appears conditionally needs its condition in here.
    std::string shapeKey(const Project& p) const {
        std::string k = clipTabName(tab_) + std::to_string(cropIsSet(seg_->crop())) + std::to_string(seg_->enabled());
        if (tab_ == ClipTab::effects) {
            if (const auto r = clipOutputRange(p.timeline(), index_)) {
                for (const auto& l : clipEffects(p.layers(), *r)) k += "|" + l->id();
            }
        }
        return k;
    }

    // Collects the current audio effect state of the segment together with the callbacks that
    // write it back. It is called for the first build and again for each later update, so it must
    // have no side effects. The callbacks capture the controller, the page and the index by value,
    // not this inspector.
    AudioFxEditor::Inputs afxInputs(const Project& p, AudioFxPart part) {
        AudioFxEditor::Inputs in;
        in.parts = {part};
        EditorController* ctl = &page_.controller();
        const std::int64_t i = index_;
        const int n = applyAllCount(p.timeline(), i);
        // The apply-to-all action is offered when at least one other target is counted; otherwise
        // label and callback stay empty.
        if (n > 0) {
            in.applyAllLabel = L10n::of().afxApplyAllClips(n);
            in.onApplyAll = [ctl, i] { ctl->copyClipAudioToAll(i); };
        }
        in.effects = AudioFx::listFrom(seg_->extra().value("afx", Json()));
        // Bypass counts as on for a JSON true and nothing else; a missing key, null or a number
        // reads as off.
        in.bypass = seg_->extra().value("afxBypass", Json()) == Json(true);
        in.onChanged = [ctl, i](const AudioFxChain& list, bool history) {
            // An empty chain is stored as null instead of an empty list. Reading falls back to
            // null as well when the key is missing, so both forms lead to the same chain.
            ctl->setSegmentExtra(i, "afx", list.empty() ? Json() : AudioFx::listJson(list), history);
        };
        in.onBypass = [ctl, i](bool on) { ctl->setSegmentExtra(i, "afxBypass", on ? Json(true) : Json()); };
        in.onDragStart = [ctl] { ctl->checkpoint(); };
        in.fadeInMs = static_cast<int>(seg_->fadeIn());
        in.fadeOutMs = static_cast<int>(seg_->fadeOut());
        // A fade of 0 ms is written as null, like the empty chain above, while 250 is stored as
        // the number 250.
        in.onFadeIn = [ctl, i](int ms, bool history) { ctl->setSegmentExtra(i, "fadeIn", ms ? Json(ms) : Json(), history); };
        in.onFadeOut = [ctl, i](int ms, bool history) { ctl->setSegmentExtra(i, "fadeOut", ms ? Json(ms) : Json(), history); };
        // The volume block belongs to the sound part. The same widget is handed over again on
        // later updates, so volume_ must be set before the first call for that tab.
        in.volume = part == AudioFxPart::sound ? volume_ : nullptr;
        EditorScreen* page = &page_;
        // Evaluated whenever the editor asks, so it uses the project and player position of that
        // moment. Without a project the time is 0.
        in.sourceTimeMs = [page, i]() -> std::int64_t {
            const auto proj = page->controller().project();
            return proj ? clipSourceTimeMs(proj->timeline(), i, page->playerHandle().position()) : 0;
        };
        return in;
    }

    // Builds the volume slider and mute switch without a parent, for the audio effect editor to
    // place. It also registers their updater, so it has to run after rebuildBody() has cleared the
    // list.
    QWidget* volumeBlock() {
        const L10n& l10n = L10n::of();
        auto* w = new QWidget;
        auto* col = vcol(w);
        EditorController* ctl = &page_.controller();
        const std::int64_t i = index_;
        KvSlider::Options o;
        o.min = 0;
        o.max = 2;
        // The range runs from silence to double volume: 1.25 is shown as "125 %". The stored
        // volume is clamped for display alone.
        o.value = std::clamp(seg_->volume(), 0.0, 2.0);
        o.label = l10n.edClipVolume();
        o.format = [](double v) -> std::optional<QString> {
            return QStringLiteral("%1 %").arg(std::lround(v * 100));
        };
        o.onStart = [ctl] { ctl->checkpoint(); };
        o.onChanged = [ctl, i](double v) { ctl->setClipVolume(i, snapClipVolume(v), false); };
        auto* vol = new KvSlider(o, w);
        vol->setObjectName(QStringLiteral("clip-volume"));
        vol->setAccessibleName(l10n.edClipVolume());
        col->addWidget(vol);
        // Mute is not a separate flag; the switch is on exactly when the volume is 0. Turning it
        // off therefore sets 1.0 and does not bring back an earlier level such as 0.6.
        auto* mute = new KvRowSwitch(l10n.edClipMute(), seg_->volume() == 0,
                                     [ctl, i](bool on) { ctl->setClipVolume(i, on ? 0.0 : 1.0); }, w);
        mute->setObjectName(QStringLiteral("clip-mute"));
        mute->setAccessibleName(l10n.edClipMute());
        col->addWidget(mute);
        // Clips whose source has no audio get an extra hint under the controls, which themselves
        // stay in place.
        if (!src_->hasAudio) col->addWidget(makeKitCaption(l10n.audioAutoSfxHint(), 11, w));
        updaters_.push_back([this, vol, mute] {
            vol->setValue(std::clamp(seg_->volume(), 0.0, 2.0));
            mute->setValue(seg_->volume() == 0);
        });
        return w;
    }

    void rebuildBody(const Project& p) {
        // The updaters, afx_ and volume_ all refer to widgets of the old body, so they are reset
        // before it is dropped. The chosen tab then fills in those it needs.
        updaters_.clear();
        afx_ = nullptr;
        volume_ = nullptr;
        dropLater(body_);
        body_ = new QWidget(this);
        body_->setObjectName(QStringLiteral("clip-tab-") + QString::fromStdString(clipTabName(tab_)));
        auto* col = vcol(body_);
        const L10n& l10n = L10n::of();
        EditorController* ctl = &page_.controller();
        const std::int64_t i = index_;
        switch (tab_) {
            case ClipTab::clip: {
                auto* crop = new QWidget(body_);
                auto* ccol = vcol(crop, 6);
                // Opening the crop sheet starts a coroutine that is left to run by itself. This
                // widget goes along as its context, and the coroutine checks that it still exists
                // before showing the sheet.
                auto* open = new KvButton(l10n.edCropOn(), [this] { unawaited(showCropEditor(this, &page_, index_)); },
                                          KvButtonKind::secondary, crop);
                open->setObjectName(QStringLiteral("crop-open"));
                open->setIcon(kvIcon(QStringLiteral("crop")));
                ccol->addWidget(open);
                QWidget* reset = nullptr;
                // Whether a crop is set is part of the shape key, so the size text and the reset
                // link come and go through a rebuild. The updater below just follows changes to an
                // existing crop.
                if (cropIsSet(seg_->crop())) {
                    auto* size = monoLabel(cropSizeText(*seg_->crop()), crop);
                    size->setObjectName(QStringLiteral("crop-size"));
                    ccol->addWidget(size);
                    updaters_.push_back([this, size] {
                        if (seg_->crop()) size->setText(cropSizeText(*seg_->crop()));
                    });
                    reset = makeAccentLink(l10n.edReset(), [ctl, i] { ctl->setClipCrop(i, std::nullopt); }, crop);
                    reset->setObjectName(QStringLiteral("crop-reset"));
                }
                col->addWidget(new KvSection(l10n.insCrop(), crop, reset, body_));
                auto* size = new ClipSizeEditor(*ctl, i, seg_->extra(), static_cast<int>(src_->width),
                                                static_cast<int>(src_->height), static_cast<int>(src_->rotation), body_);
                col->addWidget(size);
                updaters_.push_back([this, size] { size->setSegmentExtra(seg_->extra()); });
                // The restore button exists for a disabled clip. Pressing it toggles the segment,
                // which changes the shape key, and the rebuilt tab no longer has the button.
                if (!seg_->enabled()) {
                    col->addSpacing(12);
                    auto* restore = new KvButton(l10n.menuRestoreClip(), [ctl, i] { ctl->toggleSegment(i); },
                                                 KvButtonKind::primary, body_);
                    restore->setObjectName(QStringLiteral("clip-restore"));
                    restore->setIcon(kvIcon(QStringLiteral("restore")));
                    col->addWidget(restore);
                }
                break;
            }
            case ClipTab::speed:
                col->addSpacing(12);
                col->addWidget(new SpeedToolPanel(page_, body_));
                break;
            case ClipTab::sound: {
                // The block must exist before afxInputs() runs, because that call passes volume_
                // on to the editor.
                volume_ = volumeBlock();
                afxPart_ = AudioFxPart::sound;
                afx_ = new AudioFxEditor(afxInputs(p, AudioFxPart::sound), body_);
                col->addWidget(afx_);
                break;
            }
            case ClipTab::effects: {
                std::optional<AudioFxEditor::Inputs> creative;
                // Creative effects are offered when the source has audio; otherwise creative stays
                // empty and the list makes no editor.
                if (src_->hasAudio) creative = afxInputs(p, AudioFxPart::creative);
                auto* list = new ClipEffectsList(page_, p, index_, std::move(creative));
                if (list->afx()) {
                    afxPart_ = AudioFxPart::creative;
                    // The editor belongs to the list. Keeping a pointer here lets playerMoved()
                    // and the shared updater below feed it like the one on the sound tab.
                    afx_ = list->afx();
                }
                updaters_.push_back([this, list] { list->refresh(projectOf(page_).get()); });
                col->addWidget(list);
                break;
            }
            case ClipTab::transition:
                col->addSpacing(12);
                col->addWidget(new TransitionsToolPanel(page_, body_));
                break;
            case ClipTab::color: {
                // Keyed by the clip, so another clip's tab starts afresh.
                auto* keyed = new QWidget(body_);
                keyed->setObjectName(QStringLiteral("clip-color%1").arg(i));
                auto* kcol = vcol(keyed, 0);
                QWidget* tab = page_.panels().clipColorTab(page_, static_cast<int>(i), keyed);
                kcol->addWidget(tab ? tab : slotPlaceholder(QStringLiteral("clipColorTab"), keyed));
                col->addWidget(keyed);
                break;
            }
        }
        if (afx_) {
            // Registered after the switch so that one updater covers both the sound and the
            // effects tab. For the sound tab it runs after the updater of the volume block.
            updaters_.push_back([this] {
                if (afx_) afx_->setInputs(afxInputs(*projectOf(page_), afxPart_));
            });
        }
        bodyHost_->addWidget(body_);
    }

    EditorScreen& page_;
    std::int64_t index_;
    ClipTab tab_;
    // The segment and source as of the last refresh(). Code running later, such as an updater,
    // should read these members and not keep its own copy.
    SegmentPtr seg_;
    MediaSourcePtr src_;
    QVBoxLayout* col_ = nullptr;
    QVBoxLayout* bodyHost_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* volume_ = nullptr;
    AudioFxEditor* afx_ = nullptr;
    AudioFxPart afxPart_ = AudioFxPart::sound;
    KvTabsBar* tabs_ = nullptr;
    std::string shape_, headerKey_;
    std::vector<std::function<void()>> updaters_, headerUpdaters_;
    bool headerOnly_ = false;
};

// ---- layers ----

class TextBody : public InspectorBody {
public:
    // Adapts the text inspector to the body interface. The layer is looked up by id on each
    // refresh, and if it is gone the inspector keeps the last one until the selection changes.
    TextBody(EditorScreen& page, const LayerPtr& layer, QWidget* parent) : InspectorBody(parent), page_(page), id_(layer->id()) {
        auto* col = vcol(this, 0);
        inspector_ = new TextInspector(layerPanelCtxOf(page), layer, &page, this);
        col->addWidget(inspector_);
    }
    void refresh() override {
        const auto p = projectOf(page_);
        if (auto l = p ? p->layer(id_) : nullptr) inspector_->setLayer(l);
    }
    void playerMoved() override { inspector_->playerMoved(); }
    TextInspector* inspector() const { return inspector_; }

private:
    EditorScreen& page_;
    std::string id_;
    TextInspector* inspector_;
};

// Wraps a ready-made widget, such as an image or audio inspector from the page's registry, or a
// hint. It takes the widget as its child and adds no refresh of its own, so such content has to
// follow the project by itself.
class SlotBody : public InspectorBody {
public:
    SlotBody(QWidget* content, QWidget* parent) : InspectorBody(parent) {
        auto* col = vcol(this, 0);
        content->setParent(this);
        col->addWidget(content);
    }
};

// Does for effect layers what TextBody does for text, including the lookup by id.
class EffectBody : public InspectorBody {
public:
    EffectBody(EditorScreen& page, const LayerPtr& layer, QWidget* parent) : InspectorBody(parent), page_(page), id_(layer->id()) {
        auto* col = vcol(this, 0);
        inspector_ = new EffectInspector(layerPanelCtxOf(page), layer, this);
        col->addWidget(inspector_);
    }
    void refresh() override {
        const auto p = projectOf(page_);
        if (auto l = p ? p->layer(id_) : nullptr) inspector_->setLayer(l);
    }
    void playerMoved() override { inspector_->playerMoved(); }

private:
    EditorScreen& page_;
    std::string id_;
    EffectInspector* inspector_;
};

// Addresses a caption block through the index of a word in it. A block must exist at that word on
// construction, as the result is dereferenced directly. Later refreshes accept its absence and
// leave the last block on show.
class CaptionBody : public InspectorBody {
public:
    CaptionBody(EditorScreen& page, std::int64_t word, QWidget* parent) : InspectorBody(parent), page_(page), word_(word) {
        auto* col = vcol(this, 0);
        inspector_ = new CaptionInspector(page, *page.controller().captionBlockAt(word), this);
        col->addWidget(inspector_);
    }
    void refresh() override {
        if (auto b = page_.controller().captionBlockAt(word_)) inspector_->setBlock(*b);
    }

private:
    EditorScreen& page_;
    std::int64_t word_;
    CaptionInspector* inspector_;
};

}  // namespace
}  // namespace inspector_panel_impl

using namespace inspector_panel_impl;

// Bundles what the layer inspectors need from the page: the controller, the play position, seek
// and play, and a media importer. The lambdas keep plain pointers to the page and its container,
// so the context must not be used after the page is gone.
LayerPanelCtx layerPanelCtxOf(EditorScreen& page) {
    EditorScreen* p = &page;
    LayerPanelCtx::Player player{[p](Micros t) { p->playerHandle().seek(t); }, [p] { p->playerHandle().play(); }};
    tk::ProviderContainer* container = &page.container();
    // This lambda is a coroutine, and its captures live in the closure rather than in the
    // coroutine frame. The container is read before the first co_await and not touched after it,
    // while id and path are taken by value and moved on. Keep that order when adding steps.
    LayerPanelCtx::Importer importer = [container](std::string id, std::string path) -> QCoro::Task<std::string> {
        auto repo = container->read(projectRepositoryProvider);
        auto task = repo->importMedia(std::move(id), std::move(path));
        std::string copied = co_await std::move(task);
        co_return copied;
    };
    return LayerPanelCtx(&page.controller(), [p] { return p->playerHandle().position(); }, std::move(player),
                         std::move(importer));
}

// ---- SelectionInspector ----

struct SelectionInspector::Subs {
    std::vector<tk::Subscription> list;
};

// Sets up the scrolling column, then connects three sources. Editor state and built notifications
// go to sync(), while player movement goes to the body's playerMoved(), so playback does not run
// the selection logic. The closing sync() fills the panel without waiting for a first
// notification.
SelectionInspector::SelectionInspector(EditorScreen& page, QWidget* parent)
    : QWidget(parent), page_(page), subs_(std::make_unique<Subs>()) {
    setObjectName(QStringLiteral("selection-inspector"));
    auto* col = vcol(this, 8);
    // The right margin belongs to the column, so the scroll bar can take it when it shows
    // instead of narrowing the editors below what they were laid out for.
    col->setContentsMargins(12, 0, 0, 8);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column shows the card behind it.
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget(scroll_);
    inner->setAttribute(Qt::WA_TranslucentBackground);
    col_ = vcol(inner, 0);
    col_->setContentsMargins(0, 0, kRightMargin, 0);
    // The stretch stays last in the column, and bodies are inserted at position 0 above it, so a
    // short body sits at the top.
    col_->addStretch(1);
    scroll_->setWidget(inner);
    // setWidget turns the fill on; the translucent column paints no background of its own.
    inner->setAutoFillBackground(false);
    col->addWidget(scroll_, 1);
    scroll_->verticalScrollBar()->installEventFilter(this);
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    auto guarded = [this, alive](bool player) {
        // The callbacks hold a bare this, so they first ask the page model's flag and do nothing
        // once it has expired or turned false.
        if (auto a = alive.lock(); !a || !*a) return;
        if (player) {
            if (body_) body_->playerMoved();
        } else {
            sync();
        }
    };
    subs_->list.push_back(page.container().listen(
        editorProvider(page.projectId()), [guarded](const EditorStatePtr&, const EditorStatePtr&) { guarded(false); }));
    subs_->list.push_back(page.built().addListener([guarded] { guarded(false); }));
    subs_->list.push_back(page.playerHandle().listen([guarded] { guarded(true); }));
    sync();
}

// Defaulted here and not in the class, because destroying the unique_ptr needs the full definition
// of Subs.
SelectionInspector::~SelectionInspector() = default;

// The page's card header shows the same heading.
QString SelectionInspector::title() const {
    const EditorStatePtr s = page_.controller().state();
    return s && s->project() ? inspectorTitle(L10n::of(), *s) : QString();
}

// Decides between updating and replacing. Same kind, key and index means the same thing is still
// selected, so its editor is refreshed and keeps focus, tab and running drags. Going from clip 1
// to clip 2 changes the index and makes a new body. Without a project the body is removed and the
// choice forgotten, so the next project starts with a fresh one.
void SelectionInspector::sync() {
    const EditorStatePtr s = page_.controller().state();
    if (!s || !s->project()) {
        if (body_) {
            // dropLater() takes a QWidget* by reference and body_ has a derived type, so a local
            // copy is passed and the member is cleared by hand.
            QWidget* b = body_;
            dropLater(b);
            body_ = nullptr;
        }
        hasChoice_ = false;
        return;
    }
    const InspectorChoice c = chooseInspector(page_.controller(), s);
    if (hasChoice_ && body_ && c.kind == choice_.kind && c.key == choice_.key && c.index == choice_.index) {
        // Stored even when the body stays, because the choice also carries the layer. A later
        // remake(), for instance after a language change, then starts from the current layer.
        choice_ = c;
        body_->refresh();
        return;
    }
    choice_ = c;
    hasChoice_ = true;
    remake();
}

void SelectionInspector::remake() {
    // A clip inspector made again keeps the tab it was on.
    std::optional<ClipTab> tab;
    if (auto* clip = dynamic_cast<ClipInspectorTabs*>(body_)) tab = clip->tab();
    if (body_) {
        QWidget* b = body_;
        dropLater(b);
    }
    // The result is null when nothing is to be inspected; the column is then left with its stretch
    // alone.
    body_ = make(choice_, tab);
    if (body_) col_->insertWidget(0, body_);
}

// Trades the column's right margin against the scroll bar so that the editors keep their width. If
// the margin were 12 and the bar 8 wide, the column would keep 4; a bar wider than the margin
// leaves 0. The event is passed on, not consumed.
bool SelectionInspector::eventFilter(QObject* watched, QEvent* e) {
    if (watched == scroll_->verticalScrollBar() && (e->type() == QEvent::Show || e->type() == QEvent::Hide)) {
        const int bar = e->type() == QEvent::Show ? scroll_->verticalScrollBar()->width() : 0;
        col_->setContentsMargins(0, 0, std::max(0, kRightMargin - bar), 0);
    }
    return QWidget::eventFilter(watched, e);
}

void SelectionInspector::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The editors take their texts as they are built: the one shown is built again in the new
    // language, where it was scrolled to.
    if (e->type() != QEvent::LanguageChange || !hasChoice_ || !body_) return;
    // Read before the remake, since swapping the body changes the scroll range.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // The text inspector keeps its tab too (the clip one does in remake).
    std::optional<TextTab> textTab;
    if (auto* text = dynamic_cast<TextBody*>(body_)) textTab = text->inspector()->tab();
    remake();
    if (auto* text = dynamic_cast<TextBody*>(body_); text && textTab) text->inspector()->setTab(*textTab);
    if (QWidget* inner = scroll_->widget()) {
        // The layout is brought up to date first, because setValue() clamps to the bar's current
        // range and could cut the saved position short.
        if (QLayout* l = inner->layout()) l->activate();
    }
    scroll_->verticalScrollBar()->setValue(scrolled);
}

// Creates the body for a choice, as a child of the scrolled column. Image and audio inspectors are
// asked for by layer key and come from the page's registry, with a placeholder when it returns
// null. An unknown layer gets a hint instead of an empty panel.
InspectorBody* SelectionInspector::make(const InspectorChoice& c, std::optional<ClipTab> tab) {
    QWidget* parent = col_->parentWidget();
    switch (c.kind) {
        case InspectorKind::nothing: return nullptr;
        case InspectorKind::caption: return new CaptionBody(page_, c.index, parent);
        case InspectorKind::gap: return new GapInspector(page_, c.index, parent);
        case InspectorKind::clip: return new ClipInspectorTabs(page_, c.index, parent, tab);
        case InspectorKind::project: return new ProjectInspector(page_, parent);
        case InspectorKind::text: return new TextBody(page_, c.layer, parent);
        case InspectorKind::image: {
            QWidget* w = page_.panels().imageInspector(page_, c.key, parent);
            return new SlotBody(w ? w : slotPlaceholder(QStringLiteral("imageInspector"), parent), parent);
        }
        case InspectorKind::effect: return new EffectBody(page_, c.layer, parent);
        case InspectorKind::audio: {
            QWidget* w = page_.panels().audioInspector(page_, c.key, parent);
            return new SlotBody(w ? w : slotPlaceholder(QStringLiteral("audioInspector"), parent), parent);
        }
        case InspectorKind::unknownLayer: {
            auto* hint = makeKitCaption(L10n::of().insEmpty(), 11, parent);
            hint->setObjectName(QStringLiteral("inspector-empty"));
            return new SlotBody(hint, parent);
        }
    }
    return nullptr;
}

// ---- crop ----

CropView::CropView(QImage image, CropModel& model, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), model_(model) {
    setObjectName(QStringLiteral("crop-view"));
}

// The size is fixed because painting and dragging both scale the model by the widget's width and
// height; a stretched view would distort the picture.
void CropView::setViewSize(QSize s) {
    size_ = s;
    setFixedSize(s);
}

void CropView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    p.setClipPath(clip);
    // The dark ground remains visible when no still could be loaded, so the crop can be edited
    // without a picture.
    p.fillRect(rect(), QColor(17, 17, 17));
    if (!image_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), image_);
    }
    const double w = width(), h = height();
    const CropBox r = model_.rect();
    // The model's rectangle is in fractions of the view. On a view 800 wide, left 0.25 and right
    // 0.75 give x = 200 and a width of 400.
    const QRectF cr(r.left * w, r.top * h, (r.right - r.left) * w, (r.bottom - r.top) * h);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath inside;
    inside.addRect(cr);
    // Subtracting the crop from the full area dims just the part to be cut away, at 153 / 255 = 60
    // % black.
    p.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 153));
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(cr);
    if (model_.snapping()) {
        p.setPen(QPen(QColor(255, 255, 255, 102), 1));
        for (int k = 1; k <= 2; ++k) {
            p.drawLine(QPointF(cr.left() + cr.width() * k / 3, cr.top()), QPointF(cr.left() + cr.width() * k / 3, cr.bottom()));
            p.drawLine(QPointF(cr.left(), cr.top() + cr.height() * k / 3), QPointF(cr.right(), cr.top() + cr.height() * k / 3));
        }
    }
    p.setPen(QPen(QColor(0, 0, 0, 135), 0));
    p.setBrush(Qt::white);
    // The handles come as fractions of the whole view too, so they scale by w and h and not by the
    // size of the crop. They are drawn last, on top of the frame.
    for (const auto& hpt : CropModel::handles(r)) p.drawEllipse(QPointF(hpt.x * w, hpt.y * h), 6, 6);
}

void CropView::mousePressEvent(QMouseEvent* e) {
    // Positions go to the model in pixels along with the view's size, which lets it convert them.
    // A press that starts no drag changes nothing and needs no repaint.
    if (model_.startDrag({e->position().x(), e->position().y()}, width(), height())) update();
}

void CropView::mouseMoveEvent(QMouseEvent* e) {
    // Moves after a press that grabbed nothing are ignored.
    if (!model_.dragging()) return;
    model_.dragTo({e->position().x(), e->position().y()}, width(), height());
    update();
}

void CropView::mouseReleaseEvent(QMouseEvent*) { model_.endDrag(); }

// Puts the crop view, the ratio lock, the snapping switch and the reset and done buttons around
// one shared model. The change and start callbacks go straight into that model, so edits reach the
// project while the user drags. Done just closes and has nothing left to apply.
CropEditor::CropEditor(QImage image, double aspect, const ClipCrop& crop, double ratio,
                       std::function<void(const ClipCrop&)> onChanged, std::function<void()> onStart,
                       std::function<void()> onDone, QSize window, QWidget* parent)
    : QWidget(parent), model_(crop, aspect, ratio, std::move(onChanged), std::move(onStart)) {
    setObjectName(QStringLiteral("crop-editor"));
    const L10n& l10n = L10n::of();
    auto* col = vcol(this, 12);
    col->addWidget(makeKitCaption(l10n.edCropHint(), 11, this));
    // The view keeps a reference to model_, which the initializer list has already built.
    view_ = new CropView(std::move(image), model_, this);
    const auto [vw, vh] = cropViewSize(window.width(), window.height(), aspect);
    view_->setViewSize(QSize(static_cast<int>(vw), static_cast<int>(vh)));
    col->addWidget(view_, 0, Qt::AlignHCenter);
    auto* lock = new KvTabs<bool>(
        {false, true}, false,
        [this](const bool& on) {
            model_.setLock(on);
            view_->update();
        },
        [](const bool& on) { return on ? L10n::of().edCropFixed() : L10n::of().edCropFree(); }, true, this);
    col->addWidget(lock);
    auto* snap = new KvRowSwitch(l10n.edCropSnap(), true, [this](bool on) {
        model_.setSnapping(on);
        view_->update();
    }, this);
    col->addWidget(snap);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new KvButton(l10n.edReset(), [this] {
        model_.reset();
        view_->update();
    }, KvButtonKind::secondary, this));
    buttons->addWidget(new KvButton(l10n.edCropDone(), [onDone] {
        Haptics::tap();
        if (onDone) onDone();
    }, KvButtonKind::primary, this));
    col->addLayout(buttons);
}

// Loads a still of the clip and runs the crop editor in a sheet, finishing when the sheet closes.
// The project, segment and source are held as shared pointers across the waits, so the values read
// from them stay valid even if the timeline is edited meanwhile. An index out of range, a missing
// project or a missing source ends it without showing anything.
QCoro::Task<> showCropEditor(QWidget* context, EditorScreen* page, std::int64_t index) {
    QPointer<QWidget> guard(context);
    const EditorStatePtr s = page->controller().state();
    if (!s || !s->project()) co_return;
    const ProjectPtr project = s->project();
    if (index < 0 || index >= static_cast<std::int64_t>(project->timeline().size())) co_return;
    const SegmentPtr seg = project->timeline()[static_cast<std::size_t>(index)];
    const MediaSourcePtr src = project->source(seg->src());
    if (!src) co_return;
    const Micros at = cropFrameTime(project->timeline(), index, page->playerHandle().position());
    QImage image;
    if (auto engine = page->controller().services().engine) {
        try {
            auto asking = engine->thumbnail(src->path, at, 960);
            const std::string still = co_await std::move(asking);
            const QString path = QString::fromStdString(still);
            // The file is decoded on a worker thread so the interface stays responsive. The path
            // is captured by value because the job runs apart from this function.
            auto decoding = QtConcurrent::run([path] {
                QImageReader reader(path);
                return reader.read();
            });
            image = co_await std::move(decoding);
        } catch (...) {
            // A failed thumbnail or decode does not stop the editor. The null image makes the
            // aspect come from the source's width, height and rotation instead of from the
            // picture.
            image = QImage();
        }
    }
    // The widget that asked may have been destroyed during the waits above, and the sheet needs it
    // for its window and size.
    if (!guard) co_return;
    EditorController* ctl = &page->controller();
    const double aspect = cropAspect(image.isNull() ? std::nullopt : std::optional(std::pair{image.width(), image.height()}),
                                     static_cast<int>(src->width), static_cast<int>(src->height),
                                     static_cast<int>(src->rotation));
    const ClipCrop start = seg->crop().value_or(ClipCrop{});
    const double ratio = project->settings().ratio();
    const QSize window = guard->window()->size();
    KvSheetOptions options;
    options.titleOf = [] { return L10n::of().insCrop(); };
    options.maxWidth = 800;
    // Capturing by reference works because these locals live in the coroutine frame, which remains
    // until the sheet has returned its result below.
    const std::function<QWidget*(KvSheet*)> builder = [&](KvSheet* sheet) -> QWidget* {
        QPointer<KvSheet> sh(sheet);
        return new CropEditor(image, aspect, start, ratio,
                              [ctl, index](const ClipCrop& c) { ctl->setClipCrop(index, c, false); },
                              [ctl] { ctl->checkpoint(); },
                              [sh] {
                                  if (sh) sh->close();
                              },
                              window);
    };
    KvSheet* sheet = showKvSheet(guard, builder, options);
    auto waiting = sheet->result();
    co_await waiting;
}

// ---- install ----

QWidget* buildTextInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    const LayerPtr l = pageLayer(page, layerId);
    // The id may name a layer that is gone or is not text; both cases end in the placeholder.
    if (!l || !l->asText()) return slotPlaceholder(QStringLiteral("textInspector"), parent);
    return followLayer(new TextInspector(layerPanelCtxOf(page), l, &page, parent), page, layerId);
}

// Gives the media panel the clip header alone. Outside SelectionInspector nothing calls refresh()
// on it, so followPage() does that here. The guard turns the callbacks into no-ops once the widget
// has been deleted.
QWidget* buildClipInspector(EditorScreen& page, int clipIndex, QWidget* parent) {
    auto* clip = new ClipInspectorTabs(page, clipIndex, parent, std::nullopt, true);
    QPointer<ClipInspectorTabs> guard(clip);
    followPage(
        clip, page,
        [guard] {
            if (guard) guard->refresh();
        },
        [guard] {
            if (guard) guard->playerMoved();
        });
    return clip;
}

QWidget* buildClipDangerActions(EditorScreen& page, int clipIndex, QWidget* parent) {
    return clipDangerRow(page, clipIndex, parent);
}

}  // namespace tessaro
