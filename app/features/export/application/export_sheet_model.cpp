/*
 * Holds the export sheet's decisions as plain state and functions. The model moves from idle to
 * running with start(), then to done with succeed() or back to idle with fail(); its phase is
 * worked out from done and progress, not stored. The free functions turn a project and its options
 * into the size, rate, duration and estimate, and then into row texts. The rest reads the
 * automation map, words failures and copies the file under a free name.
 */
#include "features/export/application/export_sheet_model.h"

#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "features/account/domain/api_error.h"
#include "features/account/data/service_errors.h"
#include "core/utils/timecode.h"
#include "model/work_area.h"
#include "l10n/l10n.h"
#include "l10n/l10n_format.h"

namespace tessaro {
namespace export_sheet_model_impl {
namespace {

constexpr std::int64_t kMinSide = 16, kMaxSide = 8192;
constexpr std::int64_t kMinFps = 1, kMaxFps = 240;
constexpr std::string_view kPlainPrefix = "Exception: ";

// Reduces a name to lower-case ASCII letters and digits, so "H.264 (MP4)" and "h264mp4" compare
// equal. The cast to unsigned char is needed because std::isalnum is undefined for negative
// values.
std::string lettersAndDigits(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80) out.push_back(static_cast<char>(std::tolower(u)));
    }
    return out;
}

std::optional<double> positiveNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

}  // namespace
}  // namespace export_sheet_model_impl

// done is tested first because succeed() leaves progress set. Progress counts by being present, so
// a run at 0 is already running.
ExportSheetPhase ExportSheetModel::phase() const {
    if (done) return ExportSheetPhase::done;
    return progress ? ExportSheetPhase::running : ExportSheetPhase::idle;
}

bool ExportSheetModel::start() {
    if (phase() != ExportSheetPhase::idle) return false;
    progress = 0;
    error.reset();
    info.reset();
    // Without this a second run would stay silent until it passed the last value the first one
    // reported.
    reported_ = 0;
    return true;
}

bool ExportSheetModel::setProgress(double p) {
    if (std::isnan(p)) p = 0;
    progress = p;
    if (p - reported_ >= 0.02) {
        reported_ = p;
        return true;
    }
    return false;
}

void ExportSheetModel::succeed() { done = true; }

// Clearing progress is what brings the phase back to idle, so start() works again. done isn't
// touched, so a failure after succeed() leaves the phase at done.
void ExportSheetModel::fail(const QString& message) {
    error = message;
    progress.reset();
    status.reset();
}

bool ExportSheetModel::cloudOffered(bool signedIn) const {
    return signedIn && outputPath.has_value() && !cloudSaved && !cloudProgress.has_value();
}

ExportOptions exportOptionsForProject(const Project& project) {
    const EditSettings& s = project.settings();
    return ExportOptions{}.copyWith({.shortSide = s.resolution(), .fps = static_cast<std::int64_t>(s.fps())});
}

// Each key stands alone: one that is missing, of the wrong type or unusable leaves its option as
// it was, and the others still apply.
ExportOptions exportOptionsFromQa(ExportOptions options, const Json& map) {
    if (!map.is_object()) return options;
    if (const Json* res = json::find(map, "res"); res && json::isNumber(*res)) {
        const double v = res->get<double>();
        if (std::isfinite(v)) {
            // Clamped before rounding, since llround can't represent a huge value: 4.6 gives 16
            // and 1e300 gives 8192.
            const auto side = static_cast<std::int64_t>(std::llround(std::clamp<double>(v, export_sheet_model_impl::kMinSide, export_sheet_model_impl::kMaxSide)));
            options = options.copyWith({.shortSide = side, .clearCustom = true});
        }
    }
    if (const Json* ratio = json::find(map, "ratio"); ratio && ratio->is_string()) {
        const QStringList parts = QString::fromStdString(ratio->get<std::string>()).split(QLatin1Char(':'));
        // "16:9" gives about 1.78; "16", "1:2:3" and "16:0" leave the ratio alone.
        if (parts.size() == 2) {
            const auto a = export_sheet_model_impl::positiveNumber(parts[0]);
            const auto b = export_sheet_model_impl::positiveNumber(parts[1]);
            if (a && b) options = options.copyWith({.ratio = *a / *b});
        }
    }
    if (const Json* fps = json::find(map, "fps"); fps && json::isNumber(*fps)) {
        const double v = fps->get<double>();
        if (std::isfinite(v)) {
            // Rates become whole numbers: 29.97 gives 30, 0 gives 1 and 1000 gives 240.
            options = options.copyWith({.fps = static_cast<std::int64_t>(std::llround(std::clamp<double>(v, export_sheet_model_impl::kMinFps, export_sheet_model_impl::kMaxFps)))});
        }
    }
    if (const Json* format = json::find(map, "format"); format && format->is_string()) {
        // Both sides are reduced the same way, so case and punctuation don't matter. The first
        // match in kExportFormats wins, and an unknown name changes nothing.
        const std::string wanted = export_sheet_model_impl::lettersAndDigits(format->get<std::string>());
        for (ExportFormat f : kExportFormats) {
            if (export_sheet_model_impl::lettersAndDigits(formatName(f)) == wanted) {
                options = options.copyWith({.format = f});
                break;
            }
        }
    }
    if (const Json* hw = json::find(map, "hw"); hw && hw->is_boolean()) {
        options = options.copyWith({.hardware = hw->get<bool>()});
    }
    return options;
}

std::int64_t exportFps(const ExportOptions& options, const EditSettings& settings) {
    return std::clamp<std::int64_t>(options.fps.value_or(settings.fps()), export_sheet_model_impl::kMinFps, export_sheet_model_impl::kMaxFps);
}

ExportSummary exportSummary(const Project& project, const ExportOptions& options) {
    const EditSettings& s = project.settings();
    ExportSummary out;
    const ExportSize size = options.sizeFor(options.ratio.value_or(s.ratio()));
    const WorkArea area = ProjectWorkArea::workArea(project);
    // A work area whose out lies before its in counts as empty, not as a negative duration.
    out.duration = fromMs(std::max<std::int64_t>(0, area.out - area.in));
    out.fps = exportFps(options, s);
    // Estimated before the GIF branch replaces size and rate, so this call gets the values from
    // sizeFor and exportFps for a GIF too.
    out.estimateMb = options.estimateMb(out.duration, static_cast<double>(out.fps), size.height, size.width);
    out.size = size;
    if (options.format == ExportFormat::gif) {
        // At least 1, to keep the division below defined. The height follows the export's shape: a
        // gifWidth of 480 with a size of 1920 × 1080 gives 480 × 270.
        const double w = std::max<double>(1, static_cast<double>(size.width));
        out.size = {options.gifWidth,
                    static_cast<std::int64_t>(std::llround(static_cast<double>(options.gifWidth) *
                                                           static_cast<double>(size.height) / w))};
        out.fps = options.gifFps;
    }
    return out;
}

std::vector<ExportSummaryRow> exportSummaryRows(const Project& project, const ExportOptions& options,
                                                const L10n& l, bool hardwareEncoder) {
    const ExportSummary sum = exportSummary(project, options);
    const bool audioOnly = options.format == ExportFormat::m4a || options.format == ExportFormat::wav;
    std::vector<ExportSummaryRow> rows;
    // The length is passed along because a string_view need not end in a null character.
    rows.push_back({l.ncFormat(), QString::fromUtf8(formatContainer(options.format).data(),
                                                     static_cast<qsizetype>(formatContainer(options.format).size()))
                                      .toUpper()});
    rows.push_back({l.exSumCodec(), codecLabel(options.format)});
    if (!audioOnly) {
        rows.push_back({l.ncResolution(), QString::number(sum.size.width) + QStringLiteral(" × ") +
                                              QString::number(sum.size.height)});
        rows.push_back({l.edFps(), QString::number(sum.fps)});
    }
    rows.push_back({l.generateDuration(), fmtDuration(sum.duration)});
    if (ProjectWorkArea::hasWorkArea(project)) {
        const WorkArea area = ProjectWorkArea::workArea(project);
        // The range is written in the project's own frame rate, even when the options export at
        // another.
        const double rate = project.settings().frameRate();
        rows.push_back({l.waExportRange(), QString::fromStdString(formatFrames(area.in, rate)) + QStringLiteral(" → ") +
                                               QString::fromStdString(formatFrames(area.out, rate))});
    }
    rows.push_back({l.exSumSize(), sizeEstimateText(sum.estimateMb)});
    if (formatIsVideo(options.format))
        rows.push_back({l.exSumHardware(), options.hardware && hardwareEncoder ? l.exYes() : l.exNo()});
    return rows;
}

// 3,725,900,000 µs is 3725 whole seconds and gives "1:02:05"; 65 s gives "1:05", and a negative
// duration "0:00".
QString fmtDuration(Micros d) {
    const std::int64_t s = std::max<Micros>(0, d) / 1'000'000;
    const std::int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    const auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    if (h == 0) return QString::number(m) + QLatin1Char(':') + two(sec);
    return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(sec);
}

// The comparisons need formatCodec's exact spelling. A codec without a line here still gets a
// label: "av1" would show as "AV1".
QString codecLabel(ExportFormat format) {
    const std::string_view codec = formatCodec(format);
    if (codec == "h264") return QStringLiteral("H.264");
    if (codec == "hevc") return QStringLiteral("H.265 (HEVC)");
    if (codec == "prores422") return QStringLiteral("ProRes 422");
    if (codec == "prores422hq") return QStringLiteral("ProRes 422 HQ");
    if (codec == "vp9") return QStringLiteral("VP9");
    if (codec == "aac") return QStringLiteral("AAC");
    if (codec == "pcm") return QStringLiteral("PCM");
    return QString::fromUtf8(codec.data(), static_cast<qsizetype>(codec.size())).toUpper();
}

QString sizeEstimateText(double mb) {
    if (std::isnan(mb)) mb = 0;
    // One decimal below 10, none from 10 up. NaN has become 0 by now, so it is shown with one
    // decimal.
    return QStringLiteral("≈ ") + fmtMb(mb, mb >= 10 ? 0 : 1);
}

ExportOptionSections exportOptionSections(const ExportOptions& o, bool hasCaptions) {
    ExportOptionSections s;
    const bool audio = o.format == ExportFormat::m4a || o.format == ExportFormat::wav;
    const bool gif = o.format == ExportFormat::gif;
    // Audio formats show no section at all, captions included, even when the project has them.
    if (audio) return s;
    s.resolution = true;
    s.customSize = o.customSize.has_value();
    // The opposite of customSize, so exactly one of the two blocks shows for a format with a
    // picture.
    s.aspect = !o.customSize.has_value();
    // A GIF has its own section, and codecs whose name starts with "prores" show no rate block.
    s.rate = !gif && !formatCodec(o.format).starts_with("prores");
    s.gif = gif;
    s.hardware = !gif;
    s.captions = hasCaptions;
    return s;
}

std::string exportFailureRaw(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered before the try.
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

QString exportFailureText(const std::exception_ptr& error) {
    // An ApiError goes straight to v2ErrorMessage, whatever its text. For other failures
    // "Exception: disk full" becomes "disk full", and text without that prefix also ends at
    // v2ErrorMessage.
    if (!aiErrorIs<ApiError>(error)) {
        const std::string raw = exportFailureRaw(error);
        if (raw.starts_with(export_sheet_model_impl::kPlainPrefix)) return QString::fromStdString(raw.substr(export_sheet_model_impl::kPlainPrefix.size()));
    }
    return v2ErrorMessage(error);
}

std::filesystem::path copyIntoFolder(const std::filesystem::path& file, const std::filesystem::path& folder,
                                     const std::optional<std::string>& stem) {
    namespace fs = std::filesystem;
    // With an error code these calls report failure by their result and not by a filesystem_error,
    // so the messages thrown here are the function's own.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw std::runtime_error("no file at " + file.string());
    fs::create_directories(folder, ec);
    // Decides in place of create_directories' result, which is also false when the folder already
    // exists.
    if (!fs::is_directory(folder, ec)) throw std::runtime_error("no folder at " + folder.string());
    // A given stem replaces only the name; the extension still comes from the file. Only the last
    // dot counts: "a.tar.gz" splits into "a.tar" and ".gz".
    const std::string base = stem.value_or(file.stem().string());
    const std::string ext = file.extension().string();
    // Tries "clip.mp4", then "clip (2).mp4", up to "clip (9999).mp4" before giving up.
    for (int n = 1; n < 10000; ++n) {
        const fs::path target = folder / (n == 1 ? base + ext : base + " (" + std::to_string(n) + ")" + ext);
        // symlink_status doesn't follow links, so a link to a missing file counts as taken;
        // following it would report the name as free.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        // overwrite_existing is never asked for: a file that appeared meanwhile fails the copy.
        if (!fs::copy_file(file, target, fs::copy_options::none, ec)) {
            // Another file took the name between the check and the copy, so the next number is
            // tried. Other errors end the search, as a new name wouldn't cure a full disk.
            if (ec == std::errc::file_exists) continue;
            throw std::runtime_error(target.string() + ": " + ec.message());
        }
        return target;
    }
    throw std::runtime_error("no free name in " + folder.string());
}

}  // namespace tessaro
