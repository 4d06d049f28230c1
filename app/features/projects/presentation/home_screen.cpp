/*
 * Shows the project overview and starts work from it: importing videos, blank creations, packages,
 * montages and deletion. buildContent makes the widgets once; after that applyState carries
 * project data into the grid and the leading tiles, while applyLayout handles sizes, the compact
 * form and the visible part of the grid. Actions run as coroutines that can outlast the screen, so
 * they hold either a QPointer or a copy of alive_ and check it after waiting, before touching the
 * screen again. Texts set on widgets are renewed through the closures in retext_ when the language
 * changes.
 */
#include "features/projects/presentation/home_screen.h"
#include "core/ui/kv_press_proxy.h"

#include "core/app_log.h"
#include "core/commands.h"
#include "core/native_pickers.h"
#include "core/qa_hooks.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_layout.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/brand_mark.h"
#include "core/ui/glass.h"
#include "core/ui/kv_ambient.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_language.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_retire.h"
#include "features/projects/application/home_logic.h"
#include "features/projects/application/package_flow.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/presentation/home_icons.h"
#include "features/projects/presentation/home_panels.h"
#include "features/projects/presentation/new_creation_sheet.h"
#include "features/projects/presentation/package_sheets.h"
#include "features/projects/presentation/project_grid_view.h"
#include "l10n/l10n.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace tessaro {
namespace home_screen_impl {
namespace {

// The hooks the automation last ran for: once for each set, not once per home screen.
std::optional<std::uint64_t>& automationRanFor() {
    static std::optional<std::uint64_t> ran;
    return ran;
}

// One of the four quick tools: an icon over a one-line label on glass.
class QuickTile : public QWidget {
public:
    // The label is read at paint time, so it follows the interface language.
    QuickTile(std::function<QString()> label, const char* icon, std::function<void()> onTap)
        : label_(std::move(label)), icon_(homeIcon(icon)), onTap_(std::move(onTap)) {
        setFixedHeight(KvScale::ipx(78));
        setCursor(Qt::PointingHandCursor);
        KvBackdrop::registerGlass(this);
        // Gives the tile a second way to be triggered beside the mouse, with a name read on
        // demand. The ring radius equals the glass radius used in paintEvent, so the ring follows
        // the same corners.
        kvMakePressable(this, {.press =
                                   [this] {
                                       // The callback is copied before the call, so it stays alive
                                       // even if running it destroys the tile that owns onTap_.
                                       if (auto fn = onTap_) fn();
                                   },
                               .name = [this] { return label_(); },
                               .ringRadius = 18});
    }

protected:
    // The tap counts on release and only inside the tile, so a press can be abandoned by moving
    // the pointer off before letting go.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && onTap_) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KvGlassLook look;
        look.radius = 18;
        // The half-pixel inset leaves room at the widget's edge for the antialiased outline.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        kvPaintGlassBase(p, this, r, look);
        const double s = KvScale::px(24);
        const QRectF iconRect(r.center().x() - s / 2, r.top() + KvScale::px(12), s, s);
        if (!icon_.isNull()) {
            kvPaintIcon(p, icon_, iconRect, KvColors::text());
        } else {
            p.setPen(QPen(KvColors::text(), KvScale::px(1.8)));
            p.drawEllipse(iconRect.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2));
        }
        KvTextStyle t = KvText::label();
        t.color = KvColors::text();
        kvDrawText(p, QRectF(r.left() + 6, r.top() + KvScale::px(40), r.width() - 12, KvScale::px(22)), t, label_(),
                   Qt::AlignCenter);
        kvPaintGlassRim(p, r, look);
    }

private:
    std::function<QString()> label_;
    QIcon icon_;
    std::function<void()> onTap_;
};

// Children in rows that wrap at the width, each at its size hint.
class WrapRow : public QWidget {
public:
    // The size policy has to announce height-for-width, otherwise the surrounding layout would
    // reserve the height of the size hint and wrapped rows could be cut off or leave a gap.
    explicit WrapRow(double gap) : gap_(gap) {
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    void add(QWidget* w) {
        w->setParent(this);
        items_.push_back(w);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return flow(w, false); }
    // Places the children again at their hints of the moment (their texts changed).
    void reflow() {
        // Placing alone is not enough: longer texts may need another row, so the parent layout is
        // also told to ask for the height again.
        flow(width(), true);
        updateGeometry();
    }
    QSize sizeHint() const override { return {KvScale::ipx(400), flow(KvScale::ipx(400), false)}; }
    // A minimum width of 0 lets the column shrink as far as it likes and leaves the children to
    // wrap. Before the first layout there is no width yet, so 400 stands in.
    QSize minimumSizeHint() const override { return {0, flow(width() > 0 ? width() : 400, false)}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        flow(width(), true);
        updateGeometry();
    }

private:
    // Measures and places with the same loop, so the reported height matches the placement. With
    // width 300, gap 8 and children 120, 120 and 100 wide, all 36 high, the first two end at 248;
    // the third would end at 356, so it moves to y = 44 and the result is 80. The x > 0 test keeps
    // a child wider than the row from wrapping forward, and placement cuts it to the width. No
    // children give 0.
    int flow(int width, bool place) const {
        const int gap = KvScale::ipx(gap_);
        int x = 0, y = 0, rowH = 0;
        for (QWidget* w : items_) {
            const QSize s = w->sizeHint();
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += rowH + gap;
                rowH = 0;
            }
            if (place) w->setGeometry(x, y, std::min(s.width(), width), s.height());
            x += s.width() + gap;
            rowH = std::max(rowH, s.height());
        }
        return y + rowH;
    }
    double gap_;
    std::vector<QWidget*> items_;
};

QWidget* hSpacer() {
    auto* w = new QWidget;
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return w;
}

}  // namespace
}  // namespace home_screen_impl

using namespace home_screen_impl;

// The drop panel over the whole screen; it never takes input.
class HomeScreen::DropHint : public QWidget {
public:
    // Starts hidden, and the animation in buildContent shows it once opacity rises above 0. Being
    // transparent for mouse events, it can lie over the whole screen without blocking the widgets
    // below.
    explicit DropHint(QWidget* parent) : QWidget(parent) {
        setObjectName("home-drop-hint");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so glass, dashes, icon and text fade together.
        p.setOpacity(opacity);
        const double m = KvScale::px(20);
        const QRectF r = QRectF(rect()).adjusted(m, m, -m, -m);
        KvGlassLook look;
        look.radius = 28;
        kvPaintGlassBase(p, this, r, look);
        p.setPen(QPen(KvColors::strokeStrong(), KvScale::px(1.5), Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(6, 6, -6, -6), KvScale::px(24), KvScale::px(24));
        const double s = KvScale::px(44);
        const QRectF iconRect(r.center().x() - s / 2, r.center().y() - s - KvScale::px(8), s, s);
        const QIcon icon = homeIcon("download");
        if (!icon.isNull()) {
            kvPaintIcon(p, icon, iconRect, KvColors::text());
        } else {
            p.setPen(QPen(KvColors::text(), KvScale::px(3), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // Without an icon three strokes form a downward arrow: a shaft and two slanted lines
            // that meet at its tip, a fifth of the box above the bottom.
            p.drawLine(QPointF(iconRect.center().x(), iconRect.top()), QPointF(iconRect.center().x(), iconRect.bottom() - s * 0.2));
            p.drawLine(QPointF(iconRect.left() + s * 0.2, iconRect.center().y()), QPointF(iconRect.center().x(), iconRect.bottom() - s * 0.2));
            p.drawLine(QPointF(iconRect.right() - s * 0.2, iconRect.center().y()), QPointF(iconRect.center().x(), iconRect.bottom() - s * 0.2));
        }
        KvTextStyle t = KvText::title();
        t.color = KvColors::text();
        kvDrawText(p, QRectF(r.left(), r.center().y() + KvScale::px(4), r.width(), KvScale::px(36)), t,
                   L10n::of().pkgDropHint(), Qt::AlignCenter);
    }
};

// The order matters. buildContent creates grid_, which leadingTiles needs as the parent of its
// tiles; the listener and the explicit applyState then fill the grid. Commands and automation come
// last, when the screen they act on is complete.
HomeScreen::HomeScreen(tk::ProviderContainer& container, tk::Router& router, HomeParts& parts, QWidget* parent)
    : QWidget(parent), container_(container), router_(router), parts_(parts) {
    setObjectName("home");
    setAcceptDrops(true);
    buildContent();
    leading_ = parts_.leadingTiles(grid_, container_, router_, [this] { applyState(); });
    subs_.push_back(container_.listen(
        projectsProvider, [this](const ProjectsState&, const ProjectsState&) { applyState(); }, true));
    // The tiles are separate widgets laid over places the grid reserves, so they have to be moved
    // again whenever the grid arranges itself anew.
    grid_->onRelayout = [this] { placeGenTiles(); };
    applyState();
    registerCommands();
    runAutomation();
}

// Coroutines hold their own reference to this flag, so they can still read it after the screen is
// gone and learn that they must not touch it.
HomeScreen::~HomeScreen() { *alive_ = false; }

// Builds the widget tree once. Each widget whose text is set here also adds a closure to retext_;
// those closures keep raw pointers, which works because the widgets are children of the screen and
// the list goes away with it.
void HomeScreen::buildContent() {
    const L10n& l = L10n::of();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    ambient_ = new KvAmbient;
    ambient_->setIntensity(0.7);
    outer->addWidget(ambient_);

    scroll_ = new QScrollArea;
    scroll_->setObjectName("home-scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both the viewport and the column inside it are made transparent, otherwise they would cover
    // the ambient background that lies behind the scroll area.
    scroll_->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    const int pad = KvScale::ipx(24);
    v->setContentsMargins(pad, pad, pad, pad);
    v->setSpacing(KvScale::ipx(18));

    // Header: wide and compact forms, one shown at a time.
    wideHeader_ = new QWidget;
    auto* wh = new QHBoxLayout(wideHeader_);
    wh->setContentsMargins(0, 0, 0, 0);
    auto* title = homeLabel(l.sidebarProjects(), "display");
    title->setObjectName("home-title");
    retext_.push_back([title] { title->setText(L10n::of().sidebarProjects()); });
    wh->addWidget(title);
    wh->addWidget(hSpacer(), 1);
    auto* newProject = new KvButton(l.newProject(), [this] { importVideos(); }, KvButtonKind::primary);
    newProject->setObjectName("home-new-project");
    newProject->setIcon(homeIcon("add"));
    retext_.push_back([newProject] { newProject->setLabel(L10n::of().newProject()); });
    wh->addWidget(newProject);
    v->addWidget(wideHeader_);

    compactHeader_ = new QWidget;
    auto* ch = new QHBoxLayout(compactHeader_);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addWidget(new BrandMark(32));
    ch->addWidget(hSpacer(), 1);
    auto* account = new KvIconButton(homeIcon("person_outline"), [this] { (void)router_.push("/account"); }, 40, true,
                                     l.account());
    account->setObjectName("home-account");
    account->setToolTip(l.account());
    retext_.push_back([account] {
        account->setToolTip(L10n::of().account());
        account->setAccessibleName(L10n::of().account());
    });
    auto* settings = new KvIconButton(homeIcon("tune"), [this] { (void)router_.push("/settings"); }, 40, true,
                                      l.sidebarSettings());
    settings->setObjectName("home-settings");
    settings->setToolTip(l.sidebarSettings());
    retext_.push_back([settings] {
        settings->setToolTip(L10n::of().sidebarSettings());
        settings->setAccessibleName(L10n::of().sidebarSettings());
    });
    ch->addWidget(account);
    ch->addWidget(settings);
    v->addWidget(compactHeader_);

    // Hero.
    auto* hero = new Glass;
    hero->setObjectName("home-hero");
    hero->setPadding(22, 20, 22, 20);
    auto* heroBox = new QWidget;
    auto* hv = new QVBoxLayout(heroBox);
    hv->setContentsMargins(0, 0, 0, 0);
    hv->setSpacing(KvScale::ipx(8));
    auto* kicker = homeLabel(l.homeHeroKicker());
    hv->addWidget(kicker);
    auto* heroTitle = homeLabel(l.homeHeroTitle(), "title");
    heroTitle->setWordWrap(true);
    retext_.push_back([kicker, heroTitle] {
        kicker->setText(L10n::of().homeHeroKicker());
        heroTitle->setText(L10n::of().homeHeroTitle());
    });
    hv->addWidget(heroTitle);
    hv->addSpacing(KvScale::ipx(6));
    auto* buttons = new WrapRow(8);
    // Takes the text as a pointer to an L10n accessor rather than a string, so the same accessor
    // gives the first label and, through retext_, the label after a language change. The object
    // name is the key passed in.
    auto add = [&](const QString& (L10n::*label)() const, const char* icon, KvButtonKind kind, const char* key,
                   std::function<void()> tap) {
        auto* b = new KvButton((l.*label)(), std::move(tap), kind);
        b->setObjectName(key);
        b->setIcon(homeIcon(icon));
        buttons->add(b);
        retext_.push_back([b, label] { b->setLabel((L10n::of().*label)()); });
        return b;
    };
    add(&L10n::newProject, "add", KvButtonKind::primary, "hero-new-project", [this] { importVideos(); });
    add(&L10n::mtTitle, "auto_fix_high", KvButtonKind::secondary, "hero-montage", [this] { unawaited(montage()); });
    add(&L10n::newCreation, "movie", KvButtonKind::secondary, "hero-new-creation", [this] { unawaited(newCreation()); });
    add(&L10n::generateTitle, "auto_awesome", KvButtonKind::secondary, "hero-generate",
        [this] { (void)router_.push("/generate"); });
    add(&L10n::pkgOpen, "folder_open", KvButtonKind::ghost, "hero-open-package", [this] {
        unawaited(pickAndOpenPackage(this, container_, router_));
    });
    hv->addWidget(buttons);
    // Has to be added after the entries of the buttons themselves: retext_ runs in order, and the
    // row must measure the new labels, not the old ones.
    retext_.push_back([buttons] { buttons->reflow(); });
    hero->setChild(heroBox);
    v->addWidget(hero);

    // Quick tools: all of them import.
    auto* tools = new QWidget;
    auto* tl = new QHBoxLayout(tools);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(KvScale::ipx(10));
    using Text = const QString& (L10n::*)() const;
    const std::pair<Text, const char*> quick[] = {{&L10n::toolAutoCut, "content_cut"},
                                                  {&L10n::toolCaptions, "subtitles"},
                                                  {&L10n::toolCutout, "person"},
                                                  {&L10n::toolReframe, "crop"}};
    int qi = 0;
    for (const auto& [label, icon] : quick) {
        // The accessor is copied into the closure because label refers to the local array, which
        // is gone once buildContent returns while the tile goes on reading its text. The names run
        // from home-tool-0 to home-tool-3 in table order.
        auto* tile = new QuickTile([label = label] { return (L10n::of().*label)(); }, icon, [this] { importVideos(); });
        tile->setObjectName(QString("home-tool-%1").arg(qi++));
        tl->addWidget(tile, 1);
    }
    v->addWidget(tools);

    auto* recent = homeLabel(l.homeRecent(), "title");
    recent->setObjectName("home-recent");
    v->addWidget(recent);
    empty_ = homeLabel(l.homeEmptyBody(), "body");
    empty_->setObjectName("home-empty");
    empty_->setWordWrap(true);
    retext_.push_back([this, recent] {
        recent->setText(L10n::of().homeRecent());
        empty_->setText(L10n::of().homeEmptyBody());
    });
    v->addWidget(empty_);
    ProjectGridView::Actions actions;
    actions.open = [this](const ProjectPtr& p) { (void)router_.push(projectRouteOf(*p)); };
    actions.menu = [this](const ProjectPtr& p, QPoint at) { openCardMenu(p, at); };
    grid_ = new ProjectGridView(std::move(actions));
    v->addWidget(grid_);
    v->addStretch(1);
    scroll_->setWidget(column);
    ambient_->setChild(scroll_);
    // Scrolling changes which part of the grid can be seen, and applyLayout is where the grid is
    // told about it.
    QObject::connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { applyLayout(); });

    // The hint is a direct child outside the layout, so applyLayout gives it the screen's size and
    // raises it above the content.
    hint_ = new DropHint(this);
    hintAnim_ = new QVariantAnimation(this);
    hintAnim_->setDuration(180);
    // The one place where the hint's opacity changes. At 0 the widget is hidden altogether, so an
    // idle hint costs no painting.
    QObject::connect(hintAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hint_->opacity = v.toDouble();
        hint_->setVisible(hint_->opacity > 0);
        hint_->update();
    });
    // Runs at the end because it needs both headers and the grid, and should size the hint as
    // well.
    applyLayout();
}

// Can be called at any time and repeatedly: it reads the current state afresh and depends on
// nothing passed by the listener. It runs for project changes and when the leading tiles ask for
// an update.
void HomeScreen::applyState() {
    const ProjectsState& s = container_.read(projectsProvider);
    const bool loaded = s.status == ProjectsState::Status::data;
    const auto& list = s.list();
    // The tiles ahead of the cards: refreshed on every change, the cards only when the projects
    // changed, so a press in progress and the measured names survive a progress update.
    leadingTiles_ = leading_ ? leading_->update(loaded) : std::vector<QWidget*>{};
    const int tiles = int(leadingTiles_.size());
    // While loading, neither the empty text nor the grid shows. One leading tile is enough to
    // replace the text with the grid, even without projects.
    empty_->setVisible(loaded && list.empty() && tiles == 0);
    grid_->setVisible(loaded && (!list.empty() || tiles > 0));
    std::vector<ProjectPtr> shown = loaded ? list : std::vector<ProjectPtr>{};
    // The list is compared with the one last shown, element by element, and handed over only when
    // it differs. Until the projects are loaded the list counts as empty.
    if (shown != shownProjects_) {
        shownProjects_ = shown;
        grid_->setProjects(std::move(shown));
    }
    // The count goes to the grid before placeGenTiles asks for the rectangles, since those are
    // read for the tiles the grid now knows of.
    grid_->setLeadingTiles(tiles);
    placeGenTiles();
    // The first project's thumbnail becomes the background picture; an empty path is passed when
    // there is no project or it has no thumbnail.
    QString ambient;
    if (!list.empty() && list.front()->thumbnailPath()) ambient = QString::fromStdString(*list.front()->thumbnailPath());
    ambient_->setImagePath(ambient);
}

// toAlignedRect rounds outwards so a tile covers its whole place: a rectangle from x = 10.4 to
// 110.2 becomes one from 10 to 111, 101 pixels wide.
void HomeScreen::placeGenTiles() {
    for (std::size_t i = 0; i < leadingTiles_.size(); ++i)
        leadingTiles_[i]->setGeometry(grid_->leadingRect(int(i)).toAlignedRect());
}

void HomeScreen::applyLayout() {
    const bool compact = kvIsCompact(this);
    wideHeader_->setVisible(!compact);
    compactHeader_->setVisible(compact);
    grid_->setCompact(compact);
    // Scroll signals are connected before the hint is created, so this can be reached while hint_
    // is still unset.
    if (hint_) {
        hint_->setGeometry(rect());
        hint_->raise();
    }
    if (scroll_ && grid_) {
        // Expresses the visible area in the grid's own coordinates. If the grid begins 500 pixels
        // down the column and the view is scrolled by 200, the viewport's corner maps to y = -300;
        // with a viewport 800 high the grid is visible down to y = 500.
        const QRect shown(grid_->mapFrom(scroll_->viewport(), QPoint(0, 0)), scroll_->viewport()->size());
        grid_->setViewport(shown);
    }
}

void HomeScreen::resizeEvent(QResizeEvent*) { applyLayout(); }

void HomeScreen::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::LanguageChange) return;
    // Entries run in the order they were added, which the button row's reflow relies on. Text read
    // during painting has no entry and is renewed by the repaint below.
    for (const auto& retext : retext_) retext();
    update();
}

double HomeScreen::dropHintOpacity() const { return hint_ ? hint_->opacity : 0; }

// Repeated calls with the same state are ignored, so a running fade is not restarted. A change of
// direction starts from the present opacity: leaving when the hint is at 0.4 fades from 0.4 to 0
// without a jump.
void HomeScreen::setDragging(bool on) {
    if (dragging_ == on) return;
    dragging_ = on;
    hintAnim_->stop();
    hintAnim_->setStartValue(hint_->opacity);
    hintAnim_->setEndValue(on ? 1.0 : 0.0);
    hintAnim_->start();
}

// Every drag is accepted at this stage, whatever it carries; what can be used is sorted out after
// the drop. Without accepting here Qt would deliver neither the moves nor the drop.
void HomeScreen::dragEnterEvent(QDragEnterEvent* e) {
    e->acceptProposedAction();
    setDragging(true);
}

void HomeScreen::dragMoveEvent(QDragMoveEvent* e) { e->acceptProposedAction(); }

void HomeScreen::dragLeaveEvent(QDragLeaveEvent*) { setDragging(false); }

void HomeScreen::dropEvent(QDropEvent* e) {
    // Qt sends no leave event after a drop, so the hint has to be faded out here too.
    setDragging(false);
    std::vector<std::string> paths;
    if (e->mimeData()->hasUrls()) {
        for (const QUrl& url : e->mimeData()->urls())
            if (auto p = xfilePath(url)) paths.push_back(*p);
    }
    e->acceptProposedAction();
    dropPaths(paths);
}

// A package wins over everything else in the same drop: it is opened and any videos beside it are
// left out. Without package or videos nothing happens.
void HomeScreen::dropPaths(const std::vector<std::string>& paths) {
    const DropOutcome d = sortDrop(paths);
    if (d.package) {
        unawaited(openPackageFile(this, container_, router_, *d.package));
        return;
    }
    if (!d.videos.empty()) unawaited(createFrom(d.videos));
}

void HomeScreen::importVideos() {
    QPointer<HomeScreen> self(this);
    // The pointer is a parameter and not a capture because the closure is a temporary that dies at
    // the end of this statement, while parameters live in the coroutine's frame until it finishes.
    unawaited([](QPointer<HomeScreen> self) -> QCoro::Task<> {
        auto picking = pickPaths(PickType::video, {}, self);
        std::vector<std::string> paths = co_await std::move(picking);
        // The screen may have been closed while the picker was open, and a cancelled pick gives no
        // paths; either way no project is created.
        if (paths.empty() || !self) co_return;
        auto creating = self->createFrom(std::move(paths));
        co_await std::move(creating);
    }(self));
}

// The flag and the router's address are copied before the wait so nothing is read through this
// afterwards. If the screen goes away meanwhile, the creation still runs to its end and only the
// move to the process page is skipped.
QCoro::Task<> HomeScreen::createFrom(std::vector<std::string> paths) {
    auto alive = alive_;
    auto* router = &router_;
    auto creating = container_.notifier(projectsProvider).create(std::move(paths), L10n::of().projectUntitled().toStdString());
    ProjectPtr p = co_await std::move(creating);
    if (!*alive) co_return;
    (void)router->push("/process/" + p->id());
}

QCoro::Task<> HomeScreen::montage() {
    auto running = parts_.montage(this, container_, router_);
    co_await std::move(running);
}

// Waits twice, for the sheet and for the project, and checks the flag after each wait because the
// screen can disappear during either. A dismissed sheet gives no spec and ends the run before
// anything is created.
QCoro::Task<> HomeScreen::newCreation() {
    auto alive = alive_;
    auto showing = showNewCreationSheet(this);
    std::optional<CreationSpec> spec = co_await std::move(showing);
    if (!spec || !*alive) co_return;
    BlankOptions o;
    o.background = spec->background;
    o.colorSpace = spec->colorSpace;
    o.durationMs = spec->durationMs;
    o.fps = spec->fps;
    o.resolution = spec->resolution;
    o.templateId = spec->templateId;
    o.transparent = spec->transparent;
    auto* router = &router_;
    auto creating = container_.notifier(projectsProvider).createBlank(spec->name, spec->width, spec->height, o);
    ProjectPtr p = co_await std::move(creating);
    if (!*alive) co_return;
    (void)router->push("/editor/" + p->id());
}

// The menu's actions may run long after this returns, so they hold the project by value and the
// screen weakly. They work on the project as it was when the menu opened.
void HomeScreen::openCardMenu(const ProjectPtr& project, QPoint globalPos) {
    const L10n& l = L10n::of();
    QPointer<HomeScreen> self(this);
    // Passed to the export and info sheets so they can hand back a changed project; a change
    // arriving after the screen is gone is dropped.
    auto save = [self](ProjectPtr changed) {
        if (self) unawaited(self->container_.notifier(projectsProvider).upsert(std::move(changed)));
    };
    std::vector<KvMenuItem> items;
    KvMenuItem exportItem;
    exportItem.label = l.pkgExport();
    exportItem.icon = homeIcon("ios_share");
    exportItem.action = [self, project, save] {
        if (self) showPackageExportSheet(self, project, save);
    };
    items.push_back(exportItem);
    KvMenuItem info;
    info.label = l.pkgInfo();
    info.icon = homeIcon("info");
    info.action = [self, project, save] {
        if (self) showProjectInfoSheet(self, project, save);
    };
    items.push_back(info);
    items.push_back(KvMenuItem::separator());
    KvMenuItem del;
    del.label = l.deleteProject();
    del.icon = homeIcon("delete_outline");
    del.destructive = true;
    // Choosing the entry only opens the confirmation; the removal itself is started in
    // confirmDelete.
    del.action = [self, project] {
        if (self) unawaited(self->confirmDelete(project));
    };
    items.push_back(del);
    if (auto* menu = showKvContextMenu(this, globalPos, std::move(items))) menu->setObjectName("home-card-menu");
}

QCoro::Task<> HomeScreen::confirmDelete(ProjectPtr project) {
    const L10n& l = L10n::of();
    KvSheetOptions options;
    // A function rather than a fixed string, so the title can be read again in the current
    // language.
    options.titleOf = [] { return L10n::of().deleteProject(); };
    KvSheet* sheet = showKvSheet(
        this,
        [&l](KvSheet* s) -> QWidget* {
            auto* row = new QWidget;
            row->setObjectName("home-delete-confirm");
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(KvScale::ipx(10));
            auto* cancel = new KvButton(l.cancel(), [s] { s->close(false); }, KvButtonKind::secondary);
            cancel->setObjectName("home-delete-cancel");
            kvBindText(cancel, &KvButton::setLabel, kvText(&L10n::cancel));
            auto* ok = new KvButton(l.delete_(), [s] { s->close(true); }, KvButtonKind::primary);
            ok->setObjectName("home-delete-ok");
            kvBindText(ok, &KvButton::setLabel, kvText(&L10n::delete_));
            cancel->setExpand(true);
            ok->setExpand(true);
            h->addWidget(cancel, 1);
            h->addWidget(ok, 1);
            return row;
        },
        options);
    if (!sheet) co_return;
    auto alive = alive_;
    // The result is fetched before the wait, so the sheet pointer is not used once the sheet may
    // be gone.
    auto closed = sheet->result();
    const QVariant v = co_await closed;
    // Only an explicit true deletes. Cancel gives false, and a result without a value is treated
    // the same way.
    if (!*alive || !v.isValid() || !v.toBool()) co_return;
    unawaited(container_.notifier(projectsProvider).remove(project->id()));
}

void HomeScreen::registerCommands() {
    // A command may outlive the screen: it checks the screen is still there.
    QPointer<HomeScreen> self(this);
    // The command table is shared by the whole process, so the home screen created last takes over
    // both entries.
    auto& cmds = AppCommands::instance();
    cmds.newProject = [self] {
        if (self) self->importVideos();
    };
    cmds.newCreation = [self] {
        if (self) unawaited(self->newCreation());
    };
}

void HomeScreen::runAutomation() {
    // The optional starts empty and so differs from any generation on the first run. The
    // generation is recorded before the work is queued, which keeps a second home screen from
    // repeating the same hooks.
    if (automationRanFor() == QaHooks::generation()) return;
    automationRanFor() = QaHooks::generation();
    const QaHooks& hooks = QaHooks::current();
    auto& sched = tk::Scheduler::current();
    auto alive = alive_;
    if (hooks.openLatest) {
        // Each hook waits for the next frame instead of running inside the constructor, and what
        // afterNextFrame returns is kept in automation_ with the screen.
        automation_.push_back(sched.afterNextFrame([this, alive] {
            // The screen and flag are passed as parameters because the closure itself does not
            // last until the coroutine resumes.
            unawaited([](HomeScreen* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
                auto building = self->container_.notifier(projectsProvider).build();
                std::vector<ProjectPtr> list = co_await std::move(building);
                AppLog::write("qa openLatest: " + std::to_string(list.size()) + " projects");
                if (!list.empty() && *alive) (void)self->router_.push("/editor/" + list.front()->id());
            }(this, alive));
        }));
    }
    // "route" is pushed by the root once the first frame is up.
    if (hooks.create && hooks.create->is_object()) {
        // Copied because the callback runs later, when the current hooks may have been replaced.
        const Json c = *hooks.create;
        automation_.push_back(sched.afterNextFrame([this, alive, c] {
            // A key that is absent or holds something other than a number falls back to the
            // default, so an empty object gives 1920 by 1080 at 30 frames per second.
            auto num = [&c](const char* k, double def) {
                auto it = c.find(k);
                return it != c.end() && it->is_number() ? it->get<double>() : def;
            };
            BlankOptions o;
            o.fps = std::trunc(num("fps", 30));
            // Fractions are cut off and both sides are at least 1, so a width of 0.5 becomes 1.
            // The resolution then comes from the shorter side: 1920 by 1080 gives 1080, 100 by 100
            // is lifted to 240, and 8000 by 6000 is held at 4320.
            const auto w = std::max<std::int64_t>(1, std::int64_t(std::trunc(num("w", 1920))));
            const auto h = std::max<std::int64_t>(1, std::int64_t(std::trunc(num("h", 1080))));
            // w × h pixels: the short side is the frame's resolution, within what a project holds.
            o.resolution = std::clamp<std::int64_t>(std::min(w, h), 240, 4320);
            unawaited([](HomeScreen* self, std::shared_ptr<bool> alive, std::int64_t w, std::int64_t h,
                         BlankOptions o) -> QCoro::Task<> {
                auto creating = self->container_.notifier(projectsProvider).createBlank("Démo multipiste", w, h, o);
                ProjectPtr p = co_await std::move(creating);
                if (*alive) (void)self->router_.push("/editor/" + p->id());
            }(this, alive, w, h, o));
        }));
    }
    if (hooks.sheet && *hooks.sheet == "new") {
        automation_.push_back(sched.afterNextFrame([this] {
            unawaited([](QPointer<HomeScreen> self) -> QCoro::Task<> {
                // The spec chosen in the sheet is dropped, so this hook shows the sheet without
                // creating a project.
                auto showing = showNewCreationSheet(self);
                (void)co_await std::move(showing);
            }(this));
        }));
    }
    if (hooks.sheet && *hooks.sheet == "montage") {
        automation_.push_back(sched.afterNextFrame([this] {
            unawaited(parts_.montageSheet(this));
        }));
    }
    if (hooks.montage && hooks.montage->is_object()) {
        const Json m = *hooks.montage;
        automation_.push_back(sched.afterNextFrame([this, m] {
            unawaited(parts_.montageRun(this, container_, router_, m));
        }));
    }
    if (!hooks.demo.empty()) {
        std::string text = "[";
        // Builds a readable list for the log: two paths come out as "[a.mp4, b.mp4]".
        for (std::size_t i = 0; i < hooks.demo.size(); ++i) text += (i ? ", " : "") + hooks.demo[i];
        AppLog::write("demo import: " + text + "]");
        const auto paths = hooks.demo;
        automation_.push_back(sched.afterNextFrame([this, alive, paths] {
            unawaited([](HomeScreen* self, std::shared_ptr<bool> alive, std::vector<std::string> paths) -> QCoro::Task<> {
                // Takes the same route as createFrom, with a fixed title and the paths from the
                // hook in place of a pick or a drop.
                auto creating = self->container_.notifier(projectsProvider).create(paths, "Démo");
                ProjectPtr p = co_await std::move(creating);
                if (*alive) (void)self->router_.push("/process/" + p->id());
            }(this, alive, paths));
        }));
    }
}

}  // namespace tessaro
