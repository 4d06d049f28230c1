/*
 * Lays out a screen's chrome around its child: a glass side panel, a top bar with a slide-in
 * sidebar, or nothing, depending on the width. The shell's geometry is set in one place, relayout,
 * which runs on resizes, scale changes and each step of the width and slide tweens; it picks the
 * mode and reads the tweens' current values. Those two tweens hold logical pixels, scaled only
 * when geometry is set. A sidebar picks its wide or narrow look from the width it is given.
 * Collapsing goes through the shared SidebarCollapsed state, and a listener brings it back as a
 * tween target.
 */
#include "features/shell/presentation/app_shell.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_layout.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_spring.h"
#include "core/theme/kv_text.h"
#include "core/ui/brand_mark.h"
#include "core/ui/glass.h"
#include "core/ui/kv_ambient.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_pressable.h"
#include "features/projects/application/projects_controller.h"
#include "l10n/l10n.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

namespace tessaro {
namespace app_shell_impl {
namespace {

constexpr double kItemHeight = 40;
constexpr double kItemGap = 4;
constexpr double kItemPad = 12;
constexpr double kItemRadius = 12;
constexpr double kItemIcon = 18;
// Left, top, right, bottom, in logical pixels. relayout adds the first and third (14 + 14 = 28) to
// the sidebar's width to get the panel's, so a change here moves the child as well.
constexpr double kPanelPad[4] = {14, 18, 14, 14};
constexpr double kSlideOpenLeft = ShellMetrics::outer;

QIcon shellIcon(const char* name, KvIconStyle style = KvIconStyle::round) {
    return kvIcon(QString::fromLatin1(name), style);
}

// One line of text cut by fading its end out when it does not fit.
void paintFadedText(QPainter& p, const QRectF& rect, const KvTextStyle& style, const QString& text) {
    // Half a pixel of overflow still counts as fitting, so rounding in the layout does not fade a
    // text that has its full width.
    const double full = kvTextWidth(style, text);
    if (full <= rect.width() + 0.5) {
        kvDrawText(p, rect, style, text, Qt::AlignLeft | Qt::AlignVCenter, false);
        return;
    }
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The text is faded on a layer of its own: the mask below multiplies whatever is already
    // there, and on `p` directly it would also cut away the background. The layer is sized in
    // device pixels to stay sharp, and is at least 1 x 1 because an empty image cannot be painted
    // on.
    QImage layer(QSize(std::max(1, int(std::ceil(rect.width() * dpr))), std::max(1, int(std::ceil(rect.height() * dpr)))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::TextAntialiasing);
        // Drawn at its full width and cut by the layer's edge, so the fade runs over real glyphs
        // and not over the end of a shortened text.
        kvDrawText(lp, QRectF(0, 0, full + 2, rect.height()), style, text, Qt::AlignLeft | Qt::AlignVCenter, false);
        // DestinationIn keeps the drawn pixels times the gradient's alpha. For a rect 100 wide at
        // scale 1 the fade is 24: opaque up to 76, then falling to nothing at 100. A rect narrower
        // than 24 fades over its whole width.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const double fade = std::min(rect.width(), KvScale::px(24));
        QLinearGradient g(rect.width() - fade, 0, rect.width(), 0);
        g.setColorAt(0, QColor(0, 0, 0, 255));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        lp.fillRect(QRectF(0, 0, rect.width(), rect.height()), g);
    }
    p.drawImage(rect.topLeft(), layer);
}

// Gives the width tween its start value, so a shell opens already collapsed or wide instead of
// animating there. The load comes first, since value() is false until the store has been read.
double initialSidebarWidth() {
    SidebarCollapsed& collapsed = SidebarCollapsed::instance();
    collapsed.loadOnce();
    return collapsed.value() ? ShellMetrics::sidebarCollapsed : ShellMetrics::sidebarWide;
}

void paintStillMark(QPainter& p, const QRectF& rect) {
    paintBrandMark(p, rect, KvColors::fg(), kvArgb(ShellMetrics::brandAccent), 0);
}

}  // namespace
}  // namespace app_shell_impl

using namespace app_shell_impl;

// A reference and not a copy: writing through either name changes the one flag in KvTween.
bool& AppShell::reduceMotion = KvTween::reduceMotion;

// ---- AppLogo

AppLogo::AppLogo(QWidget* parent) : QWidget(parent) {
    setObjectName("appLogo");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

namespace app_shell_impl {
namespace {
// Shared by sizeHint and paintEvent, so the width that is measured belongs to the text that is
// drawn.
KvTextStyle logoStyle() {
    KvTextStyle s = KvText::title();
    s.letterSpacing = -0.3;
    return s;
}
const QString kLogoName = QStringLiteral("tessaro");
}  // namespace
}  // namespace app_shell_impl

QSize AppLogo::sizeHint() const {
    const double w = KvScale::px(28 + 10) + kvTextWidth(logoStyle(), kLogoName);
    return QSize(int(std::ceil(w)), KvScale::ipx(28));
}

// Only the mark is guaranteed room. A layout may squeeze the logo below its hint, and paintEvent
// then fades the name and, once nothing is left beside the mark, leaves it out.
QSize AppLogo::minimumSizeHint() const { return QSize(KvScale::ipx(28), KvScale::ipx(28)); }

void AppLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mark = KvScale::px(28);
    const double y = (height() - mark) / 2;
    paintStillMark(p, QRectF(0, y, mark, mark));
    const double x = mark + KvScale::px(10);
    if (x < width()) paintFadedText(p, QRectF(x, 0, width() - x, height()), logoStyle(), kLogoName);
}

// ---- AppSidebar

class AppSidebar::Item : public KvPressable {
public:
    // The label is a function and not a string, so retranslate can read it again in the new
    // language. `current` is fixed for the item's life: the highlight does not follow the router,
    // it belongs to the section the sidebar was built for.
    Item(std::function<QString()> label, QIcon icon, bool current, std::function<void()> tap, QWidget* parent)
        : KvPressable(parent), label_(std::move(label)), icon_(std::move(icon)), current_(current) {
        setPressedScale(0.97);
        setHoverScale(1.02);
        setOnTap(std::move(tap));
        setAttribute(Qt::WA_NoSystemBackground);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        retranslate();
    }
    void retranslate() {
        setSemanticLabel(label_());
        update();
    }
    void setNarrow(bool narrow) {
        narrow_ = narrow;
        update();
    }
    void setTrailing(QString text) {
        trailing_ = std::move(text);
        update();
    }
    QString label() const { return label_(); }
    QSize sizeHint() const override { return QSize(KvScale::ipx(kItemHeight), KvScale::ipx(kItemHeight)); }
    // No minimum width, so the items never stop the sidebar from shrinking while it collapses.
    QSize minimumSizeHint() const override { return QSize(0, KvScale::ipx(kItemHeight)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        if (current_) {
            const double radius = KvScale::px(kItemRadius);
            p.setPen(Qt::NoPen);
            p.setBrush(kvArgb(0x24FFFFFF));
            p.drawRoundedRect(r, radius, radius);
        }
        const double icon = KvScale::px(kItemIcon);
        // The narrow look shows the icon alone; the semantic label set in retranslate still names
        // the item.
        if (narrow_) {
            kvPaintIcon(p, icon_, QRectF(r.center().x() - icon / 2, r.center().y() - icon / 2, icon, icon), KvColors::text());
            return;
        }
        const double pad = KvScale::px(kItemPad);
        kvPaintIcon(p, icon_, QRectF(pad, r.center().y() - icon / 2, icon, icon), KvColors::text());
        // The row is filled from the right: the trailing text takes its room first and the label
        // fades in what remains. At scale 1 and 210 wide, `right` starts at 198; a count 7 wide
        // moves it to 198 - 7 - 8 = 183, and the label gets 40 to 183.
        double right = r.width() - pad;
        if (!trailing_.isEmpty()) {
            const KvTextStyle cap = KvText::caption();
            const double tw = kvTextWidth(cap, trailing_);
            kvDrawText(p, QRectF(right - tw, 0, tw + 1, r.height()), cap, trailing_, Qt::AlignRight | Qt::AlignVCenter, false);
            right -= tw + KvScale::px(8);
        }
        const double x = pad + icon + KvScale::px(10);
        if (right > x) paintFadedText(p, QRectF(x, 0, right - x, r.height()), KvText::label(), label_());
    }

private:
    std::function<QString()> label_;
    QIcon icon_;
    bool current_;
    bool narrow_ = false;
    QString trailing_;
};

AppSidebar::AppSidebar(ShellHost host, AppSection section, std::function<void()> onNewProject,
                       std::function<void()> onCollapse, bool overlay, QWidget* parent)
    : QWidget(parent), overlay_(overlay) {
    setObjectName(overlay ? "shell-slide-sidebar" : "shell-sidebar");
    setAttribute(Qt::WA_NoSystemBackground);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    wideHeader_ = new QWidget(this);
    auto* wideRow = new QHBoxLayout(wideHeader_);
    wideRow->setSpacing(0);
    logo_ = new AppLogo(wideHeader_);
    wideRow->addWidget(logo_, 1);
    narrowHeader_ = new QWidget(this);
    auto* narrowColumn = new QVBoxLayout(narrowHeader_);
    narrowColumn->setSpacing(0);
    mark_ = new BrandMark(28, std::nullopt, false, narrowHeader_);
    narrowColumn->addWidget(mark_, 0, Qt::AlignHCenter);
    // Starts as a child of the sidebar itself; applyLook puts it into whichever header is shown,
    // so one button serves both looks.
    headerButton_ = new KvIconButton(QIcon(), std::move(onCollapse), 30, false, {}, this);
    headerButton_->setObjectName("shell-collapse");
    column_->addWidget(wideHeader_);
    column_->addWidget(narrowHeader_);

    tk::Router& router = host.router;
    // The handlers keep a reference to the router itself, not to the local name, so they work
    // after the constructor returns but need the router to outlive the sidebar.
    auto open = [&router](AppSection s) { return std::function<void()>([&router, s] { openSection(router, s); }); };
    auto add = [&](const char* key, QIcon icon, std::function<QString()> label, std::optional<AppSection> dest,
                   std::function<void()> tap) {
        // `dest` is optional, and an empty one equals no section, so the new-project item is never
        // highlighted.
        auto* item = new Item(std::move(label), icon, dest == section, std::move(tap), this);
        item->setObjectName(QStringLiteral("shell-item-") + key);
        items_.push_back(item);
        column_->addWidget(item);
        column_->addSpacing(0);  // set to the item gap by applyLook
    };
    // Has to stay the first item added: setProjectCount writes its number to items_.front().
    add("projects", shellIcon("video_library", KvIconStyle::outlined), [] { return L10n::of().sidebarProjects(); }, AppSection::projects,
        open(AppSection::projects));
    add("new", shellIcon("add_circle_outline", KvIconStyle::outlined), [] { return L10n::of().newProject(); }, std::nullopt,
        [&router, cb = std::move(onNewProject)] { newProjectFrom(router, cb); });
    add("generate", shellIcon("auto_awesome"), [] { return L10n::of().generateTitle(); }, AppSection::generate,
        open(AppSection::generate));
    // Takes up the spare height, which pushes account and settings to the bottom.
    column_->addStretch(1);
    add("account", shellIcon("person", KvIconStyle::outlined), [] { return L10n::of().account(); }, AppSection::account, open(AppSection::account));
    add("settings", shellIcon("tune"), [] { return L10n::of().sidebarSettings(); }, AppSection::settings, open(AppSection::settings));

    connect(&KvScale::instance(), &KvScale::changed, this, [this] {
        // A new scale often leaves the sidebar as narrow or wide as before, and applyLook would
        // then return early with the old pixel sizes. Clearing the remembered look forces a full
        // pass.
        narrowShown_.reset();
        applyLook();
    });
    applyLook();
}

bool AppSidebar::isNarrow() const { return sidebarLooksNarrow(KvScale::toLogical(width())); }

void AppSidebar::setProjectCount(int count) {
    projectCount_ = count;
    items_.front()->setTrailing(QString::number(count));
}

// Takes the key without its prefix, such as "projects"; an unknown key gives an empty string.
QString AppSidebar::itemLabel(const QString& key) const {
    for (Item* item : items_)
        if (item->objectName() == QStringLiteral("shell-item-") + key) return item->label();
    return {};
}

void AppSidebar::retranslate() {
    for (Item* item : items_) item->retranslate();
    // The header button's tooltip is translated too, but only applyLook sets it, so the remembered
    // look is cleared to make it run in full.
    narrowShown_.reset();
    applyLook();
}

void AppSidebar::resizeEvent(QResizeEvent*) { applyLook(); }

// Runs on every resize, so on each step of the collapse animation, but does its work only when the
// look flips or narrowShown_ was cleared. Going from 210 to 50, the switch to narrow happens once,
// on the first width below 150.
void AppSidebar::applyLook() {
    const bool narrow = isNarrow();
    if (narrowShown_ == narrow) return;
    narrowShown_ = narrow;
    const auto px = [](double v) { return KvScale::ipx(v); };
    // Header: the mark over the button when narrow, the logo beside it when wide.
    if (narrow) {
        auto* c = static_cast<QVBoxLayout*>(narrowHeader_->layout());
        c->setContentsMargins(0, 0, 0, px(10));
        c->setSpacing(px(8));
        // Adding the button to this layout also takes it out of the other header's: Qt moves a
        // widget that is already laid out. It must leave the wide header before that one is
        // hidden, or it would vanish with it.
        c->addWidget(headerButton_, 0, Qt::AlignHCenter);
    } else {
        auto* r = static_cast<QHBoxLayout*>(wideHeader_->layout());
        r->setContentsMargins(px(6), 0, 0, px(22));
        r->addWidget(headerButton_, 0, Qt::AlignVCenter);
    }
    wideHeader_->setVisible(!narrow);
    narrowHeader_->setVisible(narrow);
    // The slide-in sidebar's button closes it and does not collapse it, so it shows the close icon
    // in either look.
    headerButton_->setIcon(shellIcon(overlay_ ? "close" : narrow ? "keyboard_double_arrow_right" : "keyboard_double_arrow_left"));
    headerButton_->setToolTip(narrow ? L10n::of().sidebarExpand() : L10n::of().sidebarCollapse());
    for (Item* item : items_) {
        item->setNarrow(narrow);
        item->setFixedHeight(px(kItemHeight));
    }
    // The spacer after each item is its bottom margin.
    for (int i = 0; i < column_->count(); ++i) {
        QLayoutItem* li = column_->itemAt(i);
        // Only a spacer right after an item is a gap. The stretch is a spacer item as well, but
        // what precedes it is the generate item's gap and not a widget, so it is passed over and
        // keeps stretching.
        if (li->spacerItem() && i > 0 && column_->itemAt(i - 1)->widget() &&
            dynamic_cast<Item*>(column_->itemAt(i - 1)->widget()))
            li->spacerItem()->changeSize(0, px(kItemGap), QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    // Qt does not notice changeSize by itself; without this the layout would go on using its
    // cached sizes.
    column_->invalidate();
}

// ---- ShellTopBar

class ShellTopBar::Title : public QWidget {
public:
    explicit Title(QWidget* parent) : QWidget(parent) {
        // The width hint is ignored, so a long title cannot widen the bar; the title gets what the
        // buttons and gaps leave.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setText(QString text) {
        text_ = std::move(text);
        update();
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        kvDrawText(p, QRectF(rect()), KvText::headline(), text_, Qt::AlignLeft | Qt::AlignVCenter, true);
    }

private:
    QString text_;
};

ShellTopBar::ShellTopBar(ShellHost host, std::function<QString()> title, std::function<void()> onMenu, QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
    setObjectName("shell-topbar");
    setAttribute(Qt::WA_NoSystemBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    glass_ = new Glass(KvGlassLook{22, 26, 0.10, false}, this);
    glass_->setPadding(8, 6, 8, 6);
    outer->addWidget(glass_);
    auto* row = new QWidget(glass_);
    row->setAttribute(Qt::WA_NoSystemBackground);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    tk::Router& router = host.router;
    menu_ = new KvIconButton(shellIcon("menu"), std::move(onMenu), 40, false, {}, row);
    menu_->setObjectName("shell-menu");
    mark_ = new BrandMark(24, std::nullopt, false, row);
    titleView_ = new Title(row);
    titleView_->setObjectName("shell-title");
    // Like the sidebar's handlers, this refers to the router itself, which must outlive the bar.
    projects_ = new KvIconButton(shellIcon("video_library", KvIconStyle::outlined), [&router] { openSection(router, AppSection::projects); }, 40,
                                 false, {}, row);
    projects_->setObjectName("shell-projects");
    // Pushes even over an account page: the bar never goes through the section rules here.
    account_ = new KvIconButton(shellIcon("person_outline"), [&router] { (void)router.push("/account"); }, 40, false, {},
                                row);
    account_->setObjectName("shell-account");
    h->addWidget(menu_);
    // The gaps are empty widgets, since they differ (4 and 10) and applyMetrics has to resize them
    // when the scale changes.
    gap1_ = new QWidget(row);
    h->addWidget(gap1_);
    h->addWidget(mark_, 0, Qt::AlignVCenter);
    gap2_ = new QWidget(row);
    h->addWidget(gap2_);
    h->addWidget(titleView_, 1);
    h->addWidget(projects_);
    h->addWidget(account_);
    glass_->setChild(row);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { applyMetrics(); });
    applyMetrics();
    retranslate();
}

void ShellTopBar::applyMetrics() {
    gap1_->setFixedWidth(KvScale::ipx(4));
    gap2_->setFixedWidth(KvScale::ipx(10));
    titleView_->setFixedHeight(KvScale::ipx(40));
    updateGeometry();
}

QString ShellTopBar::shownTitle() const { return titleView_->text(); }

void ShellTopBar::retranslate() {
    const L10n& l = L10n::of();
    // Read again on each language change; none or empty: the product name.
    const QString title = title_ ? title_() : QString();
    titleView_->setText(title.isEmpty() ? l.appName() : title);
    menu_->setToolTip(l.menu());
    menu_->setSemanticLabel(l.menu());
    projects_->setToolTip(l.sidebarProjects());
    projects_->setSemanticLabel(l.sidebarProjects());
    account_->setToolTip(l.account());
    account_->setSemanticLabel(l.account());
}

// Keeps the function for later language changes and shows its present result at once.
void ShellTopBar::setTitle(std::function<QString()> title) {
    title_ = std::move(title);
    retranslate();
}

// ---- AppShell

class AppShell::Scrim : public QWidget {
public:
    Scrim(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName("shell-scrim");
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setOpacity(double o) {
        opacity_ = o;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity_ <= 0) return;
        QPainter p(this);
        QColor c = kvArgb(ShellMetrics::scrimArgb);
        // The opacity scales the colour's own alpha: 0x99 is 0.6, so halfway through the fade the
        // page is darkened by 0.3.
        c.setAlphaF(c.alphaF() * opacity_);
        p.fillRect(rect(), c);
    }
    // Accepting the press keeps it from passing on to the shell and makes Qt send the release here
    // as well.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Counts as a tap only when released over the scrim, so dragging off it cancels.
        if (rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
    double opacity_ = 0;
};

AppShell::AppShell(ShellHost host, AppSection section, std::unique_ptr<QWidget> child, AppShellOptions options,
                   QWidget* parent)
    : QWidget(parent),
      host_(host),
      section_(section),
      options_(std::move(options)),
      widthTween_(initialSidebarWidth(), ShellMetrics::springMs, [](double t) { return kvSpring()(t); },
                  [this](double) { relayout(); }),
      scrimTween_(0, ShellMetrics::scrimMs, [](double t) { return t; },
                  [this](double v) {
                      scrim_->setOpacity(v);
                      // Hidden only after a completed fade-out. The open_ check keeps it up when
                      // the panel is opened again while the fade starts from zero.
                      if (!open_ && v <= 0) scrim_->hide();
                  }),
      slideTween_(ShellMetrics::slideClosedLeft, ShellMetrics::springMs, [](double t) { return kvSpring()(t); },
                  [this](double) { relayout(); }) {
    setObjectName("appShell");
    SidebarCollapsed& collapsed = SidebarCollapsed::instance();
    if (options_.ambient) {
        ambient_ = new KvAmbient(this);
        ambient_->setObjectName("shell-ambient");
        ambient_->setIntensity(0.7);
        ambient_->setImagePath(options_.ambientImage);
    }
    // A missing child becomes a blank widget, so relayout can place child_ without checking. The
    // unique_ptr lets go here and the Qt parent set on the next line owns the widget from then on.
    child_ = child ? child.release() : new QWidget();
    child_->setParent(this);

    sidePanel_ = new Glass(KvGlassLook{26, 26, 0.10, false}, this);
    sidePanel_->setObjectName("shell-side-panel");
    sidePanel_->setPadding(kPanelPad[0], kPanelPad[1], kPanelPad[2], kPanelPad[3]);
    // Both sidebars get the same host, section and new-project callback, and differ in their
    // header button: this one flips the shared collapsed state, the slide-in one below only closes
    // itself.
    sidebar_ = new AppSidebar(host_, section_, options_.onNewProject, [] { toggleSidebar(); }, false);
    sidePanel_->setChild(sidebar_);

    topBar_ = new ShellTopBar(host_, options_.title, [this] { openSlideIn(); }, this);
    scrim_ = new Scrim([this] { closeSlideIn(); }, this);
    scrim_->hide();
    slidePanel_ = new Glass(KvGlassLook{26, 26, 0.16, false}, this);
    slidePanel_->setObjectName("shell-slide-panel");
    slidePanel_->setPadding(kPanelPad[0], kPanelPad[1], kPanelPad[2], kPanelPad[3]);
    slideSidebar_ = new AppSidebar(host_, section_, options_.onNewProject, [this] { closeSlideIn(); }, true);
    slidePanel_->setChild(slideSidebar_);

    // The state is shared, so a toggle in one shell reaches every living shell. The listener only
    // sets a new target; the tween's steps call relayout, and the child's left edge follows the
    // panel.
    subs_.push_back(collapsed.addListener([this] {
        widthTween_.animateTo(SidebarCollapsed::instance().value() ? ShellMetrics::sidebarCollapsed
                                                                   : ShellMetrics::sidebarWide);
    }));
    // The projects item counts the list; 0 while it loads or after a failed load.
    subs_.push_back(host_.container.listen(
        projectsProvider,
        [this](const ProjectsState&, const ProjectsState& s) {
            const int n = int(s.list().size());
            sidebar_->setProjectCount(n);
            slideSidebar_->setProjectCount(n);
        },
        true));
    // Connected after the sidebars and the top bar have made their own connections. Qt calls slots
    // in the order they were connected, so the bar has its new metrics before relayout asks for
    // its height.
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { relayout(); });
    relayout();
}

AppShell::~AppShell() = default;

void AppShell::openSlideIn() { setOpen(true); }
void AppShell::closeSlideIn() { setOpen(false); }

// open_ changes before the tweens start because their callbacks read it: the scrim's to decide on
// hiding, and relayout to show the slide panel from the first step. Repeating the current state
// does nothing, so a second tap on the scrim does not restart the closing animation.
void AppShell::setOpen(bool open) {
    if (open_ == open) return;
    open_ = open;
    // While it fades out the scrim is still visible but lets the mouse through, so the page can be
    // used as soon as closing begins.
    scrim_->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    if (open && mode_ == ShellMode::topBar) scrim_->show();
    scrimTween_.animateTo(open ? 1.0 : 0.0);
    slideTween_.animateTo(open ? kSlideOpenLeft : ShellMetrics::slideClosedLeft);
}

void AppShell::resizeEvent(QResizeEvent*) { relayout(); }

void AppShell::paintEvent(QPaintEvent*) {
    // The ambient widget covers the whole shell, so the plain background is needed only without
    // it.
    if (ambient_) return;
    QPainter p(this);
    p.fillRect(rect(), KvColors::bg());
}

void AppShell::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        sidebar_->retranslate();
        slideSidebar_->retranslate();
        topBar_->retranslate();
    }
}

// Works from the present width and tween values alone, so it can be called at any time and as
// often as needed. It leaves open_ untouched: a slide-in that is open when the window widens is
// hidden, and shows again when the top bar returns.
void AppShell::relayout() {
    const double logicalWidth = KvScale::toLogical(width());
    mode_ = shellLayoutFor(shellModeFor(kvLayoutForWidth(logicalWidth), logicalWidth), options_.allowTopBar);
    const auto px = [](double v) { return KvScale::px(v); };
    const QRectF all(rect());
    if (ambient_) {
        ambient_->setGeometry(rect());
        ambient_->lower();
    }
    // 30 + 12 = 42 logical pixels, where both the side panel and the slide-in panel begin.
    const double top = px(ShellMetrics::windowTop + ShellMetrics::outer);
    const double chrome = kPanelPad[0] + kPanelPad[2];
    if (mode_ == ShellMode::none) {
        // A compact window: the screen is a page of its own, with no sidebar or top bar.
        sidePanel_->hide();
        topBar_->hide();
        scrim_->hide();
        slidePanel_->hide();
        const int childTop = int(std::round(px(ShellMetrics::windowTop)));
        child_->setGeometry(0, childTop, width(), std::max(0, height() - childTop));
        return;
    }
    if (mode_ == ShellMode::sidebar) {
        topBar_->hide();
        scrim_->hide();
        slidePanel_->hide();
        const double left = px(ShellMetrics::outer);
        // The tween holds the sidebar's width without padding, so the panel is 210 + 28 = 238 wide
        // when open and 50 + 28 = 78 when collapsed. In a window 800 high at scale 1 it is 800 -
        // 42 - 12 = 746 high.
        const QRectF panel(left, top, px(widthTween_.value() + chrome), all.height() - top - px(ShellMetrics::outer));
        sidePanel_->setGeometry(panel.toRect());
        sidePanel_->show();
        // QRect::right() is the last column inside the rect, so one more is the first free one:
        // left 12 and width 238 give right 249, and the child starts at 250. Using the rounded
        // geometry avoids a gap or overlap while the width animates.
        const int childLeft = sidePanel_->geometry().right() + 1;
        child_->setGeometry(childLeft, int(std::round(top)), std::max(0, width() - childLeft),
                            std::max(0, height() - int(std::round(top))));
        return;
    }
    sidePanel_->hide();
    topBar_->show();
    const int barTop = int(std::round(px(ShellMetrics::windowTop + 10)));
    const int side = int(std::round(px(16)));
    const int barHeight = topBar_->sizeHint().height();
    topBar_->setGeometry(side, barTop, std::max(0, width() - 2 * side), barHeight);
    const int childTop = barTop + barHeight;
    child_->setGeometry(0, childTop, width(), std::max(0, height() - childTop));
    scrim_->setGeometry(rect());
    // Stays visible after closing until the fade has reached zero.
    scrim_->setVisible(open_ || scrimTween_.value() > 0);
    scrim_->raise();
    // The slide-in panel keeps the wide width whatever the collapsed state. Closed, its left edge
    // is at -280 and its right edge at -280 + 238 = -42, fully outside the window.
    const QRectF panel(px(slideTween_.value()), top, px(ShellMetrics::sidebarWide + chrome),
                       all.height() - top - px(ShellMetrics::outer));
    slidePanel_->setGeometry(panel.toRect());
    slidePanel_->setVisible(open_ || slideTween_.value() > ShellMetrics::slideClosedLeft);
    // Raised after the scrim, so the order from the bottom is page and bar, scrim, panel; the
    // other way round the scrim would cover the panel and take its taps.
    slidePanel_->raise();
}

}  // namespace tessaro
