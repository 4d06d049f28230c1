/*
 * Mirrors the shared CopyProgress in a small pill at the bottom centre of the parent. A begin
 * callback wakes refresh, which starts a 100 ms poll; each tick reads the summary again, and the
 * poll stops once nothing is copying. Refresh stores the text and fraction, place sizes the pill
 * to that text, and paintEvent draws from those stored values. The parent's resize and language
 * events come in through an event filter.
 */
#include "core/ui/copy_progress_view.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "l10n/settings_strings.h"

namespace tessaro {

CopyProgressView::CopyProgressView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("copy-progress"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
    if (parent) parent->installEventFilter(this);
    // Queued onto the UI thread: the view may be gone by the time it runs.
    CopyProgress::shared().setOnBegin([self = QPointer<CopyProgressView>(this)] {
        if (self) self->refresh();
    });
    // Catches a copy that was already running before the callback was set.
    refresh();
}

// CopyProgress is shared, so the callback is taken back when the view goes.
CopyProgressView::~CopyProgressView() { CopyProgress::shared().setOnBegin({}); }

void CopyProgressView::refresh() {
    const CopyProgress::Summary s = CopyProgress::shared().summary();
    // Watch while anything copies; a copy that ends within half a second never shows.
    if (s.count > 0) {
        // Starting an active QTimer restarts its interval, so a burst of begin calls could hold
        // back the next tick.
        if (!poll_.isActive()) poll_.start();
    } else {
        poll_.stop();
    }
    // The poll already runs while the view is hidden, and brings it up once the delay has passed.
    if (!CopyProgress::shows(s, CopyProgress::Clock::now())) {
        hide();
        return;
    }
    text_ = s.count == 1 ? st("desk.copying.one", {{"name", QString::fromStdString(s.name)}, {"percent", s.percent()}})
                         : st("desk.copying.many", {{"count", s.count}, {"percent", s.percent()}});
    fraction_ = s.total > 0 ? double(s.done) / double(s.total) : 0;
    place();
    if (!isVisible()) show();
    raise();
    update();
}

void CopyProgressView::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    const QFont font = KvText::label().font();
    // The upper bound is raised to the lower one for a narrow parent, because std::clamp requires
    // low <= high: at a scale of 1 and a parent 240 wide, 200 becomes 220.
    const int width = std::clamp(QFontMetrics(font).horizontalAdvance(text_) + KvScale::ipx(40), KvScale::ipx(220),
                                 std::max(KvScale::ipx(220), host->width() - KvScale::ipx(40)));
    const int height = KvScale::ipx(44);
    setGeometry((host->width() - width) / 2, host->height() - height - KvScale::ipx(24), width, height);
}

bool CopyProgressView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    // The text was translated when it was stored, so a new language needs it built again.
    if (watched == parentWidget() && event->type() == QEvent::LanguageChange) refresh();
    return false;
}

void CopyProgressView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward puts the one-pixel outline on pixel centres.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = KvScale::px(12);
    // The page's own background under the raised surface: the pill reads the same over any page.
    p.setPen(Qt::NoPen);
    p.setBrush(KvColors::bg());
    p.drawRoundedRect(box, r, r);
    p.setPen(QPen(KvColors::stroke(), 1));
    p.setBrush(KvColors::surfaceHigh());
    p.drawRoundedRect(box, r, r);
    const double pad = KvScale::px(14);
    p.setFont(KvText::label().font());
    p.setPen(KvColors::text());
    const QRectF textBox(pad, 0, width() - 2 * pad, height() - KvScale::px(12));
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(p.font()).elidedText(text_, Qt::ElideMiddle, int(textBox.width())));
    const QRectF track(pad, height() - KvScale::px(14), width() - 2 * pad, KvScale::px(4));
    p.setPen(Qt::NoPen);
    p.setBrush(KvColors::stroke());
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    QRectF bar = track;
    bar.setWidth(track.width() * std::clamp(fraction_, 0.0, 1.0));
    p.setBrush(KvColors::accent());
    if (bar.width() > 0) p.drawRoundedRect(bar, track.height() / 2, track.height() / 2);
}

}  // namespace tessaro
