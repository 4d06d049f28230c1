/*
 * Tests the sections of the settings page and the code behind them: caption preview, the user's
 * own API keys, the agent connector, the updater, licences and stored preferences. A section test
 * typically prepares a container, builds the page or a single section over it, clicks or types,
 * then reads widgets, preferences or a key store held in memory. Fakes for the clock, the HTTP
 * server and the platform channel have to be in place before the widgets are built, since these
 * may ask at once. Answers from coroutines, channels and the writer thread come later, so the
 * tests run the event loop before looking.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <map>

#include "core/app_dirs.h"
#include "core/system_bridge.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "features/account/data/tessaro_api.h"
#include "features/account/application/byok_controller.h"
#include "features/account/data/byok_store.h"
#include "features/account/data/llm_key_tester.h"
#include "features/settings/application/caption_preview.h"
#include "features/settings/application/settings_texts.h"
#include "core/prefs/key_value_store.h"
#include "core/prefs/prefs_controller.h"
#include "core/ui/settings_kit.h"
#include "features/settings/presentation/settings_screen.h"
#include "support/bare_seams.h"
#include "support/settled.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/state/provider.h"

using namespace tessaro;

namespace {

// Handles pending events n times, as one event may post the next. Sections that read keys through
// coroutines ask for more rounds.
void settle(int n = 5) {
    for (int i = 0; i < n; ++i) QApplication::processEvents();
}

TEST(CaptionPreviewText, WordsHighlightCaseAndSize) {
    const auto clean = CaptionStyle::byId("clean");
    const QString sample = "Your video comes alive in one click";
    struct Case {
        int words;
        bool keywords, upper;
        std::string size;
        QString joined;
        int highlighted;
    };
    // The word count is held between 1 and the length of the sample: 0 still shows one word and 99
    // shows all seven. The highlight falls on the second word, or on the first when there is no
    // other, and -1 means none because keywords are off.
    const Case cases[] = {
        {4, true, false, "m", "Your video comes alive", 1},
        {1, true, false, "m", "Your", 0},
        {6, true, false, "m", "Your video comes alive in one", 1},
        {99, false, false, "m", "Your video comes alive in one click", -1},
        {0, true, true, "m", "YOUR", 0},
    };
    for (const auto& c : cases) {
        const auto t = captionPreviewText(*clean, c.upper, c.size, c.words, c.keywords, sample);
        QString joined;
        for (const auto& s : t.spans) joined += s.text;
        EXPECT_EQ(joined, c.joined) << c.words;
        EXPECT_EQ(t.highlighted, c.highlighted) << c.words;
        // Words carry the space that follows them, but the last must not, or centred text would
        // sit off centre.
        EXPECT_FALSE(t.spans.back().text.endsWith(' '));
    }
    // The highlighted word takes the style's highlight colour, the others its text colour.
    CaptionStyle s = *clean;
    // Distinct colours on a copy of the style, so the checks can tell which field a span took its
    // colour from.
    s.textColor = 0xFFFFFFFF;
    s.highlightColor = 0xFFFFD60A;
    s.highlightBackground = 0xFF000000;
    const auto t = captionPreviewText(s, false, "m", 4, true, sample);
    EXPECT_EQ(t.spans[1].text, "video ");
    EXPECT_EQ(t.spans[1].color, 0xFFFFD60Au);
    EXPECT_EQ(t.spans[1].background, std::optional<Argb>(0xFF000000));
    EXPECT_EQ(t.spans[0].color, 0xFFFFFFFFu);
    // A background belongs to the highlighted word; the others have none at all, not a transparent
    // one.
    EXPECT_EQ(t.spans[0].background, std::nullopt);

    // The size is scaled, then held between 14 and 40. Small is 0.8 times, so 26 gives 20.8; 36 in
    // large stops at 40, and 12 in medium is raised to 14.
    s.fontSize = 26;
    EXPECT_DOUBLE_EQ(captionPreviewText(s, false, "s", 4, true, sample).fontSize, 20.8);
    s.fontSize = 36;
    EXPECT_DOUBLE_EQ(captionPreviewText(s, false, "l", 4, true, sample).fontSize, 40);
    s.fontSize = 12;
    EXPECT_DOUBLE_EQ(captionPreviewText(s, false, "m", 4, true, sample).fontSize, 14);

    // The offset is 0.72 of the given length, negative towards the top and zero in the middle.
    EXPECT_DOUBLE_EQ(captionPreviewOffset("top", 100), -72);
    EXPECT_DOUBLE_EQ(captionPreviewOffset("middle", 100), 0);
    EXPECT_DOUBLE_EQ(captionPreviewOffset("bottom", 100), 72);
}

TEST(AiTexts, FootAndConnectorAddress) {
    EXPECT_TRUE(byokFootText(LlmProvider::anthropic).contains("0,05 €"));
    EXPECT_TRUE(byokFootText(LlmProvider::openai).contains("0,02 €"));
    EXPECT_TRUE(byokFootText(LlmProvider::openai).contains("OpenAI"));
    // The program's own provider has no cost per request, so its text must not name a price.
    EXPECT_FALSE(byokFootText(LlmProvider::tessaro).contains("€"));
    EXPECT_EQ(agentConnectorAddress("https://auth.example.com"), "https://auth.example.com/mcp");
    // With no server address there is nothing to connect to, and no address is given instead of a
    // bare path.
    EXPECT_EQ(agentConnectorAddress(""), std::nullopt);

    // Agents are allowed unless the answer says false outright: a missing or null field counts as
    // allowed.
    const std::pair<const char*, bool> allowed[] = {
        {"{}", true}, {R"({"enabled": null})", true}, {R"({"enabled": true})", true}, {R"({"enabled": false})", false}};
    for (auto [text, on] : allowed) EXPECT_EQ(agentsAllowed(Json::parse(text)), on) << text;
    EXPECT_FALSE(agentsSuspended(Json::parse(R"({"suspended_until": null})")));
    EXPECT_TRUE(agentsSuspended(Json::parse(R"({"suspended_until": "2026-05-01T00:00:00Z"})")));
}

// Keeps keys in a map so that tests can look at what was saved. The methods are coroutines that
// never suspend, so a call has done its work by the time it returns its task.
class MemoryByokStore final : public ByokStore {
public:
    QCoro::Task<std::optional<std::string>> read(LlmProvider p) override {
        auto it = keys.find(p);
        co_return it == keys.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    QCoro::Task<> write(LlmProvider p, std::string key) override {
        keys[p] = key;
        co_return;
    }
    QCoro::Task<> remove(LlmProvider p) override {
        keys.erase(p);
        co_return;
    }
    std::map<LlmProvider, std::string> keys;
};

class SectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TESSARO_HOME", dir.path().toUtf8());
        // Starts without a sign-in server from the environment, so a test that needs one has to
        // provide it itself.
        qunsetenv("TESSARO_AUTH_URL");
    }
    void TearDown() override { qunsetenv("TESSARO_HOME"); }
    template <typename W = QWidget>
    W* find(QWidget& root, const QString& name) {
        return root.findChild<W*>(name);
    }
    void click(QWidget* w) {
        // A failed assertion here leaves this helper and not the calling test, which goes on with
        // its next line.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, 6));
        settle();
    }
    QTemporaryDir dir;
    tessaro_test::BareSettingsParts parts;
};

TEST_F(SectionsTest, CaptionDefaultsFallBackToPopAndPreviewFollowsPrefs) {
    tk::ProviderContainer c;
    // An id that no style has. The select falls back to Pop, not to the default written in this
    // preference.
    setPref(c, Pref<std::string>{"cap.style", "clean"}, "nope");
    SettingsScreen screen(c, parts, SettingsSection::captions);
    screen.resize(1100, 800);
    screen.show();
    settle();
    auto* select = find<SSelectBase>(screen, "cap-style");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->shownLabel(), "Pop");
    ASSERT_NE(find(screen, "cap-preview"), nullptr);
}

TEST_F(SectionsTest, AudioLevelRowOnlyWhileNormalising) {
    tk::ProviderContainer c;
    const Pref<bool> normalize{"audio.normalize", true};
    const Pref<std::int64_t> lufs{"audio.lufs", -14};
    setPref(c, lufs, -9);
    SettingsScreen screen(c, parts, SettingsSection::audio);
    screen.resize(1100, 800);
    screen.show();
    settle();
    auto* level = find(screen, "audio-lufs");
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->isVisible());
    // The row is hidden and not removed, so the pointer stays good, and the chosen level is still
    // stored when normalising is turned on again.
    setPref(c, normalize, false);
    settle();
    EXPECT_FALSE(level->isVisible());
    EXPECT_EQ(readPref(c, lufs), -9);
}

TEST_F(SectionsTest, TranscriptionEngineAndVocabulary) {
    tk::ProviderContainer c;
    const Pref<std::string> vocab{"tx.vocabulary", ""};
    setPref(c, vocab, "Tessaro, Kalvio");
    SettingsScreen screen(c, parts, SettingsSection::transcription);
    screen.resize(1100, 800);
    screen.show();
    settle();
    click(find(screen, "tx-engine-server"));
    EXPECT_EQ(c.read(appSettingsProvider).engine, TranscriptionEngine::server);

    auto* field = find<SField>(screen, "tx-vocabulary");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Tessaro, Kalvio");
    // A change from elsewhere does not overwrite the field; typing stores the whole text.
    setPref(c, vocab, "other");
    settle();
    // The field takes the preference once, when it is built. Following later changes could replace
    // text while the user is typing it.
    EXPECT_EQ(field->text(), "Tessaro, Kalvio");
    // Typed text goes in at the cursor, so it is moved to the end first.
    field->textEdit()->moveCursor(QTextCursor::End);
    QTest::keyClicks(field->textEdit(), ", Liege");
    // The field's whole text replaces the value set from elsewhere, so nothing of that value
    // remains.
    EXPECT_EQ(readPref(c, vocab), "Tessaro, Kalvio, Liege");
}

class AiSectionTest : public SectionsTest {
protected:
    void SetUp() override {
        // The base must run first, since it sets the home folder; overriding SetUp does not call
        // it by itself.
        SectionsTest::SetUp();
        store = std::make_shared<MemoryByokStore>();
    }
    std::shared_ptr<MemoryByokStore> store;
};

TEST_F(AiSectionTest, MissingKeyRowSaveTestAndBlankSubmit) {
    // The cast gives the override the interface type the provider holds, while the test keeps the
    // concrete pointer to look at the keys.
    tk::ProviderContainer c({byokStoreProvider.overrideWithValue(std::static_pointer_cast<ByokStore>(store))});
    SettingsScreen screen(c, parts, SettingsSection::ai);
    screen.resize(1100, 900);
    screen.show();
    settle(20);
    auto* missing = find(screen, "ai-provider-missing");
    ASSERT_NE(missing, nullptr);
    // The warning depends on the chosen provider: it appears once openai is selected and has no
    // key, and goes when one is saved.
    EXPECT_FALSE(missing->isVisible());
    setPref(c, prefs::aiProvider, "openai");
    settle(20);
    EXPECT_TRUE(missing->isVisible());

    auto* field = find<SField>(screen, "ai-key-openai-field");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->lineEdit()->isEnabled());
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    click(find(screen, "ai-key-openai-eye"));
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);
    // Saving is offered once the field holds something typed.
    EXPECT_FALSE(find(screen, "ai-key-openai-save")->isVisible());
    QTest::keyClicks(field->lineEdit(), "  sk-test-123 ");
    ASSERT_TRUE(find(screen, "ai-key-openai-save")->isVisible());
    click(find(screen, "ai-key-openai-save"));
    settle(20);
    // The blanks around the typed key are cut off before it is stored.
    EXPECT_EQ(store->keys[LlmProvider::openai], "sk-test-123");
    EXPECT_FALSE(missing->isVisible());
    EXPECT_TRUE(find(screen, "ai-key-openai-result")->isVisible());
    EXPECT_TRUE(find(screen, "ai-key-openai-delete")->isVisible());
    EXPECT_FALSE(find(screen, "ai-key-openai-save")->isVisible());

    // Typing clears the outcome line; blanks submitted delete the key with no dialog.
    field->lineEdit()->selectAll();
    // The old text is selected, so the blanks replace it. Trimmed, they leave nothing, and that is
    // taken as a wish to delete the key.
    QTest::keyClicks(field->lineEdit(), "   ");
    EXPECT_FALSE(find(screen, "ai-key-openai-result")->isVisible());
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    settle(20);
    EXPECT_EQ(store->keys.count(LlmProvider::openai), 0u);
    EXPECT_EQ(field->text(), "");
    // Confirmation dialogs are sheets, so finding none shows that the deletion did not ask.
    EXPECT_TRUE(screen.findChildren<KvSheet*>().isEmpty());
    EXPECT_TRUE(missing->isVisible());
}

TEST_F(AiSectionTest, CopyKeepsCopiedTwoSecondsAfterTheLastPressAndSessionsJump) {
    // Set up before the section is built, so that the button's timer runs on this clock.
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    TessaroApiOptions api;
    // The connector address is made from this base. Without it there would be no address to copy.
    api.services.authBase = "https://auth.example.com";
    tk::ProviderContainer c({byokStoreProvider.overrideWithValue(std::static_pointer_cast<ByokStore>(store)),
                             tessaroApiProvider.overrideWithValue(std::make_shared<TessaroApi>(api))});
    QWidget* section = buildAiSection(c);
    section->resize(900, 1400);
    section->show();
    settle();
    auto* copy = find<KvButton>(*section, "ai-mcp-copy");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isEnabled());
    click(copy);
    EXPECT_EQ(copy->label(), "Copied");
    // Times from the first press: pressed again at 1500 ms, still Copied at 3000, back to Copy at
    // 3600. A timer left over from the first press would have reset the label at 2000.
    clock.advance(tk::Millis(1500));
    click(copy);
    clock.advance(tk::Millis(1500));
    EXPECT_EQ(copy->label(), "Copied");
    clock.advance(tk::Millis(600));
    EXPECT_EQ(copy->label(), "Copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://auth.example.com/mcp");
    // Signed out: the sign-in row stands for the agent limits; the sessions row is always there.
    EXPECT_NE(find(*section, "ai-mcp-signin"), nullptr);
    EXPECT_EQ(find(*section, "ai-agents-on"), nullptr);
    click(find(*section, "ai-mcp-sessions"));
    EXPECT_EQ(c.read(settingsJumpProvider), std::optional(SettingsSection::account));
    // The section was built without a parent, so the test deletes it, while the container and the
    // clock it uses still exist.
    delete section;
}

TEST_F(SectionsTest, AboutShowsTheUpdaterAsTheHostReportsIt) {
    // What the pretended host remembers. With refuse set it answers a change with success but
    // keeps its old value, so the page has to ask again to learn the truth.
    struct Host {
        bool autoCheck = true;
        bool refuse = false;
        double lastCheck = 0;
    } host;
    // The handler goes in before the screen is built, because the section asks the host for its
    // updater state when it opens.
    tk::MethodChannel system(kSystemChannel, tk::platformMessenger());
    system.setMethodCallHandler([&host](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (call.method == "updates")
            return result->success(tk::EncodableMap{{"auto", host.autoCheck}, {"available", true}, {"lastCheck", host.lastCheck}});
        if (call.method == "setAutoUpdate") {
            if (!host.refuse) host.autoCheck = call.arguments.get<bool>();
            return result->success(tk::EncodableValue());
        }
        result->notImplemented();
    });
    tk::ProviderContainer c;
    SettingsScreen screen(c, parts, SettingsSection::about);
    screen.resize(1100, 900);
    screen.show();
    // The update rows appear after the host has answered, so their presence is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(screen, "about-check") != nullptr; }));
    // A last check of 0 stands for never checked, so no time is shown.
    EXPECT_FALSE(find<SRow>(screen, "about-check")->showsSubtitle());
    EXPECT_TRUE(find<QWidget>(screen, "about-version")->isVisible());

    host.refuse = true;
    auto* autoRow = find<SSwitch>(screen, "about-auto");
    ASSERT_NE(autoRow, nullptr);
    ASSERT_TRUE(autoRow->value());
    click(autoRow);  // the row's tap turns it off and runs the change
    const Pref<bool> mirror{"about.autoUpdate", true};
    // The preference follows the tap at first. What the host reports afterwards decides what the
    // switch shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readPref(c, mirror); }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* row = find<SSwitch>(screen, "about-auto");
        // The refreshed state brings a new row. The old pointer may be dangling by now, so it is
        // compared but never used, and the new row shows the host's unchanged value.
        return row && row != autoRow && row->value();
    }));
    // The messenger outlives this test, and the handler refers to the local host, so it is taken
    // out before that goes away.
    system.setMethodCallHandler(nullptr);
}

TEST_F(SectionsTest, LicencesListFlagIconsFirstWhenTheirTextShips) {
    QTemporaryDir assets;
    qputenv("TESSARO_ASSETS", assets.path().toUtf8());
    QDir(assets.path()).mkpath("licenses");
    auto write = [&](const QString& rel, const QByteArray& text) {
        QFile f(assets.path() + "/" + rel);
        // The assertion leaves this lambda alone. The file closes when f goes out of scope, so its
        // text can be read on return.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("licenses/qt.txt", "LGPL");
    write("licenses/ffmpeg.txt", "LGPL 2.1");
    // The folder is read again on each call, so a text written between two calls appears in the
    // second.
    auto names = [] {
        QStringList out;
        for (const auto& [n, t] : licenceEntries()) out << n;
        return out;
    };
    EXPECT_EQ(names(), QStringList({"Qt", "FFmpeg"}));
    QDir(assets.path()).mkpath("flags");
    write("flags/LICENSE-flag-icons.txt", "MIT");
    // The icons' licence lies in another folder and is listed before the program's libraries when
    // its file is there.
    EXPECT_EQ(names().first(), "flag-icons");
    EXPECT_EQ(names().size(), 3);

    QWidget window;
    window.resize(1400, 1000);
    window.show();
    settle();
    KvSheet* sheet = showLicenses(&window);
    ASSERT_NE(sheet, nullptr);
    // The sheet opens with an animation, so its size is checked after it has come to rest.
    ASSERT_TRUE(tessaro_test::waitSettled(sheet));
    auto* box = window.findChild<QWidget*>("licenses");
    ASSERT_NE(box, nullptr);
    EXPECT_LE(box->width(), KvScale::ipx(680));
    EXPECT_LE(box->height(), KvScale::ipx(720));
    const auto entries = box->findChildren<QWidget*>("licence-entry");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(static_cast<SText*>(entries.first())->text(), "flag-icons");
    // Becomes null when the sheet is deleted, so the wait below ends with its real destruction and
    // not when it is merely hidden. The raw pointer could not be tested after that.
    QPointer<KvSheet> guard = sheet;
    click(window.findChild<QWidget*>("licenses-close"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !guard; }, 30000));
    qunsetenv("TESSARO_ASSETS");
}

// The build copies the licence texts into its own tree and the About section reads them
// there; nothing is written into the sources.
TEST_F(SectionsTest, LicenceTextsComeFromTheBuildTree) {
    // An override from the environment would hide the folder under test.
    qunsetenv("TESSARO_ASSETS");
    const std::filesystem::path built = AppDirs::builtAssets();
    // Normalised as text, without touching the disk, so that two spellings of one path would not
    // pass as different.
    EXPECT_NE(built.lexically_normal(), (std::filesystem::path(TESSARO_SOURCE_DIR) / "assets").lexically_normal());
    // The build can copy Qt's text only where the system has it installed. The check above needs
    // no such file and runs in any case.
    if (!std::filesystem::exists("/usr/share/doc/libqt6core6/copyright")) GTEST_SKIP() << "Qt's licence is not installed";
    EXPECT_TRUE(std::filesystem::exists(built / "licenses" / "qt.txt"));
    QStringList names;
    for (const auto& [n, t] : licenceEntries()) names << n;
    EXPECT_TRUE(names.contains("Qt")) << names.join(", ").toStdString();
}

}  // namespace

namespace {

TEST_F(SectionsTest, AFailedPreferenceWriteIsReportedOncePerRunNotThrown) {
    // A folder where the file should be: every write fails.
    const auto file = std::filesystem::path(dir.path().toStdString()) / "blocked.json";
    // The folder inside keeps the path occupied by a directory that is not empty, so a file can be
    // neither opened nor put in its place.
    std::filesystem::create_directories(file / "inside");
    auto store = std::make_shared<KeyValueStore>(file);
    // The container is given a controller over this store, and the test keeps the store too so
    // that it can flush it.
    tk::ProviderContainer c({prefsProvider.overrideWith([store](tk::Ref&) { return std::make_shared<PrefsController>(store); })});
    SettingsScreen screen(c, parts, SettingsSection::notifications);
    screen.resize(1000, 700);
    screen.show();
    // The toast is looked for inside this screen, so the screen is made the active window before
    // any write fails.
    QApplication::setActiveWindow(&screen);
    settle();
    const Pref<bool> news{"notif.news", false};
    EXPECT_NO_THROW(setPref(c, news, true));
    EXPECT_TRUE(readPref(c, news));  // published even though it is not stored
    EXPECT_NO_THROW(setPref(c, news, false));
    // The failure comes back from the writer thread: wait for the toast, then for any second one.
    store->flush();
    // Both writes above fail, but the user is told once, so one toast must be left after the
    // events have been handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.findChildren<KvToast*>().isEmpty(); }, 30000));
    settle();
    EXPECT_EQ(screen.findChildren<KvToast*>().size(), 1);
}

}  // namespace

namespace {

TEST(PrefsWriteBehind, LastValueWinsAndLaterWritesLandAfter) {
    QTemporaryDir dir;
    const auto file = std::filesystem::path(dir.path().toStdString()) / "prefs.json";
    {
        KeyValueStore store(file);
        // Sixty-one writes in a row, as from a dragged slider. The last is 60 / 60 = 1.0, and
        // older values still waiting may be dropped.
        for (int i = 0; i <= 60; ++i) store.setSoon("pref.audio.music", PrefValue(i / 60.0));
        EXPECT_EQ(store.getDouble("pref.audio.music"), 1.0);  // in memory at once
        store.setSoon("pref.look.textScale", PrefValue(1.15));
        store.set("ui.scale", PrefValue(0.9775));  // waits for the pending write, then its own
        // A second store reads the file itself, so this value can come only from the pending write
        // that set waited for.
        EXPECT_DOUBLE_EQ(*KeyValueStore(file).getDouble("pref.look.textScale"), 1.15);
        // Still pending when the block ends, so the value is on disk afterwards only because the
        // destructor waits for the writer.
        store.setSoon("pref.look.textScale", PrefValue(1.2));
    }  // the store's end waits for its writer
    KeyValueStore again(file);
    EXPECT_DOUBLE_EQ(*again.getDouble("pref.audio.music"), 1.0);
    EXPECT_DOUBLE_EQ(*again.getDouble("pref.look.textScale"), 1.2);
    EXPECT_DOUBLE_EQ(*again.getDouble("ui.scale"), 0.9775);
}

}  // namespace

#include "support/fake_http_server.h"

namespace {

TEST_F(AiSectionTest, KeyTestShowsTheOutcomeUntilTheFieldIsEdited) {
    tessaro::test::FakeHttpServer server;
    // Answers are given in the order they were queued: the first test of the key is accepted, the
    // second refused with 401.
    server.enqueue(tessaro::test::FakeHttpServer::Response::json({{"data", {{{"id", "gpt-test"}}}}}));
    server.enqueue(tessaro::test::FakeHttpServer::Response::json({{"error", "bad key"}}, 401));
    LlmKeyTester::Options options;
    // Sends the tester to the local server, so no request leaves the machine.
    options.openaiBase = server.baseUrl();
    tk::ProviderContainer c({byokStoreProvider.overrideWithValue(std::static_pointer_cast<ByokStore>(store)),
                             llmKeyTesterProvider.overrideWithValue(std::make_shared<LlmKeyTester>(options))});
    QWidget* section = buildAiSection(c);
    section->resize(900, 1400);
    section->show();
    settle(20);
    auto* field = find<SField>(*section, "ai-key-openai-field");
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(find(*section, "ai-key-openai-test")->isEnabled());  // nothing to test yet
    QTest::keyClicks(field->lineEdit(), "sk-abc");
    auto* result = find(*section, "ai-key-openai-result");
    auto* text = static_cast<SText*>(find(*section, "ai-key-openai-result-text"));
    ASSERT_NE(text, nullptr);
    // Empty while the line is hidden, so waiting for text also waits for the line to be shown.
    auto message = [&] { return result->isVisible() ? text->text() : QString(); };
    click(find(*section, "ai-key-openai-test"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message().isEmpty(); }, 30000));
    EXPECT_TRUE(message().startsWith("Key accepted")) << message().toStdString();
    EXPECT_TRUE(store->keys.empty());  // a test stores nothing
    click(find(*section, "ai-key-openai-test"));
    // Waits for the new wording and not just for any text, because the line may still show the
    // first outcome until the second answer arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return message().startsWith("Key refused"); }, 30000));
    EXPECT_EQ(message(), "Key refused by OpenAI: check it.");
    // One more character makes it a different key, so the outcome no longer applies and is hidden,
    // while saving is still offered.
    QTest::keyClicks(field->lineEdit(), "d");
    EXPECT_FALSE(result->isVisible());
    EXPECT_TRUE(find(*section, "ai-key-openai-save")->isVisible());
    // Built without a parent, so it is deleted by hand before the container it reads from goes
    // away.
    delete section;
}

}  // namespace
