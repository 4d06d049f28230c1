/*
 * Turns the job list of exportQueueProvider into widgets. The constructor listens to the provider
 * and hands each new list to showJobs, which compares it with the list shown last. If nothing but
 * progress can have moved, the existing cards are updated in place; otherwise the header and cards
 * are torn down and built again. The cancel and clear buttons change no widgets themselves: they
 * call the queue's notifier, and the view follows when the next list arrives.
 */
#include "features/export/presentation/export_queue_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_pressable.h"
#include "features/export/presentation/export_icons.h"
#include "features/export/presentation/export_progress_bar.h"
#include "features/export/presentation/export_share_menu.h"
#include "features/export/presentation/export_widgets.h"
#include "l10n/l10n.h"

namespace tessaro {
namespace export_queue_view_impl {
namespace {

constexpr unsigned kFailureArgb = 0xFFFF453A;

const char* statusIconName(ExportJobStatus s) {
    switch (s) {
        case ExportJobStatus::queued: return "schedule";
        case ExportJobStatus::running: return "downloading";
        case ExportJobStatus::done: return "check_circle";
        case ExportJobStatus::failed: return "error";
        case ExportJobStatus::cancelled: return "block";
    }
    // Reached only by a value outside the enumerators above.
    return "schedule";
}

// The part after the last slash: "/tmp/out/clip.mp4" gives "clip.mp4". A name without a slash
// comes back whole, and no path gives an empty string.
QString fileNameOf(const std::optional<std::string>& path) {
    if (!path) return {};
    const auto slash = path->rfind('/');
    return QString::fromStdString(slash == std::string::npos ? *path : path->substr(slash + 1));
}

bool fileExists(const std::optional<std::string>& path) {
    // With the error code overload a failed lookup counts as no file instead of throwing. A
    // directory is not a regular file, so it gives false too.
    std::error_code ec;
    return path && std::filesystem::is_regular_file(*path, ec);
}

}  // namespace
}  // namespace export_queue_view_impl

// One job's row, laid out for the status it was built with. Which of the bar, percentage and
// buttons exist is settled in the constructor, so a job whose status changes needs a new card;
// only progress can be updated later.
class ExportQueueView::Card : public QWidget {
public:
    Card(ExportQueueView* view, const ExportJob& job) : job_(job), view_(view) {
        setObjectName(QString::fromStdString("export-job-" + job.id));
        setAttribute(Qt::WA_StyledBackground, false);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(KvScale::ipx(10), KvScale::ipx(8), KvScale::ipx(6), KvScale::ipx(8));
        row->setSpacing(0);
        const ExportJobStatus status = job.status;
        row->addWidget(new ExportIconView(exportIcon(export_queue_view_impl::statusIconName(status)), 16, [status] {
                           return status == ExportJobStatus::failed ? kvArgb(export_queue_view_impl::kFailureArgb) : KvColors::text();
                       }),
                       0, Qt::AlignVCenter);
        row->addSpacing(KvScale::ipx(8));
        auto* col = new QVBoxLayout;
        col->setSpacing(KvScale::ipx(4));
        col->setContentsMargins(0, 0, 0, 0);
        // A job without a project gets an empty name, so its title begins with the separator.
        const QString title = QString::fromStdString(job.project ? job.project->name() : std::string()) +
                              QStringLiteral(" · ") + QString::fromUtf8(formatLabel(job.options.format).data());
        auto* titleLine = new ExportTextLine(title, [] { return KvText::label().withSize(11).withWeight(500); });
        titleLine->setObjectName("export-job-title");
        col->addWidget(titleLine);
        if (!job.finished()) {
            // White on the dark cards; on light cards white would vanish, so the theme's own fill.
            bar_ = new ExportProgressBar(job.progress, 4,
                                         KvTheme::isLight() ? std::nullopt : std::optional<QColor>(Qt::white));
            bar_->setObjectName("export-job-progress");
            col->addWidget(bar_);
        } else {
            // A failed job shows its error text and other finished jobs their file name. Without
            // an error or a path the line stays empty.
            const QString detail = status == ExportJobStatus::failed ? QString::fromStdString(job.error.value_or(""))
                                                                     : export_queue_view_impl::fileNameOf(job.path);
            auto* line = new ExportTextLine(detail, [] { return KvText::caption().withSize(10); });
            line->setObjectName("export-job-detail");
            col->addWidget(line);
        }
        row->addLayout(col, 1);
        // Only a running job gets the number. For other statuses percent_ stays null, which is why
        // updateProgress tests it before use.
        if (status == ExportJobStatus::running) {
            row->addSpacing(KvScale::ipx(6));
            percent_ = new ExportTextLine(percentText(job.progress), [] {
                KvTextStyle st = KvText::caption().withColor(KvColors::text());
                st.tabularFigures = true;
                return st;
            });
            percent_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            percent_->setObjectName("export-job-percent");
            row->addWidget(percent_, 0, Qt::AlignVCenter);
        }
        if (!job.finished()) {
            // The action holds the id and the container rather than the card or its job reference,
            // so it does not depend on either when it is tapped.
            const std::string id = job.id;
            tk::ProviderContainer* container = &view->container_;
            auto* close = new KvIconButton(exportIcon("close"),
                                           [container, id] { container->notifier(exportQueueProvider).cancel(id); }, 28,
                                           false, L10n::of().cancel());
            close->setObjectName("export-job-cancel");
            row->addWidget(close, 0, Qt::AlignVCenter);
        } else if (status == ExportJobStatus::done && export_queue_view_impl::fileExists(job.path)) {
            // The file is looked up once, while the card is built; updates in place do not look
            // again, so a file removed later leaves the button in view.
            const std::string path = *job.path;
            auto* share = new KvIconButton(exportIcon("share"), {}, 28, false, L10n::of().exShare());
            // Set after construction because the action needs the button itself as the menu's
            // anchor.
            share->setOnTap([share, path] { showExportShareMenu(share, path); });
            share->setObjectName("export-job-share");
            row->addWidget(share, 0, Qt::AlignVCenter);
        }
    }

    // Same look apart from the progress: updated in place so the bar animates.
    bool sameShape(const ExportJob& job) const {
        return job.status == job_.status && job.path == job_.path && job.error == job_.error &&
               job.options == job_.options;
    }
    void updateProgress(const ExportJob& job) {
        // Keeps job_ current; by the rule in sameShape the fields that decide the layout are equal
        // already.
        job_ = job;
        if (bar_) bar_->setValue(job.progress);
        if (percent_) percent_->setText(percentText(job.progress));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = KvScale::px(10);
        // The half pixel inset keeps the one pixel outline inside the widget: at width 100 the box
        // runs from 0.5 to 99.5 and its stroke covers 0 to 100.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(KvColors::stroke(), 1));
        p.setBrush(KvColors::surface());
        p.drawRoundedRect(box, r, r);
    }

private:
    static QString percentText(double progress) {
        // Clamped and rounded like the bar's own text, so both agree: 0.426 gives "43 %" and 1.2
        // gives "100 %".
        return QString::number(std::llround(ExportProgressBar::clampValue(progress) * 100)) + QStringLiteral(" %");
    }
    ExportJob job_;
    ExportQueueView* view_;
    ExportProgressBar* bar_ = nullptr;
    ExportTextLine* percent_ = nullptr;
};

ExportQueueView::ExportQueueView(tk::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName("export-queue");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The guarded pointer turns null when the view is destroyed, so a late callback does nothing.
    // The column is set up before listening because showJobs fills it.
    QPointer<ExportQueueView> self(this);
    sub_ = container_.listen(
        exportQueueProvider,
        [self](const ExportJobs&, const ExportJobs& next) {
            if (self) self->showJobs(next);
        },
        true);
}

QWidget* ExportQueueView::card(const std::string& id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second;
}

void ExportQueueView::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        // Texts are read from L10n while the widgets are built, so a new language needs a full
        // rebuild. Clearing jobs_ forces one, and the copy keeps the list that clearing would
        // lose.
        ExportJobs jobs = jobs_;
        jobs_.clear();
        showJobs(jobs);
    }
}

void ExportQueueView::showJobs(const ExportJobs& jobs) {
    // Only progress moved: cards keep their widgets so the bars ease.
    bool inPlace = !jobs_.empty() && jobs.size() == jobs_.size();
    // The same ids must stand in the same order with the same shape. A moving from 0.4 to 0.5 in
    // the list A, B passes; B, A or a changed status rebuilds everything. The equal sizes checked
    // above keep jobs_[i] in range.
    for (std::size_t i = 0; inPlace && i < jobs.size(); ++i) {
        auto it = cards_.find(jobs[i].id);
        inPlace = jobs[i].id == jobs_[i].id && it != cards_.end() && it->second->sameShape(jobs[i]);
    }
    jobs_ = jobs;
    if (inPlace) {
        for (const ExportJob& job : jobs) cards_[job.id]->updateProgress(job);
        return;
    }
    // takeAt gives up ownership of the layout item, so it is deleted here. Spacings are items
    // without a widget.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion waits for the event loop, because a tap on a button in these widgets may
            // have led here and its handler may still be running. Hiding takes them off the screen
            // meanwhile.
            w->deleteLater();
        }
        delete item;
    }
    // The pointers refer to widgets now due for deletion and must not be found by card or the next
    // comparison.
    cards_.clear();
    header_ = nullptr;
    if (jobs.empty()) {
        updateGeometry();
        return;
    }
    const L10n& l = L10n::of();
    header_ = new QWidget;
    header_->setObjectName("export-queue-header");
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(0, 0, 0, 0);
    auto* title = new ExportTextLine(l.exQueue(), [] { return KvText::label(); });
    h->addWidget(title, 1);
    // Clearing is offered only when at least one job has finished.
    const bool anyFinished = std::any_of(jobs.begin(), jobs.end(), [](const ExportJob& j) { return j.finished(); });
    if (anyFinished) {
        auto* clear = new KvPressable;
        clear->setObjectName("export-queue-clear");
        auto* text = new ExportTextLine(l.exClear(), [] { return KvText::caption(); });
        text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        clear->setChild(text);
        clear->setSemanticLabel(l.exClear());
        tk::ProviderContainer* container = &container_;
        clear->setOnTap([container] { container->notifier(exportQueueProvider).clearFinished(); });
        h->addWidget(clear);
    }
    column_->addWidget(header_);
    column_->addSpacing(KvScale::ipx(6));
    bool first = true;
    for (const ExportJob& job : jobs) {
        // Gaps go between cards only: three cards get two, besides the one below the header.
        if (!first) column_->addSpacing(KvScale::ipx(6));
        first = false;
        auto* c = new Card(this, job);
        cards_[job.id] = c;
        column_->addWidget(c);
    }
    updateGeometry();
}

}  // namespace tessaro
