// Pictures of the export sheet (idle with settings, running at 40 %, done, failed) and of
// the queue view in the dark and light themes and at a large interface scale, written to
// $TESSARO_GALLERY_DIR or <temp>/tessaro-gallery-export for review.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_overlay.h"
#include "export_ui_rig.h"
#include "support/fixtures.h"
#include "features/export/presentation/export_queue_view.h"
#include "features/editor/application/editor_export_source.h"
#include "features/export/presentation/export_sheet.h"
#include "support/gallery_shot.h"
#include "toolkit/async/fake_scheduler.h"

namespace tessaro {
namespace {

// An empty variable counts as unset. The folder is created on every call, which does nothing when
// it is already there, so each picture can ask for its path without any setup.
QString galleryDir() {
    const QByteArray env = qgetenv("TESSARO_GALLERY_DIR");
    const QString dir = env.isEmpty() ? QDir::tempPath() + "/tessaro-gallery-export" : QString::fromUtf8(env);
    QDir().mkpath(dir);
    return dir;
}

// Not blank: more than a handful of distinct colours.
bool hasContent(const QImage& image) {
    // Looks at every seventh pixel in both directions and stops at the first sampled row that
    // brings the count to 17 colours. An image without pixels skips the loops and counts as blank.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
        if (colours.size() > 16) return true;
    }
    return false;
}

// A clock that stands still for one picture: a running export never shows a time-left
// estimate (it needs two seconds of export), however slowly the machine gets there. Its
// microtasks run while the test waits. Made before the picture's rig, so the work the rig
// leaves queued as it goes is dropped with the clock rather than run against it.
struct StillClock {
    // Must stay above the override, which refers to it: members are built in this order and
    // destroyed in reverse, so the override ends while the clock still exists.
    tk::FakeScheduler clock;
    tk::SchedulerOverride use{clock};
    // Runs the queued microtasks before each look at the condition, since no one else drives this
    // clock. Use it for anything asynchronous in these tests; a plain wait would leave that work
    // queued.
    bool until(const std::function<bool()>& done) {
        return test::waitUntil([&] {
            clock.flushMicrotasks();
            return done();
        });
    }
};

void save(QWidget& w, const QString& name, StillClock& still) {
    // Microtasks go on running while the widget settles, so updates still queued reach the screen
    // before the grab.
    tessaro_test::gallerySettle(&w, 0, [&still] { still.clock.flushMicrotasks(); });
    const QImage image = w.grab().toImage();
    // EXPECT and not ASSERT: one bad picture is reported by name and the remaining ones are still
    // made.
    EXPECT_TRUE(hasContent(image)) << name.toStdString();
    EXPECT_TRUE(tessaro_test::galleryMatches(image, galleryDir() + "/" + name)) << name.toStdString();
}

class ExportGallery : public ::testing::Test {
protected:
    // Theme and scale are global, so they would leak into the next test. Resetting them here also
    // covers a test that left early through a failed ASSERT.
    void TearDown() override {
        KvTheme::setLight(false);
        KvScale::set(KvScale::defaultFactor);
    }
};

// With caption words and a thumbnail picture.
ProjectPtr captionedProject(const std::string& thumb) {
    // Builds a new project from the sample's parts. A part not named below is not carried over, so
    // a picture that needs more of the sample has to list it here.
    const ProjectPtr p = test::sampleProject();
    return Project::make({.id = p->id(),
                          .name = p->name(),
                          .sources = p->sources(),
                          .timeline = p->timeline(),
                          .captions = CaptionWords{makeCaptionWord({.sourceId = "a", .text = "Hi", .start = 0, .end = 500'000})},
                          .settings = p->settings(),
                          .thumbnailPath = thumb});
}

TEST_F(ExportGallery, SheetStatesAndQueue) {
    struct Look {
        bool light;
        double scale;
        const char* tag;
    };
    // The third look keeps the dark theme and only enlarges the interface, to 1.3 times the 0.85
    // of the others.
    for (const Look& look : {Look{false, 0.85, "dark"}, Look{true, 0.85, "light"}, Look{false, 1.105, "dark_1.105"}}) {
        // Set before any widget is built, and before the window palette below reads its background
        // colour from the theme.
        KvTheme::setLight(look.light);
        KvScale::set(look.scale);
        const QString tag = look.tag;

        for (const char* state : {"idle", "running", "done", "failed", "compact"}) {
            // "compact" is the idle sheet in a narrower window, 560 wide instead of 1280.
            const bool compact = std::string(state) == "compact";
            StillClock still;
            test::ExportUiRig rig(captionedProject(test::Fixtures::image({.width = 640, .height = 360}).string()));
            // Declared after the rig, so the window and the sheet inside it are destroyed first,
            // while the container they use is still alive.
            QWidget window;
            window.setAutoFillBackground(true);
            QPalette pal = window.palette();
            pal.setColor(QPalette::Window, KvColors::bg());
            window.setPalette(pal);
            window.resize(compact ? 560 : 1280, 900);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            ExportSheetDeps deps;
            deps.project = editorExportSource(rig.container, "p1");
            deps.engine = rig.engine;
            deps.messenger = &rig.pair.app();
            deps.signedIn = [] { return true; };
            deps.renderFolder = [] { return std::string(); };
            // Answers at once with a fixed id, so the sheet has an upload to offer without any
            // network.
            deps.upload = [](std::string, std::string, std::string, std::function<void(double)>) -> QCoro::Task<std::string> {
                co_return std::string("m");
            };
            showExportSheet(&window, rig.container, "p1", std::string(state) == "idle" || compact, std::nullopt, deps);
            tessaro_test::gallerySettle(&window);
            auto* body = window.findChild<ExportSheetBody*>("export-sheet");
            ASSERT_NE(body, nullptr);
            // The thumbnail arrives asynchronously. Without this wait the picture could show the
            // sheet with or without it, depending on timing.
            ASSERT_TRUE(still.until([&] { return body->hasThumbnail(); })) << "the project's thumbnail";
            if (std::string(state) != "idle" && !compact) {
                body->start();
                // start() reaches the fake engine only after some queued work. Export 0 has to
                // exist before it can be given progress, an answer or a failure.
                ASSERT_TRUE(still.until([&] { return rig.engine->exports.size() == 1; }));
                if (std::string(state) == "running") {
                    rig.engine->progress(0, 0.4);
                } else if (std::string(state) == "done") {
                    rig.engine->answer(0, rig.file("Film.mp4"));
                    // The answer also travels through queued work, so the test waits for the model
                    // to change; otherwise the picture could still show the running state.
                    ASSERT_TRUE(still.until([&] { return body->model().done; }));
                } else {
                    rig.engine->fail(0, "reader failed: x");
                    ASSERT_TRUE(still.until([&] { return body->model().error.has_value(); }));
                }
            }
            save(window, QString("export_sheet_%1_%2.png").arg(state, tag), still);
        }

        // The queue: done, failed, running at 60 %, queued.
        StillClock still;
        test::ExportUiRig rig;
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, KvColors::bg());
        window.setPalette(pal);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new ExportQueueView(rig.container));
        column->addStretch(1);
        // Scaled with the interface, unlike the sheet's fixed window, so the rows have the same
        // room at each look.
        window.resize(KvScale::ipx(460), KvScale::ipx(300));
        window.show();
        ExportQueue& queue = rig.container.notifier(exportQueueProvider);
        for (int i = 0; i < 4; ++i) queue.add(test::sampleProject(), ExportOptions{});
        // Four jobs are queued but only one reaches the engine. The next export appears once the
        // one before has ended, so the indices 0, 1 and 2 follow the order of adding.
        ASSERT_TRUE(still.until([&] { return rig.engine->exports.size() == 1; }));
        rig.engine->answer(0, rig.file("Film.mp4"));
        ASSERT_TRUE(still.until([&] { return rig.engine->exports.size() == 2; }));
        rig.engine->fail(1, "reader failed: broken file");
        ASSERT_TRUE(still.until([&] { return rig.engine->exports.size() == 3; }));
        // The third job is left unfinished, which keeps the fourth waiting and gives the picture
        // its queued row.
        rig.engine->progress(2, 0.6);
        save(window, QString("export_queue_%1.png").arg(tag), still);
    }
}

}  // namespace
}  // namespace tessaro
