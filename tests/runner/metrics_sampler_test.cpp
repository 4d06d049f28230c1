// The figures from a fake /proc and fake clocks.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>

#include "runner/metrics_sampler.h"

namespace {

struct FakeProc {
    QTemporaryDir dir;
    double wall = 100;
    double cpu = 10;
    long cores = 8;
    FakeProc() {
        // The folder must exist first, since std::ofstream creates files but no directories.
        QDir(dir.path()).mkpath("self");
        // Used memory is MemTotal less MemAvailable: 16000000 - 6000000 = 10000000 kB. Working
        // from MemFree would give 15999900 kB.
        write("meminfo", "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    6000000 kB\n");
        write("self/status", "Name:\ttessaro\nVmRSS:\t 999 kB\nRssAnon:\t  2000 kB\nRssFile:\t 5000 kB\n"
                             "RssShmem:\t   100 kB\nVmSwap:\t      50 kB\n");
        ticks(1000, 10, 500, 8000, 100, 5, 5, 0);
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir.path().toStdString() + "/" + name) << text;
    }
    // The arguments follow the column order of the cpu line in /proc/stat. Adding the cpu0 line to
    // the totals would spoil the expected shares.
    void ticks(int user, int nice, int system, int idle, int iowait, int irq, int softirq, int steal) const {
        write("stat", "cpu  " + std::to_string(user) + " " + std::to_string(nice) + " " + std::to_string(system) + " " +
                          std::to_string(idle) + " " + std::to_string(iowait) + " " + std::to_string(irq) + " " +
                          std::to_string(softirq) + " " + std::to_string(steal) + " 0 0\ncpu0 1 2 3 4\n");
    }
    // The clock callbacks capture this, so the FakeProc must outlive the sampler and must not
    // move. Tests advance time by changing wall and cpu between samples.
    runner::MetricsSampler sampler() {
        return runner::MetricsSampler({dir.path().toStdString(), [this] { return wall; }, [this] { return cpu; },
                                       [this] { return cores; }});
    }
};

TEST(MetricsSampler, FirstSampleHasMemoryButNoCpuShares) {
    FakeProc proc;
    auto sampler = proc.sampler();
    tk::EncodableValue first(sampler.sample());
    EXPECT_EQ(first["cores"].asInt(), 8);
    EXPECT_EQ(first["sysMemTotal"].asInt(), 16000000LL * 1024);
    EXPECT_EQ(first["sysMemUsed"].asInt(), 10000000LL * 1024);
    EXPECT_EQ(first["appMem"].asInt(), 2150LL * 1024);  // RssAnon + RssShmem + VmSwap
    EXPECT_FALSE(first.contains("appCpu"));
    EXPECT_FALSE(first.contains("sysCpu"));
}

TEST(MetricsSampler, CpuSharesOverTheIntervalSinceThePreviousSample) {
    FakeProc proc;
    auto sampler = proc.sampler();
    // Sets the baseline that the next sample is measured against.
    sampler.sample();
    proc.wall += 2;
    proc.cpu += 1;
    // 100 user, 30+10+10 system-like, 0 nice, 300+50 idle-like.
    proc.ticks(1100, 10, 530, 8300, 150, 15, 15, 0);
    tk::EncodableValue second(sampler.sample());
    // One CPU second in two wall seconds on 8 cores is 1 / (2 * 8) = 6.25 %.
    EXPECT_DOUBLE_EQ(second["appCpu"].asDouble(), 6.25);
    // Busy ticks grew by 100 + 30 + 10 + 10 = 150 and idle ones by 350, so the share is 150 / 500
    // = 30 %.
    EXPECT_DOUBLE_EQ(second["sysCpu"].asDouble(), 30.0);

    // Same clock reading, no tick progress: no shares.
    tk::EncodableValue third(sampler.sample());
    EXPECT_FALSE(third.contains("appCpu"));
    EXPECT_FALSE(third.contains("sysCpu"));

    // Counters that went backwards count as no progress; CPU beyond the machine is clamped.
    proc.wall += 1;
    // 100 CPU seconds in one wall second on 8 cores would be 1250 %.
    proc.cpu += 100;
    // User ticks fall from 1100 to 1000 while idle ticks rise by 100, which must give 0 % and not
    // a negative share.
    proc.ticks(1000, 10, 530, 8400, 150, 15, 15, 0);
    tk::EncodableValue fourth(sampler.sample());
    EXPECT_DOUBLE_EQ(fourth["appCpu"].asDouble(), 100.0);
    EXPECT_DOUBLE_EQ(fourth["sysCpu"].asDouble(), 0.0);
}

TEST(MetricsSampler, MissingFilesLeaveTheirKeysOutAndZeroCoresCountAsOne) {
    FakeProc proc;
    proc.cores = 0;
    QFile::remove(proc.dir.path() + "/stat");
    QFile::remove(proc.dir.path() + "/self/status");
    // Replaces the whole file, so MemAvailable is gone: the total is still known, but used memory
    // cannot be worked out.
    proc.write("meminfo", "MemTotal: 1000 kB\n");
    auto sampler = proc.sampler();
    tk::EncodableValue sample(sampler.sample());
    EXPECT_EQ(sample["cores"].asInt(), 1);
    EXPECT_EQ(sample["sysMemTotal"].asInt(), 1024000);
    EXPECT_FALSE(sample.contains("appMem"));
    EXPECT_FALSE(sample.contains("sysMemUsed"));
}

}  // namespace
