/*
 * Builds a modal sheet of pressable rows and reports a pick by row index. The constructor lays out
 * the whole panel once and then presents it; from then on a row's tap leads to choose(), which
 * closes the sheet before running the callback. Typed callers come through the header's template,
 * which turns items into rows and maps the index back to an item. Colours are looked up under a
 * dark scope both while the labels are built and while the panel paints.
 */
#include "core/ui/kv_bottom_chooser.h"

#include "core/theme/kv_colors.h"
#include "model/easing_curves.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_tween.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tessaro {
namespace kv_bottom_chooser_impl {
namespace {

constexpr double kRadius = 22;
constexpr double kPad = 16;
constexpr double kRowHeight = 52;

QLabel* chooserLabel(const QString& text, const KvTextStyle& style, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(style.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, style.color);
    l->setPalette(pal);
    return l;
}

// The panel: dark in both themes, rounded at the top.
class ChooserPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        // Painting happens long after the constructor's scope has ended, so the panel needs its
        // own for the lookups below.
        KvTheme::DarkScope dark;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = KvScale::px(kRadius);
        QPainterPath path;
        // The box reaches r below the widget, so the lower rounded corners and the bottom stroke
        // are clipped away and only the top looks round.
        const QRectF box = QRectF(rect()).adjusted(0, 0, 0, r);
        path.addRoundedRect(box, r, r);
        p.fillPath(path, KvColors::surface());
        p.setPen(QPen(KvColors::stroke(), 1));
        p.drawPath(path);
    }
};

double chooserCurve(double t) { return KvCurves::easeOutCubic(t); }

KvSheet::Motion chooserMotion() {
    KvSheet::Motion m;
    m.openMs = KvTween::reduceMotion ? 0 : KvBottomChooser::openMs;
    m.closeMs = 0;  // a pick is handed over once the chooser is gone
    m.curve = chooserCurve;
    m.maxWidth = KvBottomChooser::maxPanelWidth;
    m.dragToDismiss = false;
    return m;
}

}  // namespace
}  // namespace kv_bottom_chooser_impl

KvBottomChooser::KvBottomChooser(QWidget* window, const QString& title, std::vector<KvChooserRow> rows,
                                 std::function<void(int)> onPick)
    : KvSheet(window, QColor::fromRgba(barrierColor), kv_bottom_chooser_impl::chooserMotion()),
      panel_(new kv_bottom_chooser_impl::ChooserPanel(this)),
      onPick_(std::move(onPick)) {
    setObjectName("kv-bottom-chooser");
    setAccessibleName(title);
    panel_->setObjectName("chooser-panel");
    // Stays in force to the end of the constructor: chooserLabel() stores its colours in palettes
    // here, and the leading factories run under it too.
    KvTheme::DarkScope dark;
    auto* col = new QVBoxLayout(panel_);
    const int pad = KvScale::ipx(kv_bottom_chooser_impl::kPad);
    col->setContentsMargins(pad, pad, pad, pad);
    col->setSpacing(KvScale::ipx(2));
    auto* heading = kv_bottom_chooser_impl::chooserLabel(title, KvText::headline(), panel_);
    heading->setObjectName("chooser-title");
    col->addWidget(heading);
    col->addSpacing(KvScale::ipx(6));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        auto* press = new KvPressable(panel_);
        press->setObjectName(QStringLiteral("chooser-row-%1").arg(i));
        press->setPressedScale(0.98);
        press->setHoverScale(1.0);
        auto* inner = new QWidget(press);
        inner->setMinimumHeight(KvScale::ipx(kv_bottom_chooser_impl::kRowHeight));
        auto* line = new QHBoxLayout(inner);
        line->setContentsMargins(KvScale::ipx(4), 0, KvScale::ipx(4), 0);
        line->setSpacing(KvScale::ipx(12));
        if (r.leading) {
            // A factory may answer null; the row then starts with its texts.
            if (QWidget* lead = r.leading(inner)) line->addWidget(lead, 0, Qt::AlignVCenter);
        }
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        texts->addWidget(kv_bottom_chooser_impl::chooserLabel(r.label, KvText::body(), inner));
        if (r.subtitle)
            texts->addWidget(kv_bottom_chooser_impl::chooserLabel(*r.subtitle, KvText::caption().withColor(KvColors::textMuted()), inner));
        line->addLayout(texts, 1);
        press->setChild(inner);
        press->setSemanticLabel(r.label);
        // The tap gets the index by value, since rows is gone once the constructor returns.
        const int index = static_cast<int>(i);
        press->setOnTap([this, index] { choose(index); });
        col->addWidget(press);
        rows_.push_back(press);
    }
    present(panel_);
}

KvBottomChooser::~KvBottomChooser() = default;

QWidget* KvBottomChooser::rowAt(int index) const {
    // Any index outside the rows, negative ones included, answers nullptr.
    return index >= 0 && index < rowCount() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

void KvBottomChooser::dismiss() { close(); }

void KvBottomChooser::choose(int index) {
    // A second tap while the sheet is closing is dropped, so one chooser hands over at most one
    // pick.
    if (isClosing()) return;
    // The callback is copied first so that nothing after close() touches a member; the pick can
    // then run whatever closing does to this object.
    auto pick = onPick_;
    close();
    if (pick) pick(index);
}

KvBottomChooser* showKvBottomChooserRows(QWidget* context, const QString& title, std::vector<KvChooserRow> rows,
                                         std::function<void(int)> onPick) {
    // QWidget::window() answers the widget itself when it is top-level, so a null context is what
    // leads to nullptr.
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    return new KvBottomChooser(window, title, std::move(rows), std::move(onPick));
}

}  // namespace tessaro
