#pragma once
// Buttons: a pill in three kinds and two sizes, and a square icon button.
#include "core/ui/kv_pressable.h"

#include <QIcon>

namespace tessaro {

enum class KvButtonKind { primary, secondary, ghost };

class KvButton : public KvPressable {
    Q_OBJECT
public:
    KvButton(const QString& label, std::function<void()> onTap, KvButtonKind kind = KvButtonKind::primary,
             QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setIcon(const QIcon& icon);
    void setKind(KvButtonKind kind);
    KvButtonKind kind() const { return kind_; }
    // Take the full width offered.
    void setExpand(bool expand);
    // The small size.
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    QString label_;
    QIcon icon_;
    KvButtonKind kind_;
    bool expand_ = false, compact_ = false;
};

class KvIconButton : public KvPressable {
    Q_OBJECT
public:
    // size: side of the square in logical units.
    KvIconButton(const QIcon& icon, std::function<void()> onTap, double size = 36, bool glass = false,
                 const QString& semanticLabel = {}, QWidget* parent = nullptr);
    void setIcon(const QIcon& icon);
    QSize sizeHint() const override;
    // Icon side in logical units: 0.46 of the size on glass, else 0.48.
    double iconSize() const { return size_ * (glass_ ? 0.46 : 0.48); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon icon_;
    double size_;
    bool glass_;
};

}  // namespace tessaro
