/*
 * Builds a single row of controls around a flexible title and adapts it to the available width.
 * The constructor creates the widgets once in a QHBoxLayout; apply() then sets labels, tap
 * actions, sizes and visibility from props_ and topBarMetrics. It runs again after new props, a
 * language change, or a resize that alters the narrow state or the export button's width. The
 * status slot works on its own: it listens to the shared editorStatusSlot() and swaps its child
 * view when notified.
 */
#include "features/editor/presentation/chrome/editor_top_bar.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_paint.h"
#include "features/editor/application/editor_chrome_sidebar.h"
#include "features/editor/application/editor_chrome_toolbar.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace tessaro {
namespace editor_top_bar_impl {
namespace {

class TitleView : public QWidget {
public:
    explicit TitleView(QWidget* parent) : QWidget(parent) {
        // Asking for no width while expanding makes the title take what the other pieces leave and
        // shrink first.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumWidth(0);
        setObjectName(QStringLiteral("tb-title"));
    }
    void set(const QString& text, bool dense) {
        text_ = text;
        dense_ = dense;
        // The text is painted, not held in a label, so accessibility clients need it set by hand.
        setAccessibleName(text);
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override { return QSize(0, KvScale::ipx(24)); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        KvTextStyle s = dense_ ? KvText::label().withSize(13).withWeight(600) : KvText::headline();
        s.color = KvColors::text();
        kvDrawText(p, QRectF(rect()).adjusted(KvScale::px(4), 0, 0, 0), s, text_, Qt::AlignLeft | Qt::AlignVCenter, true);
    }

private:
    QString text_;
    bool dense_ = true;
};

}  // namespace
}  // namespace editor_top_bar_impl

using namespace editor_top_bar_impl;

EditorStatusSlot::EditorStatusSlot(QWidget* parent) : QWidget(parent) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    sub_ = editorStatusSlot().addListener([this] { rebuild(); });
    rebuild();
}

void EditorStatusSlot::rebuild() {
    // The old view goes before the builder runs, and view_ is cleared so that no dangling pointer
    // remains if there is no builder or it returns null. The slot then hides and takes no space in
    // the row.
    delete view_;
    view_ = nullptr;
    const auto& builder = editorStatusSlot().state();
    if (builder && *builder) view_ = (*builder)(this);
    if (view_) {
        layout_->addWidget(view_);
        view_->show();
        layout_->setContentsMargins(0, 0, KvScale::ipx(6), 0);
        show();
    } else {
        hide();
    }
}

EditorTopBar::EditorTopBar(EditorTopBarProps props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
    setObjectName(QStringLiteral("editor-top-bar"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(KvScale::ipx(6), 0, KvScale::ipx(6), 0);
    row_->setSpacing(KvScale::ipx(2));
    // The bar drops pieces to fit; its row never widens the page.
    row_->setSizeConstraint(QLayout::SetNoConstraint);
    auto icon = [this](const char* name, const char* key) {
        ChromeButtonLook look;
        auto* b = new ChromeButton(look, this);
        b->setIcon(chromeIcon(name));
        if (key) b->setObjectName(QString::fromLatin1(key));
        return b;
    };
    back_ = icon("arrow_back", "tb-back");
    title_ = new TitleView(this);
    status_ = new EditorStatusSlot(this);
    undo_ = icon("undo", "tb-top-undo");
    redo_ = icon("redo", "tb-top-redo");
    settings_ = icon("settings", "tb-settings");
    full_ = icon("fullscreen", "tb-fullscreen");
    project_ = icon("ios_share", "tb-project");
    // Reads props_ on each click, so later props take effect without a new callback. The button
    // has no parent until addWidget gives it one.
    export_ = new KvButton(QString(), [this] {
        if (props_.exportProject) props_.exportProject();
    });
    export_->setObjectName(QStringLiteral("tb-export"));
    row_->addWidget(back_);
    row_->addWidget(title_, 1);
    row_->addWidget(status_);
    row_->addWidget(undo_);
    row_->addWidget(redo_);
    if (props_.resourceMeter) {
        // The factory runs once, here. It may return null, and apply() then skips the meter.
        meter_ = props_.resourceMeter(this, 32);
        if (meter_) row_->addWidget(meter_);
    }
    row_->addWidget(settings_);
    row_->addWidget(full_);
    row_->addWidget(project_);
    row_->addWidget(export_);
    apply();
}

void EditorTopBar::setProps(EditorTopBarProps props) {
    // The meter is made only at construction, so the first factory is kept and the one in the new
    // props is dropped. It has to be moved out before the assignment overwrites it.
    auto meterFactory = std::move(props_.resourceMeter);
    props_ = std::move(props);
    props_.resourceMeter = std::move(meterFactory);
    apply();
}

double EditorTopBar::buttonSize() const { return topBarMetrics(width() / KvScale::factor(), props_.dense).button; }

QString EditorTopBar::shownTitle() const { return static_cast<TitleView*>(title_)->text(); }

void EditorTopBar::apply() {
    const L10n& l10n = L10n::of();
    const TopBarMetrics m = topBarMetrics(width() / KvScale::factor(), props_.dense);
    narrow_ = m.narrow;
    ChromeButtonLook look;
    look.width = look.height = m.button;
    look.radius = m.button / 2;
    look.iconSize = m.button * 0.5;
    look.marginX = 0;
    for (ChromeButton* b : {back_, undo_, redo_, settings_, full_, project_}) {
        b->setLook(look);
        b->setTooltipDelay(450);
    }
    back_->setLabel(l10n.tbBack(), std::nullopt);
    back_->setOnTap(props_.back);
    static_cast<TitleView*>(title_)->set(props_.title.isEmpty() ? l10n.projectUntitled() : props_.title, props_.dense);
    undo_->setLabel(l10n.tbUndo(), toolbarHint("⌘Z"));
    // Passing no action is what disables the button; redo works the same way.
    undo_->setOnTap(props_.canUndo ? props_.undo : nullptr);
    redo_->setLabel(l10n.tbRedo(), toolbarHint("⇧⌘Z"));
    redo_->setOnTap(props_.canRedo ? props_.redo : nullptr);
    settings_->setLabel(st("settings"), toolbarHint("⌘,"));
    settings_->setOnTap(props_.settings);
    full_->setLabel(l10n.edFullscreen(), std::nullopt);
    full_->setOnTap(props_.fullScreen);
    full_->setVisible(!m.narrow);
    // The chip sizes itself to its figures; a button-sized square cut off the memory text.
    if (meter_) meter_->setVisible(!m.narrow);
    project_->setLabel(l10n.pkgExport(), std::nullopt);
    project_->setOnTap([this] {
        // The tap is set even without a menu, so the button stays enabled. While the button has no
        // width, a null point is passed in place of a position.
        if (!props_.projectMenu) return;
        const QPoint at = project_->width() > 0 ? project_->mapToGlobal(QPoint(0, project_->height() + KvScale::ipx(4)))
                                                : QPoint();
        props_.projectMenu(at);
    });
    export_->setLabel(l10n.export_());
    // Never wider than the bar leaves it; the title gives way first.
    export_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Together with the line above, this releases the fixed size of an earlier apply() before the
    // button is measured again.
    export_->setMinimumSize(0, 0);
    const QSize hint = export_->sizeHint();
    // The cap counts only when it is smaller than the hint: a hint of 120 with a cap of 90 gives
    // 90, while a hint of 70 stays 70. An exportMaxW of 0 hides the button.
    export_->setFixedSize(std::min(hint.width(), KvScale::ipx(m.exportMaxW)), std::min(hint.height(), KvScale::ipx(m.button + 4)));
    export_->setVisible(m.exportMaxW > 0);
    setFixedHeight(KvScale::ipx(m.button + 8));
    // Places the children now instead of waiting for the next layout event.
    row_->invalidate();
    row_->activate();
}

void EditorTopBar::resizeEvent(QResizeEvent*) {
    const TopBarMetrics m = topBarMetrics(width() / KvScale::factor(), props_.dense);
    // apply() calls setFixedHeight, which can resize the bar again; by then narrow_ and the export
    // width match, so this test stops the recursion. It also spares a full update on resizes that
    // change neither.
    if (m.narrow != narrow_ || std::min(export_->sizeHint().width(), KvScale::ipx(m.exportMaxW)) != export_->width()) apply();
}

void EditorTopBar::changeEvent(QEvent* e) {
    // Runs all of apply(), since the export button's width follows its translated label.
    if (e->type() == QEvent::LanguageChange) apply();
    QWidget::changeEvent(e);
}

}  // namespace tessaro
