/*
 * Exercises the page model's set-up of blank projects and its automated export, using a stub media
 * engine, a file repository in the fixture's temp folder and a replaceable runExport hook.
 * openBlank opens the project and installs the services; the test then drives initBlank, which
 * fills the main track and adds the template's layers. qaExport waits for that set-up, so both
 * export tests also run initBlank, one before the export starts and one after. Outcomes are read
 * from the project, the log lines and the host's live-indicator callbacks.
 */
#include <fstream>

#include "page_fixture.h"
#include "core/app_log.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "support/app_log_lines.h"
#include "support/task_runner.h"

namespace tessaro::test {
namespace {

// Makes colour movies as a few bytes; nothing else is asked of it here.
class StillEngine : public MediaEngine {
public:
    QCoro::Task<std::string> thumbnail(std::string path, Micros, std::int64_t) override { co_return path + ".jpg"; }
    // Without a co_return this is a plain function, so the exception leaves the call itself and
    // not the awaited task. The clip's facts have to come from stillClip's result.
    QCoro::Task<MediaInfo> probe(std::string) override { throw std::runtime_error("unreadable media"); }
    // Reports 300 s whatever was asked for, so the 3000, 5000 and 8000 ms lengths expected below
    // cannot come from the source's own length.
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string out, StillClipRequest r) override {
        std::ofstream(out) << "movie";
        co_return MediaInfo{.duration = fromMs(300000), .width = r.width, .height = r.height, .hasAudio = false};
    }
    QCoro::Task<LoudnessEnvelope> loudness(std::string, std::string, std::int64_t) override { throw std::logic_error("unused"); }
    tk::Stream<double> exportMedia(tk::EncodableMap, std::function<void(std::optional<std::string>)>) override {
        throw std::logic_error("unused");
    }
    QCoro::Task<bool> saveToLibrary(std::string) override { co_return false; }
    QCoro::Task<std::vector<double>> subjectTrack(std::string) override { co_return {}; }
    QCoro::Task<std::string> extractSpeechAudio(std::string) override { co_return {}; }
    QCoro::Task<std::vector<Micros>> scenes(std::string) override { co_return {}; }
    QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() override { co_return std::nullopt; }
    std::optional<std::string> lastExportPath() const override { return std::nullopt; }
};

class Automation : public PageFixture {
protected:
    // dir belongs to the base fixture and so exists before this initializer runs; the lambda keeps
    // its own copy of the path.
    std::shared_ptr<FileProjectRepository> repo = std::make_shared<FileProjectRepository>(
        FileProjectRepository::AfterLoad{}, [d = dir.path().toStdString()] { return std::filesystem::path(d); });

    // The extras are merged as JSON and overwrite keys of the same name. Services go in after
    // openPage, because ctl is needed, and before the caller drives initBlank.
    EditorPageModel& openBlank(Json extra) {
        Json j = makeProject({})->toJson();
        j["id"] = newProjectId();
        for (auto& [k, v] : extra.items()) j[k] = v;
        auto& page = openPage(Project::fromJson(j));
        ctl->setServices({.repository = repo, .engine = std::make_shared<StillEngine>()});
        return page;
    }
};

TEST_F(Automation, BlankProjectGetsItsColourClipAndTemplate) {
    struct Case {
        Json extra;
        // Expected length of the main track; 0 means no clip was added.
        std::int64_t clipMs;
        // Expected end of each layer in project order, so the size also fixes the number of
        // layers.
        std::vector<std::int64_t> layerEnds;
    };
    // The title ends at 5000 inside its 8000 ms clip, while the three end-card layers stop with
    // their 3000 ms clip. Without blankMs the clip lasts 5000 ms.
    for (const Case& c : std::vector<Case>{
             {{{"origin", "blank"}, {"blankMs", 8000}, {"template", "title"}}, 8000, {5000}},
             {{{"origin", "blank"}, {"blankMs", 3000}, {"template", "endCard"}}, 3000, {3000, 3000, 3000}},
             {{{"origin", "blank"}}, 5000, {}},
             {{{"origin", "home"}}, 0, {}}}) {
        SCOPED_TRACE(c.extra.dump());
        openBlank(c.extra);
        drive(page->initBlank());
        EXPECT_EQ(toMs(proj()->timeline().duration()), c.clipMs);
        std::vector<std::int64_t> ends;
        for (const auto& l : proj()->layers()) ends.push_back(l->end());
        EXPECT_EQ(ends, c.layerEnds);
        EXPECT_EQ(st().selectedLayer(), std::nullopt);
        // Set up once: a second run changes nothing.
        const auto before = proj();
        drive(page->initBlank());
        EXPECT_EQ(proj(), before);
    }
}

// The automation's export of a blank project starts only once the blank clip is in.
TEST_F(Automation, ExportWaitsForTheBlankClip) {
    openBlank({{"origin", "blank"}});
    std::vector<std::int64_t> exported;
    // Records how long the main track is at the moment the export really starts.
    page->runExport = [&exported](const ProjectPtr& p) {
        exported.push_back(toMs(p->timeline().duration()));
        tk::StreamController<double> progress;
        tk::Completer<std::string> out;
        progress.close();
        out.complete("/tmp/out.mp4");
        return ExportRun{progress.stream(), out.future()};
    };
    // QCoro tasks run from the call on, so the export is already waiting while the clock moves 80
    // × 100 ms = 8 s.
    auto exporting = page->qaExport();
    // However long the set-up takes (here longer than any fixed wait).
    for (int i = 0; i < 80; ++i) {
        clock.flushMicrotasks();
        clock.advance(tk::Millis(100));
    }
    EXPECT_TRUE(exported.empty()) << "nothing to export before the blank clip";
    drive(page->initBlank());
    drive(std::move(exporting));
    // A single entry shows that the hook ran once, and 5000 that it saw the finished clip.
    EXPECT_EQ(exported, (std::vector<std::int64_t>{5000}));
}

TEST_F(Automation, ExportLogsQuartersAndEndsTheIndicatorEitherWay) {
    openPage({.segments = {clip("a", 0, 5000)}, .sources = {source("a", 5000)}});
    // The page's blank set-up has run (nothing to do for this project): the export waits for it.
    drive(page->initBlank());
    std::vector<std::string> live;
    page->host().liveStart = [&](const std::string& kind, const QString& label, const QString& name) {
        live.push_back("start " + kind + " " + label.toStdString() + " " + name.toStdString());
    };
    page->host().liveEnd = [&](const QString& label, bool ok) {
        live.push_back("end " + label.toStdString() + (ok ? " ok" : " failed"));
    };
    // Has to come before the export, whose lines are read back below.
    AppLog::init(std::filesystem::path(dir.path().toStdString()));

    page->runExport = [](const ProjectPtr&) {
        tk::StreamController<double> progress;
        tk::Completer<std::string> out;
        // A line is logged when a value enters a new quarter: 0.1, 0.31 and 0.99 stay in the
        // quarter of the value before them, so eight values give five lines.
        for (double v : {0.0, 0.1, 0.3, 0.31, 0.6, 0.8, 0.99, 1.0}) progress.add(v);
        progress.close();
        out.complete("/tmp/out.mp4");
        return ExportRun{progress.stream(), out.future()};
    };
    drive(page->qaExport());
    const auto qa = appLogLines("qa export");
    ASSERT_EQ(qa.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(qa.begin(), qa.begin() + 5),
              (std::vector<std::string>{"qa export 0 %", "qa export 30 %", "qa export 60 %", "qa export 80 %",
                                        "qa export 100 %"}));
    EXPECT_EQ(qa[5], "qa export done in 0 s → /tmp/out.mp4");
    EXPECT_EQ(live, (std::vector<std::string>{"start export Exporting Trip", "end Video saved ok"}));

    live.clear();
    page->runExport = [](const ProjectPtr&) -> ExportRun { throw std::runtime_error("no encoder"); };
    // drive rethrows whatever escapes the task, so getting past this line also shows that qaExport
    // handles the failure itself.
    drive(page->qaExport());
    const auto failed = appLogLines("qa export failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].find("no encoder") != std::string::npos) << failed[0];
    EXPECT_EQ(live, (std::vector<std::string>{"start export Exporting Trip", "end Export failed failed"}));
}

}  // namespace
}  // namespace tessaro::test
