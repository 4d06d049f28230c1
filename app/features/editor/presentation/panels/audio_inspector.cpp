/*
 * Builds the inspector for one audio layer and turns its controls into project edits. The layer is
 * found by id in the project each time values are read, so controls show the project's state
 * rather than the copy passed at construction. Edits go through the controller, and values come
 * back when setLayer runs: it either rebuilds the whole body or runs the updaters that rebuild
 * registered. The volume slider is also refreshed by playerMoved. Updaters and the volume and
 * effect pointers refer to widgets of the current body, so they are replaced together with it.
 */
#include "features/editor/presentation/panels/audio_inspector.h"

#include "core/qa_hooks.h"
#include "core/theme/kv_colors.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/ui/panel_layout.h"
#include "features/editor/application/prop_kit.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/panels/layer_panels.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/panel_follow.h"
#include "model/project.h"
#include "l10n/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tessaro {
namespace audio_inspector_impl {
namespace {

std::string audioLang() { return langOf(QLocale(L10n::of().localeName)).toStdString(); }

}  // namespace
}  // namespace audio_inspector_impl

using namespace audio_inspector_impl;

// The cast to AudioLayer is unchecked, so the caller must pass a non-null audio layer;
// makeAudioInspector tests this first.
AudioInspector::AudioInspector(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), id_(layer->id()),
      layer_(std::static_pointer_cast<const AudioLayer>(layer)), tab_(initialAudioTab(QaHooks::current().edtab)) {
    setObjectName(QStringLiteral("audio-inspector"));
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(0);
    rebuild();
}

// Falls back to the last layer handed in when there is no project, or when the id is gone or no
// longer names an audio layer. Callers can therefore use the result without a null test.
std::shared_ptr<const AudioLayer> AudioInspector::current() const {
    const auto p = ctx_.ctl().project();
    if (p) {
        if (auto l = p->layer(id_); l && l->asAudio()) return std::static_pointer_cast<const AudioLayer>(l);
    }
    return layer_;
}

// The edit function receives the layer the controller holds when the update runs, so it changes
// only its own field and keeps newer values in the others. A layer that is not audio is returned
// as it came.
void AudioInspector::set(const std::function<LayerPtr(const std::shared_ptr<const AudioLayer>&)>& f, bool history) {
    ctx_.ctl().updateLayer(
        id_,
        [f](const LayerPtr& x) -> LayerPtr {
            if (x->asAudio()) return f(std::static_pointer_cast<const AudioLayer>(x));
            return x;
        },
        history);
}

// Names what decides which controls exist: tab, role and sound category. A music layer without a
// known sound on the sound tab gives "sound|music|-". Volume or fades are left out on purpose,
// since a key that changed with them would rebuild the panel during a drag.
std::string AudioInspector::shapeKey() const {
    const auto l = current();
    const SfxDef* def = layerSfx(*l);
    std::string key = tab_ == AudioTab::sound ? "sound" : "effects";
    key += "|" + l->role() + "|" + (def ? def->category : std::string("-"));
    return key;
}

void AudioInspector::setLayer(LayerPtr layer) {
    // A null layer, another id or another kind leaves the stored copy alone, but the refresh below
    // still runs, because it reads through current().
    if (layer && layer->asAudio() && layer->id() == id_) layer_ = std::static_pointer_cast<const AudioLayer>(layer);
    if (shapeKey() != shape_) {
        rebuild();
        // The new body was just built from current values, so the updaters need not run as well.
        return;
    }
    for (const auto& u : updaters_) u();
}

void AudioInspector::playerMoved() {
    // The slider exists only on the sound tab; rebuild leaves the pointer null on the other one.
    if (volume_) {
        const KfSliderModel m = volumeModel();
        volume_->update(m.shown, m.diamond);
    }
    // The effect chain and its lane mates follow the project (see the updaters), not the playhead.
}

void AudioInspector::setTab(AudioTab t) {
    if (t == tab_) return;
    tab_ = t;
    rebuild();
}

// The apply function writes the plain volume field and passes other layers through unchanged;
// PropKit combines it with the current volume into the value and diamond the slider shows.
KfSliderModel AudioInspector::volumeModel() const {
    const auto cur = current();
    auto apply = [](const LayerPtr& x, double v) -> LayerPtr {
        if (const auto* a = x->asAudio()) return a->copyWith({.volume = v});
        return x;
    };
    return PropKit(ctx_, cur).extra("volume", apply, cur->volume());
}

AudioFxEditor::Inputs AudioInspector::fxInputs() const {
    const auto l = current();
    AudioFxEditor::Inputs in;
    in.parts = tab_ == AudioTab::sound ? std::set<AudioFxPart>{AudioFxPart::sound}
                                       : std::set<AudioFxPart>{AudioFxPart::creative};
    const auto p = ctx_.ctl().project();
    const std::vector<std::string> mates = p ? laneMates(*p, id_) : std::vector<std::string>{};
    if (!mates.empty()) {
        in.applyAllLabel = L10n::of().afxApplyTrack(int(mates.size()));
        LayerPanelCtx ctx = ctx_;
        const std::string id = id_;
        // Captures the context and id instead of the panel, and looks up project, source layer and
        // lane mates again on the click, so it copies the chain as it is then. The mates are
        // changed in one updateLayers call with history on.
        in.onApplyAll = [ctx, id] {
            const auto proj = ctx.ctl().project();
            if (!proj) return;
            const LayerPtr src = proj->layer(id);
            if (!src || !src->asAudio()) return;
            const auto source = std::static_pointer_cast<const AudioLayer>(src);
            ctx.ctl().updateLayers(laneMates(*proj, id), [source](const LayerPtr& x) { return withAfxOf(x, *source); },
                                   true);
        };
    }
    in.effects = l->afx();
    const auto& extra = l->extra();
    // The object test comes first because value() needs an object; without the key the chain
    // counts as not bypassed.
    in.bypass = extra.is_object() && extra.value("afxBypass", false) == true;
    // The callbacks change the layer, while this method is const because it only gathers values.
    // They hold a raw pointer to the panel, which relies on the effect editor being a descendant
    // of this widget.
    AudioInspector* me = const_cast<AudioInspector*>(this);
    in.onChanged = [me](const AudioFxChain& list, bool history) {
        me->set([list](const std::shared_ptr<const AudioLayer>& a) -> LayerPtr { return a->copyWith({.afx = list}); },
                history);
    };
    in.onBypass = [me](bool on) {
        me->set([on](const std::shared_ptr<const AudioLayer>& a) -> LayerPtr {
            return a->copyWith({.extra = withBypass(a->extra(), on)});
        });
    };
    in.onDragStart = [me] { me->ctx_.ctl().checkpoint(); };
    in.fadeInMs = int(l->fadeIn());
    in.fadeOutMs = int(l->fadeOut());
    in.onFadeIn = [me](int ms, bool history) {
        me->set([ms](const std::shared_ptr<const AudioLayer>& a) -> LayerPtr { return a->copyWith({.fadeIn = ms}); },
                history);
    };
    in.onFadeOut = [me](int ms, bool history) {
        me->set([ms](const std::shared_ptr<const AudioLayer>& a) -> LayerPtr { return a->copyWith({.fadeOut = ms}); },
                history);
    };
    in.volume = tab_ == AudioTab::sound ? volume_ : nullptr;
    // Passed as a function, so the editor gets the time at the moment it asks and needs no new
    // inputs when the playhead moves.
    in.sourceTimeMs = [me] { return afxSourceTimeMs(me->ctx_.pos(), *me->current()); };
    return in;
}

void AudioInspector::rebuild() {
    const L10n& l10n = L10n::of();
    // The old updaters hold raw pointers to widgets of the body being dropped, so they must go
    // before anything can run them again.
    updaters_.clear();
    shape_ = shapeKey();
    if (body_) {
        // Deletion waits for the event loop, so a control in the old body whose callback led here
        // can still finish. Hiding it keeps the two bodies from showing together until then.
        body_->hide();
        body_->deleteLater();
    }
    volume_ = nullptr;
    fx_ = nullptr;
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const auto l = current();
    const SfxDef* def = layerSfx(*l);

    // Header.
    auto* header = new QWidget(body_);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new QLabel(header);
    {
        const qreal dpr = devicePixelRatioF();
        // The pixmap is sized in device pixels but painted in logical units: at a ratio of 2 it
        // holds 36 by 36 pixels, and the icon is still drawn into 18 by 18.
        QPixmap pm(QSize(18, 18) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        kvPaintIcon(p, kvIcon(l->role() == "sfx" ? QStringLiteral("graphic_eq") : QStringLiteral("music_note")),
                    QRectF(0, 0, 18, 18), KvColors::text());
        icon->setPixmap(pm);
    }
    h->addWidget(icon);
    title_ = kvStyledLabel(audioTitle(*l, audioLang()), KvText::headline(), header);
    title_->setObjectName(QStringLiteral("audio-title"));
    title_->setToolTip(title_->text());
    title_->setMinimumWidth(0);
    // With the width hint ignored and a minimum of 0, a long title takes the space left over
    // instead of widening the panel.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(title_, 1);
    auto* suggested = kvStyledLabel(l10n.sfxAuto(), KvText::caption(), header);
    suggested->setObjectName(QStringLiteral("audio-suggested"));
    suggested->setVisible(l->autoKey().has_value());
    h->addWidget(suggested);
    col->addWidget(header);
    updaters_.push_back([this, suggested] {
        const auto cur = current();
        const QString full = audioTitle(*cur, audioLang());
        // Shortens from the full title each time, not from the text already cut, so a wider label
        // regains its words. The floor of 40 keeps some text when the label is still very narrow:
        // a width of 10 is treated as 40.
        title_->setText(title_->fontMetrics().elidedText(full, Qt::ElideRight, std::max(40, title_->width())));
        title_->setToolTip(full);
        suggested->setVisible(cur->autoKey().has_value());
    });

    col->addSpacing(10);
    EditorController* ctl = &ctx_.ctl();
    const std::string id = id_;
    auto* dup = new KvActionRow({KvAction{QStringLiteral("content_copy"), l10n.layerDuplicate(),
                                          [ctl, id] { ctl->duplicateLayer(id); }}},
                                true, body_);
    dup->setObjectName(QStringLiteral("audio-duplicate"));
    col->addWidget(dup);

    col->addSpacing(12);
    auto* tabs = new KvTabs<AudioTab>(
        {AudioTab::sound, AudioTab::effects}, tab_,
        [this](const AudioTab& t) {
            QPointer<AudioInspector> self(this);
            const AudioTab chosen = t;
            // Changing the tab rebuilds the body, including the tab bar that is making this call,
            // so the switch is queued until the call has returned. The choice is copied because
            // the reference may not last that long.
            QMetaObject::invokeMethod(this, [self, chosen] {
                if (self) self->setTab(chosen);
            }, Qt::QueuedConnection);
        },
        [&l10n](const AudioTab& t) { return t == AudioTab::sound ? l10n.insSound() : l10n.toolEffects(); }, true, body_);
    tabs->setObjectName(QStringLiteral("audio-tabs"));
    tabs_ = tabs;
    col->addWidget(tabs);
    col->addSpacing(10);

    if (tab_ == AudioTab::sound) {
        // An effect layer whose sound is not known would get neither the switches nor the
        // replacement row, so the whole section is left out rather than shown empty.
        if (l->role() != "sfx" || def) {
            auto* sec = new QWidget(body_);
            auto* sc = new QVBoxLayout(sec);
            sc->setContentsMargins(0, 0, 0, 0);
            sc->setSpacing(0);
            if (l->role() != "sfx") {
                auto* duck = new KvRowSwitch(l10n.musicDucking(), l->duck(), [this](bool v) {
                    set([v](const std::shared_ptr<const AudioLayer>& a) -> LayerPtr { return a->copyWith({.duck = v}); });
                }, sec);
                duck->setAccessibleName(l10n.musicDucking());
                auto* loop = new KvRowSwitch(l10n.audioLoop(), l->loop(), [this](bool v) {
                    set([v](const std::shared_ptr<const AudioLayer>& a) -> LayerPtr { return a->copyWith({.loop = v}); });
                }, sec);
                loop->setAccessibleName(l10n.audioLoop());
                sc->addWidget(duck);
                sc->addWidget(loop);
                updaters_.push_back([this, duck, loop] {
                    duck->setValue(current()->duck());
                    loop->setValue(current()->loop());
                });
            }
            if (def) {
                sc->addSpacing(4);
                auto* cap = kvStyledLabel(l10n.sfxReplace(), KvText::caption(), sec);
                sc->addWidget(cap);
                sc->addSpacing(6);
                std::vector<std::string> ids;
                for (const SfxDef* d : sfxFamily(*def)) ids.push_back(d->id);
                KvChoiceRow<std::string>::Options o;
                o.label = [](const std::string& sid) {
                    const SfxDef* d = sfxById(sid);
                    // An id with no definition is shown as its raw text.
                    return d ? QString::fromStdString(d->label(audioLang())) : QString::fromStdString(sid);
                };
                o.onChanged = [this](const std::string& sid) {
                    const SfxDef* d = sfxById(sid);
                    if (!d) return;
                    set([d](const std::shared_ptr<const AudioLayer>& a) { return withSfx(*a, *d); });
                };
                auto* row = new KvChoiceRow<std::string>(ids, def->id, o, sec);
                row->setObjectName(QStringLiteral("sfx-replace"));
                sc->addWidget(row);
                // Picking a sound of the same category keeps the shape key, so this row stays and
                // only its selection moves; another category rebuilds it with a new family.
                updaters_.push_back([this, row] {
                    if (const SfxDef* d = layerSfx(*current())) row->setSelected(d->id);
                });
            }
            col->addWidget(new KvSection(l10n.tabLayer(), sec, nullptr, body_));
        }
        const L10n* lp = &l10n;
        // The slider is not added to the column here: fxInputs passes it to the effect editor,
        // which takes it over. It must therefore be created before that editor.
        volume_ = new KfSlider({.label = lp->musicVolume(), .min = 0, .max = 1.5, .format = volumeText,
                                .model = volumeModel()},
                               body_);
        volume_->setObjectName(QStringLiteral("audio-volume"));
        volume_->setAccessibleName(l10n.musicVolume());
        updaters_.push_back([this] {
            const KfSliderModel m = volumeModel();
            volume_->update(m.shown, m.diamond);
        });
    }
    fx_ = new AudioFxEditor(fxInputs(), body_);
    col->addWidget(fx_);
    // Passes the same volume widget each time, so the editor sees no change of controls from it
    // and can update its values in place.
    updaters_.push_back([this] { fx_->setInputs(fxInputs()); });
    col->addSpacing(12);
    col->addWidget(makeLayerDangerActions(ctx_, id_, body_));
    col_->addWidget(body_);
}

// Returns null when the layer is missing or is not audio, so the caller must be ready to get no
// panel.
QWidget* makeAudioInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    const LayerPtr l = pageLayer(page, layerId);
    if (!l || !l->asAudio()) return nullptr;
    return followLayer(new AudioInspector(layerPanelCtxOf(page), l, parent), page, layerId);
}

}  // namespace tessaro
