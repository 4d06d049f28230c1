// Start-up of the real program (bin/tessaro beside this one) offscreen to a usable home
// screen, and its resident memory idle on home. The program is started for automation with
// a qa.json asking for a snapshot at 0 ms, which is taken on the first turn of its event loop
// once the window and the home page exist; the splash is skipped (it would only play over the
// home page, which is built all the same). The time is from the start of the process to the
// snapshot file (its PNG encoding included, so a little over). "Cold" is the first run with a
// fresh home and caches folder (font, shader and icon caches empty), "warm" the runs after
// it on the same folders; the operating system's file cache is left as it is, shared with
// the other programs on the machine. Resident memory is read from /proc 3 s after the home
// screen shows. Goals: warm <= 1.0 s, cold <= 2.5 s, idle resident <= 150 MB.
// KALVIO_BENCH_RUNS sets the number of cold starts (default 3; each is followed by 3 warm).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
    double seconds = -1;  // negative: the home screen never showed
    double residentMb = 0;
};

double residentMb(qint64 pid) {
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// One start of the program in `home` (its support folder) with `cache` as its caches folder.
Run startOnce(const QString& program, const QString& home, const QString& cache, bool measureMemory) {
    QDir(home).mkpath(".");
    QFile qa(home + "/qa.json");
    qa.open(QIODevice::WriteOnly | QIODevice::Truncate);
    qa.write(R"({"skipSplash": true, "snaps": [[0, "startup"]]})");
    qa.close();
    const QString snap = home + "/snaps/startup.png";
    QFile::remove(snap);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TESSARO_HOME", home);
    env.insert("TESSARO_AUTOMATION", "1");
    env.insert("XDG_CACHE_HOME", cache);
    env.insert("XDG_DATA_HOME", cache + "/data");
    env.insert("XDG_CONFIG_HOME", cache + "/config");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    Run run;
    if (!p.waitForStarted(10000)) return run;
    while (t.elapsed() < 30000 && p.state() == QProcess::Running) {
        if (QFile::exists(snap)) {
            run.seconds = t.nsecsElapsed() / 1e9;
            break;
        }
        QThread::usleep(1000);
    }
    if (run.seconds >= 0 && measureMemory) {
        QThread::sleep(3);
        run.residentMb = residentMb(p.processId());
    }
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationDirPath() + "/tessaro";
    if (!QFile::exists(program)) {
        std::printf("start-up: %s not built\n", qPrintable(program));
        return 1;
    }
    const char* runsText = std::getenv("KALVIO_BENCH_RUNS");
    const int runs = runsText && std::atoi(runsText) > 0 ? std::atoi(runsText) : 3;
    std::vector<double> cold, warm, memory;
    int never = 0;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir(QDir::tempPath() + "/tessaro-startup-bench-XXXXXX");
        const QString home = dir.path() + "/home", cache = dir.path() + "/cache";
        const Run first = startOnce(program, home, cache, false);
        if (first.seconds < 0) ++never;
        else cold.push_back(first.seconds);
        for (int k = 0; k < 3; ++k) {
            const Run again = startOnce(program, home, cache, k == 2);
            if (again.seconds < 0) {
                ++never;
                continue;
            }
            warm.push_back(again.seconds);
            if (k == 2) memory.push_back(again.residentMb);
        }
    }
    std::printf("\nstart-up to the home screen, offscreen, %d cold and %zu warm starts:\n", runs, warm.size() + never);
    std::printf("  warm: median %.3f s (goal <= 1.0 s)\n", median(warm));
    std::printf("  cold: median %.3f s (goal <= 2.5 s)\n", median(cold));
    std::printf("  resident memory idle on home: median %.1f MB (goal <= 150 MB)\n", median(memory));
    if (never) std::printf("  home screen never showed: %d\n", never);
    return 0;
}
