/*
 * Shows the project's audio controls in one column and turns each of them into a change made
 * through the page's controller. refresh() handles updates: it compares shapeKey() with the last
 * key, rebuilds the body when the set of widgets has to differ, and then writes the current values
 * into the widgets that stand. The buttons for music and voice-over start coroutines that pick a
 * file, have it copied and then edit the project. The panel or the page can go away during those
 * waits, so the code checks for that before it touches them again.
 */
#include "features/editor/presentation/panels/audio_tool_panel.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_retire.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "features/editor/application/audio_tool.h"
#include "features/editor/presentation/editor_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/effect_inspector.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/editor/application/library_sounds.h"
#include "features/sfx/domain/sound_catalog.h"
#include "l10n/l10n.h"

#include <QPainter>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {

// Makes only the empty column. The body comes with the first refresh(), where built_ is still
// false and forces a rebuild.
AudioToolPanel::AudioToolPanel(EditorScreen& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName(QStringLiteral("audio-panel"));
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    followEditorPage(this, page, [this] { refresh(); });
}

// Describes which widgets the body needs, not their values, so a new volume leaves the key alone.
// With three columns a selected audio layer is ignored, as rebuild() then embeds no inspector. A
// narrow page with audio layer a1 selected and a track set gives "p|a1|music"; a wide one without
// a track gives "p|silent". A new condition in rebuild() that adds or drops a widget must show up
// here as well, or the old body stays.
std::string AudioToolPanel::shapeKey() const {
    const auto s = page_.controller().state();
    if (!s || !s->project()) return "none";
    std::string key = "p";
    if (!page_.model().threeColumns() && s->selectedLayer())
        if (const auto l = s->project()->layer(*s->selectedLayer()); l && l->kind() == LayerKind::audio) key += "|" + l->id();
    key += s->project()->settings().music().trackPath ? "|music" : "|silent";
    return key;
}

// Rebuilding only on a new key keeps the volume slider alive while it is dragged, since each step
// of the drag changes the project.
void AudioToolPanel::refresh() {
    const std::string key = shapeKey();
    if (!built_ || key != shape_) {
        shape_ = key;
        built_ = true;
        rebuild();
    }
    const auto s = page_.controller().state();
    // musicName_ is null when rebuild() stopped early for want of a project. When it is set,
    // musicButton_ and autoSfx_ are set too and need no test below, while ducking_ and volume_
    // exist only with a track.
    if (!s || !s->project() || !musicName_) return;
    const EditSettings& set = s->project()->settings();
    const L10n& l10n = L10n::of();
    musicName_->setText(musicRowName(l10n, set.music()));
    musicButton_->setLabel(set.music().trackPath ? l10n.replaceTitle() : l10n.audioChoose());
    if (ducking_) ducking_->setValue(set.music().ducking);
    if (volume_) volume_->setValue(std::clamp(set.music().volume, 0.0, 1.0));
    autoSfx_->setValue(set.autoSfx());
}

void AudioToolPanel::rebuild() {
    kvRetire(body_);
    // These point into the body just retired. They are cleared before the early return below, and
    // ducking_ and volume_ stay null when the project has no track.
    musicName_ = nullptr;
    musicButton_ = nullptr;
    ducking_ = autoSfx_ = nullptr;
    volume_ = nullptr;
    body_ = new QWidget(this);
    col_->addWidget(body_);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(12));
    const auto s = page_.controller().state();
    if (!s || !s->project()) return;
    const L10n& l10n = L10n::of();
    EditorController* ctl = &page_.controller();
    const EditSettings& set = s->project()->settings();

    if (!page_.model().threeColumns() && s->selectedLayer())
        if (const auto l = s->project()->layer(*s->selectedLayer()); l && l->kind() == LayerKind::audio) {
            // The inspector comes from the page's panel table, which may give null; a placeholder
            // then takes its place in the column.
            QWidget* w = page_.panels().audioInspector(page_, l->id(), body_);
            col->addWidget(w ? w : slotPlaceholder(QStringLiteral("audioInspector"), body_));
            auto* line = new QFrame(body_);
            line->setFrameShape(QFrame::HLine);
            col->addWidget(line);
        }

    // Music.
    auto* music = new QWidget(body_);
    auto* mcol = new QVBoxLayout(music);
    mcol->setContentsMargins(0, 0, 0, 0);
    mcol->setSpacing(KvScale::ipx(8));
    auto* row = new QHBoxLayout;
    row->setSpacing(KvScale::ipx(8));
    auto* note = new QLabel(music);
    QPixmap pm(KvScale::ipx(18), KvScale::ipx(18));
    pm.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the label takes the pixmap.
        QPainter p(&pm);
        kvPaintIcon(p, kvIcon(QStringLiteral("music_note")), QRectF(pm.rect()), KvColors::textMuted());
    }
    note->setPixmap(pm);
    row->addWidget(note);
    musicName_ = kvStyledLabel(QString(), KvText::body(), music);
    musicName_->setObjectName(QStringLiteral("music-name"));
    musicName_->setMinimumWidth(0);
    // Ignored drops the text's own width from the layout, so a long track name is cut short
    // instead of pushing the buttons out of a narrow panel.
    musicName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(musicName_, 1);
    musicButton_ = new KvButton(QString(), [this] { unawaited(pickMusic()); }, KvButtonKind::secondary, music);
    musicButton_->setObjectName(QStringLiteral("music-choose"));
    musicButton_->setCompact(true);
    row->addWidget(musicButton_);
    const bool hasTrack = set.music().trackPath.has_value();
    if (hasTrack) {
        auto* close = new KvIconButton(kvIcon(QStringLiteral("close")), [this] { removeMusic(); }, 34, false,
                                       l10n.insRemove(), music);
        close->setObjectName(QStringLiteral("music-remove"));
        row->addWidget(close);
    }
    mcol->addLayout(row);
    if (hasTrack) {
        ducking_ = new KvRowSwitch(l10n.musicDucking(), set.music().ducking, [ctl](bool on) {
            // The change starts from the settings passed in at that moment, not from those seen
            // while building, so edits made since then are kept.
            ctl->updateSettings([on](const EditSettings& x) {
                return x.copyWith({.music = x.music().copyWith({.ducking = on})});
            });
        }, music);
        ducking_->setObjectName(QStringLiteral("music-ducking"));
        mcol->addWidget(ducking_);
        // One checkpoint at the start of a drag and changes without history after it make the
        // whole drag a single step.
        volume_ = new KvSlider({.value = std::clamp(set.music().volume, 0.0, 1.0),
                                .min = 0,
                                .max = 1,
                                .label = l10n.musicVolume(),
                                .format = [](double v) -> std::optional<QString> {
                                    // The 0 to 1 value is shown as a whole percentage: 0.456
                                    // becomes 45.6, rounds to 46 and reads "46 %".
                                    return QString::number(std::lround(v * 100)) + QStringLiteral(" %");
                                },
                                .onChanged =
                                    [ctl](double v) {
                                        ctl->updateSettings([v](const EditSettings& x) {
                                            return x.copyWith({.music = x.music().copyWith({.volume = v})});
                                        }, false);
                                    },
                                .onStart = [ctl] { ctl->checkpoint(); }},
                               music);
        volume_->setObjectName(QStringLiteral("music-volume"));
        volume_->setAccessibleName(l10n.musicVolume());
        mcol->addWidget(volume_);
    }
    col->addWidget(new KvSection(l10n.insMusic(), music, nullptr, body_));

    // Sound library.
    auto* lib = new QWidget(body_);
    auto* lcol = new QVBoxLayout(lib);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->setSpacing(KvScale::ipx(8));
    autoSfx_ = new KvRowSwitch(l10n.audioAutoSfx(), set.autoSfx(), [ctl](bool on) { ctl->setAutoSfx(on); }, lib);
    autoSfx_->setObjectName(QStringLiteral("audio-auto-sfx"));
    lcol->addWidget(autoSfx_);
    auto* hint = kvStyledLabel(l10n.audioAutoSfxHint(), KvText::caption().withSize(11).withColor(KvColors::textMuted()), lib);
    hint->setWordWrap(true);
    lcol->addWidget(hint);
    QPointer<EditorScreen> pg(&page_);
    tk::ProviderContainer* container = &page_.container();
    const std::string projectId = page_.projectId();
    EditorPanels::SoundAdded onAdd = [pg, container, projectId](const LibSound& sound, const std::string& ref) {
        // The callback can be called after the page is gone. The raw container pointer is used
        // only once this test has passed.
        if (!pg) return;
        // The playhead is read when the sound is added, not when the panel is built.
        const Micros at = fromMs(toMs(pg->playerHandle().position()));
        unawaited(addLibrarySound(*container, projectId, std::make_shared<const LibSound>(sound), at, ref));
    };
    QWidget* sounds = page_.panels().soundLibraryPanel(page_, "sfx", 300, std::move(onAdd), lib);
    lcol->addWidget(sounds ? sounds : slotPlaceholder(QStringLiteral("soundLibraryPanel"), lib));
    col->addWidget(new KvSection(l10n.sndLibrary(), lib, nullptr, body_));

    // Voice-over.
    auto* imp = new KvButton(l10n.audioImportLayer(), [this] { unawaited(importVoice()); }, KvButtonKind::secondary, body_);
    imp->setObjectName(QStringLiteral("audio-import"));
    imp->setIcon(kvIcon(QStringLiteral("add")));
    col->addWidget(new KvSection(l10n.audioImport(), imp, nullptr, body_));
    col->addStretch(1);
}

QCoro::Task<std::optional<std::string>> AudioToolPanel::pickAudio() {
    // The picker can outlive the panel, so this guarded pointer is tested after the wait. The copy
    // that follows uses only ctx and the picked path, not the panel.
    QPointer<AudioToolPanel> self(this);
    const LayerPanelCtx ctx = layerPanelCtxOf(page_);
    std::vector<std::string> exts;
    auto picking = libraryPanelPicker()(PickType::audio, exts, this);
    const std::vector<std::string> picked = co_await std::move(picking);
    // An empty result covers a cancelled pick as well as a closed panel, so callers need just one
    // test for both.
    if (picked.empty() || !self) co_return std::nullopt;
    auto copying = ctx.importFile(picked.front());
    std::string stored = co_await std::move(copying);
    co_return stored;
}

QCoro::Task<> AudioToolPanel::pickMusic() {
    EditorController* ctl = &page_.controller();
    // Taken before the first wait, because page_ may no longer be valid after it. ctl is used only
    // once the flag has been found alive.
    std::weak_ptr<bool> alive = page_.model().aliveFlag();
    auto picking = pickAudio();
    const std::optional<std::string> stored = co_await std::move(picking);
    auto a = alive.lock();
    if (!stored || !a || !*a) co_return;
    const std::string path = *stored;
    ctl->updateSettings([path](const EditSettings& s) { return withMusicTrack(s, path); });
}

void AudioToolPanel::removeMusic() {
    page_.controller().updateSettings([](const EditSettings& s) { return withoutMusic(s); });
}

QCoro::Task<> AudioToolPanel::importVoice() {
    const LayerPanelCtx ctx = layerPanelCtxOf(page_);
    std::weak_ptr<bool> alive = page_.model().aliveFlag();
    auto picking = pickAudio();
    const std::optional<std::string> stored = co_await std::move(picking);
    auto a = alive.lock();
    // Besides the page's flag, this needs an editor state, because the slot below is worked out
    // from the timeline's total length.
    if (!stored || !a || !*a || !ctx.st()) co_return;
    const auto slot = ctx.slot(ctx.total());
    ctx.ctl().addLayer(voiceLayer(newLayerId(), *stored, slot.start, slot.end));
}

}  // namespace tessaro
