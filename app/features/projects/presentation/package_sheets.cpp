/*
 * Builds the sheets for project packages: exporting, editing metadata, relinking missing media,
 * showing a message and opening a package. The show functions create a sheet and give it a body
 * widget, and the bodies keep their state in a few fields or a model that refresh() turns into
 * visible widgets. Long work runs in coroutines on the widgets' thread, so code after a co_await
 * checks a QPointer before it touches a widget that may have closed. Opening a package goes
 * through ports handed to runPackageOpen, which tie together the import under a busy overlay, the
 * message sheet and the relink sheet.
 */
#include "features/projects/presentation/package_sheets.h"

#include "core/ui/kv_press_proxy.h"
#include "core/ui/kv_access.h"
#include "core/app_log.h"
#include "core/desktop/recent_files.h"
#include "core/system_bridge.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/glass.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_language.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/project_repository_provider.h"
#include "features/projects/presentation/home_icons.h"
#include "features/projects/presentation/home_panels.h"
#include "l10n/l10n.h"

#include <QDate>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {
// Not unnamed: the sheet coroutine's frame holds a pointer to its body.
namespace package_sheets_impl {

// Both colours are ARGB with the alpha byte at FF. They are read through QColor::fromRgba, which
// honours alpha, so a value written without that byte would be fully transparent.
constexpr QRgb kRed = 0xFFFF453A;
constexpr QRgb kGreen = 0xFF32D74B;

void setColor(QLabel* label, QColor c) { setHomeLabelColor(label, c); }

// The column in a vertical scroll view at most 72 % of the screen tall.
QScrollArea* scrollable(QWidget* column, QWidget* context) {
    // setWidget hands ownership of the column to the scroll area, so callers keep no duty to
    // delete it. The height limits are taken once here and do not follow a later resize of the
    // window.
    auto* area = new QScrollArea;
    area->setWidget(column);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The second selector reaches the column inside the viewport, so the sheet's own surface shows
    // through instead of a default widget background.
    area->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
    const QWidget* win = context ? context->window() : nullptr;
    // With a context the height of its window counts; the primary screen is used without one, and
    // 800 when there is no screen either.
    const int screenH = win ? win->height() : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().height() : 800);
    const int cap = int(screenH * 0.72);
    area->setMaximumHeight(cap);
    // A short column gets its full height and a tall one is held at the cap. In a window 1000 tall
    // the cap is 720: a column of 500 asks for at least 500 and does not need to scroll, while one
    // of 900 gets 720 as both minimum and maximum and scrolls.
    area->setMinimumHeight(std::min(cap, column->sizeHint().height()));
    return area;
}

// A dimming layer over a whole window with a spinner and a label, which also keeps input from the
// widgets below. Its object name is how hideBusyOverlay finds it again, so the two must change
// together.
class BusyOverlay : public KvOverlay {
public:
    BusyOverlay(QWidget* window, QString label) : KvOverlay(window), label_(std::move(label)) {
        setObjectName("home-busy");
        // Each tick turns the arc by 12 degrees, so a full turn takes 30 ticks, about one second.
        // The callback captures this, which is why the task is kept as a member and goes away with
        // the overlay.
        spin_ = tk::Scheduler::current().periodic(tk::Millis(33), [this] {
            angle_ += 12;
            update();
        });
    }
    QString label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 0x66));
        KvTextStyle style = KvText::body();
        style.color = KvColors::text();
        const double tw = kvTextWidth(style, label_);
        const double pad = KvScale::px(20), spin = KvScale::px(18);
        // The card is as wide as its contents and centred. If px(n) equals n and the label is 100
        // wide, the card is 100 + 18 + 12 + 40 = 170 wide; the text starts 20 + 18 + 12 = 50 from
        // the left edge and leaves 20 free on the right.
        const QRectF card(width() / 2.0 - (tw + spin + KvScale::px(12) + 2 * pad) / 2, height() / 2.0 - KvScale::px(30),
                          tw + spin + KvScale::px(12) + 2 * pad, KvScale::px(60));
        KvGlassLook look;
        look.radius = 18;
        kvPaintGlassBase(p, this, card, look);
        kvPaintGlassRim(p, card, look);
        const QRectF arc(card.left() + pad, card.center().y() - spin / 2, spin, spin);
        p.setPen(QPen(KvColors::text(), KvScale::px(2.2), Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counter-clockwise. The negated start angle
        // makes the spinner run clockwise, and the span of 270 leaves a quarter of the circle open
        // so that the motion can be seen.
        p.drawArc(arc, int(-angle_ * 16), 270 * 16);
        kvDrawText(p, QRectF(arc.right() + KvScale::px(12), card.top(), tw + 2, card.height()), style, label_);
    }
    // Accepting the event stops Qt from passing it on to the parent widget, as it would do with an
    // ignored one. The same holds for releases and for keys that reach the overlay.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }

private:
    QString label_;
    double angle_ = 0;
    tk::ScopedTask spin_;
};

// Imports the package with the overlay up and takes the overlay down on success and on failure
// alike. The context is tested again after the await because its screen may close meanwhile; the
// import then still finishes and returns its result. Parameters are taken by value so that they
// live in the coroutine's frame across the suspension.
QCoro::Task<PackageImport> importUnderBusy(QPointer<QWidget> context, QString label, std::string path,
                                           std::shared_ptr<ProjectRepository> repo) {
    if (context) showBusyOverlay(context, label);
    try {
        PackageImport r = co_await TessaroPackage::importPackage(path, repo);
        if (context) hideBusyOverlay(context);
        co_return r;
    } catch (...) {
        if (context) hideBusyOverlay(context);
        // The failure still belongs to the caller; this function's part ends with removing the
        // overlay.
        throw;
    }
}

// One selectable export mode.
class ModeCard : public QWidget, public KvPaintedPieces {
public:
    // The card does not select itself: a tap calls onTap, and the owner answers through set().
    // This lets the owner keep exactly one of a group selected.
    ModeCard(QString title, QString hint, std::function<void()> onTap)
        : title_(std::move(title)), hint_(std::move(hint)), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(KvScale::ipx(74));
        kvMakePressable(this, {.press =
                                   [this] {
                                       // The call goes through a copy, so the function object
                                       // stays alive even if the tap leads to the card being
                                       // destroyed.
                                       if (auto fn = onTap_) fn();
                                   },
                               .name = [this] { return L10n::of().a11yNamed(title_, hint_); },
                               .checked = [this] { return std::optional<bool>(selected_); },
                               .enabled = [this] { return enabled_; },
                               .role = QAccessible::RadioButton,
                               .ringRadius = 14});
    }
    // Takes the whole visible state at once and repaints. It does not call onTap_, so the owner
    // can use it freely from its own refresh without setting off another change.
    void set(bool selected, QString sizeLine, bool enabled) {
        selected_ = selected;
        size_ = std::move(sizeLine);
        enabled_ = enabled;
        update();
    }
    QString sizeLine() const { return size_; }
    std::vector<KvPiece> actingPieces() const override { return {{objectName(), QRectF(rect())}}; }
    bool isSelected() const { return selected_; }
    // Keeps the getters rather than the strings, so the title and hint can be fetched again in the
    // new language. The size line is not covered here; the owner has to send it again through
    // set().
    void follow(std::function<QString()> title, std::function<QString()> hint) {
        kvOnLanguageChange(this, [this, title, hint] {
            title_ = title();
            hint_ = hint();
            update();
        });
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A tap counts on release and inside the card, so dragging off before letting go cancels
        // it.
        if (enabled_ && e->button() == Qt::LeftButton && rect().contains(e->pos()) && onTap_) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = KvScale::px(14);
        QColor fill = KvColors::fg();
        fill.setAlphaF(selected_ ? 0.10 : 0.04);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setBrush(fill);
        p.setPen(QPen(selected_ ? KvColors::fg() : KvColors::stroke(), selected_ ? 1.4 : 1));
        p.drawRoundedRect(box, r, r);
        const double padX = KvScale::px(12), padY = KvScale::px(10);
        KvTextStyle t = KvText::label();
        t.weight = 600;
        t.color = KvColors::text();
        KvTextStyle c = KvText::caption();
        c.color = KvColors::textMuted();
        KvTextStyle s = KvText::caption();
        s.color = KvColors::text();
        const double textL = box.left() + padX + KvScale::px(30);
        // Leaves room for the icon on the left and the radio mark on the right. For a box 400
        // wide, with px(n) equal to n, the text is 400 - 24 - 30 - 24 = 322 wide and ends at 42 +
        // 322 = 364, just short of the mark, which begins at 400 - 12 - 18 = 370.
        const double textW = box.width() - padX * 2 - KvScale::px(30) - KvScale::px(24);
        kvDrawText(p, QRectF(textL, box.top() + padY, textW, KvScale::px(18)), t, title_);
        kvDrawText(p, QRectF(textL, box.top() + padY + KvScale::px(20), textW, KvScale::px(16)), c, hint_);
        // The three lines start 10, 30 and 50 below the box's top, and the last is 16 tall, so
        // they end at 66 and fit the minimum height of 74. A further line or a larger step needs
        // that minimum raised too.
        kvDrawText(p, QRectF(textL, box.top() + padY + KvScale::px(40), textW, KvScale::px(16)), s, size_);
        // Radio mark.
        const double d = KvScale::px(18);
        const QRectF mark(box.right() - padX - d, box.center().y() - d / 2, d, d);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(KvColors::text(), KvScale::px(1.6)));
        p.drawEllipse(mark);
        if (selected_) {
            p.setBrush(KvColors::text());
            p.setPen(Qt::NoPen);
            // A quarter of the diameter is cut from every side, so a mark of 18 gets a dot of 9.
            p.drawEllipse(mark.adjusted(d * 0.25, d * 0.25, -d * 0.25, -d * 0.25));
        }
        // Icon plate.
        p.setPen(QPen(KvColors::textMuted(), KvScale::px(1.5)));
        p.setBrush(Qt::NoBrush);
        const QRectF icon(box.left() + padX, box.center().y() - KvScale::px(10), KvScale::px(20), KvScale::px(20));
        p.drawRoundedRect(icon, KvScale::px(4), KvScale::px(4));
    }

private:
    QString title_, hint_, size_;
    std::function<void()> onTap_;
    bool selected_ = false, enabled_ = true;
};

// Body of the export sheet: metadata form, two modes, then either the buttons or a busy line.
// Visibility and selection follow from mode_, estimate_, busy_ and the status text through
// refresh(), so code that changes one of these has to call it afterwards.
class ExportSheetBody : public QWidget {
public:
    ExportSheetBody(KvSheet* sheet, ProjectPtr project, std::function<void(ProjectPtr)> save)
        : sheet_(sheet), project_(std::move(project)), save_(std::move(save)) {
        setObjectName("pkg-export");
        const L10n& l = L10n::of();
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto* column = new QWidget;
        auto* cv = new QVBoxLayout(column);
        cv->setContentsMargins(0, 0, 0, 0);
        cv->setSpacing(0);
        form_ = new MetaForm(project_->meta());
        cv->addWidget(form_);
        cv->addSpacing(KvScale::ipx(14));
        embedded_ = new ModeCard(l.pkgWithSources(), l.pkgWithSourcesHint(), [this] { setMode(PackageMode::embedded); });
        embedded_->setObjectName("pkg-mode-embedded");
        embedded_->follow(kvText(&L10n::pkgWithSources), kvText(&L10n::pkgWithSourcesHint));
        cv->addWidget(embedded_);
        cv->addSpacing(KvScale::ipx(8));
        linked_ = new ModeCard(l.pkgWithoutSources(), l.pkgWithoutSourcesHint(), [this] { setMode(PackageMode::linked); });
        linked_->setObjectName("pkg-mode-linked");
        linked_->follow(kvText(&L10n::pkgWithoutSources), kvText(&L10n::pkgWithoutSourcesHint));
        cv->addWidget(linked_);
        missing_ = homeLabel({});
        missing_->setObjectName("pkg-missing");
        missing_->setWordWrap(true);
        setColor(missing_, QColor::fromRgba(kRed));
        cv->addSpacing(KvScale::ipx(8));
        cv->addWidget(missing_);
        v->addWidget(scrollable(column, sheet));
        v->addSpacing(KvScale::ipx(14));
        status_ = homeLabel({});
        status_->setObjectName("pkg-status");
        status_->setWordWrap(true);
        v->addWidget(status_);
        busyRow_ = homeLabel(l.pkgExporting(), "body");
        busyRow_->setAlignment(Qt::AlignCenter);
        kvBindText(busyRow_, &QLabel::setText, kvText(&L10n::pkgExporting));
        busyRow_->setMinimumHeight(KvScale::ipx(50));
        v->addWidget(busyRow_);
        buttons_ = new QWidget;
        auto* row = new QHBoxLayout(buttons_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(KvScale::ipx(10));
        share_ = new KvButton(l.exShare(), [this] { unawaited(run(false)); }, KvButtonKind::secondary);
        share_->setObjectName("pkg-share");
        kvBindText(share_, &KvButton::setLabel, kvText(&L10n::exShare));
        share_->setIcon(homeIcon("ios_share"));
        share_->setExpand(true);
        auto* saveButton = new KvButton(l.pkgSave(), [this] { unawaited(run(true)); }, KvButtonKind::primary);
        saveButton->setObjectName("pkg-save");
        kvBindText(saveButton, &KvButton::setLabel, kvText(&L10n::pkgSave));
        saveButton->setIcon(homeIcon("download"));
        saveButton->setExpand(true);
        row->addWidget(share_, 1);
        row->addWidget(saveButton, 1);
        v->addWidget(buttons_);
        // Runs once the widgets exist, since refresh() touches nearly all of them. The estimate
        // starts after it and calls refresh() again when it arrives.
        refresh();
        // The size lines and the missing-media warning are formatted text with numbers in them, so
        // they are rebuilt here rather than bound to a getter like the button labels.
        kvOnLanguageChange(this, [this] { refresh(); });
        unawaited(loadEstimate());
    }

private:
    // Fetches the sizes and the missing count without holding up the sheet. If it fails, the error
    // is only logged: estimate_ stays empty, the cards keep showing "…", the warning stays hidden
    // and exporting remains possible.
    QCoro::Task<> loadEstimate() {
        QPointer<ExportSheetBody> self(this);
        ProjectPtr project = project_;
        try {
            PackageEstimate e = co_await TessaroPackage::estimate(project);
            // The sheet may have been dismissed during the estimate, and then estimate_ no longer
            // exists to be written.
            if (!self) co_return;
            estimate_ = e;
            refresh();
        } catch (...) {
            AppLog::write("tessaro estimate failed: " + AppLog::describe(std::current_exception()));
        }
    }

    void setMode(PackageMode m) {
        // The export reads mode_ when it starts writing, which for a save comes after the file
        // panel. Refusing changes while busy keeps the mode that was selected when the button was
        // pressed.
        if (busy_) return;
        mode_ = m;
        refresh();
    }

    void refresh() {
        const L10n& l = L10n::of();
        const QString tag = l.localeName;
        auto sizeLine = [&](bool withMedia) -> QString {
            if (!estimate_) return QStringLiteral("…");
            // The overhead is counted in both modes and the media only with sources. With 200,000
            // bytes of overhead and 5,000,000 of media, the embedded card shows the size of
            // 5,200,000 bytes and the linked card that of 200,000.
            return l.pkgSize(formatBytes(estimate_->overheadBytes + (withMedia ? estimate_->mediaBytes : 0), tag));
        };
        embedded_->set(mode_ == PackageMode::embedded, sizeLine(true), !busy_);
        linked_->set(mode_ == PackageMode::linked, sizeLine(false), !busy_);
        // Missing files matter for a package that is meant to contain them, so the warning goes
        // away in linked mode. It also waits for the estimate, because the count is unknown before
        // that.
        const bool warn = estimate_ && estimate_->missingCount > 0 && mode_ == PackageMode::embedded;
        missing_->setVisible(warn);
        if (warn) missing_->setText(l.pkgMissingAtExport(int(estimate_->missingCount)));
        status_->setVisible(status_->text().size() > 0);
        // The busy line and the buttons take each other's place, so no second export can be
        // started from the sheet while one runs.
        busyRow_->setVisible(busy_);
        buttons_->setVisible(!busy_);
    }

    // The text is set before refresh(), which shows or hides the label by whether its text is
    // empty. Passing an empty text therefore clears and hides an earlier message.
    void setStatus(const QString& text, bool ok) {
        status_->setText(text);
        setColor(status_, QColor::fromRgba(ok ? kGreen : kRed));
        refresh();
    }

    // Shared path of both buttons: reads the form, hands the project on, then saves or shares.
    // Errors from either branch end up in one catch, which logs them and, if the sheet is still
    // open, shows them in red.
    QCoro::Task<> run(bool save) {
        if (busy_) co_return;
        QPointer<ExportSheetBody> self(this);
        // The metadata reaches the host first, whatever the export then does.
        ProjectPtr project = project_->withMeta(form_->value());
        // This happens before the file panel opens, so edited metadata is kept even when the user
        // then cancels the panel.
        if (save_) save_(project);
        busy_ = true;
        done_ = false;
        // Clears the previous result and, through refresh(), shows the busy state set just above.
        // Setting busy_ after this call would leave the buttons visible.
        setStatus({}, false);
        const L10n& l = L10n::of();
        try {
            if (save) {
                co_await saveTo(project, self);
            } else {
                co_await shareOut(project, self);
            }
        } catch (...) {
            const std::string error = AppLog::describe(std::current_exception());
            AppLog::write("tessaro export failed: " + error);
            if (self) setStatus(l.pkgExportFailed(QString::fromStdString(error)), false);
        }
        // The export can outlast the sheet. From here on members are touched, so a closed sheet
        // ends the coroutine.
        if (!self) co_return;
        busy_ = false;
        refresh();
    }

    // Asks for a destination, then exports there. The QPointer comes from run() and is tested
    // after each await before a member is used.
    QCoro::Task<> saveTo(ProjectPtr project, QPointer<ExportSheetBody> self) {
        const std::string suggested = TessaroPackage::fileNameFor(project, L10n::of().projectUntitled().toStdString());
        QString text = QString::fromStdString(suggested);
        QWidget* parent = self ? self->window() : nullptr;
        auto chosen = co_await openHomePanel(HomePanel::save, std::move(text), parent);
        // Cancelling is not an error: no status is set, and run() brings the buttons back. Closing
        // the sheet while the panel is open also ends the export before anything is written.
        if (!chosen || !self) co_return;
        const std::string path = packageSavePath(*chosen);
        auto exported = TessaroPackage::exportPackage(project, path, mode_);
        co_await std::move(exported);
        if (!self) co_return;
        done_ = true;
        // Reached when the export did not throw; run() still has to clear busy_ before the buttons
        // return.
        setStatus(L10n::of().pkgSaved(), true);
    }

    QCoro::Task<> shareOut(ProjectPtr project, QPointer<ExportSheetBody> self) {
        // A private folder of ours: nobody else can plant links or read the package there.
        const std::filesystem::path dir = prepareShareFolder(shareCacheRoot());
        // mode_ is read below, so a sheet closed during the preparation stops the share here. Once
        // the export has begun no member is needed any more, and the file is revealed even if the
        // sheet has closed by then.
        if (!self) co_return;
        const std::string path = (dir / TessaroPackage::fileNameFor(project, L10n::of().projectUntitled().toStdString())).string();
        auto exported = TessaroPackage::exportPackage(project, path, mode_);
        co_await std::move(exported);
        AppLog::write("tessaro share: " + path);
        auto shown = SystemBridge::reveal(path);
        co_await std::move(shown);
    }

    KvSheet* sheet_;
    ProjectPtr project_;
    std::function<void(ProjectPtr)> save_;
    MetaForm* form_;
    ModeCard *embedded_, *linked_;
    QLabel *missing_, *status_, *busyRow_;
    QWidget* buttons_;
    KvButton* share_;
    PackageMode mode_ = PackageMode::embedded;
    std::optional<PackageEstimate> estimate_;
    bool busy_ = false, done_ = false;
};

// One missing file with its name, state and a button to choose a replacement. The row holds no
// decision of its own: the sheet tells it through set() whether the file is linked and whether
// work is running.
class RelinkRow : public QWidget {
public:
    RelinkRow(const MissingMedia& m, std::function<void()> choose) : media_(m) {
        setObjectName(QString::fromStdString("relink-row-" + m.name));
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(KvScale::ipx(12), KvScale::ipx(8), KvScale::ipx(8), KvScale::ipx(8));
        h->setSpacing(KvScale::ipx(10));
        // Keeps the space for the mark that paintEvent draws. The left margin of 12 and this width
        // of 18 have to match the mark's position and size there.
        h->addSpacing(KvScale::ipx(18));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(KvScale::ipx(2));
        name_ = homeLabel(QString::fromStdString(m.name), "label");
        status_ = homeLabel({});
        texts->addWidget(name_);
        texts->addWidget(status_);
        h->addLayout(texts, 1);
        button_ = new KvButton(L10n::of().pkgRelinkFile(), std::move(choose), KvButtonKind::secondary);
        button_->setObjectName("relink-choose");
        button_->setCompact(true);
        h->addWidget(button_);
    }
    void set(bool linked, bool busy) {
        linked_ = linked;
        const L10n& l = L10n::of();
        QString s = linked ? l.pkgRelinkFound() : l.pkgRelinkMissing();
        // The size is optional in the media record and is left out when unknown.
        if (media_.size) s += " · " + formatBytes(*media_.size, l.localeName);
        status_->setText(s);
        button_->setEnabled(!busy);
        update();
    }
    bool linked() const { return linked_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(KvColors::stroke(), 1));
        // Without this the circle and the tick path could be filled instead of outlined.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), KvScale::px(12), KvScale::px(12));
        const double d = KvScale::px(18);
        const QRectF mark(KvScale::px(12), height() / 2.0 - d / 2, d, d);
        const QColor c = QColor::fromRgba(linked_ ? kGreen : kRed);
        p.setPen(QPen(c, KvScale::px(1.8)));
        p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        if (linked_) {
            QPainterPath tick;
            // The points are fractions of the mark's box, so the tick scales with it. For a box of
            // 18 it runs from about (5.0, 9.4) down to (8.1, 12.2) and up to (13.3, 6.5).
            tick.moveTo(mark.left() + d * 0.28, mark.top() + d * 0.52);
            tick.lineTo(mark.left() + d * 0.45, mark.top() + d * 0.68);
            tick.lineTo(mark.left() + d * 0.74, mark.top() + d * 0.36);
            p.drawPath(tick);
        } else {
            p.drawLine(QPointF(mark.center().x(), mark.top() + d * 0.28), QPointF(mark.center().x(), mark.top() + d * 0.56));
            // The dot of the exclamation mark; a point takes its size from the pen's width.
            p.drawPoint(QPointF(mark.center().x(), mark.top() + d * 0.72));
        }
    }

private:
    MissingMedia media_;
    QLabel *name_, *status_;
    KvButton* button_;
    bool linked_ = false;
};

// Body of the relink sheet. RelinkModel holds the missing files, the chosen replacements, the busy
// flag and the status; the handlers here run the panels and the file work, feed the model and call
// refresh().
class RelinkSheetBody : public QWidget {
public:
    RelinkSheetBody(KvSheet* sheet, std::shared_ptr<ProjectRepository> repo, RelinkModel model, ProjectSave onSave)
        : sheet_(sheet), repo_(std::move(repo)), model_(std::move(model)), onSave_(std::move(onSave)) {
        setObjectName("relink-sheet");
        const L10n& l = L10n::of();
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(KvScale::ipx(10));
        auto* body = homeLabel(l.pkgRelinkBody(int(model_.missing().size())), "body");
        setColor(body, KvColors::textMuted());
        body->setWordWrap(true);
        v->addWidget(body);
        auto* list = new QWidget;
        auto* lv = new QVBoxLayout(list);
        lv->setContentsMargins(0, 0, 0, 0);
        lv->setSpacing(KvScale::ipx(6));
        for (const auto& m : model_.missing()) {
            const MissingMedia media = m;
            // The handler keeps its own copy of the record, since it runs long after this loop has
            // ended.
            auto* row = new RelinkRow(m, [this, media] { unawaited(pickFile(media)); });
            // Rows are stored in the model's order, and refresh() pairs row i with missing item i.
            // The model's list must therefore keep its order and length while the sheet is open.
            rows_.push_back(row);
            lv->addWidget(row);
        }
        auto* area = scrollable(list, sheet);
        const QWidget* win = sheet ? sheet->window() : nullptr;
        area->setMaximumHeight(std::min(int((win ? win->height() : 800) * 0.45), list->sizeHint().height() + 2));
        v->addWidget(area);
        folder_ = new KvButton(l.pkgRelinkFolder(), [this] { unawaited(searchFolder()); }, KvButtonKind::secondary);
        folder_->setObjectName("relink-folder");
        kvBindText(folder_, &KvButton::setLabel, kvText(&L10n::pkgRelinkFolder));
        folder_->setIcon(homeIcon("folder_open"));
        folder_->setExpand(true);
        v->addWidget(folder_);
        status_ = homeLabel({});
        status_->setObjectName("relink-status");
        v->addWidget(status_);
        auto* row = new QHBoxLayout;
        row->setSpacing(KvScale::ipx(10));
        // Closes without a value, which showRelinkSheet reports as a null project.
        later_ = new KvButton(l.pkgRelinkLater(), [this] { sheet_->close(); }, KvButtonKind::ghost);
        later_->setObjectName("relink-later");
        kvBindText(later_, &KvButton::setLabel, kvText(&L10n::pkgRelinkLater));
        later_->setExpand(true);
        primary_ = new KvButton(model_.opening() ? l.pkgRelinkApply() : l.pkgSaveMeta(), [this] { unawaited(onPrimary()); },
                                KvButtonKind::primary);
        primary_->setObjectName("relink-apply");
        kvBindText(primary_, &KvButton::setLabel, kvText(model_.opening() ? &L10n::pkgRelinkApply : &L10n::pkgSaveMeta));
        primary_->setExpand(true);
        row->addWidget(later_, 1);
        row->addWidget(primary_, 1);
        v->addLayout(row);
        refresh();
        kvOnLanguageChange(this, [this] { refresh(); });
    }

    // Stays null until the relinks have been applied and the save, if there is one, has succeeded.
    // showRelinkSheet reads it when the sheet closes.
    ProjectPtr result;

private:
    void refresh() {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rows_[i]->set(model_.isLinked(model_.missing()[i].path), model_.busy);
        status_->setVisible(model_.status.has_value());
        status_->setText(model_.status.value_or(QString()));
        folder_->setEnabled(!model_.busy);
        later_->setEnabled(!model_.busy);
        primary_->setEnabled(model_.primary() != RelinkModel::Primary::disabled);
    }

    // Takes the record by value because the coroutine outlives the call that started it.
    // Cancelling the panel leaves the model untouched.
    QCoro::Task<> pickFile(MissingMedia media) {
        QPointer<RelinkSheetBody> self(this);
        QString text = QString::fromStdString(media.name);
        QWidget* parent = window();
        auto chosen = co_await openHomePanel(HomePanel::openFile, std::move(text), parent);
        if (!chosen || !self) co_return;
        model_.choose(media.path, *chosen);
        refresh();
    }

    QCoro::Task<> searchFolder() {
        QPointer<RelinkSheetBody> self(this);
        QString text = L10n::of().pkgRelinkFolder();
        QWidget* parent = window();
        auto folder = co_await openHomePanel(HomePanel::folder, std::move(text), parent);
        if (!folder || !self) co_return;
        // Set after the panel has returned, so that cancelling it does not leave the sheet
        // disabled. The old status is dropped so that it isn't taken for the outcome of this
        // search.
        model_.busy = true;
        model_.status.reset();
        refresh();
        auto search = TessaroPackage::searchFolder(*folder, model_.toSearch());
        auto found = co_await std::move(search);
        if (!self) co_return;
        // The message is passed in for the case where the search found nothing, which keeps the
        // text lookup out of the model.
        model_.searchDone(found, L10n::of().pkgRelinkNoneFound());
        refresh();
    }

    // Asks the model what the button means now: nothing, closing without a result, or applying the
    // links. Applying imports the chosen files, saves the project and then closes the sheet, in
    // that order.
    QCoro::Task<> onPrimary() {
        const auto action = model_.primary();
        if (action == RelinkModel::Primary::disabled) co_return;
        if (action == RelinkModel::Primary::closeEmpty) {
            sheet_->close();
            co_return;
        }
        QPointer<RelinkSheetBody> self(this);
        // The closure holds its own reference to the repository, so an import does not depend on
        // this widget to keep it alive.
        auto repo = repo_;
        std::function<QCoro::Task<std::string>(std::string, std::string)> importMedia =
            [repo](std::string id, std::string src) { return repo->importMedia(std::move(id), std::move(src)); };
        refresh();
        auto applying = model_.apply(importMedia);
        ProjectPtr relinked = co_await std::move(applying);
        if (!self) co_return;
        // The project must be on disk before anyone opens it, or an autosave of the old
        // paths could undo the relinks.
        try {
            if (onSave_) {
                auto saving = onSave_(relinked);
                co_await std::move(saving);
            }
        } catch (...) {
            const std::string error = AppLog::describe(std::current_exception());
            AppLog::write("relink save failed: " + error);
            if (!self) co_return;
            // A failed save keeps the sheet open with the reason shown and the controls released,
            // and result stays null, so the caller does not receive a project that is not on disk.
            model_.busy = false;
            model_.status = L10n::of().pkgRelinkSaveFailed(QString::fromStdString(error));
            refresh();
            co_return;
        }
        if (!self) co_return;
        // Has to come before close(true), because the handler for the sheet's closing copies this
        // field.
        result = relinked;
        sheet_->close(true);
    }

    KvSheet* sheet_;
    std::shared_ptr<ProjectRepository> repo_;
    RelinkModel model_;
    ProjectSave onSave_;
    std::vector<RelinkRow*> rows_;
    KvButton *folder_, *later_, *primary_;
    QLabel* status_;
};

}  // namespace package_sheets_impl

using namespace package_sheets_impl;

// Builds the fields from the text form of the metadata. The original is kept in meta_, since
// value() starts from it when it turns the texts back into metadata.
MetaForm::MetaForm(ProjectMeta meta, QWidget* parent) : QWidget(parent), meta_(std::move(meta)) {
    setObjectName("meta-form");
    const L10n& l = L10n::of();
    const MetaFormTexts t = MetaFormTexts::of(meta_);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(KvScale::ipx(10));
    title_ = new HomeField(l.pkgMetaTitle(), l.projectUntitled(), t.title);
    author_ = new HomeField(l.pkgMetaAuthor(), QStringLiteral("—"), t.author);
    version_ = new HomeField(l.pkgMetaVersion(), QStringLiteral("1.0"), t.version);
    description_ = new HomeField(l.pkgMetaDescription(), QStringLiteral("—"), t.description);
    tags_ = new HomeField(l.pkgMetaTags(), l.pkgMetaTagsHint(), t.tags);
    rights_ = new HomeField(l.pkgMetaRights(), QString(QChar(0x00A9)) + " " + QString::number(QDate::currentDate().year()),
                            t.rights);
    date_ = new HomeField(l.pkgMetaDate(), QStringLiteral("AAAA-MM-JJ"), t.date);
    // The title and the tags pass a second getter because their second text comes from L10n as
    // well. For the other fields that text is a literal or the current year, so there is nothing
    // to translate.
    title_->follow(kvText(&L10n::pkgMetaTitle), kvText(&L10n::projectUntitled));
    author_->follow(kvText(&L10n::pkgMetaAuthor));
    version_->follow(kvText(&L10n::pkgMetaVersion));
    description_->follow(kvText(&L10n::pkgMetaDescription));
    tags_->follow(kvText(&L10n::pkgMetaTags), kvText(&L10n::pkgMetaTagsHint));
    rights_->follow(kvText(&L10n::pkgMetaRights));
    date_->follow(kvText(&L10n::pkgMetaDate));
    title_->edit()->setObjectName("meta-title");
    author_->edit()->setObjectName("meta-author");
    version_->edit()->setObjectName("meta-version");
    description_->edit()->setObjectName("meta-description");
    tags_->edit()->setObjectName("meta-tags");
    rights_->edit()->setObjectName("meta-rights");
    date_->edit()->setObjectName("meta-date");
    auto pair = [](QWidget* a, QWidget* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(KvScale::ipx(10));
        row->addWidget(a, 1);
        row->addWidget(b, 1);
        return row;
    };
    v->addWidget(title_);
    v->addLayout(pair(author_, version_));
    v->addWidget(description_);
    v->addWidget(tags_);
    v->addLayout(pair(rights_, date_));
}

// Reads the fields as they stand at the moment of the call, so callers must ask again after
// further edits.
ProjectMeta MetaForm::value() const {
    MetaFormTexts t;
    t.title = title_->text();
    t.author = author_->text();
    t.description = description_->text();
    t.tags = tags_->text();
    t.rights = rights_->text();
    t.date = date_->text();
    t.version = version_->text();
    return t.value(meta_);
}

void showBusyOverlay(QWidget* context, const QString& label) {
    QWidget* win = context ? context->window() : nullptr;
    if (!win) return;
    // An earlier overlay in the same window is removed first, so calls replace one another and do
    // not stack. The calls are not counted: one hide ends the overlay however often it was shown.
    hideBusyOverlay(context);
    auto* overlay = new BusyOverlay(win, label);
    overlay->show();
    overlay->raise();
}

void hideBusyOverlay(QWidget* context) {
    QWidget* win = context ? context->window() : nullptr;
    if (!win) return;
    // deleteLater waits for the event loop, so the object is still valid for hide(), which makes
    // the overlay vanish at once. Deleting directly could destroy it inside one of its own event
    // handlers.
    for (auto* o : win->findChildren<QWidget*>("home-busy")) o->deleteLater(), o->hide();
}

// Finishes when the sheet closes, whichever way that happens, so a caller can await it before
// going on. If no sheet could be shown it returns at once.
QCoro::Task<> showMessageSheet(QWidget* context, QString title, QString text) {
    KvSheetOptions options;
    options.title = title;
    KvSheet* sheet = showKvSheet(
        context,
        [text](KvSheet* s) -> QWidget* {
            auto* column = new QWidget;
            column->setObjectName("message-sheet");
            auto* v = new QVBoxLayout(column);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(0);
            auto* label = homeLabel(text, "body");
            label->setObjectName("message-text");
            label->setWordWrap(true);
            v->addWidget(label);
            v->addSpacing(KvScale::ipx(16));
            auto* done = new KvButton(L10n::of().done(), [s] { s->close(true); }, KvButtonKind::primary);
            done->setObjectName("message-done");
            done->setExpand(true);
            v->addWidget(done);
            return column;
        },
        options);
    if (!sheet) co_return;
    auto closed = sheet->result();
    co_await closed;
}

// Wires the application's services into the ports and leaves the sequence of steps to
// runPackageOpen. The container and the router must outlive the coroutine, as the ports keep a
// plain pointer to the notifier and one to the router.
QCoro::Task<> openPackageFile(QWidget* context, tk::ProviderContainer& container, tk::Router& router, std::string path) {
    QPointer<QWidget> ctx(context);
    tk::Router* r = &router;  // the navigation happens even once the calling screen has gone
    auto repo = container.read(projectRepositoryProvider);
    auto* projects = &container.notifier(projectsProvider);
    const QString busyLabel = L10n::of().genStepDownload();
    PackageOpenPorts ports;
    // Widget use goes through the QPointer, so a port called after the screen has gone sees null
    // instead of a dangling pointer.
    ports.importPackage = [ctx, busyLabel, repo](std::string p) { return importUnderBusy(ctx, busyLabel, std::move(p), repo); };
    ports.upsert = [projects](ProjectPtr p) { return projects->upsert(std::move(p)); };
    ports.addRecent = [](const std::string& p) { RecentFiles::shared().add(p); };
    ports.mounted = [ctx] { return !ctx.isNull(); };
    ports.message = [ctx](QString title, QString text) { return showMessageSheet(ctx, std::move(title), std::move(text)); };
    ports.relink = [ctx, repo, projects](ProjectPtr p, std::vector<MissingMedia> missing) {
        // Relinked projects are saved through the same upsert as imported ones, and the relink
        // sheet awaits it before it closes.
        ProjectSave save = [projects](ProjectPtr q) { return projects->upsert(std::move(q)); };
        return showRelinkSheet(ctx, repo, std::move(p), std::move(missing), std::move(save), true);
    };
    ports.push = [r](const std::string& location) { (void)r->push(location); };
    auto run = runPackageOpen(std::move(path), std::move(ports), L10n::current());
    co_await std::move(run);
}

QCoro::Task<> pickAndOpenPackage(QWidget* context, tk::ProviderContainer& container, tk::Router& router) {
    QPointer<QWidget> ctx(context);
    QString text = ctx ? L10n::of().pkgOpen() : QString();
    auto chosen = co_await openHomePanel(HomePanel::openPackage, std::move(text), context);
    // Stops when the user cancelled or the calling screen closed while the panel was open.
    if (!chosen || !ctx) co_return;
    auto opening = openPackageFile(ctx, container, router, *chosen);
    co_await std::move(opening);
}

// Returns the relinked and saved project, or null when no sheet could be shown or it was closed
// without a value, as its Later button does.
QCoro::Task<ProjectPtr> showRelinkSheet(QWidget* context, std::shared_ptr<ProjectRepository> repo, ProjectPtr project,
                                        std::vector<MissingMedia> missing, ProjectSave onSave, bool opening) {
    KvSheetOptions options;
    options.titleOf = [] { return L10n::of().pkgRelinkTitle(); };
    QPointer<RelinkSheetBody> body;
    RelinkModel model(std::move(project), std::move(missing), opening);
    KvSheet* sheet = showKvSheet(
        context,
        [&](KvSheet* s) -> QWidget* {
            // Moves the model and the save function out of this frame, so the factory can serve
            // for one body only.
            body = new RelinkSheetBody(s, repo, std::move(model), std::move(onSave));
            return body;
        },
        options);
    if (!sheet) co_return ProjectPtr{};
    auto closed = sheet->result();
    // The body lives until the sheet has gone; read its result when it closes.
    ProjectPtr result;
    // Writes into this coroutine's frame by reference, which holds because the frame stays
    // suspended until the sheet has closed. The QPointer covers a body that has already been
    // destroyed.
    QObject::connect(sheet, &KvSheet::closed, sheet, [&result, body] {
        if (body) result = body->result;
    });
    const QVariant v = co_await closed;
    // An invalid value means the sheet was dismissed, and the project is then dropped in favour of
    // null.
    if (!v.isValid()) co_return ProjectPtr{};
    co_return result;
}

KvSheet* showPackageExportSheet(QWidget* context, ProjectPtr project, std::function<void(ProjectPtr)> save) {
    KvSheetOptions options;
    options.titleOf = [] { return L10n::of().pkgExportTitle(); };
    options.maxWidth = 520;
    // The factory refers to the parameters by reference, so it has to run before showKvSheet
    // returns. The body takes its own copies for later use.
    return showKvSheet(
        context, [&](KvSheet* s) -> QWidget* { return new ExportSheetBody(s, project, save); }, options);
}

// Edits the metadata without exporting. Changes reach the host through the save button; closing
// the sheet in another way discards them.
KvSheet* showProjectInfoSheet(QWidget* context, ProjectPtr project, std::function<void(ProjectPtr)> save) {
    KvSheetOptions options;
    options.titleOf = [] { return L10n::of().pkgInfoTitle(); };
    options.maxWidth = 520;
    return showKvSheet(
        context,
        [&](KvSheet* s) -> QWidget* {
            auto* column = new QWidget;
            column->setObjectName("pkg-info");
            auto* v = new QVBoxLayout(column);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(0);
            auto* form = new MetaForm(project->meta());
            v->addWidget(scrollable(form, s));
            v->addSpacing(KvScale::ipx(16));
            auto* button = new KvButton(
                L10n::of().pkgSaveMeta(),
                [s, form, project, save] {
                    // The form is read before the sheet closes, while its fields still exist.
                    if (save) save(project->withMeta(form->value()));
                    s->close(true);
                },
                KvButtonKind::primary);
            button->setObjectName("pkg-info-save");
            button->setExpand(true);
            v->addWidget(button);
            return column;
        },
        options);
}

}  // namespace tessaro
