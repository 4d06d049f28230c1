// The captions and cut panels on what the real engine plug-in makes of
// generated speech: words from the on-device recogniser through the automatic
// edit's captions step, and loudness the cut panel measures for itself after a
// restart. The recogniser takes the system language from the environment, so
// the captions case runs in a child copy of this program started in English.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include "app_providers.h"
#include "core/app_log.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"
#include "features/captions/data/device_transcription_service.h"
#include "features/captions/data/server_transcription_service.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/native_preview_player.h"
#include "app/app_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/tool_panels/captions_panel.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/engine/data/media_engine.h"
#include "features/processing/auto_edit_pipeline.h"
#include "core/prefs/key_value_store.h"
#include "plugin/kalvio_engine_plugin.h"
#include "support/fixtures.h"
#include "support/page_player.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

namespace tessaro::test {
namespace {

using tessaro_test::LocalPlayer;
using tessaro_test::waitFor;

// Set by runChild and looked for by inChild, which only asks whether it exists; its value does not
// matter.
constexpr const char* kChildFlag = "TESSARO_TOOLPANELS_CHILD";
bool inChild() { return qEnvironmentVariableIsSet(kChildFlag); }

// Runs one test of this same program in a new process, since a language set here after the start
// could come too late. The filter has to match exactly one test, as the last check counts it.
void runChild(const std::string& filter) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFlag, "1");
    // LC_ALL overrides LANG and the single LC_ settings, and LANGUAGE can take precedence over
    // them for translations. Setting all three leaves nothing of the outer language in force.
    env.insert("LANGUAGE", "en_US");
    env.insert("LC_ALL", "en_US.UTF-8");
    env.insert("LANG", "en_US.UTF-8");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString("--gtest_filter=" + filter)});
    ASSERT_TRUE(child.waitForStarted());
    // Ten minutes, which leaves room for the five the child itself may spend waiting for the
    // pipeline.
    ASSERT_TRUE(child.waitForFinished(600000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code is also 0 when the filter matches nothing or the test skips itself. Only this
    // line of the output shows that one test really ran and passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// TESSARO_HOME has to be set before the tests run: unset, it gives an empty path, and everything
// built on that would be relative to the working directory.
std::filesystem::path home() { return std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString()); }

// Joins the real plug-in and the program's engine client inside one process: the plug-in is
// registered on the platform end of a messenger pair, and the client sends its calls from the app
// end.
class EnginePair {
public:
    // Members are initialised in the order they are declared, whatever the order written here: the
    // textures and the pair have to exist before the registrar takes them, and the registrar
    // before the plug-in registers with it.
    EnginePair()
        : registrar_("KalvioEnginePlugin", pair_.platform(), textures_),
          plugin_(kalvio::KalvioEnginePlugin::registerWith(registrar_, kalvio::EngineOperations::standard())),
          engine_(std::make_shared<MethodChannelMediaEngine>(pair_.app())) {}
    // The same end that the engine client uses, so other clients, such as the device recogniser's,
    // reach the same plug-in.
    tk::BinaryMessenger& app() { return pair_.app(); }
    std::shared_ptr<MediaEngine> engine() const { return engine_; }

private:
    // Goes last: the plug-in, kept alive by its channel handler, uses it while disposed.
    tk::TextureRegistry textures_;
    tk::LocalMessengerPair pair_;
    tk::PluginRegistrar registrar_;
    std::shared_ptr<kalvio::KalvioEnginePlugin> plugin_;
    std::shared_ptr<MediaEngine> engine_;
};

// A clip of `seconds` whose sound is the given audio file, padded with silence.
std::filesystem::path clipWithSound(const std::string& name, const std::filesystem::path& audio, double seconds) {
    const std::string color = "color=c=gray:s=160x90:r=25:d=" + std::to_string(seconds);
    // apad adds silence without end, so the closing -t is what stops the output; it also cuts
    // sound that is longer than the clip. The two -map options take the picture from the generated
    // input and the sound from the filter.
    return Fixtures::ffmpeg(name, {"-f", "lavfi", "-i", color, "-i", audio.string(), "-filter_complex",
                                   "[1:a]aresample=48000,apad[a]", "-map", "0:v", "-map", "[a]", "-c:v", "libx264",
                                   "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", std::to_string(seconds)});
}

// Puts the project where the editor looks it up by id, so it has to be called before an EnginePage
// is opened on that id.
void writeProject(const ProjectPtr& p) {
    const auto dir = home() / "projects" / p->id();
    // Creates the project's own folder along with media, so project.json has somewhere to go.
    std::filesystem::create_directories(dir / "media");
    tk::writeFileAtomically(dir / "project.json", p->toJson().dump());
}

void click(QWidget* w, QPoint at) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
}

// Positions are fractions of the strip's width: with the strip starting at 10 and 200 wide, 0.2 is
// x = 50. Moves go upwards only, so from must not be greater than to. From 0.2 to 0.7 makes about
// ten of them.
void dragSlider(KvSlider* s, double from, double to) {
    const QRect r = s->stripRect();
    auto at = [&](double f) { return QPoint(r.left() + int(r.width() * f), r.center().y()); };
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, at(from));
    for (double f = from; f <= to; f += 0.05) {
        // A move has no button of its own but reports the left one as held, which is how Qt
        // describes a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(at(f)), s->mapToGlobal(QPointF(at(f))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
    }
    // Released at the exact end, as the steps of 0.05 may stop a little short of it through
    // rounding.
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, at(to));
}

// The real page over the real engine, with a stand-in clock for the preview.
class EnginePage {
public:
    // The player factory and the scale are process-wide and have to be set before the screen is
    // created. The constructor then waits for the project to load, and leaves the outcome in ok
    // for the test to check.
    EnginePage(std::shared_ptr<MediaEngine> engine, const std::string& id, Micros length) {
        KvScale::set(1.0);
        // The page gets ownership of the player, and local is only a borrowed pointer to it, not
        // to be used after the page is gone.
        EditorScreen::playerHandleFactory() = [this, length](NativePreviewPlayer&) {
            auto p = std::make_unique<LocalPlayer>(toMs(length));
            local = p.get();
            return p;
        };
        window.resize(1360, 860);
        // Overriding the provider gives the page the engine the test brought along, in place of
        // one it would set up itself.
        container = std::make_unique<tk::ProviderContainer>(
            std::vector<tk::ProviderOverride>{mediaEngineProvider.overrideWithValue(engine)});
        page = new EditorScreen(*container, panels, id);
        window.setCentralWidget(page);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // Both the loaded state and the preview region are needed before a panel can be opened. On
        // a timeout ok is false.
        ok = waitFor([&] { return page->controller().state() && page->region("preview"); }, 30000);
        // The page's endless background drift repaints every frame and starves the loop the
        // engine answers on.
        for (auto* a : window.findChildren<QVariantAnimation*>())
            if (a->loopCount() < 0) a->pause();
        page->buildNow();
    }
    // Saves while the controller is still alive, then takes down the page, and last puts back what
    // is shared by the whole process.
    ~EnginePage() {
        const auto saved = page->controller().saveNow();
        // A save that returned no valid task leaves nothing to wait for.
        waitFor([&] { return !saved.isValid() || saved.isCompleted(); });
        // Deleting a child widget takes it out of its parent, so the window will not delete it
        // again. The container and the panels it was built with are still alive here.
        delete page;
        QTest::qWait(100);
        // The factory holds a pointer to this object, so it must not be left for a later screen to
        // call.
        EditorScreen::playerHandleFactory() = nullptr;
        // The captions test puts in a function that refers to its own locals; the real dialog goes
        // back before another test can reach it.
        toolPanelDialogs().saveCaptions = systemCaptionSaveDialog();
    }
    template <typename P>
    P* open(EditorTool t) {
        // Builds the panel at once and lets pending events run, so callers can use it directly.
        // The result is null when there is no host or its panel is of another type.
        page->model().setOpenTool(t);
        page->buildNow();
        QApplication::processEvents();
        auto* host = page->findChild<ToolPanel*>("tool-panel-host");
        return host ? dynamic_cast<P*>(host->panel()) : nullptr;
    }
    EditorController& ctl() { return page->controller(); }
    // The tests compare this count before and after an action to see that one gesture makes one
    // undo step.
    std::size_t undos() { return ctl().state()->undo().size(); }

    bool ok = false;
    std::unique_ptr<tk::ProviderContainer> container;
    AppEditorPanels panels{nullptr};
    QMainWindow window;
    EditorScreen* page = nullptr;
    LocalPlayer* local = nullptr;
};

// The filter names the test below in full, so the two have to be renamed together. That one sits
// in a suite of its own and skips itself when it is run directly.
TEST(ToolPanelsEngine, CaptionsFromTheDeviceRecogniser) { runChild("ToolPanelsEngineChild.CaptionsPanelShowsRecognisedWords"); }

TEST(ToolPanelsEngineChild, CaptionsPanelShowsRecognisedWords) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    AppLog::init(home());
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(home() / "prefs.json"));
    EnginePair pair;
    const auto speech = Fixtures::speech(
        {.text = "hello world. one two three four five six.", .wordsPerMinute = 160, .voice = "en-us+m1"});
    // Eight words at 160 a minute take about 3 s, so a clip of 8 s holds all of them with silence
    // after.
    const auto clip = clipWithSound("captions-speech.mp4", speech, 8.0);

    // The automatic edit's captions step on the device recogniser, as a new project goes through it.
    auto transcription = transcriptionServiceFor(TranscriptionEngine::local,
                                                 std::make_shared<DeviceTranscriptionService>(pair.app()),
                                                 std::make_shared<ServerTranscriptionService>(std::nullopt, std::nullopt),
                                                 {});
    const auto source = std::make_shared<const MediaSource>(MediaSource{.id = "src_1", .path = clip.string()});
    const auto imported =
        Project::make({.id = "prj_captionsengine", .name = "Speech", .sources = {source}, .stage = ProjectStage::imported});
    AutoEditPipeline pipeline(pair.engine(), transcription, std::make_shared<AutoEditPipeline::LoudnessEnvelopes>());
    ProjectPtr processed;
    bool done = false;
    
    // Each progress event replaces the project, so the last one remains when the stream ends. The
    // subscription is kept in a variable for as long as the test waits on it.
    auto sub = pipeline.run(imported).listen([&](const PipelineProgress& e) { processed = e.project; }, {},
                                             [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 300000));
    ASSERT_TRUE(processed);
    ASSERT_FALSE(processed->captions().empty());
    ASSERT_FALSE(processed->sources().empty());
    // The page loads its project from disk by id, so the processed one has to be written before
    // the page is opened.
    writeProject(processed);

    // The length comes from the processed source, because the one handed to the pipeline was given
    // no duration.
    EnginePage page(pair.engine(), processed->id(), processed->sources()[0]->duration);
    ASSERT_TRUE(page.ok);
    auto* panel = page.open<CaptionsPanel>(EditorTool::captions);
    ASSERT_NE(panel, nullptr);
    // The keyword list shows every word of the transcript as a chip.
    // Not a QObject of its own: found by its C++ type.
    KeywordChips* chips = nullptr;
    for (QWidget* w : panel->findChildren<QWidget*>())
        if (!chips) chips = dynamic_cast<KeywordChips*>(w);
    ASSERT_NE(chips, nullptr);
    // Chips are laid out in rows, so both levels are walked to get the words in one list. Lower
    // case makes the search below independent of how the recogniser writes them.
    QStringList shown;
    for (const auto& row : chips->rows())
        for (const auto& c : row) shown << c.text.toLower();
    EXPECT_EQ(std::size_t(shown.size()), page.ctl().project()->captions().size()) << shown.join(' ').toStdString();
    // One word from the middle stands for the text, so mishearing another does not fail the test.
    EXPECT_TRUE(shown.join(' ').contains("four")) << shown.join(' ').toStdString();

    // "SRT file" through the dialog seam.
    QTemporaryDir out;
    toolPanelDialogs().saveCaptions = [&](QWidget*, const QByteArray&, const QString&,
                                          const QString&) -> QCoro::Task<std::optional<QUrl>> {
        // Answers without waiting for anything and gives a name without an extension. The file
        // read below is speech.srt, so the export has to add it.
        co_return QUrl::fromLocalFile(out.filePath("speech"));
    };
    // The file is read straight after this call with no wait between them, so the export has to be
    // finished when it returns.
    panel->exportCaptions(CaptionFileFormat::srt);
    const std::string srt = tk::readFile((out.path() + "/speech.srt").toStdString());
    EXPECT_NE(QString::fromStdString(srt).toLower().indexOf("four"), -1) << srt;

    // A size drag is one step; "Dark" writes its colour.
    const std::size_t before = page.undos();
    auto* size = panel->findChild<KvSlider*>("capSize");
    ASSERT_NE(size, nullptr);
    dragSlider(size, 0.2, 0.7);
    // The drag sends about ten moves, yet the count may rise by only one.
    EXPECT_EQ(page.undos(), before + 1);
    KvChoiceChip* dark = nullptr;
    if (auto* row = panel->findChild<KvChoiceRowBase*>("capBackground"))
        for (int i = 0; i < row->count(); ++i)
            if (row->chip(i)->label() == "Dark") dark = row->chip(i);
    ASSERT_NE(dark, nullptr);
    click(dark, dark->rect().center());
    EXPECT_EQ(page.ctl().project()->settings().captions().background, 3003121664u);
    // One step for the drag and one for the chip, both counted from the same start.
    EXPECT_EQ(page.undos(), before + 2);
}

// Speech, a 1.5 s pause, speech, reopened with nothing measured: the cut panel asks the
// engine for the loudness itself and one drag of "Minimum silence" cuts the pause.
TEST(ToolPanelsEngine, CutPanelMeasuresAndCutsThePause) {
    AppLog::init(home());
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(home() / "prefs.json"));
    EnginePair pair;
    const auto first = Fixtures::speech({.text = "here is the first part", .wordsPerMinute = 160});
    const auto second = Fixtures::speech({.text = "and the second part", .wordsPerMinute = 160});
    // The length of the first part is also where the pause begins in the joined sound. The probe
    // reports it as text, hence the conversion.
    const double firstSeconds = std::stod(Fixtures::probe(first)["format"]["duration"].get<std::string>());
    // pad_dur adds 1.5 s of silence to the first part only, before the two are joined. Both are
    // brought to 48000 Hz first, since concat needs matching streams.
    const auto audio = Fixtures::ffmpeg(
        "cut-speech-pause.wav", {"-i", first.string(), "-i", second.string(), "-filter_complex",
                                 "[0:a]aresample=48000,apad=pad_dur=1.5[a0];[1:a]aresample=48000[a1];[a0][a1]concat=n=2:v=0:a=1"});
    const double total = std::stod(Fixtures::probe(audio)["format"]["duration"].get<std::string>());
    const auto clip = clipWithSound("cut-speech-pause.mp4", audio, total);
    // Rounded down to whole milliseconds: 4.2379 s becomes 4237 ms.
    const Micros length = fromMs(static_cast<std::int64_t>(total * 1000));
    const auto source = std::make_shared<const MediaSource>(
        MediaSource{.id = "src_1", .path = clip.string(), .duration = length, .width = 160, .height = 90});
    // One segment spans the whole source, so any division found later was made by the panel.
    const auto seg = Segment::make({.src = "src_1", .start = 0, .end = length});
    writeProject(Project::make({.id = "prj_cutengine00001", .name = "Pause", .sources = {source},
                                .timeline = Timeline({seg}), .stage = ProjectStage::ready}));

    EnginePage page(pair.engine(), "prj_cutengine00001", length);
    ASSERT_TRUE(page.ok);
    auto* panel = page.open<CutPanel>(EditorTool::cut);
    ASSERT_NE(panel, nullptr);
    // The measuring has to be over before the drag, which needs the loudness to find the pause.
    ASSERT_TRUE(waitFor([&] { return !panel->measuring(); }, 60000));
    // The result is filed under the source's id in the services the page shares, not kept in the
    // panel alone.
    EXPECT_TRUE(page.ctl().services().loudness->count("src_1"));
    const std::size_t before = page.undos();
    auto* minSilence = panel->findChild<KvSlider*>("cutMinSilence");
    ASSERT_NE(minSilence, nullptr);
    // A short drag of about five moves, which again has to count as a single step.
    dragSlider(minSilence, 0.05, 0.3);
    EXPECT_EQ(page.undos(), before + 1);
    const Timeline& tl = page.ctl().project()->timeline();
    // If the first part lasts 1.8 s, the pause runs from 1800 to 3300 ms, and a cut between 1300
    // and 3800 ms is accepted below.
    const Micros pauseStart = fromMs(static_cast<std::int64_t>(firstSeconds * 1000));
    const Micros pauseEnd = pauseStart + fromMs(1500);
    bool pauseCut = false;
    for (std::size_t i = 0; i < tl.size(); ++i) {
        // A cut part stays in the timeline as a disabled segment with its reason, so the search
        // looks for that and not for a gap.
        const SegmentPtr& s = tl[i];
        // Inside the pause, widened by the quiet lead-in and tail of the spoken parts.
        if (!s->enabled() && s->reason() == "silence" && s->start() >= pauseStart - fromMs(500) &&
            s->end() <= pauseEnd + fromMs(500))
            pauseCut = true;
    }
    EXPECT_TRUE(pauseCut) << tl.toJson().dump();
}

}  // namespace
}  // namespace tessaro::test
