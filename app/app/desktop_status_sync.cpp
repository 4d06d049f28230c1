/*
 * Joins the app and the desktop host in both directions. Outward, a change in a watched list or
 * the local task calls schedule, and one delayed push sends a freshly built status. Inward, the
 * host's actions arrive in onAction, and its quit question goes through the same confirmQuit as
 * the app's own quit command. Coroutines can outlast this object, so they copy the shared flags
 * before suspending and check `alive` before touching a member again.
 */
#include "app/desktop_status_sync.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/commands.h"
#include "core/desktop/recent_files.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "features/shell/application/shell_navigation.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_language.h"
#include "core/ui/kv_overlay.h"
#include "features/ai/application/generations.h"
#include "features/export/application/export_queue.h"
#include "features/projects/application/projects_controller.h"
#include "l10n/l10n.h"

namespace tessaro {

namespace {

// The label starts without a parent; the widget whose layout takes it becomes its owner.
QLabel* quitSheetText(std::function<QString()> text) {
    auto* label = new QLabel;
    kvBindText(label, &QLabel::setText, std::move(text));
    label->setWordWrap(true);
    const KvTextStyle style = KvText::body();
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, KvColors::textMuted());
    label->setPalette(pal);
    return label;
}

// A list that is still null counts as empty. The result is a copy, so it does not depend on the
// provider keeping its current list.
std::vector<Generation> generationsOf(tk::ProviderContainer& c) {
    const GenerationList& list = c.read(generationsProvider);
    return list ? *list : std::vector<Generation>{};
}

}  // namespace

// Returns at once with a future that the sheet's closing completes. The counts only choose which
// sentences appear, and they are fixed when the sheet opens: work that finishes meanwhile does not
// change it.
tk::Future<bool> showQuitConfirm(QWidget* context, BusyCounts counts) {
    const L10n& l = L10n::of();
    KvSheetOptions options;
    options.titleOf = [] { return L10n::of().deskQuitTitle(); };
    KvSheet* sheet = showKvSheet(
        context,
        [counts, &l](KvSheet* s) -> QWidget* {
            auto* column = new QWidget;
            column->setObjectName("quit-confirm");
            auto* v = new QVBoxLayout(column);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(0);
            if (counts.renders > 0) v->addWidget(quitSheetText(kvText(&L10n::deskQuitRenders)));
            // The gap belongs between the two sentences, so it is added only when both are there.
            if (counts.renders > 0 && counts.generations > 0) v->addSpacing(KvScale::ipx(8));
            if (counts.generations > 0) v->addWidget(quitSheetText(kvText(&L10n::deskQuitGenerations)));
            v->addSpacing(KvScale::ipx(18));
            auto* row = new QHBoxLayout;
            row->setSpacing(KvScale::ipx(10));
            auto* cancel = new KvButton(l.cancel(), [s] { s->close(false); }, KvButtonKind::secondary);
            cancel->setObjectName("quit-cancel");
            kvBindText(cancel, &KvButton::setLabel, kvText(&L10n::cancel));
            auto* quit = new KvButton(l.deskQuitAnyway(), [s] { s->close(true); }, KvButtonKind::primary);
            quit->setObjectName("quit-anyway");
            kvBindText(quit, &KvButton::setLabel, kvText(&L10n::deskQuitAnyway));
            cancel->setExpand(true);
            quit->setExpand(true);
            row->addWidget(cancel, 1);
            row->addWidget(quit, 1);
            v->addLayout(row);
            return column;
        },
        options);
    tk::Completer<bool> done;
    // The buttons close the sheet with true or false. A close with no valid result counts as
    // false, so quitting takes an explicit choice.
    QObject::connect(sheet, &KvSheet::closed, sheet,
                     [done](const QVariant& result) mutable { done.complete(result.isValid() && result.toBool()); });
    return done.future();
}

DesktopStatusSync::DesktopStatusSync(DesktopHost* host, tk::ProviderContainer& container, tk::Router& router,
                                     QWidget* context)
    : host_(host), container_(container), router_(router), context_(context) {
    quit_ = [this] { unawaited(requestQuit()); };
    // Installed even without a host; requestQuit then returns without doing anything.
    AppCommands::instance().quit = quit_;
    RecentFiles::shared().load();
    if (!host_) return;
    // From here on a host is present. The subscriptions below capture `this` and are kept in
    // subs_, so they end with the object.
    host_->onConfirmQuit = [this]() { return confirmQuit(); };
    subs_.push_back(host_->actions().listen([this](const DesktopAction& a) { onAction(a); }));
    subs_.push_back(container_.listen(exportQueueProvider, [this](const ExportJobs&, const ExportJobs&) { schedule(); }));
    subs_.push_back(
        container_.listen(generationsProvider, [this](const GenerationList&, const GenerationList&) { schedule(); }));
    subs_.push_back(
        container_.listen(projectsProvider, [this](const ProjectsState&, const ProjectsState&) { schedule(); }));
    subs_.push_back(RunningTask::current().addListener([this] { schedule(); }));
    subs_.push_back(RecentFiles::shared().paths().addListener([this] { schedule(); }));
    // The first push, 250 ms after start.
    schedule();
}

DesktopStatusSync::~DesktopStatusSync() {
    *alive_ = false;
    // This callback and the quit command capture `this`, so neither may stay behind after the
    // object is gone.
    if (host_) host_->onConfirmQuit = nullptr;
    AppCommands::instance().quit = nullptr;
}

void DesktopStatusSync::followLinks(tk::Stream<std::string> links) {
    if (!host_) return;
    // Captures the host pointer by value, so the handler does not need this object.
    subs_.push_back(links.listen([host = host_](const std::string&) { unawaited(host->window("show")); },
                                 [](std::exception_ptr) {}));
}

void DesktopStatusSync::schedule() {
    if (!host_) return;
    // Assigning the timer replaces the one still waiting, which restarts the delay. Changes at 0,
    // 100 and 200 ms therefore lead to a single push at about 450 ms.
    timer_ = tk::Scheduler::current().timer(tk::Millis(250), [this] { push(); });
}

// Reads the state when the timer fires, not when the change came in, so changes merged into one
// push are all included.
void DesktopStatusSync::push() {
    if (!host_) return;
    const ExportJobs& jobs = container_.read(exportQueueProvider);
    const auto projects = container_.read(projectsProvider).list();
    auto status = buildDesktopStatus(jobs, RecentFiles::shared().paths().state(), generationsOf(container_),
                                     L10n::of(), projects, RunningTask::current().state());
    unawaited(host_->status(std::move(status)));
}

// Counted anew on each call, since the last pushed status may lag behind the lists by the delay.
BusyCounts DesktopStatusSync::busy() const {
    return busyCount(container_.read(exportQueueProvider), generationsOf(container_), RunningTask::current().state());
}

// Answers whether the program may quit: yes at once when nothing is running, no while an earlier
// question is still open, otherwise whatever the user chooses. The refusal keeps a second quit
// request from stacking another sheet on the first.
QCoro::Task<bool> DesktopStatusSync::confirmQuit() {
    const BusyCounts counts = busy();
    if (counts.total() == 0) co_return true;
    if (*asking_) co_return false;
    // Local shares of both flags: they stay valid if the object is destroyed during one of the
    // waits below.
    auto asking = asking_;
    auto alive = alive_;
    *asking = true;
    try {
        // The sheet lives inside the window, so a hidden window has to be shown before asking.
        if (host_ && !host_->visible().state()) {
            std::string show = "show";
            co_await host_->window(std::move(show));
        }
        // The order matters: context_ is a member and may be read only once `alive` has confirmed
        // that the object still exists.
        if (!*alive || !context_) {
            // No place to ask: refuse rather than lose the running work; the window is shown,
            // so the user can ask again.
            *asking = false;
            co_return false;
        }
        auto answer = showQuitConfirm(context_, counts);
        // The object may go while the sheet is open, so only locals are used after this wait.
        const bool quit = co_await answer;
        *asking = false;
        co_return quit;
    } catch (...) {
        *asking = false;
        // The flag has been cleared before passing the error on; left set, it would have every
        // later quit refused while work is running.
        throw;
    }
}

QCoro::Task<> DesktopStatusSync::requestQuit() {
    if (!host_) co_return;
    auto alive = alive_;
    // Copied before the wait, because host_ cannot be read afterwards if the object has been
    // destroyed.
    auto* host = host_;
    const bool ok = co_await confirmQuit();
    if (ok) co_await host->quitNow();
}

// Runs one quick action of the host. Longer work is started without waiting for it, and an unknown
// action is only logged.
void DesktopStatusSync::onAction(const DesktopAction& a) {
    AppLog::write("desktop action " + a.action);
    auto& cmds = AppCommands::instance();
    // A missing argument reads as empty text, so the branches below need no separate check for it.
    auto argText = [&](const char* key) {
        const auto* v = a.args.find(key);
        return v ? v->asString() : std::string();
    };
    if (a.action == "newProject") {
        newProjectFrom(router_, cmds.newProject);
    } else if (a.action == "newPresentation") {
        unawaited(newPresentation());
    } else if (a.action == "settings") {
        if (cmds.openSettings) cmds.openSettings();
    } else if (a.action == "openProject") {
        const std::string id = argText("id");
        // The id is looked up instead of being put straight into a route: one that is no longer in
        // the list opens nothing. A project that is not ready goes to its processing page.
        for (const auto& p : container_.read(projectsProvider).list()) {
            if (p && p->id() == id) {
                (void)router_.push((p->stage() == ProjectStage::ready ? "/editor/" : "/process/") + id);
                break;
            }
        }
    } else if (a.action == "openFile") {
        // Only with a window to open it in; the file queue opens one package at a time.
        const std::string path = argText("path");
        if (!path.empty() && context_ && openFile_) openFile_(path);
    } else if (a.action == "quit") {
        unawaited(requestQuit());
    }
}

QCoro::Task<> DesktopStatusSync::newPresentation() {
    auto alive = alive_;
    // With no widget to show things over, the name is a fixed text instead of a translated one.
    const std::string name = context_ ? L10n::of().deskPresentationName().toStdString() : std::string("Présentation");
    auto& projects = container_.notifier(projectsProvider);
    // Every argument named: GCC 12 frees a default-argument temporary of a co_await twice.
    std::string blankName = name;
    BlankOptions options;
    ProjectPtr project = co_await projects.createBlank(std::move(blankName), 1920, 1080, std::move(options));
    // `alive` is checked before the router is used, since router_ is reached through this object.
    // A null project means there is nothing to open.
    if (!*alive || !project) co_return;
    (void)router_.push("/editor/" + project->id());
}

}  // namespace tessaro
