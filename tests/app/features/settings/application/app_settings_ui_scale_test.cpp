/*
 * Tests the interface scale, the stored app settings, the text factor and the language labels. The
 * scale tests build a controller over a JSON store in a temporary folder and a remote that records
 * calls, while a fake clock moves the upload delay by hand. A value goes from the store into the
 * controller, gives way to the account's reply if that user is still signed in, and a later change
 * is written back and uploaded after a pause. Opening a second store on the same file shows what
 * reached the disk.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>

#include "core/theme/kv_scale.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/settings/application/ui_scale_controller.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;

namespace {

class ScaleSettingsTest : public ::testing::Test {
protected:
    // Builds a new store on the same file, so a check through it sees what is on disk and not what
    // another store holds in memory.
    std::shared_ptr<KeyValueStore> open() const {
        return std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    }
    QTemporaryDir dir;
    tk::FakeScheduler clock;
    // Declared after the clock it refers to: members are destroyed in reverse order, so the
    // override ends first.
    tk::SchedulerOverride useClock{clock};
};

class RecordingRemote : public UiScaleRemote {
public:
    QCoro::Task<std::optional<double>> fetch() override {
        ++fetches;
        // Thrown inside a coroutine, so the error travels in the task and surfaces where it is
        // awaited. The call has already been counted.
        if (fail) throw std::runtime_error("offline");
        co_return reply;
    }
    QCoro::Task<> upload(double factor) override {
        uploads.push_back(factor);
        co_return;
    }
    std::optional<double> reply;
    bool fail = false;
    int fetches = 0;
    std::vector<double> uploads;
};

TEST_F(ScaleSettingsTest, SnapsToStepsAndClamps) {
    // Steps are 0.0425 wide, a twentieth of 0.85, within 0.7225 to 1.105. 1.0 lies 3.53 steps
    // above 0.85 and rounds to 4, giving 1.02; 0.87 is 0.47 steps up and falls back, while 0.8713
    // is just past half.
    struct Case { double in, out; } cases[] = {
        {1.0, 1.02}, {2.0, 1.105}, {0.5, 0.7225}, {0.85 * 1.15, 0.9775}, {0.85, 0.85},
        {0.85 + 0.0425 * 2, 0.935}, {0.86, 0.85}, {0.87, 0.85}, {0.8713, 0.8925},
    };
    for (const auto& c : cases) EXPECT_NEAR(snapUiScale(c.in), c.out, 1e-12) << c.in;
}

TEST_F(ScaleSettingsTest, SignedOutStoresOnlyTheMachineValue) {
    auto store = open();
    auto remote = std::make_shared<RecordingRemote>();
    UiScaleController c(std::nullopt, [] { return std::optional<std::string>(); }, store, remote);
    EXPECT_DOUBLE_EQ(c.state(), 0.85);
    c.set(1.0);
    EXPECT_NEAR(c.state(), 1.02, 1e-12);
    EXPECT_NEAR(*open()->getDouble("ui.scale"), 1.02, 1e-12);
    EXPECT_EQ(open()->keys(), std::vector<std::string>{"ui.scale"});
    // Well past the 800 ms upload delay, so a queued upload would have gone out by now.
    clock.advance(tk::Millis(2000));
    EXPECT_TRUE(remote->uploads.empty());
    EXPECT_EQ(remote->fetches, 0);
}

TEST_F(ScaleSettingsTest, SignedInLoadsAccountValueAndUploadsOnceAfterABurst) {
    auto store = open();
    store->setDouble("ui.scale", 0.935);
    auto remote = std::make_shared<RecordingRemote>();
    remote->reply = 5.0;  // clamped when it arrives
    std::optional<std::string> who = "u1";
    UiScaleController c("u1", [&] { return who; }, store, remote);
    // The machine's value first (no per-user entry yet), then the account's.
    EXPECT_EQ(remote->fetches, 1);
    EXPECT_NEAR(c.state(), 1.105, 1e-12);
    EXPECT_NEAR(*store->getDouble("ui.scale.u1"), 1.105, 1e-12);

    // A new value restarts the 800 ms wait. The third comes 1000 ms after the first, so a delay
    // counted from the first would already have uploaded; what goes out is the last value, 1.0
    // snapped to 1.02.
    c.set(0.9);
    clock.advance(tk::Millis(500));
    c.set(0.95);
    clock.advance(tk::Millis(500));
    c.set(1.0);
    clock.advance(tk::Millis(799));
    EXPECT_TRUE(remote->uploads.empty());
    clock.advance(tk::Millis(1));
    ASSERT_EQ(remote->uploads.size(), 1u);
    EXPECT_NEAR(remote->uploads[0], 1.02, 1e-12);
    EXPECT_NEAR(*store->getDouble("ui.scale.u1"), 1.02, 1e-12);
    EXPECT_NEAR(*store->getDouble("ui.scale"), 1.02, 1e-12);
}

TEST_F(ScaleSettingsTest, BadStoredTypeOrFailedRequestKeepsLocalValue) {
    auto store = open();
    store->setInt("ui.scale", 1);  // an int, not a double: the load stops, nothing is asked
    auto remote = std::make_shared<RecordingRemote>();
    UiScaleController bad("u1", [] { return std::optional<std::string>("u1"); }, store, remote);
    EXPECT_DOUBLE_EQ(bad.state(), 0.85);
    EXPECT_EQ(remote->fetches, 0);

    auto store2 = open();
    // Replaces the int stored above. u2 has no entry of its own, so the controller starts from
    // this machine value and keeps it when the request fails.
    store2->setDouble("ui.scale", 0.9775);
    remote->fail = true;
    UiScaleController offline("u2", [] { return std::optional<std::string>("u2"); }, store2, remote);
    EXPECT_NEAR(offline.state(), 0.9775, 1e-12);

    // A reply for a user who has since signed out is dropped.
    remote->fail = false;
    remote->reply = 1.0;
    UiScaleController gone("u3", [] { return std::optional<std::string>(); }, store2, remote);
    // The reply of 1.0 would have snapped to 1.02, so an unchanged 0.9775 shows it was not
    // applied.
    EXPECT_NEAR(gone.state(), 0.9775, 1e-12);
}

TEST_F(ScaleSettingsTest, AppSettingsLoadAndWrite) {
    {
        auto store = open();
        store->setString("engine", "cloud");
        store->setString("render.mode", "gpu");
        store->setDouble("render.share", 0.05);  // not clamped on load
        AppSettingsController c(store);
        EXPECT_EQ(c.state().engine, TranscriptionEngine::hybrid);
        EXPECT_EQ(c.state().renderMode, RenderMode::automatic);
        EXPECT_DOUBLE_EQ(c.state().deviceShare, 0.05);
        EXPECT_FALSE(c.state().locale);

        // The setter clamps to 0.1 to 1.0, unlike the load: 1.4 becomes 1.0 and 0.05 is stored as
        // 0.1.
        c.setDeviceShare(1.4);
        EXPECT_DOUBLE_EQ(c.state().deviceShare, 1.0);
        c.setDeviceShare(0.05);
        EXPECT_DOUBLE_EQ(*store->getDouble("render.share"), 0.1);
        c.setLocale("it-IT");
        c.setEngine(TranscriptionEngine::server);
        EXPECT_EQ(c.state().locale, std::optional<std::string>("it"));
    }
    auto store = open();
    EXPECT_EQ(store->getString("locale"), "it");
    EXPECT_EQ(store->getString("engine"), "server");
    AppSettingsController again(store);
    EXPECT_EQ(again.state().engine, TranscriptionEngine::server);
    EXPECT_EQ(again.state().locale, std::optional<std::string>("it"));
    again.setLocale(std::nullopt);
    EXPECT_FALSE(open()->contains("locale"));
    EXPECT_FALSE(again.state().locale);

    // A value of another type keeps every default.
    store->setBool("engine", true);
    // Valid by itself, but the bad entry beside it rejects the whole load, so this locale is
    // ignored too.
    store->setString("locale", "nl");
    AppSettingsController wrong(open());
    EXPECT_EQ(wrong.state(), AppSettings{});
    EXPECT_EQ(canonicalLanguageCode("iw"), "he");
}

TEST_F(ScaleSettingsTest, TextFactorClamped) {
    EXPECT_DOUBLE_EQ(UiScaleBox::textFactorFor(2.0), 1.3);
    EXPECT_DOUBLE_EQ(UiScaleBox::textFactorFor(0.5), 0.9);
    // NaN compares false with both bounds, so a plain clamp would let it through.
    EXPECT_DOUBLE_EQ(UiScaleBox::textFactorFor(NAN), 1.0);
}

}  // namespace

#include "l10n/lang_labels.h"

namespace {

TEST(LangLabels, NamesAndFlags) {
    // A tag without a name of its own is shown in capitals, as pt-BR and de are. The flag follows
    // the region when there is one; plain en maps to gb.
    struct Case { const char* tag; const char* shortName; const char* full; const char* flag; } cases[] = {
        {"fr", "Français", "Français (France)", "fr"},
        {"fr-CA", "Français", "Français (Canada)", "ca"},
        {"en", "English", "English", "gb"},
        {"en-GB", "English", "English", "gb"},
        {"es", "Español", "Español", "es"},
        {"pt-BR", "PT-BR", "PT-BR", "br"},
        {"de", "DE", "DE", "de"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaro::langShort(c.tag), QString::fromUtf8(c.shortName)) << c.tag;
        EXPECT_EQ(tessaro::langFull(c.tag), QString::fromUtf8(c.full)) << c.tag;
        EXPECT_EQ(tessaro::langFlagCode(c.tag), QString::fromUtf8(c.flag)) << c.tag;
    }
}

}  // namespace
