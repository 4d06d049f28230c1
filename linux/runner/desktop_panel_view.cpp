/*
 * Paints a fixed-width panel by hand and turns clicks on it into named actions. build() is the one
 * layout pass: without a painter it only measures, with one it also draws, and either way it
 * refills controls_, the rectangles that the mouse handlers test. refresh() measures, resizes and
 * starts or stops the spinner timer, so it has to follow a change of the model; hovering and
 * spinner ticks just ask for a repaint. hovered_ is an index into controls_, so both passes must
 * add controls in the same order.
 */
#include "runner/desktop_panel_view.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "runner/tessaro_mark.h"

namespace runner {

namespace {

const QColor kPanelBg(10, 10, 10);
const QColor kPanelAccent(255, 90, 31);
// Greys are white at some opacity, so they blend with whatever card or background lies beneath
// them.
QColor whiteAt(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }
const QColor kMuted = whiteAt(0.60);
const QColor kFaint = whiteAt(0.36);
const QColor kCard = whiteAt(0.06);

constexpr double kPad = 14;
constexpr double kGap = 12;
// 320 less 14 on either side leaves 292 px for the content.
constexpr double kContentWidth = DesktopPanelView::kWidth - 2 * kPad;

QFont makePanelFont(double px, QFont::Weight weight, bool figures) {
    QFont f;
    // Figures use a face whose digits share one advance, so changing numbers do not jitter.
    if (figures) f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setPixelSize(static_cast<int>(std::lround(px)));
    f.setWeight(weight);
    return f;
}

// Fonts and their metrics are made once: the panel repaints every 2 s while open.
struct PanelFace {
    QFont font;
    QFontMetricsF metrics;
};
// Equal fonts share one entry, found by the font's own key. Entries are never removed, so the
// returned reference stays valid.
const PanelFace& panelFace(const QFont& font) {
    static std::map<QString, std::unique_ptr<PanelFace>> faces;
    auto& face = faces[font.key()];
    if (!face) face = std::make_unique<PanelFace>(PanelFace{font, QFontMetricsF(font)});
    return *face;
}

QFont panelFont(double px, QFont::Weight weight = QFont::Normal, bool figures = false) {
    static std::map<std::tuple<int, int, bool>, QFont> fonts;
    // The size is keyed as a whole number of tenths, 12 px as 120, so that no floating-point value
    // is compared in the map.
    auto key = std::make_tuple(int(std::lround(px * 10)), int(weight), figures);
    auto it = fonts.find(key);
    if (it == fonts.end()) it = fonts.emplace(key, makePanelFont(px, weight, figures)).first;
    return it->second;
}

void roundRect(QPainter* p, const QRectF& r, double radius, const QColor& fill) {
    // Lets callers run unchanged in the measuring pass, and lets a row that is not hovered pass a
    // transparent fill.
    if (!p || fill.alpha() == 0) return;
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(r, radius, radius);
}

void textLine(QPainter* p, const QRectF& r, const QString& text, const QFont& font, const QColor& colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    if (!p) return;
    p->setFont(font);
    p->setPen(colour);
    // Elided with the metrics of the font that draws it, so long text ends in an ellipsis within
    // r.
    QString shown = panelFace(font).metrics.elidedText(text, Qt::ElideRight, r.width());
    p->drawText(r, align | Qt::TextSingleLine, shown);
}

// Rounded up to a whole pixel so that a line's box is not shorter than its text. Both passes use
// it, which keeps the measured and painted heights equal.
double lineHeight(const QFont& font) { return std::ceil(panelFace(font).metrics.height()); }

// Our own glyphs for the rows and tiles, drawn in a square box.
void glyph(QPainter* p, const std::string& name, const QRectF& box, const QColor& colour) {
    if (!p) return;
    // The matching restore() keeps the glyph's pen and brush out of whatever is drawn next.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the box, 1.33 px at 12 px, but does not go below 1.2 px, where small
    // glyphs would look faint.
    QPen pen(colour, std::max(1.2, box.width() / 9));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const double w = box.width();
    // The inset of a tenth leaves room for the outer half of the stroke: 1.2 px against 0.67 px in
    // a 12 px box.
    const QRectF r = box.adjusted(w * 0.1, w * 0.1, -w * 0.1, -w * 0.1);
    // The names are matched as plain text; one that no branch knows leaves the box blank.
    if (name == "film") {
        p->drawRoundedRect(r, w * 0.12, w * 0.12);
        p->drawLine(QPointF(r.left() + r.width() * 0.25, r.top()), QPointF(r.left() + r.width() * 0.25, r.bottom()));
        p->drawLine(QPointF(r.right() - r.width() * 0.25, r.top()), QPointF(r.right() - r.width() * 0.25, r.bottom()));
    } else if (name == "doc") {
        QPainterPath page;
        // The top right corner is cut off by this much along both edges, which makes the outline
        // read as a sheet of paper.
        const double fold = r.width() * 0.35;
        const QRectF d = r.adjusted(r.width() * 0.12, 0, -r.width() * 0.12, 0);
        page.moveTo(d.topLeft());
        page.lineTo(d.right() - fold, d.top());
        page.lineTo(d.right(), d.top() + fold);
        page.lineTo(d.bottomRight());
        page.lineTo(d.bottomLeft());
        page.closeSubpath();
        p->drawPath(page);
    } else if (name == "plus") {
        p->drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
        p->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    } else if (name == "rectangle.on.rectangle") {
        p->drawRoundedRect(QRectF(r.left() + r.width() * 0.3, r.top(), r.width() * 0.7, r.height() * 0.65), 1.5, 1.5);
        p->drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.35, r.width() * 0.7, r.height() * 0.65), 1.5, 1.5);
    } else if (name == "gearshape") {
        const QPointF c = r.center();
        const double outer = r.width() / 2, inner = outer * 0.62;
        // Eight teeth, 45 degrees apart, run from the inner circle at 62 % of the radius out to
        // the full radius.
        for (int i = 0; i < 8; ++i) {
            double a = i * M_PI / 4;
            p->drawLine(c + QPointF(std::cos(a), std::sin(a)) * inner, c + QPointF(std::cos(a), std::sin(a)) * outer);
        }
        p->drawEllipse(c, inner, inner);
    } else if (name == "macwindow") {
        p->drawRoundedRect(r, w * 0.1, w * 0.1);
        p->drawLine(QPointF(r.left(), r.top() + r.height() * 0.3), QPointF(r.right(), r.top() + r.height() * 0.3));
    } else if (name == "power") {
        const QPointF c = r.center();
        const double radius = r.width() / 2;
        p->drawArc(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), 120 * 16, -300 * 16);
        p->drawLine(QPointF(c.x(), r.top() - w * 0.05), QPointF(c.x(), c.y()));
    }
    p->restore();
}

void capsule(QPainter* p, const QRectF& r, const QColor& fill) {
    // A bar at zero draws nothing at all, rather than a sliver with round ends.
    if (!p || r.width() <= 0) return;
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// std::clamp would hand NaN back, since comparisons with it are false, so NaN is made 0 before it
// can become a bar's width.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

}  // namespace

// The model is held by reference and must outlive the view. The closing refresh() gives the widget
// its size before it is first shown.
DesktopPanelView::DesktopPanelView(DesktopPanelModel& model, Act act, QWidget* parent)
    : QWidget(parent), model_(model), act_(std::move(act)) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // show.
    setMouseTracking(true);
    // Tells Qt not to clear the background first; this holds because build() fills the whole
    // rectangle before it draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    refresh();
}

void DesktopPanelView::refresh() {
    // The null painter makes this a measuring run, whose result becomes the widget's height.
    setFixedSize(kWidth, build(nullptr));
    updateSpinner();
    update();
}

void DesktopPanelView::updateSpinner() {
    // Only a job without a progress value shows a spinner, so the timer runs just while the panel
    // is visible and has such a job.
    bool spinning = isVisible() && std::any_of(model_.jobs.begin(), model_.jobs.end(),
                                               [](const auto& j) { return !j.progress; });
    // A timer that is already running is left alone, so frequent refreshes do not keep putting off
    // its next tick.
    if (spinning && !spinner_.isActive()) {
        spinner_ = tk::Scheduler::current().periodic(tk::Millis(80), [this] {
            // Twelve steps of 80 ms make one turn in 0.96 s.
            spinnerPhase_ = (spinnerPhase_ + 1) % 12;
            update();
        });
    } else if (!spinning) {
        spinner_.cancel();
    }
}

int DesktopPanelView::build(QPainter* p) {
    // Must come before the layout, because the list's current size serves below as the index of
    // the next control.
    controls_.clear();
    // The running top edge of the next item. It has to advance by the same amounts with and
    // without a painter, or the panel's height would not fit what is drawn.
    double y = kPad;
    const double x = kPad;
    if (p) {
        p->fillRect(rect(), kPanelBg);
        p->setRenderHint(QPainter::Antialiasing);
    }

    // Header.
    if (p) TessaroMarkView::paint(*p, QRectF(x, y, 22, 22));
    textLine(p, QRectF(x + 30, y, kContentWidth - 30, 22), QStringLiteral("tessaro"), panelFont(15, QFont::Bold),
             Qt::white);
    y += 22 + kGap;

    // Captures y by reference, so each call also moves the layout below its heading.
    auto section = [&](const QString& title) {
        QFont f = panelFont(10, QFont::DemiBold);
        double h = lineHeight(f);
        textLine(p, QRectF(x, y, kContentWidth, h), title.toUpper(), f, kFaint);
        y += h + 6;
    };

    // Activity.
    section(model_.text("activity", "In progress"));
    if (model_.jobs.empty()) {
        QFont f = panelFont(12);
        double h = lineHeight(f) + 12;
        roundRect(p, QRectF(x, y, kContentWidth, h), 8, kCard);
        textLine(p, QRectF(x + 10, y + 6, kContentWidth - 20, h - 12), model_.text("idle", "Nothing running"), f, kFaint);
        y += h;
    } else {
        for (size_t i = 0; i < model_.jobs.size(); ++i) {
            const auto& job = model_.jobs[i];
            QFont labelFont = panelFont(12, QFont::DemiBold);
            QFont titleFont = panelFont(11);
            double top = lineHeight(labelFont), titleH = lineHeight(titleFont);
            // Padding, label, gap, title, then gap and bar if there is progress, then padding. The
            // steps of cy below must add up to the same sum.
            double h = 10 + top + 5 + titleH + (job.progress ? 5 + 4 : 0) + 10;
            roundRect(p, QRectF(x, y, kContentWidth, h), 8, kCard);
            double cx = x + 10, cy = y + 10, cw = kContentWidth - 20;
            double labelX = cx;
            if (!job.progress) {
                if (p) {
                    // A small spinner at 70 % scale in a 14 × 14 box.
                    QPointF c(cx + 7, cy + top / 2);
                    p->save();
                    for (int k = 0; k < 12; ++k) {
                        double a = (k * 30) * M_PI / 180;
                        // How many steps ago the bright spoke passed k; adding 12 keeps it from
                        // going negative. At phase 2, spoke 5 has age 9 and opacity 0.37, while
                        // spoke 2 has age 0 and is fully white.
                        int age = (spinnerPhase_ - k + 12) % 12;
                        QPen pen(whiteAt(1.0 - age * 0.07), 1.2, Qt::SolidLine, Qt::RoundCap);
                        p->setPen(pen);
                        p->drawLine(c + QPointF(std::cos(a), std::sin(a)) * 2.6, c + QPointF(std::cos(a), std::sin(a)) * 4.9);
                    }
                    p->restore();
                }
                // Makes room for the 14 px spinner and a gap; it stands outside the painter check
                // so that the layout does not depend on drawing.
                labelX += 14 + 6;
            }
            QString pct;
            // Progress is a fraction, so 0.42 reads "42 %".
            if (job.progress) pct = DesktopPanelModel::percent(*job.progress * 100);
            QFont pctFont = panelFont(12, QFont::Normal, true);
            // The label gives up this width, so a long one is elided 6 px before the figure
            // instead of running under it.
            double pctW = pct.isEmpty() ? 0 : panelFace(pctFont).metrics.horizontalAdvance(pct) + 6;
            textLine(p, QRectF(labelX, cy, cx + cw - labelX - pctW, top), QString::fromStdString(job.label), labelFont,
                     Qt::white);
            if (!pct.isEmpty()) textLine(p, QRectF(cx, cy, cw, top), pct, pctFont, kPanelAccent, Qt::AlignRight | Qt::AlignVCenter);
            cy += top + 5;
            textLine(p, QRectF(cx, cy, cw, titleH), QString::fromStdString(job.title), titleFont, kMuted);
            cy += titleH;
            if (job.progress) {
                cy += 5;
                // The track goes first so that the accent bar lies on top. With cw at 272, a
                // progress of 0.5 fills 136 px.
                capsule(p, QRectF(cx, cy, cw, 4), whiteAt(0.10));
                capsule(p, QRectF(cx, cy, cw * clamp01(*job.progress), 4), kPanelAccent);
            }
            // The 6 px go between cards only; the last one is followed by the section gap.
            y += h + (i + 1 < model_.jobs.size() ? 6 : 0);
        }
    }
    y += kGap;

    // Metric cards.
    {
        // Two cards with 8 px between them: (292 - 8) / 2 gives 142 each.
        const double cardW = (kContentWidth - 8) / 2;
        auto share = [&](std::optional<double> v) {
            // An unknown or zero total gives an empty bar instead of a division by zero. Otherwise
            // 8e9 of 32e9 gives 0.25.
            if (!v || !model_.sysMemTotal || *model_.sysMemTotal <= 0) return 0.0;
            return clamp01(*v / *model_.sysMemTotal);
        };
        struct Card {
            QString title, main, sub;
            double value, appValue;
        };
        const QString system = model_.text("system", "System");
        // The texts take percentages and byte counts, while the bars take fractions, hence the
        // division by 100. A missing CPU figure shows a dash over an empty bar.
        const Card cards[2] = {
            {model_.text("cpu", "CPU"), DesktopPanelModel::percent(model_.appCpu),
             system + ' ' + DesktopPanelModel::percent(model_.sysCpu), model_.sysCpu.value_or(0) / 100,
             model_.appCpu.value_or(0) / 100},
            {model_.text("ram", "Memory"), model_.bytes(model_.appMem),
             system + ' ' + model_.bytes(model_.sysMemUsed) + QStringLiteral(" / ") + model_.bytes(model_.sysMemTotal),
             share(model_.sysMemUsed), share(model_.appMem)},
        };
        QFont titleFont = panelFont(10, QFont::DemiBold), mainFont = panelFont(15, QFont::DemiBold, true),
              subFont = panelFont(10, QFont::Normal, true);
        double h = 10 + lineHeight(titleFont) + 4 + lineHeight(mainFont) + 4 + 4 + 4 + lineHeight(subFont) + 10;
        for (int i = 0; i < 2; ++i) {
            const Card& c = cards[i];
            double cx = x + i * (cardW + 8);
            roundRect(p, QRectF(cx, y, cardW, h), 8, kCard);
            double ix = cx + 10, iw = cardW - 20, iy = y + 10;
            textLine(p, QRectF(ix, iy, iw, lineHeight(titleFont)), c.title, titleFont, kFaint);
            iy += lineHeight(titleFont) + 4;
            textLine(p, QRectF(ix, iy, iw, lineHeight(mainFont)), c.main, mainFont, Qt::white);
            iy += lineHeight(mainFont) + 4;
            capsule(p, QRectF(ix, iy, iw, 4), whiteAt(0.10));
            // The system's share is drawn before App's, so the accent covers its left part. At 40
            // % and 10 % of 122 px, the bars are 48.8 and 12.2 px wide.
            capsule(p, QRectF(ix, iy, iw * clamp01(c.value), 4), whiteAt(0.35));
            capsule(p, QRectF(ix, iy, iw * clamp01(c.appValue), 4), kPanelAccent);
            iy += 4 + 4;
            textLine(p, QRectF(ix, iy, iw, lineHeight(subFont)), c.sub, subFont, kMuted);
        }
        y += h + kGap;
    }

    auto row = [&](const std::string& icon, const QString& title, const std::string& action, tk::EncodableMap args) {
        QFont f = panelFont(12);
        double h = 5 + lineHeight(f) + 5;
        QRectF r(x, y, kContentWidth, h);
        // Compared before the push below, when the size is still the index this row is about to
        // get.
        bool hover = hovered_ == static_cast<int>(controls_.size());
        roundRect(p, r, 6, hover ? whiteAt(0.08) : QColor(Qt::transparent));
        glyph(p, icon, QRectF(x + 8 + 2, y + (h - 12) / 2, 12, 12), kMuted);
        // The text starts 32 px in, past the icon's slot, and ends 8 px short of the row's right
        // edge.
        textLine(p, QRectF(x + 8 + 16 + 8, y + 5, kContentWidth - 40, lineHeight(f)), title, f, Qt::white);
        controls_.push_back({r, action, std::move(args)});
        y += h;
    };
    auto entries = [&](const std::vector<DesktopPanelModel::Entry>& list, const QString& title, const char* icon,
                       const char* action, const char* key) {
        // An empty list takes no space at all, neither heading nor gap, which is one reason the
        // panel's height varies.
        if (list.empty()) return;
        section(title);
        for (size_t i = 0; i < list.size(); ++i) {
            row(icon, QString::fromStdString(list[i].name), action, tk::EncodableMap{{key, list[i].id}});
            if (i + 1 < list.size()) y += 6;
        }
        y += kGap;
    };
    entries(model_.projects, model_.text("recentProjects", "Recent projects"), "film", "openProject", "id");
    // For files the entry's id is the path itself, so it travels under the key "path".
    entries(model_.files, model_.text("recentFiles", "Recent files"), "doc", "openFile", "path");

    // Tiles.
    {
        const double tileW = (kContentWidth - 8) / 2;
        QFont f = panelFont(12, QFont::Medium);
        double h = 10 + 13 + 6 + lineHeight(f) + 10;
        const std::pair<const char*, QString> tiles[2] = {
            {"plus", model_.text("newProject", "New project")},
            {"rectangle.on.rectangle", model_.text("newPresentation", "New presentation")}};
        // Matched to the tiles by index, so the two arrays must keep the same order.
        const char* actions[2] = {"newProject", "newPresentation"};
        for (int i = 0; i < 2; ++i) {
            QRectF r(x + i * (tileW + 8), y, tileW, h);
            bool hover = hovered_ == static_cast<int>(controls_.size());
            roundRect(p, r, 8, hover ? whiteAt(0.11) : whiteAt(0.06));
            glyph(p, tiles[i].first, QRectF(r.left() + 10, r.top() + 10, 13, 13), kPanelAccent);
            // Shrinks to 80 % before it is cut.
            QFont tf = f;
            double width = tileW - 20;
            // Pixel sizes are whole, so 9.6 is cut to 9; textLine() elides what is still too wide.
            if (panelFace(tf).metrics.horizontalAdvance(tiles[i].second) > width) tf.setPixelSize(std::max(1, int(12 * 0.8)));
            // Keeps the line height of the full-size font, so a shrunk title stays centred on the
            // same line as its neighbour's.
            textLine(p, QRectF(r.left() + 10, r.top() + 10 + 13 + 6, width, lineHeight(f)), tiles[i].second, tf, Qt::white);
            controls_.push_back({r, actions[i], {}});
        }
        y += h + kGap;
    }

    // Divider and commands.
    if (p) p->fillRect(QRectF(x, y, kContentWidth, 1), whiteAt(0.08));
    y += 1 + kGap;
    row("gearshape", model_.text("settings", "Settings\u2026"), "settings", {});
    y += 2;
    row("macwindow", model_.text("open", "Open Tessaro"), "open", {});
    y += 2;
    row("power", model_.text("quit", "Quit Tessaro"), "quit", {});
    y += kPad;
    // Rounded up, since cutting off a fraction would trim the bottom padding.
    return static_cast<int>(std::ceil(y));
}

void DesktopPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The height returned is not used here: the widget keeps the size that the last refresh() gave
    // it.
    build(&p);
}

void DesktopPanelView::mouseMoveEvent(QMouseEvent* event) {
    int hit = -1;
    // Tests the rectangles of the latest build(). In the gaps between controls nothing matches and
    // the hit stays -1.
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].rect.contains(event->position())) hit = static_cast<int>(i);
    // Moves within one control change nothing visible, so they cause no repaint.
    if (hit != hovered_) {
        hovered_ = hit;
        update();
    }
}

void DesktopPanelView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The place of release alone picks the control; its action and arguments are those stored by
    // the last layout.
    for (const auto& c : controls_) {
        if (c.rect.contains(event->position())) {
            if (act_) act_(c.action, c.args);
            return;
        }
    }
}

void DesktopPanelView::leaveEvent(QEvent*) {
    // No more move events come once the pointer is outside, so the highlight has to be cleared
    // here.
    if (hovered_ != -1) {
        hovered_ = -1;
        update();
    }
}

// refresh() does not start the timer on a hidden panel, so the check is made again once it is
// shown.
void DesktopPanelView::showEvent(QShowEvent*) { updateSpinner(); }
void DesktopPanelView::hideEvent(QHideEvent*) { spinner_.cancel(); }

}  // namespace runner
