// The export sheet: preview and summary of what will be written, the size presets and
// every export option, a direct export with its progress, time estimate, caption file
// and copy into the render folder, then sharing and the cloud copy; the export queue
// below. It reads the project through the editor state at each step (ExportProjectSource).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/json.h"
#include "features/engine/data/media_engine.h"
#include "features/export/application/export_cloud_copy.h"
#include "features/export/application/export_eta.h"
#include "features/export/application/export_project_source.h"
#include "features/export/application/export_sheet_model.h"
#include "features/export/domain/export_options.h"
#include "toolkit/async/subscription.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/state/provider.h"

class QScrollArea;
class QVBoxLayout;

namespace tessaro {

class ExportOptionsView;
class ExportProgressBar;
class ExportQueueView;
class KvSheet;
class KvRowSwitch;
template <typename T>
class KvChoiceRow;

// What the sheet works with; each left empty is taken from the application's providers.
struct ExportSheetDeps {
    ExportProjectSource project;
    std::shared_ptr<MediaEngine> engine;
    tk::BinaryMessenger* messenger = nullptr;
    MediaUploader upload;
    std::function<bool()> signedIn;
    std::function<std::string()> renderFolder;
    // The "render.share" setting, read as an export starts; the program's settings fill it in.
    std::function<double()> deviceShare;
};

class ExportSheetBody : public QWidget {
    Q_OBJECT
public:
    ExportSheetBody(tk::ProviderContainer& container, std::string projectId, bool advanced,
                    std::optional<Json> autoMap, ExportSheetDeps deps = {}, bool compact = false,
                    QWidget* parent = nullptr);
    ~ExportSheetBody() override;

    const ExportSheetModel& model() const { return model_; }
    const ExportOptions& options() const { return options_; }
    bool advanced() const { return advanced_; }
    ExportOptionsView* optionsView() const { return optionsView_; }
    // The current project, or null while the editor has none.
    ProjectPtr project() const;

    // The start button and the automation run: nothing while an export runs or after one succeeded.
    void start();
    void setOptions(const ExportOptions& options);
    void setAdvanced(bool on);
    void share(QWidget* anchor);
    void cloud();

    // The preview box's picture, once loaded (tests).
    bool hasThumbnail() const;

protected:
    void changeEvent(QEvent* e) override;

private:
    class Preview;
    struct Run;
    void build();
    void refresh();
    void refreshSummary();
    void buildAction();
    void refreshProgress();
    void loadThumb();
    void askDevice();
    // Whether the export would run on a hardware encoder: allowed and one opens for the codec.
    bool usesHardwareEncoder() const;
    // The late steps of an export: they run whether the sheet is still there or not, and
    // touch it only through the run's guard.
    static void finishRun(const std::shared_ptr<Run>& run);
    static void failRun(const std::shared_ptr<Run>& run, const std::exception_ptr& error);

    tk::ProviderContainer& container_;
    std::string projectId_;
    std::optional<Json> auto_;
    ExportSheetDeps deps_;
    bool compact_;
    ExportOptions options_;
    bool advanced_;
    ExportSheetModel model_;
    std::optional<ExportEta> eta_;
    // The engine's answer about this machine; none until it came (or when it never does).
    std::optional<DeviceStatus> device_;
    std::optional<ExportSheetPhase> builtPhase_;

    QVBoxLayout* settingsColumn_ = nullptr;
    KvChoiceRow<ExportQuality>* presets_ = nullptr;
    KvRowSwitch* advancedSwitch_ = nullptr;
    ExportOptionsView* optionsView_ = nullptr;
    Preview* preview_ = nullptr;
    QWidget* summary_ = nullptr;
    QWidget* action_ = nullptr;
    QVBoxLayout* actionColumn_ = nullptr;
    QWidget* statusLine_ = nullptr;
    QWidget* etaLine_ = nullptr;
    ExportProgressBar* bar_ = nullptr;
    ExportProgressBar* cloudBar_ = nullptr;
    QWidget* cloudLine_ = nullptr;
    tk::Subscription editorSub_;
};

// Opens the sheet over `context`'s window (440 wide and full screen in the compact layout,
// else 920); an automation map opens it with the settings shown and starts the export
// after the first frame.
KvSheet* showExportSheet(QWidget* context, tk::ProviderContainer& container, const std::string& projectId,
                         bool advanced = false, std::optional<Json> autoMap = std::nullopt,
                         ExportSheetDeps deps = {});

}  // namespace tessaro
