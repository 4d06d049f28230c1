/*
 * Flattens the app's export queue, generations, projects, recent files and local task into one
 * nested map for the host. The same two predicates feed busyCount and the job list, so the "busy"
 * number equals the number of entries under "jobs". Nothing is kept between calls: each build
 * reads its arguments afresh, the translated texts included.
 */
#include "app/desktop_status.h"

#include <QString>
#include <algorithm>

#include "features/export/domain/export_format.h"
#include "l10n/l10n.h"

namespace tessaro {

namespace {

bool exportBusy(const ExportJob& j) {
    return j.status == ExportJobStatus::queued || j.status == ExportJobStatus::running;
}
// Importing still counts as work in progress; a generation is busy until it leaves that state too.
bool generationBusy(const Generation& g) {
    return g.status == GenStatus::queued || g.status == GenStatus::running || g.status == GenStatus::importing;
}

std::string trimmedText(const std::string& s) {
    return QString::fromStdString(s).trimmed().toStdString();
}

std::string statusText(const QString& s) { return s.toStdString(); }

}  // namespace

// The local task counts as a render whatever its kind, analysis included. With two queued exports,
// a local task and one importing generation, renders is 3, generations is 1 and the total is 4.
BusyCounts busyCount(const ExportJobs& exportJobs, const std::vector<Generation>& generations,
                     const std::optional<RunningTask>& runningTask) {
    BusyCounts c;
    c.renders = int(std::count_if(exportJobs.begin(), exportJobs.end(), exportBusy)) + (runningTask ? 1 : 0);
    c.generations = int(std::count_if(generations.begin(), generations.end(), generationBusy));
    return c;
}

// `max` has to be at least 1, because max - 1 is computed unsigned. For "ab cdef" and 4, the first
// three code points are "ab ", the space is dropped and the result is "ab…". Text within the limit
// comes back untouched, trailing spaces included.
std::string cutText(const std::string& text, std::size_t max) {
    const QString s = QString::fromStdString(text);
    const auto codePoints = s.toUcs4();
    if (std::size_t(codePoints.size()) <= max) return text;
    // toUcs4 yields unsigned integers while fromUcs4 takes char32_t, hence the cast between two
    // types of the same width.
    QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), qsizetype(max - 1));
    while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
    return (head + QChar(0x2026)).toStdString();
}

tk::EncodableMap buildDesktopStatus(const ExportJobs& exportJobs, const std::vector<std::string>& recentFiles,
                                    const std::vector<Generation>& generations, const L10n& l,
                                    const std::vector<ProjectPtr>& projects,
                                    const std::optional<RunningTask>& runningTask) {
    const BusyCounts counts = busyCount(exportJobs, generations, runningTask);
    // Builds one entry of the job list. The "progress" key is present even when the progress is
    // unknown; it then holds a default-constructed value instead of a number.
    auto job = [](std::string kind, const QString& label, std::string title, std::optional<double> progress) {
        tk::EncodableMap m;
        m["kind"] = tk::EncodableValue(std::move(kind));
        m["label"] = tk::EncodableValue(statusText(label));
        m["title"] = tk::EncodableValue(cutText(title, 60));
        m["progress"] = progress ? tk::EncodableValue(*progress) : tk::EncodableValue();
        return tk::EncodableValue(std::move(m));
    };

    tk::EncodableList jobs;
    // The local task comes first in the list, ahead of the queues. Any kind other than "analyze"
    // is shown as a render.
    if (runningTask) {
        const bool analyze = runningTask->kind == "analyze";
        jobs.push_back(job(analyze ? "analysis" : "render", analyze ? l.deskAnalyzing() : l.deskRendering(),
                           runningTask->name, runningTask->progress));
    }
    for (const auto& j : exportJobs) {
        if (!exportBusy(j)) continue;
        // A job without a project and a project with a blank name end up alike, under the
        // "untitled" text.
        std::string name = j.project ? trimmedText(j.project->name()) : std::string();
        if (name.empty()) name = statusText(l.projectUntitled());
        // The length is passed along with the data, so the format's name needs no terminating
        // zero.
        const std::string format = QString::fromUtf8(formatName(j.options.format).data(),
                                                     qsizetype(formatName(j.options.format).size()))
                                       .toUpper()
                                       .toStdString();
        const bool running = j.status == ExportJobStatus::running;
        // A queued job reports no progress, whatever its field holds. The limit of 60 applies to
        // name, separator and format together.
        jobs.push_back(job("render", running ? l.deskRendering() : l.deskRenderQueued(), name + " \u00B7 " + format,
                           running ? std::optional<double>(j.progress) : std::nullopt));
    }
    for (const auto& g : generations) {
        if (!generationBusy(g)) continue;
        std::string title = trimmedText(g.prompt);
        if (title.empty()) title = statusText(l.deskGenerating());
        // Zero means that no progress has been reported yet, so it is sent as unknown rather than
        // as 0.
        jobs.push_back(job("generation", l.deskGenerating(), title,
                           g.progress > 0 ? std::optional<double>(g.progress) : std::nullopt));
    }

    // Null entries are dropped before the sort, whose comparison dereferences both sides.
    std::vector<ProjectPtr> sorted;
    for (const auto& p : projects)
        if (p) sorted.push_back(p);
    // Newest first: the comparison has its sides swapped. Projects updated at the same time keep
    // their order from the list.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProjectPtr& a, const ProjectPtr& b) { return b->updatedAt() < a->updatedAt(); });
    tk::EncodableList projectMaps;
    // The limit is applied after the sort, so these are the five most recently updated projects.
    for (std::size_t i = 0; i < sorted.size() && i < 5; ++i) {
        std::string name = trimmedText(sorted[i]->name());
        if (name.empty()) name = statusText(l.projectUntitled());
        tk::EncodableMap m;
        m["id"] = tk::EncodableValue(sorted[i]->id());
        m["name"] = tk::EncodableValue(cutText(name, 48));
        m["ready"] = tk::EncodableValue(sorted[i]->stage() == ProjectStage::ready);
        projectMaps.emplace_back(std::move(m));
    }

    tk::EncodableList files;
    for (std::size_t i = 0; i < recentFiles.size() && i < 6; ++i) {
        const std::string& path = recentFiles[i];
        // Both separators are recognised on each platform: "C:\clips\a.mp4" gives "a.mp4". A path
        // with no separator is its own name.
        const auto cut = path.find_last_of("/\\");
        tk::EncodableMap m;
        m["path"] = tk::EncodableValue(path);
        m["name"] = tk::EncodableValue(cut == std::string::npos ? path : path.substr(cut + 1));
        files.emplace_back(std::move(m));
    }

    tk::EncodableMap strings;
    // deskGb and deskMb get the literal "{v}" where a number would go, so these two texts are sent
    // as patterns with the placeholder still in them.
    const std::pair<const char*, QString> texts[] = {
        {"activity", l.deskActivity()},
        {"idle", l.deskIdle()},
        {"cpu", l.deskCpu()},
        {"ram", l.deskRam()},
        {"app", l.appName()},
        {"system", l.deskSystem()},
        {"recentProjects", l.deskRecentProjects()},
        {"recentFiles", l.deskRecentFiles()},
        {"newProject", l.newProject()},
        {"newPresentation", l.deskNewPresentation()},
        {"settings", l.deskSettings()},
        {"open", l.deskShowWindow()},
        {"quit", l.deskQuit()},
        {"quitTitle", l.deskQuitTitle()},
        {"quitRenders", l.deskQuitRenders()},
        {"quitGenerations", l.deskQuitGenerations()},
        {"quitAnyway", l.deskQuitAnyway()},
        {"cancel", l.cancel()},
        {"gb", l.deskGb("{v}")},
        {"mb", l.deskMb("{v}")},
    };
    for (const auto& [key, text] : texts) strings[key] = tk::EncodableValue(statusText(text));

    tk::EncodableMap status;
    status["busy"] = tk::EncodableValue(std::int64_t(counts.total()));
    status["renders"] = tk::EncodableValue(std::int64_t(counts.renders));
    status["generations"] = tk::EncodableValue(std::int64_t(counts.generations));
    status["jobs"] = tk::EncodableValue(std::move(jobs));
    status["projects"] = tk::EncodableValue(std::move(projectMaps));
    status["files"] = tk::EncodableValue(std::move(files));
    status["locale"] = tk::EncodableValue(l.localeName.toStdString());
    status["strings"] = tk::EncodableValue(std::move(strings));
    return status;
}

}  // namespace tessaro
