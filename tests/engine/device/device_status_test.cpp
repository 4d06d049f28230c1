// "deviceStatus" on Linux: real figures from the machine, the thermal state and the power
// supply from a /sys tree, and whether a hardware encoder opens.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "../engine_channel.h"
#include "device/device_status.h"

using namespace kalvio;
using kalvio::testing::EngineChannel;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

TEST(DeviceStatus, ThermalLevelAgainstTripPoints) {
    const struct {
        std::int64_t temp;
        std::optional<std::int64_t> passive, hot, critical;
        std::int64_t level;
    } cases[] = {{40000, 90000, std::nullopt, 105000, 0}, {80001, 90000, std::nullopt, 105000, 1},
                 {90000, 90000, std::nullopt, 105000, 2}, {105000, 90000, std::nullopt, 105000, 3},
                 {99000, std::nullopt, 99000, std::nullopt, 3}, {60000, std::nullopt, std::nullopt, std::nullopt, 0},
                 {96000, std::nullopt, std::nullopt, 105000, 1}};
    for (const auto& c : cases) EXPECT_EQ(thermalLevel(c.temp, c.passive, c.hot, c.critical), c.level) << c.temp;
}

TEST(DeviceStatus, ReadsTheMachineAndTheSysTree) {
    QTemporaryDir dir;
    const fs::path sys = dir.path().toStdString();
    // No thermal zones, no supplies: a desktop that says nothing more.
    DeviceStatusReading bare = readDeviceStatus(sys);
    EXPECT_EQ(bare.cores, ::sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(bare.memoryMB, std::int64_t(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGE_SIZE) / (1024 * 1024));
    EXPECT_GT(bare.memoryMB, 0);
    EXPECT_FALSE(bare.thermal);
    EXPECT_FALSE(bare.battery);
    EXPECT_TRUE(bare.charging);
    const tk::EncodableMap m = bare.toMap();
    EXPECT_FALSE(m.find("thermal"));
    EXPECT_FALSE(m.find("battery"));
    EXPECT_EQ(m.find("cores")->asInt(), bare.cores);

    // Two zones, the hotter one past its passive point; a laptop on battery at 30 %.
    put(sys / "class/thermal/thermal_zone0/temp", "45000");
    put(sys / "class/thermal/thermal_zone0/trip_point_0_type", "critical");
    put(sys / "class/thermal/thermal_zone0/trip_point_0_temp", "105000");
    put(sys / "class/thermal/thermal_zone1/temp", "91000");
    put(sys / "class/thermal/thermal_zone1/trip_point_0_type", "passive");
    put(sys / "class/thermal/thermal_zone1/trip_point_0_temp", "90000");
    put(sys / "class/power_supply/BAT0/type", "Battery");
    put(sys / "class/power_supply/BAT0/capacity", "30");
    put(sys / "class/power_supply/BAT0/status", "Discharging");
    put(sys / "class/power_supply/AC/type", "Mains");
    put(sys / "class/power_supply/AC/online", "0");
    put(sys / "firmware/acpi/platform_profile", "low-power");
    DeviceStatusReading laptop = readDeviceStatus(sys);
    EXPECT_EQ(laptop.thermal, 2);
    ASSERT_TRUE(laptop.battery);
    EXPECT_DOUBLE_EQ(*laptop.battery, 0.3);
    EXPECT_FALSE(laptop.charging);
    EXPECT_EQ(laptop.lowPower, true);
    // Plugged in: charging.
    put(sys / "class/power_supply/AC/online", "1");
    EXPECT_TRUE(readDeviceStatus(sys).charging);
}

// Through the channel: a map with the figures and the encoders as this machine has them.
TEST(DeviceStatus, ChannelAnswersWithTheFigures) {
    EngineChannel engine;
    const tk::MethodResponse r = engine.call("deviceStatus");
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    ASSERT_TRUE(r.value.isMap());
    const tk::EncodableMap& m = r.value.asMap();
    EXPECT_EQ(m.find("cores")->asInt(), ::sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_GT(m.find("memoryMB")->asInt(), 0);
    const bool h264 = hardwareEncoderOpens("h264_vaapi"), hevc = hardwareEncoderOpens("hevc_vaapi");
    EXPECT_EQ(m.find("hardwareH264")->asBool(), h264);
    EXPECT_EQ(m.find("hardwareHevc")->asBool(), hevc);
    EXPECT_EQ(m.find("hardwareEncoder")->asBool(), h264 || hevc);
    // A name FFmpeg has no encoder for never opens.
    EXPECT_FALSE(hardwareEncoderOpens("no_such_vaapi"));
}

}  // namespace
