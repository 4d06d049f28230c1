// A quiet, responsive UI thread.
//
// idle:  the real program (build/bin/tessaro, offscreen, pinned to one core) left alone for 20 s
//        on the home screen with 200 projects, the editor paused on a 60 s project, the settings
//        screen and the export sheet: CPU time of the process over the window, in % of a core,
//        as /proc/PID/stat charges it and as the scheduler counts it. Goal <= 1 % each.
//        Beside it, the wake-ups per second of the UI thread and of every other
//        thread that woke in the window (context switches from /proc), named, so a timer left
//        running at rest shows who owns it.
// stall: in this process, the longest stretch of UI-thread work between two ticks of a 1 ms
//        timer while the project store lists 500 projects of about 300 KB each, while a
//        500-layer project is saved (an autosave), and while overlay frames of a 1080p export
//        with text, shapes and captions are answered (painted on the exporter's workers). Goal <= 16 ms each; median frame <= 8 ms.
//        Measured as the UI thread's CPU time, so other programs on a shared machine do not
//        inflate it.
//
// Run on one core:  taskset -c 2 build/bin/ui_quiet_bench [idle|stall] [--program build/bin/tessaro]
//                   [--core N] [--snaps DIR]   (DIR receives a picture of each idle screen)
//                   [--only home|editor|settings|export]
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "features/export/application/overlay_exporter.h"
#include "features/projects/data/file_project_repository.h"

using namespace tessaro;

namespace {

double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The UI thread's CPU time spent handling events, the probes' own timer ticks left out: the work
// the program does there, without what waiting for events costs.
class WorkClock : public QApplication {
public:
    using QApplication::QApplication;
    static inline const QObject* ignored = nullptr;
    static double busy() { return done_ + (depth_ > 0 && counting_ ? threadMs() - start_ : 0); }
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        counting_ = receiver != ignored;
        start_ = threadMs();
        const bool r = QApplication::notify(receiver, event);
        if (counting_) done_ += threadMs() - start_;
        --depth_;
        return r;
    }

private:
    static inline double done_ = 0;
    static inline double start_ = 0;
    static inline int depth_ = 0;
    static inline bool counting_ = false;
};

// Records the UI thread's CPU time between consecutive ticks of a 1 ms timer.
class StallProbe {
public:
    StallProbe() {
        WorkClock::ignored = &timer_;
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = threadMs();
            gaps_.push_back(now - last_);
            last_ = now;
        });
    }
    void start() {
        gaps_.clear();
        last_ = threadMs();
        timer_.start();
    }
    void stop() {
        timer_.stop();
        gaps_.push_back(threadMs() - last_);
    }
    double longest() const { return gaps_.empty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end()); }

private:
    QTimer timer_;
    double last_ = 0;
    std::vector<double> gaps_;
};

// Runs the loop until `done` says so.
void spinUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

template <typename T>
void drive(QCoro::Task<T> task, bool& finished) {
    [](QCoro::Task<T> t, bool& f) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task failed: %s\n", e.what());
        }
        f = true;
    }(std::move(task), finished);
}

template <typename T>
double stallOf(const std::function<QCoro::Task<T>()>& make) {
    StallProbe probe;
    bool finished = false;
    probe.start();
    drive(make(), finished);
    spinUntil([&] { return finished; });
    probe.stop();
    return probe.longest();
}

LayerPtr textLayer(int i, int textBytes, std::int64_t endMs = 60000) {
    std::string text = "Title line " + std::to_string(i) + " ";
    while (int(text.size()) < textBytes) text += "lorem ipsum dolor sit amet ";
    return Layer::fromJson(Json{{"id", "t" + std::to_string(i)},
                                {"type", "text"},
                                {"text", text},
                                {"s", 0},
                                {"e", endMs},
                                {"z", i},
                                {"x", 0.5},
                                {"y", 0.05 + 0.9 * (i % 20) / 20.0},
                                {"style", {{"size", 48}}}});
}

LayerPtr shapeLayer(int i) {
    return Layer::fromJson(Json{{"id", "sh" + std::to_string(i)},
                                {"type", "shape"},
                                {"shape", i % 2 ? "ellipse" : "rounded"},
                                {"s", 0},
                                {"e", 60000},
                                {"z", 100 + i},
                                {"x", 0.2 + 0.3 * i},
                                {"y", 0.7},
                                {"w", 0.2},
                                {"h", 0.15},
                                {"color", 0xFFFF5A1F},
                                {"fill", true}});
}

MediaSourcePtr videoSource(const std::string& path) {
    return MediaSource::fromJson(Json{{"id", "a"},
                                      {"path", path},
                                      {"kind", "video"},
                                      {"durationMs", 60000},
                                      {"w", 1280},
                                      {"h", 720},
                                      {"hasAudio", true}});
}

ProjectPtr makeProject(const std::string& id, LayerList layers, const std::string& video,
                       std::optional<std::string> thumb, tk::DateTime updated, CaptionWords captions = {}) {
    return Project::make({.id = id,
                          .name = "Project " + id.substr(id.size() - 4),
                          .createdAt = updated,
                          .updatedAt = updated,
                          .sources = {videoSource(video)},
                          .timeline = Timeline({Segment::make({.src = "a", .start = 0, .end = 60'000'000})}),
                          .captions = std::move(captions),
                          .thumbnailPath = std::move(thumb),
                          .layers = std::move(layers)});
}

std::string idOf(int i) {
    char id[32];
    std::snprintf(id, sizeof id, "prj_%014d", i);
    return id;
}

void save(FileProjectRepository& repo, ProjectPtr p) { QCoro::waitFor(repo.save(std::move(p))); }

CaptionWords captionWords(int count) {
    Json words = Json::array();
    for (int i = 0; i < count; ++i) {
        words.push_back(Json{{"src", "a"}, {"t", "word" + std::to_string(i)}, {"s", i * 400}, {"e", i * 400 + 350}});
    }
    return CaptionWords::fromJson(words);
}

// ---- idle ----

struct Screen {
    const char* name;
    const char* snap;  // the picture taken once the screen settled, to check it is the one meant
    int projects;
    Json qa;
};

// Process CPU time (user + system) in seconds.
double processCpu(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> f;
    std::string cur;
    for (char c : stat.substr(close + 2)) {
        if (c == ' ') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    if (f.size() < 13) return -1;
    return double(std::stoll(f[11]) + std::stoll(f[12])) / double(sysconf(_SC_CLK_TCK));
}

// The same from the scheduler's own count (nanoseconds on a CPU, summed over the threads): the
// figures above are charged a whole clock tick to whichever thread runs when the tick comes, which
// for a process that wakes for a few hundred microseconds at a time is coarse.
double processRuntime(qint64 pid) {
    const QString root = QStringLiteral("/proc/%1/task").arg(pid);
    long long ns = 0;
    bool any = false;
    for (const QString& tid : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream in((root + "/" + tid + "/schedstat").toStdString());
        long long onCpu = 0;
        if (in >> onCpu) {
            ns += onCpu;
            any = true;
        }
    }
    return any ? double(ns) / 1e9 : -1;
}

// Context switches (voluntary + involuntary) of each thread of a process, by "tid name".
std::map<std::string, long long> threadWakes(qint64 pid) {
    std::map<std::string, long long> out;
    const QString root = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(root + "/" + tid + "/comm");
        QFile status(root + "/" + tid + "/status");
        if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) continue;
        long long n = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        out[(tid + " " + QString::fromUtf8(comm.readAll()).trimmed()).toStdString()] = n;
    }
    return out;
}

struct Idle {
    double cpu = -1;
    double runtime = -1;  // the same by the scheduler's count
    double uiWakes = 0;   // per second
    std::vector<std::pair<std::string, double>> others;  // threads that woke, per second
};

void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

Idle idleOf(const QString& program, const Screen& screen, const QString& video, const QString& thumb, int core,
              const QString& snapsTo) {
    QTemporaryDir home;
    {
        FileProjectRepository repo({}, [&] { return std::filesystem::path(home.path().toStdString()); });
        for (int i = 0; i < screen.projects; ++i) {
            save(repo, makeProject(idOf(i), {textLayer(0, 40), shapeLayer(0)}, video.toStdString(),
                                   thumb.toStdString(), tk::DateTime::local(2025, 1, 1 + i % 28, i % 24)));
        }
    }
    QFile qa(home.filePath("qa.json"));
    qa.open(QIODevice::WriteOnly);
    Json hooks = screen.qa;
    hooks["snaps"] = Json::array({Json::array({11000, screen.snap})});
    qa.write(QByteArray::fromStdString(hooks.dump()));
    qa.close();

    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESSARO_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // qa.json is read only in a run started for automation.
    env.insert("TESSARO_AUTOMATION", "1");
    proc.setProcessEnvironment(env);
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    proc.start("taskset", {"-c", QString::number(core), program});
    if (!proc.waitForStarted(10000)) return {};
    // Let it lay out, list, decode thumbnails and finish its opening motions.
    waitMs(12000);
    // The screen's picture is encoded on a worker, which on one core can take seconds: the
    // window starts once it is written, so it measures the screen at rest, not the picture.
    const QString snapFile = home.filePath(QStringLiteral("snaps/%1.png").arg(screen.snap));
    for (int i = 0; i < 100 && !QFile::exists(snapFile); ++i) waitMs(100);
    waitMs(1000);
    // taskset execs the program, so the child's pid is the program's and its main thread's.
    const qint64 pid = proc.processId();
    const auto wakesBefore = threadWakes(pid);
    const double before = processCpu(pid);
    const double runBefore = processRuntime(pid);
    QElapsedTimer wall;
    wall.start();
    waitMs(20000);
    const double after = processCpu(pid);
    const double runAfter = processRuntime(pid);
    const auto wakesAfter = threadWakes(pid);
    const double seconds = wall.elapsed() / 1000.0;
    proc.kill();
    proc.waitForFinished(5000);
    if (!snapsTo.isEmpty()) {
        QDir().mkpath(snapsTo);
        const QString name = QString(screen.snap) + ".png";
        QFile::remove(snapsTo + "/" + name);
        QFile::copy(home.filePath("snaps/" + name), snapsTo + "/" + name);
    }
    if (before < 0 || after < 0) return {};
    Idle idle;
    idle.cpu = 100.0 * (after - before) / seconds;
    if (runBefore >= 0 && runAfter >= 0) idle.runtime = 100.0 * (runAfter - runBefore) / seconds;
    const std::string mainPrefix = std::to_string(pid) + " ";
    for (const auto& [name, n] : wakesAfter) {
        const auto was = wakesBefore.find(name);
        const double rate = double(n - (was == wakesBefore.end() ? 0 : was->second)) / seconds;
        if (name.rfind(mainPrefix, 0) == 0) idle.uiWakes = rate;
        else if (rate > 0) idle.others.emplace_back(name, rate);
    }
    return idle;
}

void runIdle(const QString& program, int core, const QString& snapsTo, const QString& only) {
    QTemporaryDir media;
    const QString video = media.filePath("clip.mp4");
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30", "-f", "lavfi", "-i",
                        "sine=frequency=440", "-t", "60", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                        video});
    ff.waitForFinished(-1);
    const QString thumb = media.filePath("thumb.jpg");
    QImage img(640, 360, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 640, 360);
    g.setColorAt(0, QColor(220, 120, 40));
    g.setColorAt(1, QColor(30, 60, 160));
    p.fillRect(img.rect(), g);
    p.end();
    img.save(thumb, "JPEG", 85);

    const Json base{{"skipSplash", true}, {"noLogin", true}, {"viewport", {1440, 900}}};
    auto with = [&](Json extra) {
        Json j = base;
        for (auto& [k, v] : extra.items()) j[k] = v;
        return j;
    };
    const Screen screens[] = {
        {"home screen, 200 projects", "idle-home", 200, base},
        {"editor paused, 60 s project", "idle-editor", 1, with({{"openLatest", true}})},
        {"settings screen", "idle-settings", 1, with({{"route", "/settings"}})},
        {"export sheet open, idle", "idle-export", 1, with({{"openLatest", true}, {"sheet", "export"}})},
    };
    std::printf("idle CPU over 20 s, one core (goal <= 1 %%):\n");
    for (const Screen& s : screens) {
        if (!only.isEmpty() && !QString(s.snap).contains(only)) continue;
        const Idle idle = idleOf(program, s, video, thumb, core, snapsTo);
        std::printf("  %-32s %6.2f %% of a core (%.2f %% by the scheduler's count), UI thread %.1f wake-ups/s\n",
                    s.name, idle.cpu, idle.runtime, idle.uiWakes);
        for (const auto& [name, rate] : idle.others) std::printf("      thread %-24s %6.1f wake-ups/s\n", name.c_str(), rate);
        std::fflush(stdout);
    }
}

// ---- stalls ----

void runStalls() {
    QTemporaryDir home;
    const std::filesystem::path root(home.path().toStdString());
    FileProjectRepository repo({}, [&] { return root; });

    // 500 projects of about 300 KB each.
    LayerList big;
    for (int i = 0; i < 220; ++i) big.push_back(textLayer(i, 900));
    const ProjectPtr heavy = makeProject(idOf(0), big, "/m/a.mp4", std::nullopt, tk::DateTime::local(2025, 1, 1));
    const std::string doc = FileProjectRepository::toStored(heavy, (root / "projects").string())->toJson().dump();
    const std::filesystem::path projects = repo.projectsDir();
    for (int i = 0; i < 500; ++i) {
        const std::string id = idOf(i);
        std::string d = doc;
        d.replace(d.find(idOf(0)), id.size(), id);
        std::filesystem::create_directories(projects / id);
        std::ofstream(projects / id / "project.json", std::ios::binary) << d;
    }
    std::size_t listed = 0;
    // Kept as the home screen keeps its list: letting 500 parsed projects go is not part of listing them.
    std::vector<ProjectPtr> shown;
    const double list = stallOf<std::vector<ProjectPtr>>([&]() -> QCoro::Task<std::vector<ProjectPtr>> {
        auto all = co_await repo.list();
        listed = all.size();
        shown = all;
        co_return all;
    });
    double dropped = 0;
    {
        const double t0 = threadMs();
        shown.clear();
        dropped = threadMs() - t0;
    }

    // An autosave of a 500-layer project.
    LayerList five;
    for (int i = 0; i < 500; ++i) five.push_back(i % 5 == 4 ? shapeLayer(i) : textLayer(i, 200));
    const ProjectPtr layered = makeProject(idOf(900), five, "/m/a.mp4", std::nullopt, tk::DateTime::local(2025, 1, 1));
    save(repo, layered);
    const ProjectPtr edited = layered->copyWith({.name = "Edited"});
    const double autosave = stallOf<void>([&] { return repo.save(edited); });

    // Overlay frames of a 1080p export: every frame painted (an animated overlay).
    LayerList overlay;
    for (int i = 0; i < 6; ++i) overlay.push_back(textLayer(i, 24));
    for (int i = 0; i < 3; ++i) overlay.push_back(shapeLayer(i));
    ProjectPtr exported = makeProject(idOf(901), overlay, "/m/a.mp4", std::nullopt, tk::DateTime::local(2025, 1, 1),
                                      captionWords(150));
    // Asked as the engine asks: the next frame once the last is answered. The UI thread's share of
    // a frame is the CPU time it spends handling events from the request to the answer. Painted on
    // the UI thread first (the exporter's calling-thread road, as answers were painted before the
    // workers), then on the workers.
    const int frames = 90;
    struct OverlayRun {
        double longest = 0;
        double median = 0;
    };
    auto overlayRun = [&](bool onWorkers) {
        OverlayExporter ex(exported, 1920, 1080, true, 30);
        std::vector<double> perFrame;
        StallProbe probe;
        probe.start();
        int next = 0;
        bool done = false;
        std::function<void()> ask = [&] {
            const double t0 = WorkClock::busy();
            const std::int64_t t = std::llround(next / 30.0 * 1000);
            auto answered = [&, t0] {
                perFrame.push_back(WorkClock::busy() - t0);
                if (++next < frames) QTimer::singleShot(0, ask);
                else done = true;
            };
            if (!onWorkers) {
                ex.frame(t, std::nullopt);
                answered();
                return;
            }
            ex.answer(t, std::nullopt, [answered](OverlayExporter::Answer a) {
                if (a.error) std::fprintf(stderr, "overlay frame failed: %s\n", a.error->c_str());
                answered();
            });
        };
        QTimer::singleShot(0, ask);
        spinUntil([&] { return done; });
        probe.stop();
        std::sort(perFrame.begin(), perFrame.end());
        return OverlayRun{probe.longest(), perFrame[perFrame.size() / 2]};
    };
    const OverlayRun onUi = overlayRun(false);
    const OverlayRun onWorkers = overlayRun(true);

    std::printf("longest UI-thread stall (goal <= 16 ms):\n");
    std::printf("  home lists 500 projects of %zu KB     %8.1f ms (%zu listed)\n", doc.size() / 1024, list, listed);
    std::printf("    (letting the 500 listed projects go  %8.1f ms)\n", dropped);
    std::printf("  autosave of a 500-layer project      %8.1f ms\n", autosave);
    std::printf("  1080p export overlays (%d frames)    %8.1f ms, median frame %.2f ms on the UI thread\n", frames,
                onWorkers.longest, onWorkers.median);
    std::printf("    (painted on the UI thread instead  %8.1f ms, median frame %.2f ms)\n", onUi.longest,
                onUi.median);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    WorkClock app(argc, argv);
    QString what = "all";
    QString program = QCoreApplication::applicationDirPath() + "/tessaro";
    int core = 2;
    QString snapsTo, only;
    for (int i = 1; i < argc; ++i) {
        const QString a = argv[i];
        if (a == "--program" && i + 1 < argc) program = argv[++i];
        else if (a == "--core" && i + 1 < argc) core = QString(argv[++i]).toInt();
        else if (a == "--snaps" && i + 1 < argc) snapsTo = argv[++i];
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else what = a;
    }
    if (what == "all" || what == "stall") runStalls();
    if (what == "all" || what == "idle") runIdle(program, core, snapsTo, only);
    return 0;
}
