// The library tile: a preview box, a one-line caption and, under the mouse,
// an eye button that opens the item's preview. One painter draws it, for the
// single tile widget and for every painted tile grid of the libraries.
#pragma once

#include "core/ui/kv_pressable.h"

#include <QAbstractScrollArea>
#include <QMap>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tessaro {

class KvTilePainter {
public:
    static constexpr double captionGap = 5, captionSize = 10, eyeSize = 18, eyeInset = 3, radius = 8;
    // Logical sizes for a tile `width` wide.
    static double previewHeight(double width);
    static double height(double width);
    // Pieces of a tile whose top-left is `origin`, in Qt pixels.
    static QRectF previewRect(QPointF origin, double width);
    static QRectF captionRect(QPointF origin, double width);
    static QRectF eyeRect(QPointF origin, double width);

    using PreviewPaint = std::function<void(QPainter&, const QRectF& box, bool selected)>;
    // The box and caption (and the eye when asked); `preview` draws inside the clipped box.
    static void paint(QPainter& p, QPointF origin, double width, const QString& label, bool selected, bool eye,
                      const PreviewPaint& preview = {});
    static void paintEye(QPainter& p, const QRectF& r);
};

class KvTile : public KvPressable {
    Q_OBJECT
public:
    struct Options {
        QString label;
        QWidget* preview = nullptr;
        std::function<void()> onTap;
        bool selected = false;
        double width = 80;
        std::function<void()> onPreview{};  // none: no eye button, ever
    };
    explicit KvTile(Options o, QWidget* parent = nullptr);
    bool isHovered() const { return hover_; }
    QWidget* eyeButton() const { return eye_; }
    QSize sizeHint() const override;
    void setSelected(bool selected);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    class Face;
    void syncEye();
    Options o_;
    bool hover_ = false;
    Face* face_ = nullptr;
    KvPressable* eye_ = nullptr;
};

// A library grid drawn in one widget over the tile painter.
class KvTileGrid : public QAbstractScrollArea {
public:
    struct Item {
        QString label;
        bool selected = false;
        KvTilePainter::PreviewPaint preview;
    };
    struct Options {
        double minTileWidth = 72, gap = 8;
        int maxColumns = 12;
        std::function<void(int)> onTap{};
        std::function<void(int)> onPreview;  // none: no eye buttons
    };
    explicit KvTileGrid(Options o, QWidget* parent = nullptr);
    void setItems(std::vector<Item> items);
    int columns() const;
    double tileWidth() const;  // logical
    // "tile-<i>" for tiles in view and "tile-preview" for the hovered tile's eye, viewport coordinates.
    QMap<QString, QRect> keyedRects() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QPointF originOf(int i) const;  // content coordinates
    int tileAt(QPointF viewportPos) const;
    bool onEye(int i, QPointF viewportPos) const;
    void relayout();
    Options o_;
    std::vector<Item> items_;
    int hover_ = -1;
    int pressed_ = -1;
    bool pressedEye_ = false;
};

}  // namespace tessaro
