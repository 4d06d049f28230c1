// The export sheet over a scripted engine: a direct export to its done state, failure,
// closing while it runs, sharing, and the cloud copy against a fake web service.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <filesystem>
#include <regex>

#include "app/features/account/account_test_util.h"
#include "app/desktop_status.h"
#include "core/app_log.h"
#include "support/app_log_lines.h"
#include "support/settled.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "export_ui_rig.h"
#include "features/export/presentation/export_options_view.h"
#include "features/editor/application/editor_export_source.h"
#include "features/export/presentation/export_sheet.h"
#include "l10n/l10n.h"
#include "toolkit/async/fake_scheduler.h"

namespace tessaro {
namespace {

using test::FakeHttpServer;
using test::tap;
using test::waitUntil;
using Response = FakeHttpServer::Response;

// Runs the export sheet in a real window against a scripted engine and checks its model, its named
// widgets, the files on disk and the requests a fake server received. A test sets the rig's
// fields, calls open(), taps "export-start" and waits until the engine holds an export. Only then
// can it send progress, an answer or a failure to that export by its index. Those reach the sheet
// through the event loop, so tests wait on the model and then process events before looking for
// widgets. The share service, the language and the running task are process-wide, so they carry
// over between tests unless put back.
struct SheetRig : test::ExportUiRig {
    QWidget window;
    std::shared_ptr<test::RecordingShare> share = std::make_shared<test::RecordingShare>();
    // This and renderFolder are read through lambdas that capture the rig, so a change made after
    // open() is seen the next time the sheet asks.
    bool signedIn = false;
    std::string renderFolder;
    // Copied into the deps by open(), so it must be set before that call. Left empty, a stub that
    // answers "m" without any network takes its place.
    MediaUploader upload;

    SheetRig() {
        window.resize(1280, 900);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        ExportShareService::setCurrent(share);
    }
    // After this body the members go, the window among them, and only then does the base
    // destructor drain the engine. Exports still open are therefore failed with no window left.
    ~SheetRig() { ExportShareService::setCurrent(nullptr); }

    // Returns null when no body named "export-sheet" is in the window, so callers check the result
    // before using it. The deps are built anew on each call from the rig's fields.
    ExportSheetBody* open(bool advanced = false, std::optional<Json> autoMap = std::nullopt) {
        ExportSheetDeps deps;
        deps.project = editorExportSource(container, "p1");
        deps.engine = engine;
        deps.messenger = &pair.app();
        deps.signedIn = [this] { return signedIn; };
        deps.renderFolder = [this] { return renderFolder; };
        deps.upload = upload ? upload : MediaUploader([](std::string, std::string, std::string, std::function<void(double)>)
                                                          -> QCoro::Task<std::string> { co_return std::string("m"); });
        sheet = showExportSheet(&window, container, "p1", advanced, std::move(autoMap), deps);
        // Taps are real mouse clicks at a widget's centre, so the sheet has to come to rest before
        // a test aims at anything in it.
        EXPECT_TRUE(tessaro_test::waitSettled(sheet.data()));
        return window.findChild<ExportSheetBody*>("export-sheet");
    }
    // Looks a widget up by its object name anywhere under the window. Null means the widget does
    // not exist at this moment, which is how the tests check that a button is gone.
    QWidget* find(const char* key) const { return window.findChild<QWidget*>(key); }
    // Turns null by itself once the sheet is deleted, so it can be tested after a close.
    QPointer<KvSheet> sheet;

    // Start, progress, answer with a real file: the done state.
    ExportSheetBody* exportOnce(const std::string& name = "film.mp4") {
        ExportSheetBody* body = open();
        // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
        EXPECT_NE(body, nullptr);
        tap(find("export-start"));
        EXPECT_TRUE(waitUntil([&] { return engine->exports.size() == 1; }));
        const std::string out = file(name);
        // Index 0 is the first export this rig's engine received, so the helper suits one export
        // per rig.
        engine->answer(0, out);
        EXPECT_TRUE(waitUntil([&] { return body->model().done; }));
        // The model is done before the widgets follow; this lets the done state be built so
        // callers can look for its buttons at once.
        QApplication::processEvents();
        return body;
    }
};

TEST(ExportSheet, DirectExportRunsToDone) {
    SheetRig rig;
    rig.renderFolder = (rig.root / "renders").string();
    ExportSheetBody* body = rig.open();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->options().shortSide, body->project()->settings().resolution());
    for (const char* key : {"export-settings", "export-summary", "export-action", "export-start"}) {
        EXPECT_NE(rig.find(key), nullptr) << key;
    }
    tap(rig.find("export-start"));
    // Checked without waiting: the tap itself puts the model into the running phase, before the
    // engine is seen to hold the export.
    EXPECT_EQ(body->model().phase(), ExportSheetPhase::running);
    EXPECT_EQ(body->model().progress, 0.0);
    ASSERT_TRUE(waitUntil([&] { return rig.engine->exports.size() == 1; }));
    // Calls the body directly, so the guard against a second run is tested in start() itself and
    // not in the button.
    body->start();
    EXPECT_EQ(rig.engine->exports.size(), 1u) << "a second start while running does nothing";

    ASSERT_TRUE(RunningTask::current().state());
    EXPECT_EQ(RunningTask::current().state()->kind, "export");
    // "Film" is the name of the sample project the rig is built on.
    EXPECT_EQ(RunningTask::current().state()->name, "Film");
    rig.engine->progress(0, 0.4);
    // The value passes through unchanged, so comparing doubles exactly is fine here. The wait is
    // needed because progress arrives through the event loop.
    ASSERT_TRUE(waitUntil([&] { return body->model().progress == 0.4; }));
    EXPECT_EQ(RunningTask::current().state()->progress, 0.4);
    ASSERT_NE(rig.find("export-progress"), nullptr);
    EXPECT_EQ(rig.find("export-start"), nullptr);

    // A file of that name already lies in the render folder: the copy takes another name.
    std::filesystem::create_directories(rig.renderFolder);
    // The temporary stream closes at the end of the statement, so the older file is on disk before
    // the engine answers.
    std::ofstream(std::filesystem::path(rig.renderFolder) / "film.mp4") << "older";
    const std::string out = rig.file("film.mp4", "new");
    rig.engine->answer(0, out);
    ASSERT_TRUE(waitUntil([&] { return body->model().done; }));
    // The model keeps the path the engine gave, not that of the copy. Here the output is film.mp4
    // in the rig's root, while the copy is "film (2).mp4" in renders.
    EXPECT_EQ(body->model().outputPath, out);
    EXPECT_FALSE(RunningTask::current().state()) << "the running task ends with the export";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(rig.renderFolder) / "film (2).mp4"));
    QApplication::processEvents();
    EXPECT_NE(rig.find("export-done"), nullptr);
    EXPECT_NE(rig.find("export-share"), nullptr);
    EXPECT_EQ(rig.find("export-cloud"), nullptr) << "signed out: no cloud button";
}

TEST(ExportSheet, AutomationMapIsAppliedAndStartsTheExport) {
    SheetRig rig;
    AppLog::init();
    // Advanced is passed as false, so the open settings checked below can only come from the map.
    ExportSheetBody* body = rig.open(false, Json::parse(R"({"res": 720, "format": "MP4 HEVC", "hw": false})"));
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->advanced()) << "an automation map opens the settings";
    EXPECT_EQ(body->options().shortSide, 720);
    EXPECT_EQ(body->options().format, ExportFormat::mp4Hevc);
    ASSERT_TRUE(waitUntil([&] { return rig.engine->exports.size() == 1; })) << "started without a tap";
    const std::string out = rig.file("auto-run.mp4");
    rig.engine->answer(0, out);
    ASSERT_TRUE(waitUntil([&] { return body->model().done; }));
    const auto lines = test::appLogLines("export-auto: ");
    ASSERT_FALSE(lines.empty());
    // The line reads "export-auto: done", the output path, a space and then a number. The regex
    // has to match the whole rest, so even one character after the digits fails the test.
    const std::string head = "export-auto: done " + out + " ";
    ASSERT_TRUE(lines.back().starts_with(head)) << lines.back();
    EXPECT_TRUE(std::regex_match(lines.back().substr(head.size()), std::regex("\\d+"))) << lines.back();
}

TEST(ExportSheet, LanguageChangeRereadsTextsAndKeepsTheOptions) {
    SheetRig rig;
    ExportSheetBody* body = rig.open(true);
    ASSERT_NE(body, nullptr);
    body->setOptions(body->options().copyWith({.format = ExportFormat::gif}));
    L10n::setCurrent(lookupL10n("es"));
    QEvent change(QEvent::LanguageChange);
    // QWidget passes a language change on to its children, so sending it to the window is enough
    // to reach the sheet inside.
    QApplication::sendEvent(&rig.window, &change);
    QApplication::processEvents();
    auto* start = qobject_cast<KvButton*>(rig.find("export-start"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->label(), L10n::of().renderStart());
    // The label above is compared with whatever table is current; this shows that the table was
    // the Spanish one.
    EXPECT_EQ(L10n::of().localeName, "es");
    EXPECT_EQ(body->options().format, ExportFormat::gif);
    ASSERT_NE(body->optionsView(), nullptr);
    EXPECT_NE(body->optionsView()->chip(L10n::of().ncCustom()), nullptr);
    // The current language is process-wide, so English is put back for the tests that follow.
    L10n::setCurrent(lookupL10n("en"));
}

TEST(ExportSheet, FailedCopyToTheRenderFolderIsShownAndLogged) {
    SheetRig rig;
    AppLog::init();
    // The render folder is the path of a regular file, so no copy can be placed inside it.
    rig.renderFolder = rig.file("not-a-folder");
    ExportSheetBody* body = rig.exportOnce("kept.mp4");
    ASSERT_TRUE(body->model().outputPath) << "the export itself succeeded";
    // A failed copy is reported as info beside a finished export, not as an error, because the
    // output file itself exists.
    EXPECT_EQ(body->model().info, L10n::of().exCopyFolderFailed());
    const auto lines = test::appLogLines("export: copy to render folder failed: ");
    ASSERT_FALSE(lines.empty());
    QApplication::processEvents();
    EXPECT_NE(rig.find("export-info"), nullptr);
}

TEST(ExportSheet, EngineFailureShowsTheGeneralTextAndReturnsToIdle) {
    SheetRig rig;
    ExportSheetBody* body = rig.open();
    tap(rig.find("export-start"));
    ASSERT_TRUE(waitUntil([&] { return rig.engine->exports.size() == 1; }));
    rig.engine->fail(0, "reader failed: broken");
    ASSERT_TRUE(waitUntil([&] { return body->model().error.has_value(); }));
    // The engine's own words, "reader failed: broken", do not reach the user; the sheet shows the
    // general text instead.
    EXPECT_EQ(*body->model().error, L10n::of().genErrUnexpected());
    EXPECT_EQ(body->model().phase(), ExportSheetPhase::idle);
    QApplication::processEvents();
    EXPECT_NE(rig.find("export-start"), nullptr);
    EXPECT_NE(rig.find("export-error"), nullptr);
}

TEST(ExportSheet, ClosingWhileRunningKeepsTheExportAndItsCopy) {
    SheetRig rig;
    rig.renderFolder = (rig.root / "renders").string();
    rig.open();
    tap(rig.find("export-start"));
    ASSERT_TRUE(waitUntil([&] { return rig.engine->exports.size() == 1; }));
    ASSERT_TRUE(rig.sheet);
    rig.sheet->close();
    // The close takes effect over the event loop, so this waits until the body is really
    // destroyed.
    ASSERT_TRUE(waitUntil([&] { return rig.window.findChild<ExportSheetBody*>("export-sheet") == nullptr; }));
    EXPECT_TRUE(rig.engine->exports[0]->out.hasListener()) << "closing never cancels the export";
    // Progress that arrives with no sheet left must do no harm, and the run must still take the
    // answer after it.
    rig.engine->progress(0, 0.7);
    const std::string out = rig.file("late.mp4");
    rig.engine->answer(0, out);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(std::filesystem::path(rig.renderFolder) / "late.mp4"); }));
}

// The engine keeps each export's answer, and the answer reaches the sheet's run. When the
// export's end is never delivered (the loop stopped first, as when the program quits), the
// run must not keep the engine: the two would hold each other for good.
TEST(ExportSheet, ARunWhoseEndNeverArrivesDoesNotKeepTheEngine) {
    // Watches the engine without keeping it alive, so it expires only when the last real owner
    // lets go.
    std::weak_ptr<test::ScriptedEngine> engineLeft;
    {
        // Made first, so they go last: the deliveries queued as the rig goes are dropped.
        std::optional<tk::FakeScheduler> stopped;
        std::optional<tk::SchedulerOverride> use;
        SheetRig rig;
        engineLeft = rig.engine;
        rig.open();
        tap(rig.find("export-start"));
        ASSERT_TRUE(waitUntil([&] { return rig.engine->exports.size() == 1; }));
        rig.engine->progress(0, 0.4);
        // Gives the first progress time to arrive while the normal scheduler still runs, so the
        // run is truly under way when delivery stops.
        QTest::qWait(20);
        stopped.emplace();
        // From here on deliveries queue on a scheduler that nobody advances. The failure that the
        // rig's drain sends while it goes therefore never reaches the run.
        use.emplace(*stopped);
    }
    EXPECT_TRUE(engineLeft.expired());
}

TEST(ExportSheet, ShareMenuCopiesTheFile) {
    SheetRig rig;
    // The recorder then also runs the real copyFile(), so both the call and the clipboard can be
    // checked.
    rig.share->useClipboard = true;
    ExportSheetBody* body = rig.exportOnce();
    tap(rig.find("export-share"));
    KvContextMenu* menu = nullptr;
    // The predicate stores the menu it finds, so the pointer is ready once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (menu = rig.window.findChild<KvContextMenu*>()) != nullptr; }));
    ASSERT_TRUE(tessaro_test::waitSettled(menu));
    tap(menu->rowAt(1));
    ASSERT_TRUE(waitUntil([&] { return !rig.share->calls.empty(); }));
    EXPECT_EQ(rig.share->calls[0], (std::pair<std::string, std::string>("copy", *body->model().outputPath)));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0], QUrl::fromLocalFile(QString::fromStdString(*body->model().outputPath)));
    // File managers of the GNOME family read this format: the word "copy", a line break, then the
    // encoded URL.
    EXPECT_EQ(data->data("x-special/gnome-copied-files"),
              "copy\n" + QUrl::fromLocalFile(QString::fromStdString(*body->model().outputPath)).toEncoded());
}

// The fake service: the "render" role answered by `renderStatus`, "asset" accepted.
void serveUploads(FakeHttpServer& server, int renderStatus, int assetStatus = 200) {
    // The handler keeps a reference to the server, so the server must outlive its route. With
    // renderStatus 422, a POST with role "render" gets the error body and one with "asset" gets an
    // upload address.
    server.route("POST", "/v1/projects/p1/media", [&server, renderStatus, assetStatus](const FakeHttpServer::Request& r) {
        const int status = r.json()["role"] == "render" ? renderStatus : assetStatus;
        if (status != 200) return Response::json({{"error", "invalid"}, {"message", "role not accepted"}}, status);
        // The address points back at this same server, so the PUT that carries the file lands on
        // the route below.
        return Response::json({{"uploadUrl", server.url("/put")}, {"mediaId", "m1"}});
    });
    server.route("PUT", "/put", Response::text("", 200));
}

TEST(ExportSheetCloud, RefusedRenderRoleRetriedAsAsset) {
    test::ApiRig api;
    api.signIn("access", "refresh");
    serveUploads(api.server, 422);
    // Declared after the api rig and so destroyed before it, which matters because the upload
    // lambda refers to that rig.
    SheetRig rig;
    rig.signedIn = true;
    rig.upload = [&api](std::string id, std::string path, std::string role, std::function<void(double)> progress) {
        return api.api->uploadMedia(std::move(id), std::move(path), std::move(role), std::move(progress));
    };
    ExportSheetBody* body = rig.exportOnce();
    ASSERT_NE(rig.find("export-share"), nullptr);
    tap(rig.find("export-cloud"));
    ASSERT_TRUE(waitUntil([&] { return body->model().cloudSaved; }, 10000));
    const auto posts = api.server.requestsTo("POST", "/v1/projects/p1/media");
    // Exactly two: the 422 for "render" leads to one more try as "asset", which the fake service
    // accepts.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].json()["role"], "render");
    EXPECT_EQ(posts[1].json()["role"], "asset");
    EXPECT_EQ(rig.window.findChildren<KvToast*>().size(), 1);
    QApplication::processEvents();
    EXPECT_EQ(rig.find("export-cloud"), nullptr) << "saved: the button is gone";
    EXPECT_NE(rig.find("export-cloud-saved"), nullptr);
}

TEST(ExportSheetCloud, ServerFailureShowsTheNoteAndBringsTheButtonBack) {
    test::ApiRig api;
    api.signIn("access", "refresh");
    serveUploads(api.server, 500);
    SheetRig rig;
    rig.signedIn = true;
    rig.upload = [&api](std::string id, std::string path, std::string role, std::function<void(double)> progress) {
        return api.api->uploadMedia(std::move(id), std::move(path), std::move(role), std::move(progress));
    };
    ExportSheetBody* body = rig.exportOnce();
    tap(rig.find("export-cloud"));
    ASSERT_TRUE(waitUntil([&] { return body->model().info.has_value(); }, 10000));
    // The trailing space shows that more text follows the general sentence; what it says is left
    // open.
    EXPECT_TRUE(body->model().info->startsWith(L10n::of().exCloudFailed() + " "));
    EXPECT_FALSE(body->model().cloudSaved);
    EXPECT_EQ(api.server.requestsTo("POST", "/v1/projects/p1/media").size(), 1u) << "500 is not retried";
    QApplication::processEvents();
    EXPECT_NE(rig.find("export-cloud"), nullptr);
    EXPECT_TRUE(rig.window.findChildren<KvToast*>().isEmpty());
}

}  // namespace
}  // namespace tessaro
