/*
 * Builds a bottom-to-top simple preview sheet: a picture area, title, subtitle, description and
 * one button. showLibraryPreview hands showKvSheet a builder that stacks these in a column with no
 * margins of its own, so the gaps come from the explicit spacings. PreviewArea sizes and clips the
 * caller's widget, and the button closes the sheet with true before it runs the caller's callback.
 */
#include "features/editor/presentation/panels/library_preview.h"

#include "core/theme/kv_scale.h"
#include "core/ui/kv_label.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "l10n/l10n.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tessaro {
namespace library_preview_impl {
namespace {

// Black, 1.6 wide for every 1 high, the preview centred and clipped to the rounded box.
class PreviewArea : public QWidget {
public:
    // Reparenting makes this area the owner of the preview, so the two are destroyed together. A
    // null preview is allowed and leaves a plain black box.
    explicit PreviewArea(QWidget* preview) : preview_(preview) {
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        if (preview_) preview_->setParent(this);
    }
    bool hasHeightForWidth() const override { return true; }
    // A width of 400 gives a height of 250.
    int heightForWidth(int w) const override { return int(std::lround(w / 1.6)); }
    QSize sizeHint() const override { return {KvScale::ipx(400), heightForWidth(KvScale::ipx(400))}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), KvScale::px(8), KvScale::px(8));
        // paintEvent can round only its own black fill; the mask is what cuts the child's corners
        // too. It depends on the current rect, so each resize sets it again.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
        if (!preview_) return;
        // The preview keeps its size hint unless the area is smaller: a 300 × 400 hint in a 400 ×
        // 250 area becomes 300 × 250, placed at x 50, y 0.
        const QSize s = preview_->sizeHint().boundedTo(size());
        preview_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), KvScale::px(8), KvScale::px(8));
        p.fillPath(path, Qt::black);
    }

private:
    QWidget* preview_;
};

QLabel* previewLabel(const QString& text, const KvTextStyle& st, bool wrap) {
    auto* l = kvStyledLabel(text, st);
    l->setWordWrap(wrap);
    // An unwrapped label otherwise asks for its full text width as a minimum, so a long title
    // could force the column wider.
    if (!wrap) l->setMinimumWidth(1);
    return l;
}

}  // namespace
}  // namespace library_preview_impl

KvSheet* showLibraryPreview(QWidget* context, const QString& title, const QString& subtitle,
                            const QString& description, QWidget* preview, std::function<void()> onAdd,
                            std::optional<QString> addLabel) {
    namespace lp = library_preview_impl;
    // Captures are copies, so the builder does not depend on this function's locals.
    auto builder = [=](KvSheet* sh) -> QWidget* {
        auto* box = new QWidget;
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(new lp::PreviewArea(preview));
        col->addSpacing(KvScale::ipx(14));
        auto* t = lp::previewLabel(title, KvText::headline(), false);
        t->setObjectName("preview-title");
        col->addWidget(t);
        col->addSpacing(KvScale::ipx(2));
        col->addWidget(lp::previewLabel(subtitle, KvText::caption(), true));
        col->addSpacing(KvScale::ipx(8));
        col->addWidget(lp::previewLabel(description, KvText::bodyMuted(), true));
        col->addSpacing(KvScale::ipx(16));
        auto* add = new KvButton(addLabel.value_or(L10n::of().libPreviewAdd()), [sh, onAdd] {
            // The sheet goes first; the item is added after.
            sh->close(QVariant(true));
            if (onAdd) onAdd();
        });
        // Presence decides, not content: a supplied label, even an empty one, gets the check icon.
        const QString icon = addLabel ? "check" : "add";
        add->setIcon(kitIcon(icon));
        add->setProperty("iconName", icon);
        add->setExpand(true);
        add->setObjectName("preview-add");
        col->addWidget(add);
        return box;
    };
    return showKvSheet(context, builder, {.maxWidth = 520});
}

}  // namespace tessaro
