/*
 * Asks the service to illustrate the project at a chosen density and applies the operations it
 * answers with. The chips set the density, and illustrate() copies it into an action for the
 * runner: sync, start the job, follow it to its reply, fetch the assets into the project's media
 * folder, apply. Meanwhile stateChanged() hides the start button and renews the percentage in the
 * status box.
 */
#include "features/ai/presentation/ai_illustrations_tab.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "features/account/data/tessaro_api.h"
#include "features/ai/application/ai_runner.h"
#include "features/ai/application/ai_tabs_logic.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/presentation/ai_thinking.h"
#include "features/editor/application/editor_controller.h"
#include "features/projects/data/project_repository_provider.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace tessaro {
namespace ai_illustrations_tab_impl {
namespace {

// Anything other than "none" or "many" gets the label for few, so an unknown value still shows a
// caption.
QString densityLabel(const std::string& v) {
    const L10n& l10n = L10n::of();
    if (v == "none") return l10n.densityNone();
    if (v == "many") return l10n.densityMany();
    return l10n.densityFew();
}

}  // namespace
}  // namespace ai_illustrations_tab_impl


AiIllustrationsTab::AiIllustrationsTab(AiTabEnv env, QWidget* parent) : AiCtx(std::move(env), parent) {
    setObjectName("ai-tab-illustrations");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(10));
    hint_ = aiHint({}, this);
    col->addWidget(hint_);
    KvChoiceRow<std::string>::Options options;
    options.label = [](const std::string& v) { return ai_illustrations_tab_impl::densityLabel(v); };
    options.onChanged = [this](const std::string& v) { setDensity(v); };
    chips_ = new KvChoiceRow<std::string>({"none", "few", "many"}, density_, options, this);
    chips_->setObjectName("ai-illustrations-density");
    col->addWidget(chips_);
    go_ = new KvButton({}, [this] { unawaited(illustrate()); }, KvButtonKind::primary, this);
    go_->setObjectName("ai-illustrations-go");
    go_->setIcon(kvIcon("collections"));
    go_->setExpand(true);
    col->addWidget(go_);
    status_ = status(this);
    col->addWidget(status_);
    col->addStretch(1);
    // Both calls need the status box, so they follow its creation. retext() fills the captions,
    // and stateChanged() sets whether the button shows.
    retext();
    stateChanged();
}

AiIllustrationsTab::~AiIllustrationsTab() = default;

// Joins the working text and the percentage: at 40 the caption ends in "40 %".
QString AiIllustrationsTab::busyLabel() const {
    return L10n::of().aiWorking() + " " + QString::number(aiPercent(progress())) + " %";
}

// Keeps the field and the chips in step, for a press on a chip as well as for a call from code.
// The value is stored without a check.
void AiIllustrationsTab::setDensity(std::string value) {
    density_ = std::move(value);
    chips_->setSelected(density_);
}

void AiIllustrationsTab::retext() {
    hint_->setText(L10n::of().illustrationsHint());
    go_->setLabel(L10n::of().illustrationsGo());
    chips_->setSelected(density_);
    status_->setBusyLabel(busyLabel());
}

void AiIllustrationsTab::changeEvent(QEvent* e) {
    AiCtx::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) retext();
}

// The caption is rebuilt on each runner change, since it carries the progress. Hiding the button
// while busy keeps a second start from being pressed.
void AiIllustrationsTab::stateChanged() {
    status_->setBusyLabel(busyLabel());
    go_->setVisible(!runState().busy);
}

QCoro::Task<> AiIllustrationsTab::illustrate() {
    QPointer<AiIllustrationsTab> self(this);
    // The local variable hides the method of the same name, hence the explicit this.
    AiRunner* runner = &this->runner();
    tk::ProviderContainer* container = env().container;
    const std::string projectId = env().projectId;
    const std::string density = density_;
    AiRunner::ProgressSink progress = runner->progressSink();
    AiRunner::Action action = [self, runner, container, projectId, density, progress]() -> QCoro::Task<> {
        QCoro::Task<bool> syncing = runner->ensureSynced();
        // A failed sync ends the action before any job is started.
        if (!co_await std::move(syncing)) co_return;
        auto v2 = container->read(tessaroV2Provider);
        QCoro::Task<Json> starting = v2->illustrations(projectId, density);
        Json started = co_await std::move(starting);
        QCoro::Task<Json> following = AiRunner::followJob(v2, std::move(started), progress);
        Json reply = co_await std::move(following);
        auto repo = container->read(projectRepositoryProvider);
        QCoro::Task<std::string> asking = repo->importMediaDir(projectId);
        const std::string folder = co_await std::move(asking);
        auto api = container->read(tessaroApiProvider);
        // A coroutine lambda reads its captures from the closure, not from its own frame, so this
        // object stays a local until the fetch below has been awaited. The address and path are
        // taken by value and live in the frame.
        AiDownloader download = [api](std::string url, std::string path) -> QCoro::Task<> {
            QCoro::Task<> fetching = api->download(std::move(url), std::move(path));
            co_await std::move(fetching);
        };
        QCoro::Task<Json> fetching = fetchIllustrationAssets(std::move(reply), folder, download);
        // Operations are applied from the result of the fetch, not from the raw reply, so this
        // order must stay.
        const Json done = co_await std::move(fetching);
        // The static form needs just the container and project id, so it works after the tab and
        // its runner have gone.
        const bool applied = AiRunner::applyOpsTo(*container, projectId, done);
        // The notice needs both: operations that were applied, and a living tab, because the
        // runner pointer dies with it.
        if (applied && self) runner->setNotice(L10n::of().illustrationsAdded());
    };
    QCoro::Task<> running = run(std::move(action));
    co_await std::move(running);
}

}  // namespace tessaro
