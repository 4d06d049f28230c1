/*
 * Draws a bar with a round play button at the left, a split button at the right and a timecode
 * filling the space between. The constructor makes the children and sets the parts of their look
 * that stay fixed. apply() then pushes the current props into them, and runs again after
 * setProps() and on a language change. Placement is done by hand in resizeEvent(), which apply()
 * also calls because the dense flag changes the sizes.
 */
#include "features/editor/presentation/chrome/editor_transport.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_paint.h"
#include "features/editor/application/editor_chrome_toolbar.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QPainter>

namespace tessaro {
namespace editor_transport_impl {
namespace {

// Monospace timecode, shrunk to fit its box rather than cut.
class TimecodeView : public QWidget {
public:
    explicit TimecodeView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("transport-time")); }
    void set(const QString& text, bool dense) {
        // Skips the repaint when new props yield the same timecode at the same density.
        if (text == text_ && dense == dense_) return;
        text_ = text;
        dense_ = dense;
        update();
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        KvTextStyle s = KvText::mono();
        s.size = dense_ ? 12 : 13;
        s.color = KvColors::text();
        const double w = kvTextWidth(s, text_);
        // Scales the font by the ratio of box to text: a 120-wide text in a 90-wide box drops from
        // size 13 to 9.75.
        if (w > width() && w > 0) s.size *= width() / w;
        kvDrawText(p, QRectF(rect()), s, text_, Qt::AlignLeft | Qt::AlignVCenter, false);
    }

private:
    QString text_;
    bool dense_ = true;
};

}  // namespace
}  // namespace editor_transport_impl

using namespace editor_transport_impl;

EditorTransport::EditorTransport(EditorTransportProps props, QWidget* parent)
    : QWidget(parent), props_(std::move(props)) {
    setObjectName(QStringLiteral("editor-transport"));
    ChromeButtonLook circle;
    circle.circle = true;
    circle.marginX = 0;
    play_ = new ChromeButton(circle, this);
    play_->setObjectName(QStringLiteral("transport-play"));
    time_ = new TimecodeView(this);
    ChromeButtonLook plain;
    plain.marginX = 0;
    plain.tapHaptic = false;  // the page's split gives its own
    split_ = new ChromeButton(plain, this);
    split_->setObjectName(QStringLiteral("transport-split"));
    split_->setIcon(chromeIcon("content_cut"));
    apply();
}

void EditorTransport::setProps(EditorTransportProps props) {
    props_ = std::move(props);
    apply();
}

// The cast holds because time_ is assigned only in the constructor, and always to a TimecodeView.
QString EditorTransport::timecode() const { return static_cast<TimecodeView*>(time_)->text(); }

void EditorTransport::apply() {
    const L10n& l10n = L10n::of();
    const double d = props_.dense ? 28 : 32;
    // Starts from the button's current look so that the circle flag and margin set in the
    // constructor survive; only the sizes change here.
    ChromeButtonLook circle = play_->look();
    circle.width = circle.height = d;
    circle.iconSize = d * 0.58;
    play_->setLook(circle);
    play_->setIcon(chromeIcon(props_.playing ? "pause" : "play_arrow", true));
    play_->setLabel(l10n.pnPlayPause(), l10n.pnSpace());
    play_->setOnTap(props_.playPause ? props_.playPause : std::function<void()>([] {}));
    ChromeButtonLook plain = split_->look();
    plain.width = plain.height = props_.dense ? 28 : 34;
    plain.iconSize = plain.width * 0.55;
    plain.radius = plain.width / 2;
    split_->setLook(plain);
    split_->setLabel(l10n.tbSplit(), QStringLiteral("S"));
    split_->setOnTap(props_.split ? props_.split : std::function<void()>([] {}));
    static_cast<TimecodeView*>(time_)->set(transportTimecode(props_.position, props_.duration), props_.dense);
    setFixedHeight(KvScale::ipx(props_.dense ? 32 : 36));
    // Qt sends no resize event when the bar's own size stays the same, yet the buttons may have
    // changed, so the children are placed again here. The handler ignores its argument, so null is
    // fine.
    resizeEvent(nullptr);
}

void EditorTransport::resizeEvent(QResizeEvent*) {
    const int gap = KvScale::ipx(8);
    const int h = height();
    play_->move(gap, (h - play_->height()) / 2);
    split_->move(width() - gap - split_->width(), (h - split_->height()) / 2);
    const int tx = play_->geometry().right() + gap;
    // max keeps the width from going negative when the bar is too narrow for both buttons and the
    // gaps.
    time_->setGeometry(tx, 0, std::max(0, split_->x() - gap - tx), h);
}

void EditorTransport::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) apply();
    QWidget::changeEvent(e);
}

}  // namespace tessaro
