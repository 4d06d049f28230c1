// The export options view, the progress bar and the queue view, driven with QTest.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "export_ui_rig.h"
#include "features/export/presentation/export_options_view.h"
#include "features/export/presentation/export_progress_bar.h"
#include "features/export/presentation/export_queue_view.h"
#include "l10n/l10n.h"

namespace tessaro {
namespace {

using test::tap;

// The view as the sheet holds it: every report is passed back in.
struct OptionsHost {
    QWidget window;
    // Owned by the window as its parent, so it is never deleted here.
    ExportOptionsView* view;
    // Every report in order, so a test can check both the latest choice and that nothing was
    // reported at all.
    std::vector<ExportOptions> reports;
    // The latest options, overwritten by each report and handed back to the view through props().
    ExportOptions options;
    EditSettings settings;
    bool hasCaptions;

    explicit OptionsHost(ExportOptions start, EditSettings s = EditSettings::fromJson(Json::parse(R"({"format":"landscape"})")),
                         bool captions = false, bool enabled = true)
        : options(start), settings(s), hasCaptions(captions) {
        // The props are read from options, settings and hasCaptions, so those must be initialised
        // before the view is made.
        view = new ExportOptionsView(props(enabled), &window);
        window.resize(640, 1200);
        view->resize(620, 1180);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    ExportOptionsView::Props props(bool enabled) {
        return {.options = options,
                .onChanged =
                    [this](const ExportOptions& o) {
                        reports.push_back(o);
                        options = o;
                        // Queued, so the view does not get new props from inside the handler of
                        // the very control that is reporting. The change shows only after the
                        // event loop has run. The new props are always enabled, so a host made
                        // disabled stays so only as long as nothing is reported.
                        QMetaObject::invokeMethod(view, [this] { view->setProps(props(true)); }, Qt::QueuedConnection);
                    },
                .settings = settings,
                .enabled = enabled,
                .hasCaptions = hasCaptions};
    }
    // Taps a chip by its label and lets the queued props arrive before returning, so the next
    // check sees the updated view. The ASSERT leaves only this helper, not the calling test.
    void tapChip(const QString& text) {
        KvChoiceChip* c = view->chip(text);
        ASSERT_NE(c, nullptr) << text.toStdString();
        QApplication::processEvents();
        // The chips on show differ with the options, so the view is fitted to its content before
        // the click is aimed at the chip's centre.
        view->adjustSize();
        tap(c);
        QApplication::processEvents();
    }
    // A chip that is not there counts as not selected, so a false result alone does not prove that
    // the chip exists.
    bool selected(const QString& text) const {
        KvChoiceChip* c = view->chip(text);
        return c && c->isSelected();
    }
};

TEST(ExportOptionsView, SectionsByFormat) {
    // Captions are passed as present, yet only the format chips appear: an audio export offers no
    // caption choices.
    OptionsHost audio(ExportOptions{}.copyWith({.format = ExportFormat::m4a}), EditSettings{}, true);
    EXPECT_EQ(audio.view->chips().size(), 8u) << "only the format chips";

    OptionsHost gif(ExportOptions{}.copyWith({.format = ExportFormat::gif}), EditSettings{}, true);
    EXPECT_EQ(gif.view->findChild<KvRowSwitch*>("export-hardware"), nullptr);
    EXPECT_EQ(gif.view->chip(L10n::of().exRateBitrate()), nullptr) << "no rate control";
    EXPECT_NE(gif.view->findChild<QWidget*>("export-gif-width"), nullptr);
    EXPECT_NE(gif.view->findChild<KvRowSwitch*>("export-burn-captions"), nullptr);
    EXPECT_NE(gif.view->chip("SRT"), nullptr);

    // ProRes has no rate control but keeps the hardware switch. This host leaves captions at their
    // default of false, so the burn switch is missing for want of captions, not because of the
    // format.
    OptionsHost prores(ExportOptions{}.copyWith({.format = ExportFormat::movProRes}));
    EXPECT_EQ(prores.view->chip(L10n::of().exRateBitrate()), nullptr);
    EXPECT_NE(prores.view->findChild<KvRowSwitch*>("export-hardware"), nullptr);
    EXPECT_EQ(prores.view->findChild<KvRowSwitch*>("export-burn-captions"), nullptr) << "no caption words";
}

TEST(ExportOptionsView, WebmCannotBeChosen) {
    OptionsHost host(ExportOptions{});
    KvChoiceChip* webm = host.view->chip("WebM · VP9");
    // If the full label is not found, any chip whose label starts with "WebM" will do, so the test
    // does not hang on the codec part of the text.
    if (!webm) {
        for (KvChoiceChip* c : host.view->chips()) {
            if (c->label().startsWith("WebM")) webm = c;
        }
    }
    ASSERT_NE(webm, nullptr);
    EXPECT_EQ(webm->toolTip(), L10n::of().exUnsupported());
    EXPECT_FALSE(webm->isActive());
    // The click is sent although the chip is inactive: it must be ignored, not merely look
    // disabled.
    tap(webm);
    QApplication::processEvents();
    EXPECT_TRUE(host.reports.empty());
    // Without this second tap, the empty list above could also mean that the host never reports
    // anything.
    host.tapChip("GIF");
    ASSERT_EQ(host.reports.size(), 1u) << "the other chips report";
    EXPECT_EQ(host.reports.back().format, ExportFormat::gif);
}

TEST(ExportOptionsView, CustomSizeFieldsKeepWhatWasTyped) {
    OptionsHost host(ExportOptions{});
    const QString custom = L10n::of().ncCustom();
    EXPECT_EQ(host.view->widthField(), nullptr) << "created at first use";
    host.tapChip(custom);
    ASSERT_EQ(host.reports.size(), 1u);
    // With nothing typed yet, the custom size starts from 1920 by 1080.
    EXPECT_EQ(host.reports.back().customSize, (ExportSize{1920, 1080}));
    QApplication::processEvents();
    EXPECT_EQ(host.view->chip(L10n::of().exAspect()), nullptr);
    EXPECT_EQ(host.view->chip("9:16"), nullptr) << "custom size hides the aspect chips";

    QLineEdit* w = host.view->widthField();
    QLineEdit* h = host.view->heightField();
    ASSERT_TRUE(w && h);
    EXPECT_TRUE(w->inputMethodHints() & Qt::ImhDigitsOnly);
    // The digits hint only advises an input method and blocks nothing. With no validator the field
    // accepts any text, the empty one included, so the view itself has to cope with it.
    EXPECT_EQ(w->validator(), nullptr);
    // The typed digits replace the selection; without it they would be added to the 1920 already
    // there.
    w->selectAll();
    QTest::keyClicks(w, "1000");
    QApplication::processEvents();
    // Only the last report counts, since typing four digits may report on the way. The height
    // keeps its 1080.
    EXPECT_EQ(host.reports.back().customSize, (ExportSize{1000, 1080}));

    host.tapChip("1080p");
    // Choosing a listed size clears the custom one, so the two are not set together.
    EXPECT_FALSE(host.reports.back().customSize);
    EXPECT_EQ(host.reports.back().shortSide, 1080);
    QApplication::processEvents();
    EXPECT_NE(host.view->chip("9:16"), nullptr);
    // Read through the pointer taken earlier: the field was hidden and not rebuilt, or its text
    // would be lost.
    EXPECT_EQ(w->text(), "1000") << "hidden fields keep their text";

    host.tapChip(custom);
    // Going back to custom takes the size from the kept fields, 1000 by 1080, and not from the
    // starting values.
    EXPECT_EQ(host.reports.back().customSize, (ExportSize{1000, 1080}));

    // An empty width counts as 1920.
    w = host.view->widthField();
    h = host.view->heightField();
    w->clear();
    QTest::keyClick(w, Qt::Key_Backspace);
    // Typing the height is what brings the final report, and the width is still empty then. So
    // 1350 comes back as 1920 by 1350.
    h->selectAll();
    QTest::keyClicks(h, "1350");
    QApplication::processEvents();
    EXPECT_EQ(host.reports.back().customSize, (ExportSize{1920, 1350}));
}

TEST(ExportOptionsView, FrameRateChipsFollowTheProject) {
    // 29.97 is not equal to 30 but still selects the 30 chip, so the match allows for the NTSC
    // rates.
    OptionsHost ntsc(ExportOptions{}, EditSettings{}.withFps(29.97));
    EXPECT_TRUE(ntsc.selected("30"));
    // 48 lies near none of the listed rates, so no chip is selected instead of the closest one.
    // The project's rate gives way only once a chip is tapped.
    OptionsHost odd(ExportOptions{}, EditSettings{}.withFps(48));
    for (const char* rate : {"24", "25", "30", "50", "60"}) EXPECT_FALSE(odd.selected(rate)) << rate;
    odd.tapChip("25");
    EXPECT_EQ(odd.reports.back().fps, 25);
}

TEST(ExportOptionsView, ProjectDefaultsAndUnlistedSizes) {
    const EditSettings captionsOn = EditSettings{}.copyWith({.captions = CaptionSettings{.enabled = true}});
    // 1440 is not among the listed sizes. It must leave every size chip unselected, and must not
    // pass for a custom size either.
    OptionsHost host(ExportOptions{}.copyWith({.shortSide = 1440}), captionsOn, true);
    for (const char* chip : {"720p", "1080p", "4K", "Custom"}) EXPECT_FALSE(host.selected(chip)) << chip;
    auto* burn = host.view->findChild<KvRowSwitch*>("export-burn-captions");
    ASSERT_NE(burn, nullptr);
    EXPECT_TRUE(burn->value()) << "unset follows the project's captions";
    tap(burn);
    ASSERT_FALSE(host.reports.empty());
    // An explicit false, which differs from unset: unset would go on following the project, where
    // captions are on.
    EXPECT_EQ(host.reports.back().burnCaptions, false);

    // Fields first built from a custom size already in the options.
    OptionsHost custom(ExportOptions{}.copyWith({.customSize = ExportSize{1234, 567}}));
    ASSERT_NE(custom.view->widthField(), nullptr);
    EXPECT_EQ(custom.view->widthField()->text(), "1234");
    EXPECT_EQ(custom.view->heightField()->text(), "567");
}

TEST(ExportOptionsView, DisabledDropsEveryChange) {
    // As nothing is reported, the host never passes new props, and the view stays disabled through
    // all three taps.
    OptionsHost host(ExportOptions{}, EditSettings{}, true, /*enabled=*/false);
    host.tapChip("720p");
    host.tapChip("GIF");
    auto* hw = host.view->findChild<KvRowSwitch*>("export-hardware");
    tap(hw);
    QApplication::processEvents();
    EXPECT_TRUE(host.reports.empty());
    EXPECT_TRUE(host.selected("1080p"));
}

TEST(ExportOptionsView, SlidersReportTheirValues) {
    OptionsHost gif(ExportOptions{}.copyWith({.format = ExportFormat::gif}));
    auto* width = gif.view->findChild<KvSlider*>("export-gif-width");
    ASSERT_NE(width, nullptr);
    const QRect strip = width->stripRect();
    // Three pixels past the middle, so the click need not fall on a step by itself and the slider
    // has to snap.
    QTest::mouseClick(width, Qt::LeftButton, {}, QPoint(strip.left() + strip.width() / 2 + 3, strip.center().y()));
    ASSERT_FALSE(gif.reports.empty());
    // 480 passes, as 240 is four steps of 60; 500 would leave 20 and fail.
    EXPECT_EQ((gif.reports.back().gifWidth - 240) % 60, 0) << "steps of 60 from 240";

    // The bitrate slider is looked up in bitrate mode, so the mode is set in the options from the
    // start.
    OptionsHost rate(ExportOptions{}.copyWith({.rate = RateMode::bitrate}));
    auto* bitrate = rate.view->findChild<KvSlider*>("export-bitrate");
    ASSERT_NE(bitrate, nullptr);
    const QRect s2 = bitrate->stripRect();
    QTest::mouseClick(bitrate, Qt::LeftButton, {}, QPoint(s2.left() + s2.width() / 3, s2.center().y()));
    ASSERT_FALSE(rate.reports.empty());
    const double v = rate.reports.back().bitrateMbps;
    EXPECT_GT(v, 1);
    // Unlike the GIF width, this slider does not snap: a click a third of the way along keeps its
    // fraction.
    EXPECT_NE(v, std::round(v)) << "unrounded";
}

TEST(ExportProgressBar, ClampsAndAnnounces) {
    struct Case {
        double value;
        QString text;
        double shown;
    };
    // 1.7 is cut to 1, while -0.2 and NaN both become 0. For 0.426 only the text is rounded, to 43
    // %, and the bar keeps the exact value.
    for (const Case& c : {Case{1.7, "100 %", 1.0}, Case{-0.2, "0 %", 0.0}, Case{std::nan(""), "0 %", 0.0},
                          Case{0.426, "43 %", 0.426}}) {
        ExportProgressBar bar(c.value, 6);
        EXPECT_EQ(bar.valueText(), c.text);
        EXPECT_DOUBLE_EQ(bar.shown(), c.shown) << "the first build shows the value at once";
        EXPECT_EQ(bar.accessibleDescription(), c.text);
    }
    ExportProgressBar bar(0, 6);
    bar.resize(200, 6);
    bar.setValue(0.5);
    // Read before the event loop runs again, so the easing cannot have finished yet.
    EXPECT_LT(bar.shown(), 0.5) << "eases to a new value";
    // The easing has to land on exactly 0.5; stopping just short of it would run into the timeout.
    ASSERT_TRUE(test::waitUntil([&] { return bar.shown() == 0.5; }, 2000));
    // Half of the 200 pixel bar is 100, with half a pixel allowed for rounding.
    EXPECT_NEAR(bar.keyedRects().at("export-progress-fill").width(), 100, 0.5);
}

TEST(ExportQueueView, ClearFinishedAndShareFollowTheJobs) {
    test::ExportUiRig rig;
    auto share = std::make_shared<test::RecordingShare>();
    ExportShareService::setCurrent(share);
    QWidget window;
    window.resize(500, 400);
    // The window owns the view and is declared after the rig, so the view goes before the
    // container it listens to.
    auto* view = new ExportQueueView(rig.container, &window);
    view->resize(480, 380);
    window.show();
    EXPECT_EQ(view->sizeHint().height(), 0) << "an empty queue shows nothing";

    ExportQueue& queue = rig.container.notifier(exportQueueProvider);
    const std::string id = queue.add(test::sampleProject(), ExportOptions{});
    // The queue starts its job by itself; the engine must hold the export before it can be
    // answered.
    ASSERT_TRUE(test::waitUntil([&] { return rig.engine->exports.size() == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(view->findChild<QWidget*>("export-queue-clear"), nullptr) << "nothing finished yet";
    ASSERT_NE(view->card(id), nullptr);
    EXPECT_NE(view->card(id)->findChild<QWidget*>("export-job-cancel"), nullptr);

    const std::string out = rig.file("film.mp4");
    rig.engine->answer(0, out);
    ASSERT_TRUE(test::waitUntil([&] { return queue.state()[0].status == ExportJobStatus::done; }));
    QApplication::processEvents();
    QWidget* shareButton = view->card(id)->findChild<QWidget*>("export-job-share");
    ASSERT_NE(shareButton, nullptr);
    ASSERT_NE(view->findChild<QWidget*>("export-queue-clear"), nullptr);

    // The file goes away: the next list built shows no share button.
    std::filesystem::remove(out);
    // Adding a job makes the view build its list again, and that is when the missing file is
    // noticed. The engine never answers this second job, so it stays unfinished and must survive
    // the clearing below. The rig's drain ends it.
    const std::string second = queue.add(test::sampleProject(), ExportOptions{});
    QApplication::processEvents();
    ASSERT_NE(view->card(id), nullptr);
    EXPECT_EQ(view->card(id)->findChild<QWidget*>("export-job-share"), nullptr);

    tap(view->findChild<QWidget*>("export-queue-clear"));
    // Two jobs become one: the finished job goes and the one still open stays.
    ASSERT_TRUE(test::waitUntil([&] { return queue.state().size() == 1; }));
    EXPECT_EQ(queue.state()[0].id, second);
    ExportShareService::setCurrent(nullptr);
}

TEST(ExportShareService, RevealFallsBackToTheFolderAndOpenUsesTheFile) {
    test::UrlRecorder recorder;
    // Qt calls the slot by its name, so "handle" must match the slot in UrlRecorder. The handler
    // serves the whole process, and with it no file URL reaches the desktop.
    QDesktopServices::setUrlHandler("file", &recorder, "handle");
    ExportShareService service;
    // No host answers "reveal" here: the folder opens instead.
    service.reveal("/videos/trip/film.mp4");
    // The fallback comes only after the reveal request has gone unanswered, hence the wait. open()
    // below hands its URL over at once and needs none.
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.urls.empty(); }, 3000));
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile("/videos/trip"));
    service.open("/videos/trip/film.mp4");
    ASSERT_EQ(recorder.urls.size(), 2u);
    EXPECT_EQ(recorder.urls[1], QUrl::fromLocalFile("/videos/trip/film.mp4"));
    // The recorder is a local object, so the handler is removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler("file");

    std::unique_ptr<QMimeData> data(exportFileMimeData("/videos/a b.mp4"));
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile("/videos/a b.mp4")});
    // The space is encoded as %20 in this format, while the plain text below keeps the path as it
    // is.
    EXPECT_EQ(data->data("x-special/gnome-copied-files"), QByteArray("copy\nfile:///videos/a%20b.mp4"));
    EXPECT_EQ(data->text(), "/videos/a b.mp4");
}

}  // namespace
}  // namespace tessaro
