#include "core/ui/kv_bottom_chooser.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_curves.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_retire.h"
#include "core/ui/kv_tween.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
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
        KvTheme::DarkScope dark;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = KvScale::px(kRadius);
        QPainterPath path;
        const QRectF box = QRectF(rect()).adjusted(0, 0, 0, r);
        path.addRoundedRect(box, r, r);
        p.fillPath(path, KvColors::surface());
        p.setPen(QPen(KvColors::stroke(), 1));
        p.drawPath(path);
    }
};

}  // namespace
}  // namespace kv_bottom_chooser_impl


KvBottomChooser::KvBottomChooser(QWidget* window, const QString& title, std::vector<KvChooserRow> rows,
                                 std::function<void(int)> onPick)
    : KvOverlay(window), panel_(new kv_bottom_chooser_impl::ChooserPanel(this)), onPick_(std::move(onPick)) {
    setObjectName("kv-bottom-chooser");
    setFocusPolicy(Qt::StrongFocus);
    panel_->setObjectName("chooser-panel");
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
        const int index = static_cast<int>(i);
        press->setOnTap([this, index] { choose(index); });
        col->addWidget(press);
        rows_.push_back(press);
    }
    tween_ = std::make_unique<KvTween>(0.0, int(openMs), [](double t) { return KvCurves::easeOutCubic(t); }, [this](double v) {
        progress_ = v;
        relayout();
        update();
    });
    relayout();
    show();
    raise();
    setFocus();
    tween_->animateTo(1.0);
}

KvBottomChooser::~KvBottomChooser() = default;

QWidget* KvBottomChooser::rowAt(int index) const {
    return index >= 0 && index < rowCount() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

void KvBottomChooser::relayout() {
    const double w = std::min<double>(width(), KvScale::px(maxPanelWidth));
    const int h = std::min(panel_->sizeHint().height(), height());
    const double x = (width() - w) / 2;
    const double y = height() - h * progress_;
    panel_->setGeometry(QRect(QPoint(int(x), int(y)), QSize(int(w), h)));
}

void KvBottomChooser::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor barrier = QColor::fromRgba(barrierColor);
    barrier.setAlphaF(barrier.alphaF() * std::clamp(progress_, 0.0, 1.0));
    p.fillRect(rect(), barrier);
}

void KvBottomChooser::mousePressEvent(QMouseEvent* e) {
    if (!panel_->geometry().contains(e->position().toPoint())) dismiss();
}

void KvBottomChooser::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) dismiss();
    else KvOverlay::keyPressEvent(e);
}

void KvBottomChooser::close() {
    closed_ = true;
    kvRetire(this);
}

void KvBottomChooser::dismiss() {
    if (!closed_) close();
}

void KvBottomChooser::choose(int index) {
    if (closed_) return;
    auto pick = onPick_;
    close();
    if (pick) pick(index);
}

KvBottomChooser* showKvBottomChooserRows(QWidget* context, const QString& title, std::vector<KvChooserRow> rows,
                                         std::function<void(int)> onPick) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    return new KvBottomChooser(window, title, std::move(rows), std::move(onPick));
}

}  // namespace tessaro
