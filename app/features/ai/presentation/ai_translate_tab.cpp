/*
 * Keeps a target language, starts the translation as one coroutine on the runner and remembers the
 * id of the imported copy in translatedId_. What the widgets show is worked out in refresh() from
 * three inputs: the runner's state, lang_ and translatedId_. Picking a language, a runner state
 * change and a change of interface language all end there. The coroutine works on captured copies
 * and touches the tab again after its last await, once it has checked that the tab still exists.
 */
#include "features/ai/presentation/ai_translate_tab.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "features/account/data/server_project_import.h"
#include "features/account/data/tessaro_api.h"
#include "features/ai/application/ai_tab_logic.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/presentation/ai_thinking.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/project_repository_provider.h"
#include "l10n/lang_labels.h"
#include "core/ui/lang_flag.h"
#include "l10n/l10n.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tessaro {

AiTranslateTab::AiTranslateTab(AiTabEnv env, QWidget* parent) : AiCtx(std::move(env), parent) {
    setObjectName("ai-translate");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    hint_ = aiHint(L10n::of().translateHint(), this);
    col->addWidget(hint_);

    QPointer<AiTranslateTab> self(this);
    KvChoiceRow<std::string>::Options o;
    o.label = [](const std::string& t) { return langShort(QString::fromStdString(t)); };
    o.tooltip = [](const std::string& t) -> std::optional<QString> { return langFull(QString::fromStdString(t)); };
    o.leading = [](const std::string& t, bool) -> QWidget* { return new LangFlag(QString::fromStdString(t), 18); };
    o.onChanged = [self](const std::string& t) {
        if (self) self->setLang(t);
    };
    langs_ = new KvChoiceRow<std::string>(aiContentLangs(), lang_, std::move(o), this);
    langs_->setObjectName("ai-translate-langs");
    col->addWidget(langs_);

    go_ = new KvButton({}, [self] {
        if (self) self->go();
    }, KvButtonKind::primary, this);
    go_->setObjectName("ai-translate-go");
    go_->setIcon(kvIcon("translate"));
    go_->setExpand(true);
    col->addWidget(go_);
    frHint_ = kvStyledLabel({}, KvText::caption().withColor(KvColors::textMuted()), this);
    frHint_->setObjectName("ai-translate-fr-hint");
    frHint_->setWordWrap(true);
    col->addWidget(frHint_);
    status_ = status(this);
    status_->busyLine()->setObjectName("ai-translate-progress");
    col->addWidget(status_);
    open_ = new KvButton(L10n::of().translateOpen(), [self] {
        if (self) self->open();
    }, KvButtonKind::secondary, this);
    open_->setObjectName("ai-translate-open");
    open_->setIcon(kvIcon("open_in_new"));
    open_->setExpand(true);
    col->addWidget(open_);
    col->addStretch(1);
    // Has to come last, since it uses the button, hint and status widgets created above. It also
    // supplies the texts of go_ and frHint_, which start out empty.
    refresh();
}

void AiTranslateTab::setLang(const std::string& tag) {
    lang_ = tag;
    // The member is stored as the base type, so this cast must name the same row type the
    // constructor created.
    static_cast<KvChoiceRow<std::string>*>(langs_)->setSelected(tag);
    refresh();
}

// Copies the project id and container pointer up front, because the coroutine suspends several
// times and the tab may be gone when it resumes.
void AiTranslateTab::go() {
    QPointer<AiTranslateTab> self(this);
    AiRunner* runner = &this->runner();
    tk::ProviderContainer* c = env().container;
    const std::string id = env().projectId;
    // The running job keeps the language it was started with.
    const std::string lang = lang_;
    AiRunner::ProgressSink progress = runner->progressSink();
    auto action = [self, runner, c, id, lang, progress]() -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<bool> syncing = runner->ensureSynced();
        const bool ok = co_await std::move(syncing);
        // Without a successful sync no translation is requested, as the job refers to the project
        // by id and works on the service's copy.
        if (!ok) co_return;
        const auto v2 = c->read(tessaroV2Provider);
        QCoro::Task<Json> starting = v2->translate(id, lang);
        Json started = co_await std::move(starting);
        QCoro::Task<Json> following = AiRunner::followJob(v2, std::move(started), progress);
        const Json reply = co_await std::move(following);
        const auto translated = aiTranslatedProjectId(reply);
        if (!translated) co_return;
        const auto api = c->read(tessaroApiProvider);
        const auto repo = c->read(projectRepositoryProvider);
        QCoro::Task<ProjectPtr> importing = importServerProject(api, repo, *translated);
        const ProjectPtr project = co_await std::move(importing);
        QCoro::Task<> saving = c->notifier(projectsProvider).upsert(project);
        co_await std::move(saving);
        // The import and the save use captured values and local results. From here the tab's own
        // members are written, so its existence is checked again after the awaits.
        if (!self) co_return;
        // The imported project's own id is preferred because open() builds the editor route from
        // it; with the id "p7" the route is "/editor/p7".
        self->translatedId_ = project ? project->id() : *translated;
        self->runner().setNotice(L10n::of().translateDone(langFull(QString::fromStdString(lang))));
    };
    unawaited(run(std::move(action)));
}

AiThinking* AiTranslateTab::progressLine() const { return status_->busyLine(); }

void AiTranslateTab::open() {
    // Does nothing until a translation has been imported, or when the environment has no router.
    if (!translatedId_ || !env().router) return;
    env().router->push("/editor/" + *translatedId_);
}

void AiTranslateTab::stateChanged() { refresh(); }

void AiTranslateTab::refresh() {
    const AiRunState& s = runState();
    const L10n& l = L10n::of();
    status_->setBusyLabel(l.translateWorking() + " " + QString::number(aiPercent(s.progress)) + " %");
    go_->setVisible(!s.busy);
    go_->setLabel(l.translateGo(langFull(QString::fromStdString(lang_))));
    // rfind with position 0 is a starts-with test: "fr-CA" gives 0 and matches, "en" gives npos.
    // Among French tags "fr-CA" has its own hint and the others share the second one. For other
    // languages the text is set too, but the label stays hidden.
    const bool fr = lang_.rfind("fr", 0) == 0;
    frHint_->setVisible(!s.busy && fr);
    frHint_->setText(lang_ == "fr-CA" ? l.translateHintFrCa() : l.translateHintFrFr());
    // Depends on translatedId_ alone, which is not cleared by a new run or another language, so
    // the last copy can still be opened meanwhile.
    open_->setVisible(translatedId_.has_value());
}

void AiTranslateTab::changeEvent(QEvent* e) {
    AiCtx::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        // These two texts are set once at construction and refresh() does not touch them, so they
        // are renewed here.
        hint_->setText(L10n::of().translateHint());
        open_->setLabel(L10n::of().translateOpen());
        refresh();
    }
}

}  // namespace tessaro
