// The rail's tool panels of the cut, transitions, captions, speed, format,
// reframe and background tools, and the category tab strip of the catalog
// grids. Each panel builds its controls once and then follows the page's
// editor state in place, so a drag is never cut short by a rebuild.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include "features/captions/application/caption_files.h"
#include "features/catalog/domain/app_catalog.h"
#include "features/editor/application/tool_panel_transitions.h"
#include "features/editor/application/tool_panel_values.h"
#include "core/ui/panel_controls.h"
#include "toolkit/async/subscription.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tessaro {

class EditorScreen;
class KvSlider;
class KvRowSwitch;
class KvChoiceRowBase;
class KvColorPicker;
class L10n;

// Seams the panels ask the user through; tests replace them.
struct ToolPanelDialogs {
    // The picture chosen for the background, or nothing when cancelled (or when `parent`
    // went away while the panel was open).
    std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)> pickImage;
    // Where the caption file goes.
    CaptionSaveDialog saveCaptions;
};
ToolPanelDialogs& toolPanelDialogs();

// ---- catalog tabs ----
class CatalogTabs : public KvTabs<std::optional<std::string>> {
public:
    CatalogTabs(const std::vector<CatalogCategory>& categories, const std::optional<std::string>& selected,
                std::function<void(const std::optional<std::string>&)> onChanged, QWidget* parent = nullptr);
    // The tab values: none ("All") and then the category ids.
    static std::vector<std::optional<std::string>> valuesOf(const std::vector<CatalogCategory>& categories);
};

// ---- cut ----
class CutPanel : public QWidget {
public:
    CutPanel(EditorScreen& page, QWidget* parent = nullptr);
    void refresh();
    // Measures the loudness of main-track sources the cache lacks, one at a time.
    void measureMissing();
    bool measuring() const { return measuring_; }

private:
    EditorScreen& page_;
    QLabel *counts_ = nullptr, *measuringNote_ = nullptr;
    KvRowSwitch *silences_ = nullptr, *jump_ = nullptr, *fillers_ = nullptr, *auto_ = nullptr;
    KvSlider *threshold_ = nullptr, *minSilence_ = nullptr, *padding_ = nullptr;
    bool measuring_ = false;
};

// ---- format, reframe, background ----
class FormatPanel : public QWidget {
public:
    FormatPanel(EditorScreen& page, QWidget* parent = nullptr);
    void refresh();

private:
    class Tile;
    EditorScreen& page_;
    std::vector<Tile*> tiles_;
    KvChoiceRowBase* fps_ = nullptr;
};

class ReframePanel : public QWidget {
public:
    ReframePanel(EditorScreen& page, QWidget* parent = nullptr);
    void refresh();

private:
    EditorScreen& page_;
    KvRowSwitch* tracking_ = nullptr;
    KvSlider *smoothing_ = nullptr, *offset_ = nullptr;
};

class BackgroundPanel : public QWidget {
public:
    static constexpr std::array<Argb, 8> kSwatches = {0xFF000000, 0xFFFFFFFF, 0xFF1C1C1E, 0xFFF2EDE4,
                                                      0xFF0B3D2E, 0xFF1B2A4A, 0xFF6B1E1E, 0xFFE8C547};
    BackgroundPanel(EditorScreen& page, QWidget* parent = nullptr);
    void refresh();
    void choose(BackgroundKind kind);

private:
    class Swatch;
    EditorScreen& page_;
    KvChoiceRowBase* kinds_ = nullptr;
    QWidget* swatchRow_ = nullptr;
    std::vector<Swatch*> swatches_;
    KvSlider* blur_ = nullptr;
    QLabel *soon_ = nullptr, *error_ = nullptr;
    bool picking_ = false;
    static QCoro::Task<> pickImage(QPointer<BackgroundPanel> self);
};

// ---- speed ----
class SpeedToolPanel : public QWidget {
public:
    static constexpr std::array<double, 8> kPresets = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};
    SpeedToolPanel(EditorScreen& page, QWidget* parent = nullptr);
    void refresh();
    std::optional<std::int64_t> target() const { return target_; }

private:
    EditorScreen& page_;
    QLabel *noClip_ = nullptr, *which_ = nullptr, *duration_ = nullptr;
    KvChoiceRowBase* presets_ = nullptr;
    KvSlider *speed_ = nullptr, *volume_ = nullptr;
    QWidget* body_ = nullptr;
    std::optional<std::int64_t> target_;
};

// ---- transitions ----
class TransitionGrid;
class CatalogTabs;

class TransitionsToolPanel : public QWidget {
public:
    TransitionsToolPanel(EditorScreen& page, QWidget* parent = nullptr);
    void refresh();

    static QString labelOf(const L10n& l10n, std::string_view id);
    static QString categoryLabel(const L10n& l10n, TransitionCategory category);
    static std::optional<std::int64_t> targetIndex(const Timeline& main, const std::optional<std::int64_t>& selected,
                                                   Micros position) {
        return transitionTargetIndex(main, selected, position);
    }

    // Taps, as the grid and the preview sheet run them.
    void use(int item);
    void apply(const std::optional<ClipTransition>& t);
    void setCategory(const std::optional<std::string>& category);
    void setQuery(const QString& query);
    const TransitionListing& listing() const { return listing_; }
    std::optional<std::int64_t> target() const { return target_; }
    TransitionGrid* grid() const { return grid_; }

private:
    void relist();
    EditorScreen& page_;
    std::optional<std::string> category_;
    QString query_;
    TransitionListing listing_;
    std::optional<std::int64_t> target_;
    std::optional<ClipTransition> current_;
    QWidget *needTwo_ = nullptr, *catalogBlock_ = nullptr, *tabsHolder_ = nullptr, *afterCut_ = nullptr;
    QLabel *cutAt_ = nullptr, *noResults_ = nullptr;
    KvSearchField* search_ = nullptr;
    TransitionGrid* grid_ = nullptr;
    KvSlider* duration_ = nullptr;
    QWidget* actions_ = nullptr;
    CatalogTabs* tabs_ = nullptr;
    std::vector<std::string> tabIds_;
    tk::Subscription catalogSub_;
};

// "None" of the transitions grid.
QString trNone(const L10n& l10n);

// ---- captions ----
class CaptionsPanel : public QWidget {
public:
    CaptionsPanel(EditorScreen& page, QWidget* parent = nullptr);
    void refresh();
    // The one writer: the caption settings replaced, with or without an undo step.
    void set(const CaptionSettings& captions, bool history = true);
    void exportCaptions(CaptionFileFormat format);

private:
    void syncBlock();
    class Parts;
    EditorScreen& page_;
    std::shared_ptr<Parts> parts_;
};

}  // namespace tessaro
