// The home screen's grid of project cards, painted as one widget: only the visible cards are
// drawn, thumbnails are decoded off the UI thread at 480 px, and one shared ticker drifts
// the thumbnails that are on screen.
#pragma once

#include "core/ui/kv_access.h"
#include "features/projects/application/home_logic.h"
#include "model/project.h"
#include "toolkit/async/scheduler.h"

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessaro {

// Decoded thumbnails by path, shared by every grid; decoding runs on the global thread pool.
class HomeThumbCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kDecodeWidth = 480;
    static HomeThumbCache& shared();
    // The picture when decoded; otherwise starts decoding (once) and answers a null image.
    // `stamp` tells versions of one file apart (a thumbnail rewritten in place).
    QImage get(const QString& path, qint64 stamp = 0);
    // Waits (tests and benchmarks) until nothing is being decoded.
    bool waitIdle(int ms);
    void clear();
signals:
    void loaded(const QString& path);

private:
    // A file's version: looked up for every card on screen at every tick, so no text is built for it.
    struct Key {
        QString path;
        qint64 stamp = 0;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& k, size_t seed = 0) { return qHashMulti(seed, k.path, k.stamp); }
    };
    QHash<Key, QImage> images_;
    QHash<Key, bool> pending_;
};

class ProjectGridView : public QWidget, public KvAccessible {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const ProjectPtr&)> open;
        std::function<void(const ProjectPtr&, QPoint globalPos)> menu;
    };
    explicit ProjectGridView(Actions actions, QWidget* parent = nullptr);
    ~ProjectGridView() override;

    void setProjects(std::vector<ProjectPtr> projects);
    const std::vector<ProjectPtr>& projects() const { return projects_; }
    void setCompact(bool compact);
    // The part of the grid the scroll area shows (in this widget's coordinates).
    void setViewport(QRect visible);

    // Card rectangles by project id (Qt pixels).
    QMap<QString, QRect> keyedRects() const;
    HomeGridGeometry geometryNow() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    // Cells kept free ahead of the project cards (the running generations' tiles), and where
    // cell i is; onRelayout runs whenever those places may have moved.
    void setLeadingTiles(int count);
    int leadingTiles() const { return leading_; }
    QRectF leadingRect(int index) const;
    std::function<void()> onRelayout;
    // Whether a card shows its picture (false: the film icon).
    bool showsThumbnail(const std::string& id) const;

    // The cards are its items ("Trip, 3 clips, 00:42"): Space or Enter opens the one the
    // keyboard is on, the menu key (or Shift+F10) opens its menu.
    QAccessible::Role accessRole() const override { return QAccessible::List; }
    QStringList accessActions() const override { return {}; }
    std::vector<KvAccessItem> accessItems() const override;
    int accessCurrentItem() const override { return focus_; }
    void accessActivateItem(int index) override;
    bool claimsKey(const QKeyEvent& e) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    struct CardState {
        double phase = 0;
        tk::Millis started{0};
        bool thumbExists = false;
        QString thumb;
        qint64 thumbStamp = 0;
        bool thumbChecked = false;  // the file is looked at when the card is first drawn
        // Texts as last laid out, for the width they were elided to.
        double textWidth = -1;
        QString name, clips, badge;
        // Where the moving picture was last drawn (widget pixels); a tick repaints the card
        // only once it would land a whole device pixel away.
        QRectF drawn, drawnIn;  // and the picture's box it was drawn in
        // Whether the decoded picture (by its cache key) has no see-through pixel.
        qint64 solidKey = 0;
        bool solid = false;
        // The outline, badge and texts, drawn once over the moving picture: what they were
        // drawn for, and where the picture's top-left device pixel lies in the widget.
        struct OverlayKey {
            QPointF offset;  // of the card within its top-left device pixel
            QSizeF size;
            double dpr = 0;
            QRgb stroke = 0, name = 0, clips = 0;
            QFont nameFont, clipsFont, badgeFont;
            QString nameText, clipsText, badgeText;
            bool operator==(const OverlayKey&) const = default;
        };
        QImage overlay;
        OverlayKey overlayKey;
        QPointF overlayAt;
        // The moving picture as last drawn, what for, and where its top-left device pixel lies.
        struct PictureKey {
            QRectF at, in;
            double dpr = 0, radius = 0;
            qint64 image = 0;
            bool operator==(const PictureKey&) const = default;
        };
        QImage picture;
        PictureKey pictureKey;
        QPointF pictureAt;
    };
    struct PaintKit;
    int indexAt(QPoint p) const;
    // Inside the rounded pictures of the cards on screen: the pixels they cover whatever lies under.
    QRegion solidPictures();
    // Calls `fn` with the index, state and decoded picture of each card on screen that has one.
    void forEachShownPicture(const std::function<void(int, CardState&, const QImage&)>& fn);
    QRectF cardRect(int index) const;
    QRectF pictureRect(const QRectF& card) const;
    void paintCard(QPainter& p, const PaintKit& kit, int index, const QRectF& r, bool wholePicture);
    void paintOverlay(QPainter& p, const PaintKit& kit, CardState& st, const QRectF& r);
    const QImage& pictureOf(CardState& st, const QImage& img, const QRectF& pic, const QRectF& at);
    const QImage& overlayOf(const PaintKit& kit, CardState& st, const Project& project, const QRectF& r);
    static void checkThumb(CardState& st);
    void tick();
    void syncTicker();

    Actions actions_;
    std::vector<ProjectPtr> projects_;
    mutable std::map<std::string, CardState> cards_;  // kept across list changes, by id
    bool compact_ = false;
    QRect visible_;
    int leading_ = 0;
    int pressed_ = -1, hovered_ = -1, focus_ = -1;
    bool ringShown_ = false;
    QPoint pressPos_;
    bool longPressed_ = false;
    tk::ScopedTask longPress_;
    tk::ScopedTask ticker_;
    std::vector<std::string> overlaid_;  // cards holding an overlay, oldest first
    QImage film_;  // the tinted film icon, drawn where a card has no picture
    QColor filmColor_;
};

}  // namespace tessaro
