/*
 * Builds the shared pieces of the tool panels: a transparent scrolling column, a muted note and a
 * tappable link. The link runs one callback from two routes, the press proxy and its own mouse
 * release. The column relies on a trailing stretch that its constructor adds before any row.
 */
#include "features/editor/presentation/panels/tool_panels/tool_panel_kit.h"
#include "core/ui/kv_press_proxy.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_text.h"

#include <QMouseEvent>

namespace tessaro {
namespace tool_panel_kit_impl {
namespace {

class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, std::function<void()> onTap, QWidget* parent)
        : QLabel(text, parent), onTap_(std::move(onTap)) {
        QFont f = KvText::caption().font();
        f.setUnderline(true);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QString("color: %1").arg(KvColors::text().name(QColor::HexArgb)));
        kvMakePressable(this, {.press = [this] {
                                   // Calls a copy, so the function stays alive even if the tap
                                   // deletes this label; an empty callback does nothing.
                                   if (auto fn = onTap_) fn();
                               },
                               .name = [this] { return this->text(); },
                               .role = QAccessible::Link,
                               .ringRadius = 4});
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Releasing outside the label does not count as a tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) {
            auto fn = onTap_;
            fn();
        }
    }

private:
    std::function<void()> onTap_;
};

}  // namespace
}  // namespace tool_panel_kit_impl

ToolPanelColumn::ToolPanelColumn(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with no horizontal bar the notes wrap to fit.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet("QScrollArea { background: transparent; }");
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(12, 8, 12, 12);
    column_->setSpacing(10);
    // Must stay the last item, since add() inserts at count() - 1: the first row goes to index 0,
    // the second to 1, and the stretch keeps them at the top.
    column_->addStretch(1);
    setWidget(content);
    // setWidget turns the fill on; a translucent content paints no background, so the gaps
    // between the rows would be left unpainted.
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

QLabel* toolPanelNote(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(KvText::caption().font());
    // HexArgb keeps the colour's alpha in the style sheet.
    l->setStyleSheet(QString("color: %1").arg(KvColors::textMuted().name(QColor::HexArgb)));
    return l;
}

QLabel* toolPanelLink(const QString& text, std::function<void()> onTap, QWidget* parent) {
    return new tool_panel_kit_impl::LinkLabel(text, std::move(onTap), parent);
}

}  // namespace tessaro
