/*
 * Offers the video styles and applies a pick in two stages: first to the local project, then, for
 * a signed-in user, through the service. showCatalog() fills one slot above the status box with a
 * waiting indicator, an error or the picker, and calls itself again when a pending load completes.
 * Server steps follow one another: picks_ decides whether a pick starts a step now, and
 * runThenNext() asks it for the next style when a step ends.
 */
#include "features/ai/presentation/ai_style_tab.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_label.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/data/video_styles.h"
#include "features/ai/domain/ai_errors.h"
#include "features/ai/presentation/ai_thinking.h"
#include "features/ai/presentation/style_picker.h"
#include "features/editor/application/editor_controller.h"
#include "core/ui/panel_layout.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace tessaro {

namespace ai_style_tab_impl {
namespace {

constexpr int kLoadingHeight = 230;

}  // namespace
}  // namespace ai_style_tab_impl

using namespace ai_style_tab_impl;

AiStyleTab::AiStyleTab(AiTabEnv env, QWidget* parent) : AiCtx(std::move(env), parent) {
    setObjectName("ai-style");
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(12);
    col_->addWidget(status(this));
    col_->addStretch(1);
    showCatalog();
}

// Needs a container in the environment, since it is used without a test.
void AiStyleTab::showCatalog() {
    tk::ProviderContainer& c = *env().container;
    const tk::Future<VideoStyleList> future = c.read(videoStylesProvider);
    QWidget* next = nullptr;
    std::optional<VideoStyleList> styles;
    std::exception_ptr failure;
    if (future.isCompleted()) {
        try {
            // result() throws when the load failed; the exception is kept so that the branch below
            // can turn it into a message.
            styles = future.result();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!future.isCompleted()) {
        auto* box = new QWidget(this);
        box->setFixedHeight(kLoadingHeight);
        auto* lay = new QVBoxLayout(box);
        lay->addWidget(new AiThinking(std::nullopt, box), 0, Qt::AlignCenter);
        next = box;
        QPointer<AiStyleTab> self(this);
        // The load can outlast the tab, so the callback checks the guarded pointer before it
        // builds the catalogue again.
        future.onComplete([self] {
            if (self) self->showCatalog();
        });
    } else if (failure) {
        QLabel* l = kvStyledLabel(v2ErrorMessage(failure), KvText::body().withColor(KvColors::text()), this);
        l->setObjectName("ai-style-error");
        l->setWordWrap(true);
        next = l;
    } else {
        StylePicker::Props props;
        props.styles = std::move(*styles);
        const ProjectPtr p = project();
        // A style picked in this tab wins over the one recorded in the project; with neither,
        // nothing is selected.
        props.selectedId = pickedId_ ? pickedId_ : (p ? aiProjectStyleId(*p) : std::nullopt);
        props.format = "9:16";
        props.height = 200;
        if (p && p->thumbnailPath()) props.background = QString::fromStdString(*p->thumbnailPath());
        QPointer<AiStyleTab> self(this);
        props.onPick = [self](const VideoStyle& s) {
            if (self) self->apply(s);
        };
        picker_ = new StylePicker(std::move(props), this);
        picker_->setObjectName("ai-style-picker");
        next = picker_;
    }
    if (catalog_) {
        // replaceWidget returns the old layout item, which the caller must delete. The old widget
        // itself is not destroyed by it and is released separately, once control is back in the
        // event loop.
        delete col_->replaceWidget(catalog_, next);
        catalog_->deleteLater();
    } else {
        // Index 0 puts the first catalogue above the status box, which the constructor added
        // earlier; later ones take over the same place.
        col_->insertWidget(0, next);
    }
    catalog_ = next;
}

void AiStyleTab::apply(const VideoStyle& style) {
    // Stored even when there is no project to restyle, so the picker keeps showing the choice.
    pickedId_ = style.id();
    if (picker_) picker_->setSelectedId(pickedId_);
    const ProjectPtr p = project();
    if (!p) return;
    // The local restyle: one step, no haptic, whatever the account.
    if (EditorController* c = ctl()) c->applyAiOps(style.localOps(p->layers()));
    tk::ProviderContainer& container = *env().container;
    // Signed out, the pick ends with the local restyle.
    if (!container.read(accountProvider).signedIn()) return;
    // An empty result means no step is started for this pick now; runThenNext() asks picks_ again
    // when a step finishes.
    if (auto now = picks_.pick(style)) runServerStep(std::move(*now));
}

void AiStyleTab::runServerStep(VideoStyle style) {
    QPointer<AiStyleTab> self(this);
    AiRunner* runner = &this->runner();
    tk::ProviderContainer* c = env().container;
    const std::string id = env().projectId;
    // Taken when the step starts and compared after the reply, to tell whether another pick came
    // in between.
    const int ticket = picks_.ticket();
    const std::string lang = langOf(QLocale(L10n::of().localeName)).toStdString();
    auto action = [self, runner, c, id, style, ticket, lang]() -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<bool> syncing = runner->ensureSynced();
        const bool ok = co_await std::move(syncing);
        if (!ok) co_return;
        const auto v2 = c->read(tessaroV2Provider);
        QCoro::Task<Json> asking = v2->setStyle(id, style.id());
        const Json reply = co_await std::move(asking);
        // A newer pick made this step stale: its reply would undo the newer style.
        if (self && self->picks_.stale(ticket)) co_return;
        // Works on the container and not on the tab, so a reply that arrives after the tab has
        // closed still reaches the project.
        AiRunner::applyOpsTo(*c, id, reply);
        if (self) self->runner().setNotice(L10n::of().styleApplied(QString::fromStdString(style.name(lang))));
    };
    unawaited(runThenNext(self, std::move(action)));
}

QCoro::Task<> AiStyleTab::runThenNext(QPointer<AiStyleTab> self, AiRunner::Action action) {
    if (!self) co_return;
    QCoro::Task<> running = self->run(std::move(action));
    co_await std::move(running);
    // The tab may have been destroyed during the run, and picks_ with it, so the pointer is tested
    // again before the next style is asked for.
    if (!self) co_return;
    if (auto next = self->picks_.finished()) self->runServerStep(std::move(*next));
}

}  // namespace tessaro
