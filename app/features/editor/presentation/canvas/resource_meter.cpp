/*
 * Draws a small CPU and memory chip and the popover card it opens, both fed by one
 * ResourceMonitor. Each monitor notification reaches refresh(), which compares what would be drawn
 * with what was last shown and returns if nothing differs. Size hint, keyed rects and painting all
 * go through meterChipLayout(), so they agree for the same texts. The card holds a reference to
 * the chip's monitor and has its own subscription, so the chip must delete it before the monitor
 * goes. Without a host there is no monitor, and the chip takes no space and no input.
 */
#include "features/editor/presentation/canvas/resource_meter.h"
#include "core/ui/kv_press_proxy.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "l10n/l10n.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace resource_meter_impl {
namespace {

// Marks the app's own load: the hot mini bar and the app's two gauges in the card.
const QColor kMeterAccent = QColor::fromRgba(0xFFFF5A1F);

double meterPx(double logical) { return KvScale::px(logical); }

// The filled share of the mini bar: an idle app still shows a sliver.
double meterBarFill(double fraction) { return std::max(0.08, std::clamp(fraction, 0.0, 1.0)); }
// Strictly above, so exactly 0.85 still gets the normal colour.
bool meterBarHot(double fraction) { return fraction > 0.85; }

// The fill grows up from the bottom edge: at 0.5 a bar 13 high is filled for its lower 6.5, and at
// 0.02 the minimum share of 0.08 gives about 1.
void paintMeterMiniBar(QPainter& p, QRectF r, double fraction) {
    p.setPen(Qt::NoPen);
    p.setBrush(KvColors::stroke());
    p.drawRoundedRect(r, meterPx(2), meterPx(2));
    const double f = meterBarFill(fraction);
    const QRectF fill(r.left(), r.bottom() - r.height() * f, r.width(), r.height() * f);
    p.setBrush(meterBarHot(fraction) ? kMeterAccent : KvColors::fg());
    p.drawRoundedRect(fill, meterPx(2), meterPx(2));
}

// The memory icon; a drawn chip with pins when the icon set is missing.
void paintMeterMemoryGlyph(QPainter& p, QRectF r, QColor c) {
    // Looked up on the first paint and kept, so a missing icon also stays missing and the drawn
    // chip is used from then on.
    static const QIcon icon = kvIcon("memory");
    if (!icon.isNull()) {
        kvPaintIcon(p, icon, r, c);
        return;
    }
    p.save();
    p.setPen(QPen(c, meterPx(1.2)));
    p.setBrush(Qt::NoBrush);
    const QRectF body = r.adjusted(r.width() * 0.18, r.height() * 0.25, -r.width() * 0.18, -r.height() * 0.25);
    p.drawRoundedRect(body, meterPx(1.5), meterPx(1.5));
    for (int i = 0; i < 3; ++i) {
        // Pins stand at a quarter, half and three quarters of the body's width, on both the top
        // and the bottom edge.
        const double x = body.left() + body.width() * (i + 1) / 4;
        p.drawLine(QPointF(x, body.top()), QPointF(x, r.top() + r.height() * 0.1));
        p.drawLine(QPointF(x, body.bottom()), QPointF(x, r.bottom() - r.height() * 0.1));
    }
    p.restore();
}

// All rects are in the widget's own coordinates. The two text rects span the full height, so
// vertical centring is left to the text alignment.
struct MeterChipLayout {
    QRectF box, bar, cpu, divider, glyph, ram;
};

// Walks x from left to right, adding each piece's width and gap. At a scale of 1 with a CPU text
// 25 wide and a memory text 40 wide, the bar starts at 10, CPU at 20 (widened to 30), the divider
// at 56, the glyph at 63 and memory at 81, and the box ends at 131.
MeterChipLayout meterChipLayout(const QFont& font, double height, const QString& cpu, const QString& ram) {
    const QFontMetricsF fm(font);
    // Four units lower than the neighbouring controls, unless the font needs more room than that.
    const double h = std::max(meterPx(height - 4), fm.height() + meterPx(4));
    const double pad = meterPx(10), gap = meterPx(6);
    MeterChipLayout l;
    double x = pad;
    const double mid = h / 2;
    l.bar = QRectF(x, mid - meterPx(13) / 2, meterPx(4), meterPx(13));
    x += meterPx(4) + gap;
    // The minimum width keeps the pieces to the right from shifting when a short percentage gains
    // or loses a digit.
    l.cpu = QRectF(x, 0, std::max(meterPx(30), fm.horizontalAdvance(cpu)), h);
    x += l.cpu.width() + gap;
    l.divider = QRectF(x, mid - meterPx(7), 1, meterPx(14));
    x += 1 + gap;
    l.glyph = QRectF(x, mid - meterPx(7), meterPx(14), meterPx(14));
    x += meterPx(14) + meterPx(4);
    l.ram = QRectF(x, 0, fm.horizontalAdvance(ram), h);
    x += l.ram.width() + pad;
    l.box = QRectF(0, 0, x, h);
    return l;
}

}  // namespace
}  // namespace resource_meter_impl

using namespace resource_meter_impl;

// At a scale of 1 in a window 1000 wide, a chip ending at 900 puts the card at 628, and one ending
// at 995 is held at 720 instead of 723. The inner max keeps the upper bound from falling below the
// margin in a narrow window, where std::clamp would be undefined; the left margin then wins.
double resourceCardLeft(double anchorRight, double windowWidth) {
    const double w = KvScale::px(ResourceMeter::kCardWidth), margin = KvScale::px(8);
    return std::clamp(anchorRight - w, margin, std::max(margin, windowWidth - w - margin));
}

ResourceMeter::ResourceMeter(DesktopHost* host, tk::Scheduler& scheduler, double height, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), height_(height) {
    setObjectName("resource-meter");
    if (host) monitor_ = std::make_unique<ResourceMonitor>(*host, scheduler);
    setAttribute(Qt::WA_Hover);
    if (monitor_) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(L10n::of().deskCpu() + " " + cpuText() + ", " + L10n::of().deskRam() + " " + ramText());
        kvMakePressable(this, {.press = [this] { (void)open(); }, .ringRadius = 12});
    }
    // With a fixed policy the layout follows sizeHint() alone, so a wider text needs the
    // updateGeometry() call in refresh().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The card goes first because it refers to *monitor_, which is destroyed only after this body. The
// tooltip timer is cancelled because its callback captures this.
ResourceMeter::~ResourceMeter() {
    tooltip_.cancel();
    delete detail_;
    listening_.cancel();
}

// No monitor, no sample yet and a sample without this value all reach the formatter as an empty
// optional.
QString ResourceMeter::cpuText() const {
    return meterPct(monitor_ && monitor_->latest() ? monitor_->latest()->appCpu : std::nullopt);
}

QString ResourceMeter::ramText() const {
    return formatBytes(monitor_ && monitor_->latest() ? monitor_->latest()->appMem : std::nullopt);
}

// Rounded up so that a fractional text width is not cut off at the right.
QSize ResourceMeter::sizeHint() const {
    if (!monitor_) return QSize(0, 0);
    const MeterChipLayout l = meterChipLayout(KvText::caption().font(), height_, cpuText(), ramText());
    return QSize(int(std::ceil(l.box.width())), int(std::ceil(l.box.height())));
}

// Runs only from the subscription made in showEvent(), which requires a monitor, so monitor_ is
// used here without a check.
void ResourceMeter::refresh() {
    const QString cpu = cpuText(), ram = ramText();
    const auto& latest = monitor_->latest();
    // The mini bar's fill in device pixels: a change below one pixel shows nothing.
    const MeterChipLayout l = meterChipLayout(KvText::caption().font(), height_, cpu, ram);
    const double fraction = latest && latest->appCpu ? *latest->appCpu / 100 : 0;
    // With a bar 13 high at a device ratio of 2, 50% and 51% both round to 13 pixels and count as
    // equal, while 52% gives 14.
    const int bar = int(std::lround(l.bar.height() * meterBarFill(fraction) * devicePixelRatioF()));
    // Compared separately because the colour can flip at the threshold while the pixel height
    // stays the same.
    const bool hot = meterBarHot(fraction);
    // The first call gets past this test, since shownBar_ starts at -1 and a computed bar is not
    // negative.
    if (cpu == shownCpu_ && ram == shownRam_ && bar == shownBar_ && hot == shownHot_) return;
    shownCpu_ = cpu;
    shownRam_ = ram;
    shownBar_ = bar;
    shownHot_ = hot;
    setAccessibleName(L10n::of().deskCpu() + " " + cpu + ", " + L10n::of().deskRam() + " " + ram);
    const QSize size = sizeHint();
    if (size != shownSize_) {
        shownSize_ = size;
        updateGeometry();
    }
    update();
}

void ResourceMeter::showEvent(QShowEvent*) {
    // Qt can send another show event while the widget is already listening, for instance when a
    // window is restored; the running subscription is then kept.
    if (monitor_ && !listening_.active()) listening_ = monitor_->addListener([this] { refresh(); });
}

void ResourceMeter::hideEvent(QHideEvent*) { listening_.cancel(); }

void ResourceMeter::enterEvent(QEnterEvent*) {
    if (!monitor_) return;
    tooltip_.cancel();
    // Restarted on each entry. The tip is centred under the chip and tied to this widget.
    tooltip_ = scheduler_.timer(kTooltipDelay, [this] {
        QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), L10n::of().deskMeterHint(), this);
    });
}

void ResourceMeter::leaveEvent(QEvent*) {
    tooltip_.cancel();
    QToolTip::hideText();
    // With the flag cleared, a release that arrives later does not open the card.
    pressed_ = false;
    update();
}

void ResourceMeter::mousePressEvent(QMouseEvent* e) {
    if (!monitor_ || e->button() != Qt::LeftButton) return;
    pressed_ = true;
    update();
}

void ResourceMeter::mouseReleaseEvent(QMouseEvent* e) {
    if (!pressed_) return;
    pressed_ = false;
    update();
    // Moving off the chip before letting go abandons the click.
    if (rect().contains(e->position().toPoint())) open();
}

ResourceDetail* ResourceMeter::open() {
    if (!monitor_ || !window()) return nullptr;
    // Must come before the new card is assigned: destroying the old one runs its destroyed
    // handler, which sets detail_ to null and would otherwise wipe the new pointer.
    delete detail_;
    QWidget* top = window();
    // Taken once, in the top-level window's coordinates, which are the ones the card is laid out
    // in.
    const QRectF anchor(mapTo(top, QPoint(0, 0)), mapTo(top, QPoint(width(), height())));
    detail_ = new ResourceDetail(top, anchor, *monitor_, scheduler_);
    // The card deletes itself on an outside click; clearing the pointer here keeps open() and the
    // destructor from deleting it again.
    QObject::connect(detail_, &QObject::destroyed, this, [this] { detail_ = nullptr; });
    detail_->show();
    detail_->raise();
    return detail_;
}

std::map<std::string, QRectF> ResourceMeter::keyedRects() const {
    if (!monitor_) return {};
    const MeterChipLayout l = meterChipLayout(KvText::caption().font(), height_, cpuText(), ramText());
    return {{"resource-meter", l.box}, {"meter-cpu", l.cpu}, {"meter-ram", l.ram}};
}

void ResourceMeter::paintEvent(QPaintEvent*) {
    if (!monitor_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KvTextStyle style = KvText::caption();
    const MeterChipLayout l = meterChipLayout(style.font(), height_, cpuText(), ramText());
    if (pressed_) {
        // Moves the origin to the centre and back so the pressed chip shrinks evenly; a chip 131
        // wide loses about 2 on each side.
        p.translate(l.box.center());
        p.scale(0.97, 0.97);
        p.translate(-l.box.center());
    }
    p.setPen(QPen(KvColors::stroke(), 1));
    p.setBrush(KvColors::surface());
    // The half pixel inset puts the one pixel outline on whole pixels inside the widget.
    p.drawRoundedRect(l.box.adjusted(0.5, 0.5, -0.5, -0.5), l.box.height() / 2, l.box.height() / 2);
    const auto& latest = monitor_->latest();
    paintMeterMiniBar(p, l.bar, latest && latest->appCpu ? *latest->appCpu / 100 : 0);
    p.setFont(style.font());
    p.setPen(KvColors::text());
    p.drawText(l.cpu, Qt::AlignVCenter | Qt::AlignLeft, cpuText());
    p.fillRect(l.divider, KvColors::stroke());
    paintMeterMemoryGlyph(p, l.glyph, KvColors::textMuted());
    p.setPen(KvColors::text());
    p.drawText(l.ram, Qt::AlignVCenter | Qt::AlignLeft, ramText());
}

// ---- the popover ----

ResourceDetail::ResourceDetail(QWidget* window, QRectF anchor, ResourceMonitor& monitor, tk::Scheduler& scheduler)
    : KvOverlay(window), anchor_(anchor), monitor_(monitor), scheduler_(scheduler), shownAt_(scheduler.now()) {
    // The card fades in; nothing else moves.
    fade_ = scheduler_.periodic(tk::Millis{16}, [this] {
        // The update() after the cancel is needed: it paints the last frame, at full opacity.
        if (scheduler_.now() - shownAt_ >= kFade) fade_.cancel();
        update();
    });
    setObjectName("resource-detail-route");
    setAccessibleName("resources");
    // The spark line comes with the second sample: the card grows then.
    listening_ = monitor_.addListener([this] { relayout(); });
    relayout();
}

ResourceDetail::~ResourceDetail() {
    fade_.cancel();
    listening_.cancel();
}

// A line needs two points. Both relayout() and paintEvent() ask this, so the reserved height and
// the drawing match.
bool ResourceDetail::showsSpark() const { return monitor_.cpuHistory().size() >= 2; }

// The sums must mirror the steps of y in paintEvent(); change both together. With a row height of
// 16 at a scale of 1, the title part is 44, the CPU part 78, the spark 36 and the memory part 80:
// 238 in all, or 202 without the spark.
void ResourceDetail::relayout() {
    const double w = meterPx(ResourceMeter::kCardWidth);
    const double rowH = KvText::label().lineHeightPx();
    double h = meterPx(14) * 2 + rowH;                          // title row
    h += (meterPx(10) + rowH) + 2 * (rowH + meterPx(10));           // CPU head and two gauges
    if (showsSpark()) h += meterPx(8) + meterPx(28);
    h += (meterPx(12) + rowH) + 2 * (rowH + meterPx(10));           // memory head and two gauges
    card_ = QRectF(resourceCardLeft(anchor_.right(), width()), anchor_.bottom() + meterPx(6), w, h);
    update();
}

void ResourceDetail::mousePressEvent(QMouseEvent* e) {
    // Deferred because this object's own handler is still running.
    if (!card_.contains(e->position())) deleteLater();
}

std::map<std::string, QRectF> ResourceDetail::keyedRects() const { return {{"resource-detail", card_}}; }

void ResourceDetail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Opacity is the elapsed share of kFade, so 40 ms gives 0.25; the clamp holds it at 1
    // afterwards.
    p.setOpacity(std::clamp(double((scheduler_.now() - shownAt_).count()) / double(kFade.count()), 0.0, 1.0));
    const KvGlassLook look{.radius = 14, .blur = 30, .tint = 0.13};
    QRectF c = card_;
    kvPaintGlassBase(p, this, c, look);
    kvPaintGlassFill(p, c, look);
    p.setPen(QPen(KvColors::stroke(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(c.adjusted(0.5, 0.5, -0.5, -0.5), meterPx(14), meterPx(14));

    const L10n& t = L10n::of();
    // Before the first sample a default SysMetrics stands in, so the card still draws all its
    // rows.
    const auto latest = monitor_.latest().value_or(SysMetrics{});
    const double pad = meterPx(14);
    const double x = c.left() + pad, w = c.width() - 2 * pad;
    double y = c.top() + pad;
    const KvTextStyle label = KvText::label(), caption = KvText::caption();
    const double rowH = label.lineHeightPx();

    p.setFont(label.withWeight(600).font());
    p.setPen(KvColors::text());
    p.drawText(QRectF(x, y, w, rowH), Qt::AlignLeft | Qt::AlignVCenter, t.deskMeterTitle());
    p.setFont(caption.font());
    p.setPen(KvColors::textMuted());
    // Shares the title's row, so it is cut to half the width.
    const QString refresh = QFontMetricsF(caption.font()).elidedText(t.deskMeterRefresh(), Qt::ElideRight, w / 2);
    p.drawText(QRectF(x, y, w, rowH), Qt::AlignRight | Qt::AlignVCenter, refresh);
    y += rowH + meterPx(10);

    auto head = [&](const QString& title, const std::optional<QString>& trailing) {
        p.setFont(caption.withWeight(600).font());
        p.setPen(KvColors::textMuted());
        p.drawText(QRectF(x, y, w, rowH), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (trailing) {
            p.setFont(caption.font());
            p.setPen(KvColors::textFaint());
            p.drawText(QRectF(x, y, w, rowH), Qt::AlignRight | Qt::AlignVCenter, *trailing);
        }
        y += rowH;
    };
    // Moves y by a row height plus 3 plus 7, the same row height plus 10 that relayout() reserves
    // for each gauge. A missing fraction draws only the empty track.
    auto gauge = [&](const QString& name, std::optional<double> fraction, const QString& value, bool highlight) {
        p.setFont(label.font());
        p.setPen(KvColors::textMuted());
        p.drawText(QRectF(x, y, w, rowH), Qt::AlignLeft | Qt::AlignVCenter, name);
        p.setPen(KvColors::text());
        p.drawText(QRectF(x, y, w, rowH), Qt::AlignRight | Qt::AlignVCenter, value);
        y += rowH + meterPx(3);
        const QRectF track(x, y, w, meterPx(4));
        p.setPen(Qt::NoPen);
        p.setBrush(KvColors::stroke());
        p.drawRoundedRect(track, meterPx(2), meterPx(2));
        const double f = std::clamp(fraction.value_or(0), 0.0, 1.0);
        if (f > 0) {
            p.setBrush(highlight ? kMeterAccent : KvColors::textMuted());
            p.drawRoundedRect(QRectF(x, y, w * f, meterPx(4)), meterPx(2), meterPx(2));
        }
        y += meterPx(7);
    };
    auto frac = [](std::optional<double> v) { return v ? std::optional<double>(*v / 100) : std::nullopt; };

    head(t.deskCpu(), latest.cores ? std::optional<QString>(t.deskMeterCores(int(*latest.cores))) : std::nullopt);
    gauge(t.appName(), frac(latest.appCpu), meterPct(latest.appCpu), true);
    gauge(t.deskSystem(), frac(latest.sysCpu), meterPct(latest.sysCpu), false);
    if (showsSpark()) {
        y += meterPx(8);
        const auto& samples = monitor_.cpuHistory();
        const double sh = meterPx(28);
        // showsSpark() guarantees at least two samples, so the iterator can be dereferenced.
        const double peak = *std::max_element(samples.begin(), samples.end());
        // Leaves a fifth of headroom above the peak, but does not zoom in below 10%: a peak of 50
        // gives a scale of 60, a peak of 5 gives 10.
        const double top = std::max(10.0, 1.2 * peak);
        p.setPen(QPen(KvColors::stroke(), 0));
        p.drawLine(QPointF(x, y + sh - 0.5), QPointF(x + w, y + sh - 0.5));
        // 39 steps make 40 samples span the full width. The newest sits at the right edge and a
        // shorter history starts part of the way in.
        const double step = w / 39;
        const int n = int(samples.size());
        QPainterPath line;
        for (int i = 0; i < n; ++i) {
            // A sample of 0 lands one pixel above the bottom of the strip, and one equal to top
            // would land one pixel below its upper edge.
            const QPointF pt(x + w - (n - 1) * step + i * step, y + sh - 1 - samples[i] / top * (sh - 2));
            if (i == 0) line.moveTo(pt);
            else line.lineTo(pt);
        }
        QColor lc = KvColors::fg();
        lc.setAlphaF(0.8f);
        QPen pen(lc, 1.3);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        y += sh;
    }
    y += meterPx(12);
    head(t.deskRam(), std::nullopt);
    // Guards the divisions below. Without a total the memory bars stay empty, but the byte texts
    // are still shown.
    const bool total = latest.sysMemTotal && *latest.sysMemTotal != 0;
    gauge(t.appName(),
          total && latest.appMem ? std::optional<double>(double(*latest.appMem) / double(*latest.sysMemTotal)) : std::nullopt,
          formatBytes(latest.appMem), true);
    gauge(t.deskSystem(),
          total && latest.sysMemUsed ? std::optional<double>(double(*latest.sysMemUsed) / double(*latest.sysMemTotal))
                                     : std::nullopt,
          latest.sysMemTotal ? t.deskMemOf(formatBytes(latest.sysMemUsed), formatBytes(latest.sysMemTotal))
                             : formatBytes(latest.sysMemUsed),
          false);
}

}  // namespace tessaro
