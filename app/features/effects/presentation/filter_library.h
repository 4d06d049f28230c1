// The filters tab of the grade panel: family chips, a painted grid of preset tiles with a
// before/after wipe under the pointer, and the hint or the intensity row.
#pragma once

#include "core/ui/kv_access.h"
#include "features/effects/application/filter_pick.h"
#include "features/effects/application/filter_thumbs.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QPainter;
class QVBoxLayout;

namespace tessaro {

class L10n;
class KvSlider;
class KvNumberField;

// "cgFlt_" + id for the presets; any other id comes back unchanged.
QString filterLabel(std::string_view id, const L10n& l10n);
QString filterFamilyLabel(FilterFamily f, const L10n& l10n);

// A fixed outdoor scene (sky, sun, hill, a face) for comparing presets without a picture.
struct SampleScenePainter {
    static void paint(QPainter& p, QSizeF size);
    // The scene at a device size, kept per size for the run.
    static const QImage& picture(QSize size);
};

// One tile's preview: the picture, the filtered picture over it, and the unfiltered one again
// on the left of the wipe boundary.
struct FilterThumb {
    static void paint(QPainter& p, const QRectF& box, const QImage& before, const QImage& after, double wipe,
                      bool selected, double scale);
};

// The presets of one family in one painted widget; tiles are keyed "filter-<id>".
class FilterTileGrid : public QWidget, public KvPaintedPieces {
    Q_OBJECT
public:
    FilterTileGrid(std::function<void(const std::string&)> onTap, QWidget* parent = nullptr);
    ~FilterTileGrid() override;

    void setFilters(std::vector<GradeFilter> filters);
    void setSelected(const std::string& id);
    void setPicture(const QImage& picture);
    const std::vector<GradeFilter>& filters() const { return filters_; }
    FilterGridLayout layoutNow() const { return filterGridLayout(width() / scale()); }
    std::map<QString, QRect> keyedRects() const;
    std::vector<KvPiece> actingPieces() const override;
    // The wipe of a tile (tests and the bench).
    FilterWipe* wipeOf(const std::string& id);
    // The picture a tile shows under the wipe, as it stands (filtered once made, else unfiltered).
    QImage afterOf(const std::string& id);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    static double scale();
    QRectF tileRect(int i) const;
    int tileAt(QPointF p) const;
    void hover(int i);
    QSize deviceSize() const;
    QImage beforePicture() const;
    std::function<void(const std::string&)> onTap_;
    std::vector<GradeFilter> filters_;
    std::string selected_;
    QImage picture_;
    std::map<std::string, std::unique_ptr<FilterWipe>> wipes_;
    int hover_ = -1, pressed_ = -1;
    int listener_ = 0;
};

class FilterLibrary : public QWidget {
    Q_OBJECT
public:
    struct Props {
        ColorGrade grade;
        std::function<void(const ColorGrade&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
        QImage previewImage;
        bool dark = true;
    };
    explicit FilterLibrary(Props props, QWidget* parent = nullptr);
    ~FilterLibrary() override;

    void setProps(Props props);
    FilterFamily family() const { return family_; }
    void setFamily(FilterFamily f);
    FilterTileGrid* grid() const { return grid_; }
    const FilterLibraryEdit& edit() const { return *edit_; }
    // Whether the intensity row is shown (else the hint).
    bool intensityShown() const;

private:
    void refresh();
    void rebuildChips();
    void showIntensity(bool show);
    Props props_;
    std::unique_ptr<FilterLibraryEdit> edit_;
    FilterFamily family_;
    QVBoxLayout* col_ = nullptr;
    QWidget* chips_ = nullptr;
    std::vector<bool> chipState_;
    FilterTileGrid* grid_ = nullptr;
    QLabel* hint_ = nullptr;
    QPointer<QWidget> intensity_;
    QLabel* intensityTitle_ = nullptr;
    KvSlider* slider_ = nullptr;
    KvNumberField* field_ = nullptr;
};

}  // namespace tessaro
