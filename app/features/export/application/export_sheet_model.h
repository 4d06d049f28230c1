// What the export sheet decides, without widgets: its three states, the summary rows and
// their texts, the options a project starts from, the automation map, which option
// sections a format shows, the failure text and the copy into the render folder.
#pragma once

#include <QString>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/json.h"
#include "model/timeline.h"
#include "features/export/domain/export_options.h"
#include "model/project.h"

namespace tessaro {

class L10n;

enum class ExportSheetPhase { idle, running, done };

// The sheet's own state for its lifetime. A failure goes back to idle with `error`; done
// stays done until the sheet closes.
class ExportSheetModel {
public:
    std::optional<double> progress;
    std::optional<QString> status;
    std::optional<QString> error;
    bool done = false;
    std::optional<std::string> outputPath;
    std::optional<QString> info;
    std::optional<std::string> thumbPath;
    std::optional<std::string> sidecarPath;
    std::optional<double> cloudProgress;
    bool cloudSaved = false;

    ExportSheetPhase phase() const;
    bool running() const { return phase() == ExportSheetPhase::running; }

    // False (and nothing changes) while an export runs or after one succeeded.
    bool start();
    // Sets the progress; true when the running task should hear of it (grown by 0.02 or
    // more since it last did).
    bool setProgress(double p);
    void succeed();
    void fail(const QString& message);

    // The cloud button: a file, no copy running or done, and a signed-in user.
    bool cloudOffered(bool signedIn) const;
    bool shareOffered() const { return outputPath.has_value(); }

private:
    double reported_ = 0;
};

// The options a sheet starts from for a project: its resolution as the short side and
// its whole frame rate.
ExportOptions exportOptionsForProject(const Project& project);

// The automation map applied: "res", "ratio" ("a:b"), "fps", "format", "hw". Sizes and
// rates are kept within what an export can take.
ExportOptions exportOptionsFromQa(ExportOptions options, const Json& map);

// The frame rate an export uses: the options' own, else the project's, within 1..240.
std::int64_t exportFps(const ExportOptions& options, const EditSettings& settings);

struct ExportSummary {
    ExportSize size;            // as shown (the GIF's own width and height for gif)
    std::int64_t fps = 0;       // as shown (the GIF rate for gif)
    Micros duration = 0;        // the work area
    double estimateMb = 0;
};
ExportSummary exportSummary(const Project& project, const ExportOptions& options);

struct ExportSummaryRow {
    QString label;
    QString value;
};
// The hardware row says "Yes" only when the options allow the hardware encoder and one for
// the format's codec opens on this machine (`hardwareEncoder`).
std::vector<ExportSummaryRow> exportSummaryRows(const Project& project, const ExportOptions& options,
                                                const L10n& l10n, bool hardwareEncoder = false);

// "m:ss" below an hour, else "h:mm:ss"; whole seconds, truncated.
QString fmtDuration(Micros d);
// "H.264", "H.265 (HEVC)", "ProRes 422"…; unknown codecs in capitals.
QString codecLabel(ExportFormat format);
// "≈ 12 MB", "≈ 9.5 MB" in English; "≈ 9,5 Mo" in French.
QString sizeEstimateText(double mb);

// Which blocks of the options view show.
struct ExportOptionSections {
    bool resolution = false;  // chips and frame rate
    bool customSize = false;
    bool aspect = false;
    bool rate = false;
    bool gif = false;
    bool hardware = false;
    bool captions = false;
    bool operator==(const ExportOptionSections&) const = default;
};
ExportOptionSections exportOptionSections(const ExportOptions& options, bool hasCaptions);

// The text shown for a failed export: a plain failure's own text after "Exception: ",
// else the user text of the failure.
QString exportFailureText(const std::exception_ptr& error);
// The failure's own text, for the log.
std::string exportFailureRaw(const std::exception_ptr& error);

// Copies `file` into `folder` under its own name, or with " (2)", " (3)"… before the
// extension when that name is taken; a file already there is never replaced. Answers the
// written path; throws std::runtime_error with the reason.
std::filesystem::path copyIntoFolder(const std::filesystem::path& file, const std::filesystem::path& folder,
                                     const std::optional<std::string>& stem = std::nullopt);

}  // namespace tessaro
