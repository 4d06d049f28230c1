#pragma once
// The export screens over a provider container of their own: a project in memory behind a
// real editor controller, a scripted engine, and the export queue on a private messenger.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/features/export/application/scripted_engine.h"
#include "app/app_providers.h"
#include "core/ui/kv_pressable.h"
#include "features/editor/application/editor_controller.h"
#include "features/export/application/export_queue.h"
#include "features/export/application/export_share.h"
#include "support/one_project_store.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/state/provider.h"

namespace tessaro::test {

inline bool waitUntil(const std::function<bool()>& cond, int ms = 30000) { return QTest::qWaitFor(cond, ms); }

// Taps a kit control the way a user does.
inline void tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Records what the share menu asks for instead of starting programs.
class RecordingShare : public ExportShareService {
public:
    std::vector<std::pair<std::string, std::string>> calls;  // action, path
    bool useClipboard = false;
    void reveal(const std::string& p) override { calls.emplace_back("reveal", p); }
    void copyFile(const std::string& p) override {
        calls.emplace_back("copy", p);
        if (useClipboard) ExportShareService::copyFile(p);
    }
    void open(const std::string& p) override { calls.emplace_back("open", p); }
};

// Takes the URLs QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls.push_back(url); }
};

inline ProjectPtr sampleProject(const std::string& settings = R"({"format":"landscape"})") {
    return Project::make(
        {.id = "p1",
         .name = "Film",
         .sources = {MediaSource::fromJson(Json{{"id", "a"}, {"path", "/m/a.mp4"}, {"durationMs", 6000}})},
         .timeline = Timeline({Segment::fromJson(Json::parse(R"({"src":"a","s":0,"e":4000})"))}),
         .settings = EditSettings::fromJson(Json::parse(settings))});
}

struct ExportUiRig {
    QTemporaryDir dir;
    std::filesystem::path root{dir.path().toStdString()};
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    tk::LocalMessengerPair pair;
    std::shared_ptr<OneProjectStore> store;
    tk::ProviderContainer container;

    explicit ExportUiRig(ProjectPtr project = sampleProject())
        : store(std::make_shared<OneProjectStore>(std::move(project))),
          container({editorProvider.overrideWith([this](tk::Ref&, const std::string& id) {
                         return std::make_shared<EditorController>(id, store);
                     }),
                     mediaEngineProvider.overrideWithValue(engine),
                     exportQueueProvider.overrideWith(
                         [this](tk::Ref&) { return std::make_shared<ExportQueue>(engine, pair.app()); })}) {
        qputenv("TESSARO_HOME", dir.path().toUtf8());
        container.notifier(editorProvider("p1"));
    }

    // Ends every export the engine still holds, so the process-wide export slot is free
    // for the next test.
    void drain() {
        for (int round = 0; round < 10; ++round) {
            bool any = false;
            for (std::size_t i = 0; i < engine->exports.size(); ++i) {
                if (!engine->exports[i]->out.isClosed()) {
                    engine->fail(i, "drained");
                    any = true;
                }
            }
            QTest::qWait(20);
            if (!any) return;
        }
    }
    ~ExportUiRig() { drain(); }

    std::string file(const std::string& name, const std::string& text = "data") {
        const auto p = root / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

}  // namespace tessaro::test
