/*
 * Builds the settings page and the dialog that hosts it, with a section list on one side and the
 * chosen section's content on the other. One widget tree serves three arrangements: a glass panel
 * with rows, a strip of chips above the detail, and a compact page that shows either the list or
 * one section. applyFrame() picks the arrangement from the available width and the scale, while
 * section_ holds the choice that the rows, the chips and the detail follow. Row taps, chip taps
 * and outside jump requests meet in open(), which updates the selection, filters the lists again
 * and replaces the content. List widgets are created once and then shown or hidden by the search,
 * whereas section content is destroyed and built anew on a change.
 */
#include "features/settings/presentation/settings_screen.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QAction>
#include <QLineEdit>
#include <QToolButton>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/glass.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_button.h"
#include "core/theme/kv_layout.h"
#include "features/shell/application/shell_navigation.h"
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPointer>
#include <QVariantAnimation>
#include <QMouseEvent>
#include "core/prefs/prefs_controller.h"
#include "core/ui/settings_kit.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"

namespace tessaro {

// Carries a request from elsewhere to show a section. A living SettingsScreen listens to it, opens
// the section and clears the request.
const tk::NotifierProvider<SettingsJump> settingsJumpProvider{[](tk::Ref&) { return std::make_shared<SettingsJump>(); }};

namespace settings_screen_impl {
namespace {

// The one toast of a run for preferences that could not be written.
[[maybe_unused]] const bool kPrefWriteNoticeInstalled = [] {
    // This runs during static initialisation, so it merely registers the callback; the window is
    // looked up later, when a write has failed.
    setPrefWriteFailureNotice([] {
        // Without an active window the visible top-level windows are searched, and the last
        // visible one in Qt's list is used. If there is none either, no toast appears.
        QWidget* window = QApplication::activeWindow();
        if (!window)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) window = w;
        if (window) showKvToast(window, st("err.prefs"), kvIcon("error_outline"));
    });
    return true;
}();

// One row of the navigation list: the section icon in a small square, the label; the label
// is read while painting, so a language change shows without rebuilding.
class NavRow : public KvPressable {
public:
    // The large variant belongs to the compact list: a taller row with the body font and a chevron
    // at the right. The small one belongs to the side panel.
    NavRow(SettingsSection s, bool selected, std::function<void()> onTap, bool large = false)
        : section_(s), selected_(selected), large_(large) {
        setObjectName(QString("settings-nav-") + sectionInfo(s).name);
        setPressedScale(0.98);
        setHoverScale(1.02);
        setSemanticLabel(st(sectionInfo(s).labelKey));
        setOnTap(std::move(onTap));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The size hint depends on the scale, so the layout must be told to ask for it again.
        connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override {
        // The fixed parts mirror paintEvent(): inset 8, square 28, gap 10 and right inset 8 make
        // 54 units for a small row. At factor 1 a label 100 px wide therefore asks for 154 px.
        // Change these numbers together with the painting.
        QFontMetricsF fm((large_ ? KvText::body() : KvText::label()).font());
        const double w = KvScale::px(8 + 28 + 10 + 8 + (large_ ? 24 : 0)) + fm.horizontalAdvance(st(sectionInfo(section_).labelKey));
        return {static_cast<int>(std::ceil(w)), KvScale::ipx(large_ ? 48 : 38)};
    }
    void setSelected(bool s) {
        selected_ = s;
        update();
    }

protected:
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::LanguageChange) {
            // The spoken label is stored text, unlike the painted one, so it has to be set again.
            // The new label also has another width, hence the geometry update.
            setSemanticLabel(st(sectionInfo(section_).labelKey));
            updateGeometry();
            update();
        }
        KvPressable::changeEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double u = KvScale::factor();
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(KvColors::surfaceHigher());
            p.drawRoundedRect(QRectF(rect()), 12 * u, 12 * u);
        }
        // The square is centred vertically: at factor 1 a row 38 high leaves 5 above and below.
        // The inset of 6 on each side then leaves 16 for the icon.
        const QRectF square(8 * u, (height() - 28 * u) / 2, 28 * u, 28 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? KvColors::fg() : KvColors::surfaceHigh());
        p.drawRoundedRect(square, 8 * u, 8 * u);
        kvPaintIcon(p, kvIcon(sectionInfo(section_).icon), square.adjusted(6 * u, 6 * u, -6 * u, -6 * u),
                    selected_ ? KvColors::onFg() : KvColors::text());
        auto style = (large_ ? KvText::body() : KvText::label()).withWeight(selected_ ? 600 : 500);
        p.setFont(style.font());
        p.setPen(KvColors::text());
        // Space kept free at the right of the label. In a large row the chevron starts 30 units
        // from the edge, so 34 leaves a gap of 4 before it.
        const double end = large_ ? 34 * u : 8 * u;
        if (large_)
            kvPaintIcon(p, kvIcon("chevron_right"), QRectF(width() - 30 * u, (height() - 20 * u) / 2, 20 * u, 20 * u),
                        KvColors::textMuted());
        // At factor 1 a small row 220 wide gives the label 220 - 36 - 10 - 8 = 166 px; a longer
        // label is cut with an ellipsis.
        const QRectF text(square.right() + 10 * u, 0, width() - square.right() - 10 * u - end, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(st(sectionInfo(section_).labelKey), Qt::ElideRight, text.width()));
    }

private:
    SettingsSection section_;
    bool selected_;
    bool large_;
};

// Heading above a group of sections. Its text key is made from the group number, so group 2 reads
// "group.2"; the number is kept to look the text up again when the language changes.
class GroupHeading : public SText {
public:
    explicit GroupHeading(int group)
        : SText(st(QString("group.%1").arg(group)),
                [] {
                    auto s = KvText::caption();
                    s.letterSpacing = 0.8;
                    s.color = KvColors::textMuted();
                    return s;
                }),
          group_(group) {
        setUpper(true);
    }

protected:
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::LanguageChange) setText(st(QString("group.%1").arg(group_)));
        SText::changeEvent(e);
    }

private:
    int group_;
};

}  // namespace
}  // namespace settings_screen_impl

using namespace settings_screen_impl;

// Creates the widgets of all arrangements up front, apart from the nav rows, which rebuildNav()
// adds. openedAt_ keeps the section given here even after section_ moves on, because back() needs
// to know whether the screen was entered through the list or straight at a section.
SettingsScreen::SettingsScreen(tk::ProviderContainer& container, SettingsParts& parts,
                               std::optional<SettingsSection> section, bool modal,
                               QWidget* parent)
    : QWidget(parent), container_(container), parts_(parts), section_(section), openedAt_(section), modal_(modal) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(KvScale::ipx(12), KvScale::ipx(12), KvScale::ipx(20), 0);
    row->setSpacing(KvScale::ipx(16));

    auto* nav = new Glass(KvGlassLook{20, 26, 0.12, false}, this);
    nav->setObjectName("settings-nav");
    auto* navBody = new QWidget(nav);
    navBody->setAttribute(Qt::WA_TranslucentBackground);
    auto* nv = new QVBoxLayout(navBody);
    navBodyLayout_ = nv;
    nv->setContentsMargins(KvScale::ipx(10), KvScale::ipx(10), KvScale::ipx(10), KvScale::ipx(10));
    searchField_ = new QLineEdit(navBody);
    searchField_->setObjectName("settings-search");
    searchField_->setClearButtonEnabled(true);
    // The field's clear button is announced by what it does.

    searchField_->setPlaceholderText(st("search"));
    // Must come before the loop below: the field creates a tool button for an action when it is
    // added, and the loop names the buttons that exist by then.
    searchField_->addAction(kvIcon("search"), QLineEdit::LeadingPosition);
    // The field's icon buttons are announced by what they do.
    for (auto* b : searchField_->findChildren<QToolButton*>()) {
        const QAction* a = b->defaultAction();
        // Qt gives the built-in clear action this internal object name, which is how its button is
        // told apart from the magnifier's.
        const bool clear = a && a->objectName() == QLatin1String("_q_qlineeditclearaction");
        b->setAccessibleName(clear ? st("search.clear") : st("search"));
    }
    // The style sheet holds finished colours and pixel sizes, so it is composed again after each
    // theme or scale change. The first arg() call fills %1 and %2 together, the following ones
    // fill %3 to %5 in turn.
    auto styleSearch = [this] {
        searchField_->setFont(KvText::body().font());
        searchField_->setStyleSheet(QString("QLineEdit{background:%1;border:1px solid %2;border-radius:%3px;padding:%4px;color:%5;}")
                                        .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::stroke().name(QColor::HexArgb))
                                        .arg(KvScale::ipx(12))
                                        .arg(KvScale::ipx(6))
                                        .arg(KvColors::text().name(QColor::HexArgb)));
    };
    styleSearch();
    connect(&KvScale::instance(), &KvScale::changed, searchField_, styleSearch);
    themeSub_ = KvTheme::changes().listen([styleSearch](const int&, const int&) { styleSearch(); });
    // Typing, the clear button and setSearch() all arrive here, so the lists are filtered in one
    // place.
    connect(searchField_, &QLineEdit::textChanged, this, [this] { rebuildNav(); });
    nv->addWidget(searchField_);
    auto* navScroll = new QScrollArea(navBody);
    navScroll->setWidgetResizable(true);
    navScroll->setFrameShape(QFrame::NoFrame);
    navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    navScroll->viewport()->setAutoFillBackground(false);
    navList_ = new QWidget();
    navList_->setAttribute(Qt::WA_TranslucentBackground);
    navLayout_ = new QVBoxLayout(navList_);
    navLayout_->setContentsMargins(0, KvScale::ipx(6), 0, 0);
    // No spacing here, since the distance between groups comes from gap widgets whose height
    // filterNav() sets.
    navLayout_->setSpacing(0);
    navScroll->setWidget(navList_);
    // The scroll area turns its content's background fill on; a fill that never paints would
    // still count as opaque, so the panels beneath would skip that area and leave stale pixels.
    navList_->setAutoFillBackground(false);
    nv->addWidget(navScroll, 1);
    nav->setChild(navBody);
    row->addWidget(nav);

    auto* right = new QWidget(this);
    right->setAttribute(Qt::WA_TranslucentBackground);
    auto* rightCol = new QVBoxLayout(right);
    rightCol->setContentsMargins(0, 0, 0, 0);
    rightCol->setSpacing(KvScale::ipx(8));
    right_ = right;
    // The compact page's header and its section list.
    compactHeader_ = new QWidget(right);
    compactHeader_->setObjectName("settings-compact-header");
    compactHeader_->setAttribute(Qt::WA_TranslucentBackground);
    auto* hh = new QHBoxLayout(compactHeader_);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->setSpacing(KvScale::ipx(10));
    // Created without a parent; adding it to the header's layout hands it over to the header.
    auto* backButton = new KvIconButton(kvIcon("arrow_back"), [this] { back(); }, 38, true, L10n::of().tbBack());
    backButton->setObjectName("settings-back");
    onLanguageChange(backButton, [backButton] { backButton->setSemanticLabel(L10n::of().tbBack()); });
    hh->addWidget(backButton);
    compactTitle_ = new SText(sk("settings"), [] { return KvText::title(); }, compactHeader_);
    hh->addWidget(compactTitle_, 1);
    rightCol->addWidget(compactHeader_);
    compactHeader_->hide();
    compactList_ = new QScrollArea(right);
    compactList_->setObjectName("list");
    compactList_->setWidgetResizable(true);
    compactList_->setFrameShape(QFrame::NoFrame);
    compactList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    compactList_->viewport()->setAutoFillBackground(false);
    auto* listBody = new QWidget();
    listBody->setAttribute(Qt::WA_TranslucentBackground);
    compactListLayout_ = new QVBoxLayout(listBody);
    compactListLayout_->setContentsMargins(0, 0, 0, KvScale::ipx(24));
    compactListLayout_->setSpacing(0);
    compactList_->setWidget(listBody);
    // Has to follow setWidget(), which switches the fill on, for the same reason as with navList_.
    // The chip row and the detail page below do likewise.
    listBody->setAutoFillBackground(false);
    rightCol->addWidget(compactList_, 1);
    compactList_->hide();
    chipStrip_ = new QScrollArea(right);
    chipStrip_->setObjectName("settings-chips");
    chipStrip_->setFrameShape(QFrame::NoFrame);
    chipStrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipStrip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipStrip_->viewport()->setAutoFillBackground(false);
    chipStrip_->setFixedHeight(KvScale::ipx(40));
    auto* chipRow = new QWidget();
    chipRow->setAttribute(Qt::WA_TranslucentBackground);
    auto* ch = new QHBoxLayout(chipRow);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(KvScale::ipx(8));
    // chips_ is filled in the order of settingsSections() but read by enum value in open() and
    // centreChip(). The list must therefore run in the order of the enum, starting at 0.
    for (const auto& info : settingsSections()) {
        const SettingsSection sec = info.section;
        auto* chip = new SChip(sk(info.labelKey), sec == current(), [this, sec] { open(sec); });
        chip->setObjectName(QString("settings-chip-") + info.name);
        ch->addWidget(chip);
        chips_.push_back(chip);
    }
    chipStrip_->setWidget(chipRow);
    chipRow->setAutoFillBackground(false);
    chipStrip_->setWidgetResizable(true);
    rightCol->addWidget(chipStrip_);
    detail_ = new QScrollArea(right);
    detail_->setObjectName("settings-detail");
    detail_->setWidgetResizable(true);
    detail_->setFrameShape(QFrame::NoFrame);
    detail_->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget();
    page->setAttribute(Qt::WA_TranslucentBackground);
    detailLayout_ = new QVBoxLayout(page);
    detailLayout_->setContentsMargins(0, KvScale::ipx(8), 0, KvScale::ipx(24));
    detailLayout_->setSpacing(KvScale::ipx(4));
    header_ = new SText({}, [] { return KvText::display(); }, page);
    headerSub_ = new SText({}, [] { return KvText::bodyMuted(); }, page);
    headerSub_->setWrap(true);
    detailLayout_->addWidget(header_);
    detailLayout_->addWidget(headerSub_);
    detailLayout_->addSpacing(KvScale::ipx(16));
    // The layout now holds header, subtitle, spacing and stretch at positions 0 to 3.
    // rebuildDetail() inserts the content at 3, so an item added above the stretch means changing
    // that index too.
    detailLayout_->addStretch(1);
    detail_->setWidget(page);
    page->setAutoFillBackground(false);
    rightCol->addWidget(detail_, 1);
    row->addWidget(right, 1);
    nav_ = nav;
    const QString thinBar =
        "QScrollBar:vertical{background:transparent;width:6px;margin:0;}"
        "QScrollBar::handle:vertical{background:rgba(128,128,128,90);border-radius:3px;min-height:24px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}";
    detail_->verticalScrollBar()->setStyleSheet(thinBar);
    navScroll->verticalScrollBar()->setStyleSheet(thinBar);

    connect(&KvScale::instance(), &KvScale::changed, this, [this] {
        chipStrip_->setFixedHeight(KvScale::ipx(40));
        applyFrame();
    });
    // Only changes made while the screen is built count: a pending jump is not acted on.
    jumpSub_ = container_.listen(settingsJumpProvider,
                                 [this](const std::optional<SettingsSection>&, const std::optional<SettingsSection>& s) {
                                     // An empty value is the cleared state and asks for nothing.
                                     // The check also keeps the clear() below from opening a
                                     // section when it comes back through this listener.
                                     if (!s) return;
                                     open(*s);
                                     container_.notifier(settingsJumpProvider).clear();
                                 });
    // Both calls need the layouts, chips and scroll areas made above, so they stay at the end.
    rebuildNav();
    rebuildDetail();
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Each new width may cross a limit between arrangements, so the frame is worked out again on
    // every resize.
    applyFrame();
}

// The panel beside the detail from 720 logical units of width, the chip strip below it.
void SettingsScreen::applyFrame() {
    // The window class of the page's own area (a QA viewport may be smaller than the window).
    const double areaWidth = kvLayoutWidth(this);
    const ShellMode mode = shellModeFor(kvLayoutForWidth(areaWidth), areaWidth);
    // A modal screen keeps the panel or the chips at any width; the compact page is for a screen
    // that fills a window without shell navigation.
    const bool compact = !modal_ && mode == ShellMode::none;
    // Switching moves the search field and rebuilds the detail, which would discard the section's
    // widgets on each resize step, so it happens only when the state really changes.
    if (compact != compact_) setCompact(compact);
    if (compact_) {
        if (auto* l = static_cast<QHBoxLayout*>(layout()))
            l->setContentsMargins(KvScale::ipx(12), KvScale::ipx(12), KvScale::ipx(12), 0);
        return;
    }
    const double logical = KvScale::toLogical(width());
    const auto frame = modal_ ? modalFrame(logical) : settingsFrame(false, mode == ShellMode::sidebar, logical);
    const bool panel = frame.layout == SettingsLayout::navPanel;
    // setCompact(false) turns on the panel and the chip strip together; here one of them is hidden
    // again. This order matters when the page leaves compact mode.
    nav_->setVisible(panel);
    if (panel) nav_->setFixedWidth(KvScale::ipx(frame.navWidth));
    chipStrip_->setVisible(!panel);
    // Deferred to the next event loop pass, so that the strip just shown can be laid out before
    // the chips' positions are read. The timer is tied to this screen and does not fire after its
    // destruction.
    if (!panel) QTimer::singleShot(0, this, [this] { centreChip(); });
    if (auto* l = static_cast<QHBoxLayout*>(layout()))
        l->setContentsMargins(KvScale::ipx(12), KvScale::ipx(12), KvScale::ipx(frame.detailRight), 0);
}

void SettingsScreen::centreChip() {
    const auto i = static_cast<size_t>(current());
    if (i >= chips_.size() || !chipStrip_->isVisible()) return;
    SChip* chip = chips_[i];
    // Puts the middle of the chip on the middle of the viewport. A chip at x 300, 80 wide, in a
    // viewport of 400 gives 300 + 40 - 200 = 140. A chip near the start gives a negative target,
    // which the scroll bar limits to its minimum.
    const int target = chip->x() + chip->width() / 2 - chipStrip_->viewport()->width() / 2;
    chipStrip_->horizontalScrollBar()->setValue(target);
}

// Switches between the compact page and the wider arrangements. compact_ is set first, because
// rebuildNav() and rebuildDetail() read it to decide what to build and show.
void SettingsScreen::setCompact(bool compact) {
    compact_ = compact;
    nav_->setVisible(!compact);
    chipStrip_->setVisible(!compact);
    compactHeader_->setVisible(compact);
    // The search field lives in the panel, or at the top of the compact list.
    if (compact) {
        navBodyLayout_->removeWidget(searchField_);
        // Position 0 keeps the field above the rows: on the first switch the rows do not exist yet
        // and are appended after it, later they are already there.
        compactListLayout_->insertWidget(0, searchField_);
    } else {
        compactListLayout_->removeWidget(searchField_);
        navBodyLayout_->insertWidget(0, searchField_);
    }
    // The move gives the field a new parent, and Qt hides a widget when its parent changes.
    searchField_->show();
    rebuildNav();
    rebuildDetail();
}

// Goes one step back. Opened without a section, the compact page first returns from the section to
// the list, and a second call leaves. Opened at a section, it leaves at once, as the user did not
// come through the list.
void SettingsScreen::back() {
    if (compact_ && section_ && !openedAt_) {
        section_.reset();
        rebuildNav();
        rebuildDetail();
        return;
    }
    if (onLeave_) onLeave_();
}

void SettingsScreen::keyPressEvent(QKeyEvent* e) {
    // In the other arrangements Escape goes to the base class, which passes it on to the parent,
    // such as the sheet around a modal screen.
    if (compact_ && e->key() == Qt::Key_Escape) {
        back();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void SettingsScreen::mousePressEvent(QMouseEvent* e) {
    if (compact_ && e->button() == Qt::BackButton) {
        back();
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

// The common path for rows, chips and jumps. Choosing the section already set does nothing, so its
// scroll position and widgets stay. With section_ still empty the comparison is false and the
// section opens.
void SettingsScreen::open(SettingsSection s) {
    if (section_ == s) return;
    section_ = s;
    for (size_t i = 0; i < chips_.size(); ++i) chips_[i]->setSelected(i == static_cast<size_t>(s));
    QTimer::singleShot(0, this, [this] { centreChip(); });
    rebuildNav();
    rebuildDetail();
    // The scroll area outlives its content, so the offset of the previous section would otherwise
    // carry over.
    detail_->verticalScrollBar()->setValue(0);
    animateIn();
}

// The new section fades in while rising from 1.5 % of its height below.
void SettingsScreen::animateIn() {
    QWidget* page = detail_->widget();
    if (!page || !isVisible()) return;
    // Stops a fade still running from a quick second choice. Its finished handler does not run
    // then, so the lifted margin stays until the new animation sets it.
    if (sectionAnim_) delete sectionAnim_.data();
    auto* fade = new QGraphicsOpacityEffect(page);
    fade->setOpacity(0);
    // Installing an effect makes Qt delete the one set before, which is why the handlers hold the
    // effect through a QPointer.
    page->setGraphicsEffect(fade);
    auto* anim = new QVariantAnimation(page);
    sectionAnim_ = anim;
    anim->setDuration(180);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    const int top = KvScale::ipx(8);
    QPointer<QWidget> guard = page;
    QPointer<QGraphicsOpacityEffect> effect = fade;
    connect(anim, &QVariantAnimation::valueChanged, page, [this, guard, effect, top](const QVariant& v) {
        if (!guard || !effect) return;
        const double t = v.toDouble();
        effect->setOpacity(t);
        // The lift is added to the top margin and shrinks to nothing: on a page 800 px high it
        // starts at 12 px and is 6 px when the eased value reaches 0.5.
        const int lift = static_cast<int>(std::lround(0.015 * guard->height() * (1 - t)));
        detailLayout_->setContentsMargins(0, top + lift, 0, KvScale::ipx(24));
    });
    connect(anim, &QVariantAnimation::finished, page, [this, guard, effect, top] {
        if (!guard) return;
        // Taking the effect off deletes it and lets the page paint directly again. The comparison
        // leaves an effect installed in the meantime alone.
        if (effect && guard->graphicsEffect() == effect) guard->setGraphicsEffect(nullptr);
        detailLayout_->setContentsMargins(0, top, 0, KvScale::ipx(24));
    });
    // The animation deletes itself at the end, which also empties sectionAnim_, so the next call
    // does not delete it twice.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsScreen::setSearch(const QString& text) { searchField_->setText(text); }

QString SettingsScreen::search() const { return searchField_->text(); }

// Creates every row, heading and gap of one list, all hidden; filterNav() decides what shows. The
// caller must have set the layout and the large flag, and built keeps it from running twice.
void SettingsScreen::buildNavSet(NavSet& set, QWidget* owner) {
    set.built = true;
    set.none = new SText(sk("search.none"), [] {
        auto s = KvText::caption();
        s.color = KvColors::textMuted();
        return s;
    }, owner);
    set.none->hide();
    if (set.large) {
        // The compact list opens below its search field.
        auto* space = new QWidget(owner);
        space->setAttribute(Qt::WA_TranslucentBackground);
        auto fit = [space] { space->setFixedHeight(KvScale::ipx(10)); };
        fit();
        connect(&KvScale::instance(), &KvScale::changed, space, fit);
        set.layout->addWidget(space);
    }
    set.layout->addWidget(set.none);
    const auto& sections = settingsSections();
    set.rows.assign(sections.size(), nullptr);
    int group = -1;
    for (const auto& info : sections) {
        // Adds a gap and a heading for each group number up to this section's, including numbers
        // without sections, so that gaps and headings can be indexed by group. From group 0 to
        // group 2, group 1 gets its pair as well. The sections must be sorted by rising group, or
        // a row would land under the wrong heading.
        while (group < info.group) {
            ++group;
            auto* gap = new QWidget(owner);
            gap->setAttribute(Qt::WA_TranslucentBackground);
            gap->hide();
            set.gaps.push_back(gap);
            set.layout->addWidget(gap);
            auto* h = new GroupHeading(group);
            h->setContentsMargins(KvScale::ipx(8), 0, 0, 0);
            h->hide();
            set.headings.push_back(h);
            set.layout->addWidget(h);
        }
        const SettingsSection s = info.section;
        auto* row = new NavRow(s, false, [this, s] { open(s); }, set.large);
        row->hide();
        // Stored by enum value, while the layout follows the order of the section list.
        set.rows[static_cast<size_t>(s)] = row;
        set.layout->addWidget(row);
    }
    set.layout->addStretch(1);
}

// Turns the search text into a visible or hidden state for the existing widgets. The flags are
// collected first and applied afterwards, so whatever has no entry ends up hidden.
void SettingsScreen::filterNav(NavSet& set) {
    const auto visible = visibleSections(searchField_->text(), L10n::of().localeName);
    const auto entries = navEntries(visible, set.large);
    std::vector<bool> showRow(set.rows.size(), false), showHeading(set.headings.size(), false),
        showGap(set.gaps.size(), false);
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.kind == NavEntry::row) showRow[static_cast<size_t>(e.section)] = true;
        if (e.kind == NavEntry::heading) showHeading[static_cast<size_t>(e.group)] = true;
        // A gap entry takes its group from the entry after it: a gap followed by the heading of
        // group 1 shows gaps[1]. A gap at the very end has no successor and is skipped.
        if (e.kind == NavEntry::gap && i + 1 < entries.size()) {
            const auto g = static_cast<size_t>(entries[i + 1].group);
            showGap[g] = true;
            set.gaps[g]->setFixedHeight(KvScale::ipx(e.height));
        }
    }
    set.none->setVisible(visible.empty());
    for (size_t g = 0; g < set.headings.size(); ++g) {
        set.headings[g]->setVisible(showHeading[g]);
        set.gaps[g]->setVisible(showGap[g]);
    }
    for (size_t i = 0; i < set.rows.size(); ++i) {
        auto* row = static_cast<NavRow*>(set.rows[i]);
        // The compact list marks no row, because choosing one replaces the list with the section.
        row->setSelected(!set.large && static_cast<SettingsSection>(i) == current());
        row->setVisible(showRow[i]);
    }
}

// Builds a list on first use and filters it afterwards. The compact list is left alone while it is
// off screen; setCompact() calls this again, which brings it up to date before it shows.
void SettingsScreen::rebuildNav() {
    if (!panelNav_.built) {
        panelNav_.layout = navLayout_;
        buildNavSet(panelNav_, navList_);
    }
    filterNav(panelNav_);
    if (!compact_) {
        nameNav();
        return;
    }
    if (!listNav_.built) {
        listNav_.layout = compactListLayout_;
        listNav_.large = true;
        buildNavSet(listNav_, compactList_->widget());
    }
    filterNav(listNav_);
    nameNav();
}

// Only the list on screen answers to the rows' names.
void SettingsScreen::nameNav() {
    for (NavSet* set : {&panelNav_, &listNav_}) {
        // Both lists may exist at once with the same sections. Clearing the names in the hidden
        // one makes a search by object name find the row on screen. A list not built yet has no
        // rows and is passed over.
        const bool shown = set->large == compact_;
        for (size_t i = 0; i < set->rows.size(); ++i)
            set->rows[i]->setObjectName(shown ? QString("settings-nav-") + settingsSections()[i].name : QString());
        if (set->none) set->none->setObjectName(shown ? "settings-search-none" : "");
    }
}

// Replaces the section's content, or on the compact page without a section removes it and shows
// the list. The wider arrangements have no such empty state and use current() even while section_
// is unset.
void SettingsScreen::rebuildDetail() {
    if (compact_) {
        compactTitle_->setText(section_ ? sk(sectionInfo(*section_).labelKey) : sk("settings"));
        compactList_->setVisible(!section_);
        detail_->setVisible(section_.has_value());
        // The compact header already shows the section's title, so the page's own heading would
        // repeat it.
        header_->hide();
        headerSub_->hide();
        if (!section_) {
            if (content_) {
                detailLayout_->removeWidget(content_);
                content_->hide();
                content_->setObjectName({});
                for (auto* child : content_->findChildren<QWidget*>()) child->setObjectName({});
                content_->deleteLater();
                content_ = nullptr;
            }
            return;
        }
    } else {
        compactList_->hide();
        detail_->show();
        header_->show();
        headerSub_->show();
    }
    const auto& info = sectionInfo(current());
    header_->setText(sk(info.labelKey));
    headerSub_->setText(sk(QString(info.labelKey) + ".sub"));
    if (content_) {
        detailLayout_->removeWidget(content_);
        content_->hide();
        // deleteLater() keeps the old widgets alive until the event loop runs. Their names are
        // cleared so that a lookup by name in the meantime finds the new content, not the outgoing
        // one.
        content_->setObjectName({});
        for (auto* child : content_->findChildren<QWidget*>()) child->setObjectName({});
        content_->deleteLater();
        content_ = nullptr;
    }
    content_ = buildSettingsSection(container_, parts_, current());
    // The builder's result may be null, in which case the page shows just its heading. Position 3
    // lies between the spacing and the stretch.
    if (content_) detailLayout_->insertWidget(3, content_);
}

// Every text below re-reads itself as the change reaches it; here only the search field's
// placeholder and the filter, which matches labels in the interface language.
void SettingsScreen::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        searchField_->setPlaceholderText(st("search"));
        // With an empty search the labels play no part in the filter, so the rows only need their
        // own text update.
        if (!searchField_->text().trimmed().isEmpty()) rebuildNav();
    }
    QWidget::changeEvent(e);
}

}  // namespace tessaro

namespace tessaro {

// Opens the settings as a sheet over the window of the given widget and returns that sheet, or
// null without a context. The container and the parts are captured by reference, so both must
// still exist when the sheet runs the builder.
KvSheet* showSettingsModal(QWidget* context, tk::ProviderContainer& container, SettingsParts& parts) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    const QSize logical(static_cast<int>(KvScale::toLogical(window->width())),
                        static_cast<int>(KvScale::toLogical(window->height())));
    const QSize size = settingsModalSize(logical);
    KvSheetOptions options;
    // The panel itself is the given size: the dialog keeps 24 around it on every side.
    options.maxWidth = size.width() + 48;
    // A panel of 900 by 640 thus asks for a sheet of 948 by 688.
    options.height = size.height() + 48;
    auto builder = [&container, &parts](KvSheet* sheet) -> QWidget* {
        auto* box = new QWidget();
        box->setObjectName("settings-modal");
        box->setAttribute(Qt::WA_TranslucentBackground);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(KvScale::ipx(8), KvScale::ipx(8), KvScale::ipx(8), 0);
        auto* head = new QHBoxLayout();
        head->addWidget(new SIcon(kvIcon("settings"), 20, [] { return KvColors::text(); }));
        head->addWidget(new SText(sk("settings"), [] { return KvText::title(); }), 1);
        // The button's handler holds the sheet weakly, so a click that arrives after the sheet is
        // gone does nothing.
        QPointer<KvSheet> guard = sheet;
        auto* close = new KvIconButton(kvIcon("close"), [guard] {
            if (guard) guard->close();
        }, 36, false, st("close"));
        close->setObjectName("settings-close");
        onLanguageChange(close, [close] { close->setSemanticLabel(st("close")); });
        head->addWidget(close);
        v->addLayout(head);
        // Starts without a section and in modal mode, which rules out the compact page, so a
        // narrow dialog falls back to the chips.
        auto* screen = new SettingsScreen(container, parts, std::nullopt, true);
        v->addWidget(screen, 1);
        screen->setFocus();
        return box;
    };
    // The barrier colour is black with alpha 0x73, that is 115 of 255 or about 45 % opacity.
    auto* sheet = new KvSheet(window, builder, options, QColor::fromRgba(0x73000000));
    sheet->setAccessibleName(st("settings"));
    return sheet;
}

}  // namespace tessaro
