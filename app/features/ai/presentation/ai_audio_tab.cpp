/*
 * Lets the user clean the main sound, compare the two versions and put the result in the project.
 * The controls write plain fields, which clean() copies into an action for the runner; the reply
 * fills the before and after addresses and the media id, and refresh() then reveals the preview
 * and use buttons. play() streams either address through one player at a time. use() needs an
 * after address, so it works only once a clean() has delivered one; it downloads that sound and
 * adds it as a layer.
 */
#include "features/ai/presentation/ai_audio_tab.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "features/account/data/tessaro_api.h"
#include "features/ai/application/ai_tabs_logic.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/presentation/ai_thinking.h"
#include "features/ai/presentation/network_audio_player.h"
#include "features/editor/application/editor_controller.h"
#include "features/projects/data/project_repository_provider.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {

AiAudioTab::AiAudioTab(AiTabEnv env, QWidget* parent) : AiCtx(std::move(env), parent) {
    setObjectName("ai-tab-audio");
    const L10n& l10n = L10n::of();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(10));
    hint_ = aiHint({}, this);
    col->addWidget(hint_);

    KvSlider::Options sliderOptions;
    sliderOptions.value = denoise_;
    sliderOptions.min = 0;
    sliderOptions.max = 1;
    sliderOptions.label = l10n.audioDenoise();
    // Shows the 0 to 1 value as a whole percentage: 0.6 becomes lround(60), so "60 %".
    sliderOptions.format = [](double v) -> std::optional<QString> {
        return QString::number(std::lround(v * 100)) + " %";
    };
    sliderOptions.onChanged = [this](double v) { denoise_ = std::clamp(v, 0.0, 1.0); };
    slider_ = new KvSlider(sliderOptions, this);
    slider_->setObjectName("ai-audio-denoise");
    col->addWidget(slider_);
    isolateRow_ = new KvRowSwitch(l10n.audioIsolate(), isolate_, [this](bool on) { isolate_ = on; }, this);
    isolateRow_->setObjectName("ai-audio-isolate");
    normalizeRow_ = new KvRowSwitch(l10n.audioNormalize(), normalize_, [this](bool on) { normalize_ = on; }, this);
    normalizeRow_->setObjectName("ai-audio-normalize");
    silencesRow_ =
        new KvRowSwitch(l10n.audioRemoveSilences(), removeSilences_, [this](bool on) { removeSilences_ = on; }, this);
    silencesRow_->setObjectName("ai-audio-silences");
    for (auto* r : {isolateRow_, normalizeRow_, silencesRow_}) col->addWidget(r);

    // The button is built without a label, as are the others below; retext() at the end of the
    // constructor fills them in.
    clean_ = new KvButton({}, [this] { unawaited(clean()); }, KvButtonKind::primary, this);
    clean_->setObjectName("ai-audio-clean");
    clean_->setIcon(kvIcon("equalizer"));
    clean_->setExpand(true);
    col->addWidget(clean_);

    abRow_ = new QWidget(this);
    auto* ab = new QHBoxLayout(abRow_);
    ab->setContentsMargins(0, 0, 0, 0);
    ab->setSpacing(KvScale::ipx(8));
    before_ = new KvButton({}, [this] { play("b"); }, KvButtonKind::secondary, abRow_);
    before_->setObjectName("ai-audio-before");
    after_ = new KvButton({}, [this] { play("a"); }, KvButtonKind::secondary, abRow_);
    after_->setObjectName("ai-audio-after");
    for (auto* b : {before_, after_}) {
        b->setIcon(kvIcon("play_arrow"));
        b->setExpand(true);
        ab->addWidget(b, 1);
    }
    col->addWidget(abRow_);
    use_ = new KvButton({}, [this] { unawaited(use()); }, KvButtonKind::primary, this);
    use_->setObjectName("ai-audio-use");
    use_->setIcon(kvIcon("check"));
    use_->setExpand(true);
    col->addWidget(use_);
    status_ = status(this);
    col->addWidget(status_);
    col->addStretch(1);
    // Must stay last: retext() and the refresh() it calls reach through the hint, slider and
    // button pointers, which have no value until the code above sets them.
    retext();
}

// Defined here because the header only forward-declares NetworkAudioPlayer, and the unique_ptr
// needs the full type to delete it. Sound still playing is stopped before the members go.
AiAudioTab::~AiAudioTab() {
    if (player_) player_->stop();
}

// Writes the field as well as the switch, so the next clean() sees the value whether or not
// setValue() reports back.
void AiAudioTab::setNormalize(bool on) {
    normalize_ = on;
    normalizeRow_->setValue(on);
}

void AiAudioTab::retext() {
    const L10n& l10n = L10n::of();
    hint_->setText(l10n.audioCleanHint());
    slider_->setLabel(l10n.audioDenoise());
    clean_->setLabel(l10n.audioCleanGo());
    use_->setLabel(l10n.audioCleanUse());
    refresh();
}

void AiAudioTab::changeEvent(QEvent* e) {
    AiCtx::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) retext();
}

void AiAudioTab::stateChanged() { refresh(); }

// Derives visibility and the preview labels from the run state, the addresses and playing_, so
// call it after changing any of them. With only an after address, for example, the row shows the
// after button alone and the use button appears too.
void AiAudioTab::refresh() {
    const L10n& l10n = L10n::of();
    const AiRunState& s = runState();
    clean_->setVisible(!s.busy);
    abRow_->setVisible(beforeUrl_ || afterUrl_);
    before_->setVisible(beforeUrl_.has_value());
    after_->setVisible(afterUrl_.has_value());
    before_->setLabel(playing_ == "b" ? l10n.audioStop() : l10n.audioBefore());
    after_->setLabel(playing_ == "a" ? l10n.audioStop() : l10n.audioAfter());
    use_->setVisible(afterUrl_.has_value());
}

// Works as a toggle. With "b" playing, a second "b" stops the sound and clears playing_, while "a"
// stops it and starts the other address. Whatever was playing ends first, so the two versions
// never overlap.
void AiAudioTab::play(const std::string& which) {
    if (player_) {
        player_->stop();
        player_.reset();
    }
    if (playing_ == which) {
        playing_.reset();
        refresh();
        return;
    }
    const auto& url = which == "b" ? beforeUrl_ : afterUrl_;
    if (!url) return;
    player_ = makeNetworkAudioPlayer();
    playing_ = which;
    refresh();
    if (!player_) return;
    QPointer<AiAudioTab> self(this);
    // Kept only to be compared in the failure callback, never dereferenced, since the player may
    // be gone by then.
    NetworkAudioPlayer* started = player_.get();
    // A preview that cannot load or play (no sound device, a dead address) is logged and its
    // button goes back to its name; one that played to its end keeps "Stop" until pressed.
    player_->play(
        QUrl(QString::fromStdString(*url)), [] {},
        [self, started, which](const QString& reason) {
            AppLog::write("audio clean-up: the " + std::string(which == "b" ? "before" : "after") +
                          " preview could not play (" + reason.toStdString() + ")");
            // The log line is written even when the tab has closed. The state is reset only if
            // this player is still the current one; otherwise a late failure of "b" would clear
            // the label of an "a" started since.
            if (!self || self->player_.get() != started) return;
            self->playing_.reset();
            self->refresh();
        });
}

// Copies the settings before the first await, so moving a control while the job runs does not
// alter the request. The action keeps the tab only as a QPointer.
QCoro::Task<> AiAudioTab::clean() {
    QPointer<AiAudioTab> self(this);
    AiRunner* runner = &this->runner();
    tk::ProviderContainer* container = env().container;
    const std::string projectId = env().projectId;
    const bool isolate = isolate_, silences = removeSilences_;
    // Loudness travels as one number: -14.0 with normalising on, 0.0 with it off.
    const double denoise = denoise_, lufs = normalize_ ? -14.0 : 0.0;
    AiRunner::ProgressSink progress = runner->progressSink();
    AiRunner::Action action = [self, runner, container, projectId, isolate, silences, denoise, lufs,
                               progress]() -> QCoro::Task<> {
        QCoro::Task<bool> syncing = runner->ensureSynced();
        if (!co_await std::move(syncing)) co_return;
        // The project is read after the sync, so the source is chosen from its state at that
        // point. No project or no usable source ends the action without a request.
        const ProjectPtr p = container->notifier(editorProvider(projectId)).project();
        const MediaSourcePtr source = p ? cleanAudioSource(*p) : nullptr;
        if (!source) co_return;
        std::string mediaId;
        // A source that already carries an asset id is used by that id, which spares an upload;
        // otherwise its local file is uploaded and the returned id takes its place.
        if (source->asset) {
            mediaId = *source->asset;
        } else {
            auto api = container->read(tessaroApiProvider);
            QCoro::Task<std::string> uploading = api->uploadMedia(projectId, source->path, "source");
            mediaId = co_await std::move(uploading);
        }
        auto v2 = container->read(tessaroV2Provider);
        QCoro::Task<Json> asking = v2->cleanAudio(projectId, mediaId, isolate, silences, denoise, lufs);
        Json started = co_await std::move(asking);
        QCoro::Task<Json> following = AiRunner::followJob(v2, std::move(started), progress);
        const Json reply = co_await std::move(following);
        const CleanAudioResult result = readCleanAudioResult(reply);
        // The results live only in the tab, so there is nothing to store once it has closed. A
        // call that throws above never gets here, and the earlier addresses and id stay as they
        // were.
        if (!self) co_return;
        self->beforeUrl_ = result.beforeUrl;
        self->afterUrl_ = result.afterUrl;
        self->cleanMediaId_ = result.mediaId;
        self->refresh();
    };
    QCoro::Task<> running = run(std::move(action));
    co_await std::move(running);
}

// The address and media id are copied up front, so a later clean() that replaces the fields cannot
// mix two results in one layer.
QCoro::Task<> AiAudioTab::use() {
    if (!afterUrl_) co_return;
    QPointer<AiAudioTab> self(this);
    AiRunner* runner = &this->runner();
    tk::ProviderContainer* container = env().container;
    const std::string projectId = env().projectId;
    const std::string url = *afterUrl_;
    const std::optional<std::string> mediaId = cleanMediaId_;
    AiRunner::Action action = [self, runner, container, projectId, url, mediaId]() -> QCoro::Task<> {
        const QString name = L10n::of().audioCleanName();
        auto repo = container->read(projectRepositoryProvider);
        QCoro::Task<std::string> asking = repo->importMediaDir(projectId);
        const std::string folder = co_await std::move(asking);
        const std::string path = folder + "/" + cleanedAudioFileName(QDateTime::currentMSecsSinceEpoch());
        auto api = container->read(tessaroApiProvider);
        QCoro::Task<> fetching = api->download(url, path);
        co_await std::move(fetching);
        // The project is fetched only now, after the download, so the layer is built from the
        // project as it stands when it is added.
        auto& ctl = container->notifier(editorProvider(projectId));
        const ProjectPtr p = ctl.project();
        if (!p) throw std::runtime_error("the project is not open");
        // select = false adds the layer without asking for it to be selected.
        ctl.addLayer(cleanedAudioLayer(*p, path, mediaId, name), EditorController::AddLayerOptions{.select = false});
        // The runner is a member of the tab, so its pointer may be used here only while the tab
        // lives; the layer has been added either way.
        if (self) runner->setNotice(L10n::of().audioCleanUsed());
    };
    QCoro::Task<> running = run(std::move(action));
    co_await std::move(running);
}

}  // namespace tessaro
