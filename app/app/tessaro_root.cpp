#include "app/tessaro_root.h"

#include "core/ui/copy_progress_view.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>

#include "app_providers.h"
#include "app/app_menus.h"
#include "app/app_panels.h"
#include "app/app_routes.h"
#include "app/desktop_color_scheme.h"
#include "app/file_queue.h"
#include "core/file_open_bridge.h"
#include "app/desktop_status_sync.h"
#include "core/app_log.h"
#include "core/commands.h"
#include "core/qa_hooks.h"
#include "core/theme/kv_layout.h"
#include "core/system_bridge.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/glass.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_ambient.h"
#include "features/account/application/account_controller.h"
#include "features/account/application/auth_gate.h"
#include "features/account/application/project_links.h"
#include "features/account/presentation/account_sign_in.h"
#include "features/autocut/presentation/montage_screens.h"
#include "features/processing/presentation/processing_screen.h"
#include "core/desktop/app_links.h"
#include "features/ai/application/generations.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/presentation/generation_banner.h"
#include "features/ai/presentation/generate_screen.h"
#include "features/captions/render/caption_fonts.h"
#include "toolkit/async/scheduler.h"
#include "features/catalog/application/catalog_providers.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/shortcuts_editor.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/settings/application/ui_scale_controller.h"
#include "l10n/l10n.h"
#include "core/prefs/prefs_controller.h"
#include "features/settings/presentation/settings_screen.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/presentation/home_screen.h"
#include "features/projects/presentation/package_sheets.h"
#include "features/shell/presentation/app_shell.h"
#include "features/splash/presentation/splash_screen.h"
#include "l10n/settings_strings.h"

namespace tessaro {

PlaceholderPage::PlaceholderPage(const std::string& location, bool opaque, QWidget* parent)
    : QWidget(parent), location_(QString::fromStdString(location)), opaque_(opaque) {
    setObjectName("placeholder");
    setAutoFillBackground(false);
}

QString PlaceholderPage::text() const { return location_; }

void PlaceholderPage::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    update();
}

void PlaceholderPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (opaque_) p.fillRect(rect(), KvColors::bg());
    KvTextStyle style = KvText::title();
    p.setFont(style.font());
    p.setPen(KvColors::text());
    p.drawText(rect(), Qt::AlignCenter, location_);
}

namespace {
QCoro::Task<> askForUpdater(MacMenus* menus, std::shared_ptr<bool> alive);
}  // namespace

bool themeIsLight(const std::string& lookTheme, bool desktopLight) {
    if (lookTheme == "light") return true;
    if (lookTheme == "system") return desktopLight;
    return false;
}

namespace {

// Video files opened with the program (its command line, the file manager, a later start)
// start a new project as a drop of videos on the home screen does.
QCoro::Task<> createFromVideos(tk::ProviderContainer& container, tk::Router* router, std::shared_ptr<bool> alive,
                               std::vector<std::string> videos) {
    const std::string name = L10n::of().projectUntitled().toStdString();
    auto creating = container.notifier(projectsProvider).create(std::move(videos), name);
    ProjectPtr project = co_await std::move(creating);
    if (!*alive || !project) co_return;
    (void)router->push("/process/" + project->id());
}

}  // namespace

TessaroRoot::TessaroRoot(tk::ProviderContainer& container, QMenuBar* menuBar, DesktopHost* host, QWidget* parent)
    : QWidget(parent), container_(container), settingsParts_(std::make_unique<AppSettingsParts>()),
      editorPanels_(std::make_unique<AppEditorPanels>(host)), homeParts_(std::make_unique<AppHomeParts>()) {
    setObjectName("TessaroRoot");
    installAccountScreens();
    // Long before anyone opens the generate page (its style cards need the caption typefaces),
    // but once the first screen is up: registering some 400 faces takes a core for a second,
    // and on two cores it would hold back the start.
    constexpr tk::Millis kCaptionFontsAfter{1500};
    tk::Scheduler::current().timer(kCaptionFontsAfter, [] { CaptionFonts::loadInBackground(); });
    const QaHooks& hooks = QaHooks::current();
    if (hooks.viewport && hooks.viewport->size() == 2)
        viewport_ = QSizeF((*hooks.viewport)[0], (*hooks.viewport)[1]);

    // The sign-in gate mirrors the account: none until the stored session is restored.
    subs_.push_back(container_.listen(
        accountProvider, [](const AccountState&, const AccountState& s) { authGate().setState(gateValueOf(s)); }, true));
    // The catalog loads and refreshes on resume as long as the root watches it.
    subs_.push_back(container_.listen(catalogBootProvider, [](const auto&, const auto&) {}));

    // The generation jobs of the last run are followed from start-up.
    (void)container_.read(generationsProvider);
    startAutomation(hooks);

    router_ = std::make_unique<tk::Router>(
        appRouterConfig(hooks, [this](const tk::RouteState& state) { return buildPage(state); }));

    // Files to open: the host's calls, then what arrived before, then the automation's package.
    files_ = std::make_unique<FileQueue>(
        *router_, [this](std::string path) { return openPackageFile(this, container_, *router_, std::move(path)); },
        [this](std::vector<std::string> videos) { return createFromVideos(container_, router_.get(), alive_, std::move(videos)); });
    auto& bridge = FileOpenBridge::shared();
    subs_.push_back(bridge.opened().listen([this](const std::string& path) { files_->queue(path); }));
    subs_.push_back(bridge.videosOpened().listen([this](const std::vector<std::string>& videos) { files_->queueVideos(videos); }));
    if (!bridge.started()) bridge.start();
    for (const auto& path : bridge.takePending()) files_->queue(path);
    for (auto& videos : bridge.takePendingVideos()) files_->queueVideos(std::move(videos));
    if (hooks.pkg && hooks.pkg->rfind("open:", 0) == 0) files_->queue(hooks.pkg->substr(5));

    content_ = new QWidget(this);
    content_->setObjectName("qaRoot");
    view_ = new tk::RouterView(*router_, appPageTransition(), content_);
    // Over every routed page; lets the pointer through while it shows nothing.
    new GenerationBanner(container_, *router_, content_);
    // Over every page too: a file copied in for longer than half a second shows its progress.
    new CopyProgressView(content_);

    scaleBox_ = std::make_unique<UiScaleBox>(container_);
    if (viewport_) connect(&KvScale::instance(), &KvScale::changed, this, [this] { layoutContent(); });

    auto& cmds = AppCommands::instance();
    cmds.openSettings = [this] {
        const std::string& path = router_->current().path;
        if (path == "/settings" || path == "/account") return;
        // Over the editor a dialog, except in a compact window where the page is pushed.
        if (path.rfind("/editor", 0) == 0 && !kvIsCompact(this) && !findChild<QWidget*>("settings-modal")) {
            showSettingsModal(this, container_, *settingsParts_);
            return;
        }
        (void)router_->push("/settings");
    };
    cmds.showShortcuts = [this] { showShortcutsSheet(this, container_); };
    // File → Open works from the first frame on, whatever page shows.
    cmds.openPackage = [this] { unawaited(pickAndOpenPackage(this, container_, *router_)); };
    cmds.uiBigger = [this] {
        auto& c = container_.notifier(uiScaleProvider);
        c.set(c.state() + kUiScaleStep);
    };
    cmds.uiSmaller = [this] {
        auto& c = container_.notifier(uiScaleProvider);
        c.set(c.state() - kUiScaleStep);
    };
    cmds.uiReset = [this] { container_.notifier(uiScaleProvider).set(kUiScaleDefault); };

    // The interface language: the chosen one, else the system's when it is one of the five,
    // else English. A change is applied in place: one LanguageChange to the window.
    subs_.push_back(container_.select(
        appSettingsProvider, [](const AppSettings& a) { return a.locale; },
        std::function<void(const std::optional<std::string>&)>([this](const std::optional<std::string>& locale) {
            const QString wanted = locale ? QString::fromStdString(*locale) : QLocale::system().name();
            const QString lang = L10nDelegate::isSupported(wanted) ? wanted : QStringLiteral("en");
            auto catalog = lookupL10n(lang);
            if (L10n::current() && L10n::current()->localeName == catalog->localeName) return;
            L10n::setCurrent(catalog);
            if (QWidget* w = window()) QCoreApplication::postEvent(w, new QEvent(QEvent::LanguageChange));
            if (menus_) menus_->rebuild();
            if (sync_) sync_->schedule();
        })));
    colorScheme_ = new DesktopColorScheme([this] { applyTheme(); }, this);
    // Theme, haptics and reduce transparency follow their preferences.
    subs_.push_back(watchPref<std::string>(container_, prefs::lookTheme, [this](const std::string&) { applyTheme(); }));
    subs_.push_back(watchPref<bool>(container_, prefs::lookReduceMotion, [this](const bool& on) {
        AppShell::reduceMotion = on;
        KvAmbient::motionChanged();
        if (view_) view_->setInstant(on);
    }));
    subs_.push_back(watchPref<bool>(container_, prefs::generalHaptics, [](const bool& on) { Haptics::enabled = on; }));
    subs_.push_back(watchPref<bool>(container_, prefs::lookReduceTransparency, [this](const bool& on) {
        if (Glass::reduceTransparency == on) return;
        Glass::reduceTransparency = on;
        for (QWidget* w : findChildren<QWidget*>()) w->update();
    }));

    sync_ = std::make_unique<DesktopStatusSync>(host, container_, *router_, this);
    sync_->setOpenFile([this](const std::string& path) { files_->queue(path); });
    // Links bring the window forward; those naming a project open it.
    sync_->followLinks(AppLinks::shared().links());
    projectLinks_ = std::make_unique<ProjectLinks>(container_, *router_);
    projectLinks_->start();
    if (menuBar) {
        AppMenuHost menuHost;
        if (host) {
            menuHost.window = [host](const std::string& command) { unawaited(host->window(command)); };
            menuHost.visible = [host] { return host->visible().state(); };
        }
        menuHost.checkForUpdates = [] { unawaited(SystemBridge::checkForUpdates()); };
        menus_ = std::make_unique<MacMenus>(menuBar, container_, menuHost);
        // "Check for Updates…" is offered only while the host has an updater.
        unawaited(askForUpdater(menus_.get(), alive_));
    }
    layoutContent();
}

TessaroRoot::~TessaroRoot() {
    *alive_ = false;
    if (projectLinks_) projectLinks_->dispose();
    auto& cmds = AppCommands::instance();
    cmds.openSettings = cmds.showShortcuts = cmds.openPackage = cmds.uiBigger = cmds.uiSmaller = cmds.uiReset =
        nullptr;
    // The pages go before the router they reach.
    delete content_;
    content_ = nullptr;
}

namespace {

QCoro::Task<> askForUpdater(MacMenus* menus, std::shared_ptr<bool> alive) {
    UpdateState state;
    try {
        tk::BinaryMessenger& messenger = tk::appMessenger();
        state = co_await SystemBridge::updates(messenger);
    } catch (...) {
        co_return;  // no host, no updater
    }
    if (*alive) menus->setUpdater(state.available);
}

QCoro::Task<> runQaGeneration(tk::ProviderContainer& container, std::string prompt) {
    try {
        Json body = TessaroV2::generateBody(10, "9:16", "fr", prompt, "kalvio-motion");
        Generation job = co_await container.notifier(generationsProvider).start(std::move(body));
        AppLog::write("qa genPrompt: job " + job.job);
    } catch (...) {
        AppLog::write("qa genPrompt failed: " + AppLog::describe(std::current_exception()));
    }
}

}  // namespace

void TessaroRoot::startAutomation(const QaHooks& hooks) {
    // One generation, the first time a user is signed in.
    if (hooks.genPrompt) {
        auto started = std::make_shared<bool>(false);
        const std::string prompt = *hooks.genPrompt;
        subs_.push_back(container_.listen(
            accountProvider,
            [this, started, prompt](const AccountState&, const AccountState& s) {
                if (*started || !s.user) return;
                *started = true;
                unawaited(runQaGeneration(container_, prompt));
            },
            true));
    }
    // Sign in with the given e-mail and password each time the account is ready and signed out.
    if (hooks.login && hooks.login->size() == 2) {
        const auto credentials = *hooks.login;
        // Listening to the ready flag alone: a refused password is not tried again and again.
        subs_.push_back(container_.select(
            accountProvider, [](const AccountState& s) { return s.ready; },
            std::function<void(const bool&)>([this, credentials](const bool& ready) {
                if (!ready || container_.read(accountProvider).user) return;
                unawaited(container_.notifier(accountProvider).signInEmail(credentials[0], credentials[1]));
            })));
    }
}

void TessaroRoot::applyTheme() {
    const bool light = themeIsLight(readPref(container_, prefs::lookTheme), colorScheme_ && colorScheme_->isLight());
    if (KvTheme::isLight() == light && KvTheme::lightFlag() == light) return;
    KvTheme::setLight(light);
    for (QWidget* w : findChildren<QWidget*>()) w->update();
    update();
}

void TessaroRoot::resizeEvent(QResizeEvent*) { layoutContent(); }

void TessaroRoot::layoutContent() {
    if (!content_) return;
    // The automation viewport lays the content out as if the window had that size, in the
    // interface's logical points (it sits inside the interface scale).
    QSize size = this->size();
    if (viewport_) {
        // Never beyond the screen (or the window, when larger): a snapshot of a huge layout
        // would not fit in memory.
        const QScreen* screen = this->screen();
        QSize bound = screen ? screen->virtualSize() : QSize();
        if (const QWidget* top = window()) bound = bound.expandedTo(top->size());
        size = QaHooks::boundedViewport(
            QSizeF(viewport_->width() * KvScale::factor(), viewport_->height() * KvScale::factor()), bound);
    }
    content_->setGeometry(QRect(QPoint(0, 0), size));
    view_->setGeometry(content_->rect());
}

std::unique_ptr<QWidget> TessaroRoot::buildPage(const tk::RouteState& state) {
    if (state.pattern == "/splash") {
        std::optional<std::string> next;
        if (auto it = state.queryParameters.find("next"); it != state.queryParameters.end()) next = it->second;
        // Navigation replaces the splash page: run it after the click or tick that asked.
        auto go = [this](const std::string& target) {
            routePush_ = tk::Scheduler::current().microtask([this, target] {
                // A splash that has been left already (a file or link opened the editor while it
                // faded out) sends nobody anywhere.
                if (router_->current().pattern != "/splash") return;
                router_->go(target);
                if (readPref(container_, prefs::generalStart) == "generate" && router_->current().path == "/")
                    (void)router_->push("/generate");
            });
        };
        return std::make_unique<SplashScreen>(next, go);
    }
    if (state.pattern == "/editor/:id")
        return std::make_unique<EditorScreen>(container_, *editorPanels_, state.pathParameters.at("id"), router_.get());
    const bool inShell = state.pattern == "/" || state.pattern == "/account" || state.pattern == "/settings" ||
                         state.pattern == "/generate";
    std::unique_ptr<QWidget> page;
    QPointer<HomeScreen> home;
    if (state.pattern == "/") {
        auto screen = std::make_unique<HomeScreen>(container_, *router_, *homeParts_);
        home = screen.get();
        page = std::move(screen);
    } else if (state.pattern == "/settings" || state.pattern == "/account") {
        std::optional<SettingsSection> section = SettingsSection::account;
        if (state.pattern == "/settings") {
            const auto it = state.queryParameters.find("section");
            section = sectionByName(it == state.queryParameters.end() ? std::nullopt
                                                                      : std::optional(QString::fromStdString(it->second)));
        }
        auto settings = std::make_unique<SettingsScreen>(container_, *settingsParts_, section);
        settings->setOnLeave([r = router_.get()] { r->canPop() ? (void)r->pop() : r->go("/"); });
        page = std::move(settings);
    } else if (state.pattern == "/login") {
        page = std::make_unique<LoginScreen>(container_);
    } else if (state.pattern == "/generate") {
        page = std::make_unique<GenerateScreen>(container_, *router_);
    } else if (state.pattern == "/process/:id") {
        page = ProcessingScreen::create(container_, *router_, state.pathParameters.at("id"),
                                        container_.read(transcriptionServiceProvider));
    } else if (state.pattern == "/montage/:id") {
        page = MontageProposalsScreen::create(container_, *router_, state.pathParameters.at("id"));
    } else {
        page = std::make_unique<PlaceholderPage>(state.location, !inShell);
    }
    if (state.pattern == "/" && !routePushed_ && QaHooks::current().route) {
        routePushed_ = true;
        const std::string route = *QaHooks::current().route;
        routePush_ = tk::Scheduler::current().afterNextFrame([this, route] { (void)router_->push(route); });
    }
    const ShellHost host{container_, *router_};
    if (state.pattern == "/") {
        // The home screen draws its own backdrop; the shell's new-project entry imports videos.
        AppShellOptions options;
        options.onNewProject = [home] {
            if (home) home->importVideos();
        };
        return std::make_unique<AppShell>(host, AppSection::projects, std::move(page), std::move(options));
    }
    if (state.pattern == "/account")
        return std::make_unique<AppShell>(host, AppSection::account, std::move(page),
                                          AppShellOptions{.title = [] { return st("settings"); }, .allowTopBar = true, .ambient = true});
    if (state.pattern == "/settings")
        return std::make_unique<AppShell>(host, AppSection::settings, std::move(page),
                                          AppShellOptions{.title = [] { return st("settings"); }, .allowTopBar = true, .ambient = true});
    if (state.pattern == "/generate")
        return std::make_unique<AppShell>(
            host, AppSection::generate, std::move(page),
            AppShellOptions{.title = [] { return L10n::of().generateTitle(); }, .allowTopBar = true, .ambient = true});
    return page;
}

}  // namespace tessaro
