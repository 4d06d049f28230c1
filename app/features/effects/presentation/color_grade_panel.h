// The editor of a whole colour grade: filters, adjust sliders, levels, curves and wheels in tabs,
// with reset, copy, paste and apply-to-track under them. It never writes the project: each new
// grade goes to the host, which passes it back through setProps.
#pragma once

#include "features/effects/application/grade_panel_model.h"
#include "features/effects/presentation/color_wheel.h"
#include "features/effects/presentation/curves_editor.h"
#include "features/effects/presentation/filter_library.h"
#include "features/effects/presentation/grade_slider_row.h"
#include "features/effects/presentation/levels_editor.h"
#include "features/effects/presentation/grade_histogram.h"
#include "toolkit/async/scheduler.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tessaro {

class KvNumberField;
class KvTabsBar;

class ColorGradePanel : public QWidget {
    Q_OBJECT
public:
    struct Props {
        ColorGrade grade;
        std::function<void(const ColorGrade&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
        std::function<void()> onApplyToTrack;  // empty: no apply-to-track action
        std::optional<GradeHistogram> histogram;
        QImage previewImage;  // null: the filter tiles show the sample scene
        GradeTab initialTab = GradeTab::filters;
        bool dark = true;
    };

    explicit ColorGradePanel(Props props, QWidget* parent = nullptr);
    ~ColorGradePanel() override;

    // Updates in place: the tab, the channel choices and any running drag stay.
    void setProps(Props props);
    const Props& props() const { return props_; }

    GradeTab tab() const { return tab_; }
    void setTab(GradeTab t);
    const QString& levelsChannel() const { return levelsChannel_; }
    const QString& curvesChannel() const { return curvesChannel_; }
    void setLevelsChannel(const QString& c);
    void setCurvesChannel(const QString& c);

    const GradePanelEdit& edit() const { return *edit_; }
    // The tab labels as shown, markers included.
    QStringList tabLabels() const;
    QStringList channelLabels() const;

private:
    void rebuildTabs();
    void rebuildBody();
    void updateBody();
    void rebuildChannelTabs();
    void rebuildActions();
    void buildAdjust(QVBoxLayout* col);
    void buildLevels(QVBoxLayout* col);
    void buildCurves(QVBoxLayout* col);
    void buildWheels(QVBoxLayout* col);
    void buildFilters(QVBoxLayout* col);
    void changed(const ColorGrade& g, bool history);
    void syncLevelFields();
    void toast(const QString& text, const QString& icon);
    std::optional<std::vector<std::int64_t>> binsOf(const QString& channel) const;
    std::function<void()> checkpointFn();
    GradeSliderRow::Props sliderProps(const std::string& key, const ColorGrade& g);
    LevelsEditor::Props levelsProps(const ColorGrade& g);
    CurvesEditor::Props curvesProps(const ColorGrade& g);
    ColorWheel::Props wheelProps(const std::string& name, const ColorGrade& g);
    FilterLibrary::Props filterProps(const ColorGrade& g);

    Props props_;
    std::unique_ptr<GradePanelEdit> edit_;
    GradeTab tab_;
    QString levelsChannel_ = QStringLiteral("rgb"), curvesChannel_ = QStringLiteral("rgb");
    int copyListener_ = 0;
    bool inChange_ = false;
    std::optional<Props> pending_;
    tk::ScopedTask pendingTask_;

    QVBoxLayout* root_ = nullptr;
    QPointer<KvTabsBar> tabs_;
    QStringList tabLabels_;
    QPointer<QWidget> body_;
    QVBoxLayout* bodyCol_ = nullptr;
    QPointer<QWidget> channelTabs_;
    QStringList channelLabels_;
    QPointer<QWidget> actions_;
    std::vector<bool> actionState_;

    // Widgets of the shown tab, updated in place.
    std::map<std::string, GradeSliderRow*> rows_;
    QPointer<LevelsEditor> levels_;
    std::map<int, KvNumberField*> levelFields_;
    QPointer<CurvesEditor> curves_;
    QPointer<QWidget> resetCurve_, resetWheels_;
    std::map<std::string, ColorWheel*> wheels_;
    QPointer<FilterLibrary> filters_;
};

// The label of an adjust key; any other key comes back as it is.
QString gradeAdjustLabel(std::string_view key);

}  // namespace tessaro
