/*
 * Shows the controls for automatic zooms and carries their requests to the service. refresh()
 * reads the current project and decides from talking_ whether the controls respond or are only
 * seen dimmed, and how many zoom layers there are to remove. The chips and the slider feed
 * intensity_ and frequency_, which addZooms() sends in a loop run through the AiRunner, applying
 * the reply to the project in the container. That work can still be running when the tab is
 * destroyed, so it tests a QPointer before it touches the widget.
 */
#include "features/ai/presentation/ai_zoom_tab.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_slider.h"
#include "features/ai/application/ai_tabs_logic.h"
#include "features/account/data/tessaro_v2.h"
#include "features/editor/application/editor_controller.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVBoxLayout>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace ai_zoom_tab_impl {
namespace {

// Unknown values fall through to the medium label, which is also the intensity a new tab starts
// with.
QString intensityLabel(const std::string& v) {
    const L10n& l10n = L10n::of();
    if (v == "light") return l10n.intensityLight();
    if (v == "strong") return l10n.intensityStrong();
    return l10n.intensityMedium();
}

}  // namespace
}  // namespace ai_zoom_tab_impl


AiZoomTab::AiZoomTab(AiTabEnv env, QWidget* parent) : AiCtx(std::move(env), parent) {
    setObjectName("ai-tab-zooms");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(10));
    caption_ = new QLabel(this);
    caption_->setObjectName("ai-zooms-caption");
    caption_->setWordWrap(true);
    col->addWidget(caption_);

    controls_ = new QWidget(this);
    auto* c = new QVBoxLayout(controls_);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(KvScale::ipx(10));
    KvChoiceRow<std::string>::Options chipOptions;
    chipOptions.label = [](const std::string& v) { return ai_zoom_tab_impl::intensityLabel(v); };
    chipOptions.onChanged = [this](const std::string& v) { setIntensity(v); };
    chips_ = new KvChoiceRow<std::string>({"light", "medium", "strong"}, intensity_, chipOptions, controls_);
    chips_->setObjectName("ai-zooms-intensity");
    c->addWidget(chips_);
    KvSlider::Options sliderOptions;
    sliderOptions.value = frequency_;
    sliderOptions.min = 0.1;
    sliderOptions.max = 1.0;
    sliderOptions.label = L10n::of().zoomsFrequency();
    sliderOptions.format = [](double v) -> std::optional<QString> { return fmtDecimal(v, 1); };
    // A drag writes the field directly, while setFrequency() goes the other way and also moves the
    // slider. Both clamp to 0.1..1.0, so 1.4 is kept as 1.0.
    sliderOptions.onChanged = [this](double v) { frequency_ = std::clamp(v, 0.1, 1.0); };
    slider_ = new KvSlider(sliderOptions, controls_);
    slider_->setObjectName("ai-zooms-frequency");
    c->addWidget(slider_);
    go_ = new KvButton({}, [this] { unawaited(addZooms()); }, KvButtonKind::primary, controls_);
    go_->setObjectName("ai-zooms-go");
    go_->setIcon(kvIcon("zoom_in"));
    go_->setExpand(true);
    c->addWidget(go_);
    remove_ = new KvButton({}, [this] { removeZooms(); }, KvButtonKind::secondary, controls_);
    remove_->setObjectName("ai-zooms-remove");
    remove_->setIcon(kvIcon("delete"));
    remove_->setExpand(true);
    c->addWidget(remove_);
    col->addWidget(controls_);
    col->addWidget(status(this));
    col->addStretch(1);

    // The effect covers the whole tab, caption and status line included, not just the controls.
    dim_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(dim_);
    if (this->env().container) {
        sub_ = this->env().container->listen(editorProvider(this->env().projectId),
                                             [this](const EditorStatePtr&, const EditorStatePtr&) {
                                                 // The callback ignores the states it is given and
                                                 // compares the project itself, so edits that leave
                                                 // captions, subject tracks and layers alone cost no
                                                 // refresh.
                                                 if (shows(project())) return;
                                                 refresh();
                                             });
    }
    // Needs every child to exist already: both buttons were made with empty labels and get their
    // text from here on.
    retext();
    refresh();
}

AiZoomTab::~AiZoomTab() = default;

// Also the handler of the chips, so a tap and a call from code end in the same state. The value is
// stored as given, without a check against the three choices.
void AiZoomTab::setIntensity(std::string value) {
    intensity_ = std::move(value);
    chips_->setSelected(intensity_);
}

void AiZoomTab::setFrequency(double value) {
    frequency_ = std::clamp(value, 0.1, 1.0);
    slider_->setValue(frequency_);
}

void AiZoomTab::retext() {
    chips_->setSelected(intensity_);
    slider_->setLabel(L10n::of().zoomsFrequency());
    go_->setLabel(L10n::of().zoomsGo());
    refresh();
}

void AiZoomTab::changeEvent(QEvent* e) {
    AiCtx::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) retext();
}

// With a null on either side the two match only if both are null. Tracks and layers are compared
// by address, not content: an equal list stored elsewhere counts as changed, which costs one more
// refresh but never misses a replaced list.
bool AiZoomTab::shows(const ProjectPtr& p) const {
    if (!p || !shown_) return p == shown_;
    return p == shown_ || (p->captions().isSameAs(shown_->captions()) &&
                           &p->subjectTracks() == &shown_->subjectTracks() && &p->layers() == &shown_->layers());
}

// Without a project this behaves as with nobody talking: the hint becomes the error text, the
// controls go inert and the count is 0, which hides the remove button.
void AiZoomTab::refresh() {
    const ProjectPtr p = project();
    shown_ = p;
    talking_ = p && hasTalkingPerson(*p);
    const std::size_t count = p ? autoZoomCount(*p) : 0;
    const L10n& l10n = L10n::of();
    caption_->setText(talking_ ? l10n.zoomsHint() : l10n.errNoTalkingPerson());
    const KvTextStyle style =
        talking_ ? KvText::caption().withColor(KvColors::textMuted()) : KvText::caption().withColor(KvColors::text());
    caption_->setFont(style.font());
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, style.color);
    caption_->setPalette(pal);
    // Not talking: seen but inert, every pointer event passes through the controls.
    controls_->setAttribute(Qt::WA_TransparentForMouseEvents, !talking_);
    dim_->setOpacity(talking_ ? 1.0 : 0.55);
    // At full opacity the effect is switched off, so the tab paints directly instead of through an
    // offscreen picture.
    dim_->setEnabled(!talking_);
    remove_->setVisible(count > 0);
    remove_->setLabel(l10n.zoomsRemove(static_cast<int>(count)));
    go_->setEnabled(!runState().busy);
}

// Only the go button follows the busy state; removal stays available during a run.
void AiZoomTab::stateChanged() { go_->setEnabled(!runState().busy); }

void AiZoomTab::removeZooms() {
    const ProjectPtr p = project();
    EditorController* c = ctl();
    if (!p || !c) return;
    const Json ops = autoZoomRemovalOps(*p);
    // Nothing to remove means nothing is applied, so no empty edit reaches the controller.
    if (ops.empty()) return;
    c->applyAiOps(ops);
}

QCoro::Task<> AiZoomTab::addZooms() {
    if (!talking_) co_return;  // inert without a talking person, whatever reached the button
    // What the action needs after the tab is gone is copied out here, since it must not reach
    // these through `this` later.
    QPointer<AiZoomTab> self(this);
    AiRunner* runner = &this->runner();
    tk::ProviderContainer* container = env().container;
    const std::string projectId = env().projectId;
    // The values of the last request follow the tab while it lives.
    auto values = std::make_shared<std::pair<std::string, double>>(intensity_, frequency_);
    const tk::StopToken tabGone = sleepToken();
    AiRunner::Action action = [self, runner, container, projectId, values, tabGone]() -> QCoro::Task<> {
        QCoro::Task<bool> syncing = runner->ensureSynced();
        // A failed sync ends the action before the service is asked for anything.
        if (!co_await std::move(syncing)) co_return;
        auto v2 = container->read(tessaroV2Provider);
        ZoomLoop loop;
        // Runs for each request of the loop and picks up the tab's present choices: if the slider
        // goes from 0.5 to 0.8 between two requests, the next one sends 0.8. Once the tab is gone
        // the last values are reused.
        loop.request = [self, v2, projectId, values]() -> QCoro::Task<Json> {
            if (self) *values = {self->intensity_, self->frequency_};
            QCoro::Task<Json> asking = v2->autoZooms(projectId, values->first, values->second);
            co_return co_await std::move(asking);
        };
        loop.alive = [self] { return !self.isNull(); };
        loop.onAnalyzing = [self, runner] {
            if (self) runner->setNotice(L10n::of().zoomsAnalyzing());
        };
        loop.stop = tabGone;
        QCoro::Task<std::optional<Json>> looping = runZoomLoop(std::move(loop));
        const std::optional<Json> reply = co_await std::move(looping);
        if (!reply) co_return;
        // Takes the analyzing notice down before the reply is applied, so it does not linger if
        // applying fails.
        if (self) runner->setNotice(std::nullopt);
        // Works on the container and the project id, so it needs no live widget; only the notice
        // afterwards does.
        const bool applied = AiRunner::applyOpsTo(*container, projectId, *reply);
        if (applied && self) runner->setNotice(L10n::of().zoomsAdded());
    };
    QCoro::Task<> running = run(std::move(action));
    co_await std::move(running);
}

}  // namespace tessaro
