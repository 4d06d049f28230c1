/*
 * Tests the audio effects panel from its plain helper functions up to rendered pictures. The first
 * two tests pass numbers and effect chains straight to the text and list-edit functions, and the
 * widget tests then drive a live AudioFxEditor with mouse events. There the chain lives in Host:
 * the editor reports an edit through onChanged, Host stores it and hands fresh inputs back, and
 * the tests read Host's list and step count. The parameterised test at the end renders the two
 * halves of the panel under each pairing of theme and scale.
 */
#include "features/editor/presentation/panels/audio_fx_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "core/ui/kv_switch.h"
#include "features/effects/domain/audio_fx_catalog.h"
#include "l10n/l10n.h"

namespace tessaro {
namespace {

// Expected texts use the minus sign U+2212 and not the ASCII hyphen, so a formatter that printed a
// plain "-2" would fail. Building it from the code point keeps the two look-alike characters apart
// in the source.
const QString kMinus = QString(QChar(0x2212));

TEST(AudioFxTexts, ValueTextsAndBandGains) {
    // Height 0 is +12 dB and 64 is -12 dB, so one unit is worth 0.375 dB: 28 gives 12 - 10.5 =
    // 1.5. Results land on half decibels, as 30 gives 0.75 and reads 1. Zero wins near the middle:
    // 30.7 gives 0.4875, which is nearest to 0.5 but must read 0. Past the end, 80 is held at -12.
    struct GainCase {
        double y, gain;
    } gains[] = {{0, 12}, {64, -12}, {32, 0}, {30.7, 0}, {31, 0}, {30, 1}, {28, 1.5}, {16, 6}, {80, -12}};
    for (const auto& c : gains) EXPECT_DOUBLE_EQ(eqGainAt(c.y), c.gain) << c.y;
    EXPECT_EQ(eqGainText(3), "+3 dB");
    EXPECT_EQ(eqGainText(-2.5), kMinus + "2.5 dB");
    EXPECT_EQ(eqGainText(0), "0 dB");
    EXPECT_EQ(pitchNumber(3), "+3");
    EXPECT_EQ(pitchNumber(-2), kMinus + "2");
    EXPECT_EQ(pitchNumber(0.3), "0");
    EXPECT_EQ(lufsText(-14), kMinus + "14 LUFS");
    EXPECT_EQ(fadeSecondsText(1500), "1.5 s");
    // Fades snap to steps of 50 ms: 1523 is nearer to 1500, 1526 nearer to 1550.
    EXPECT_EQ(fadeRounded(1523), 1500);
    EXPECT_EQ(fadeRounded(1526), 1550);
    EXPECT_EQ(eqBandCaption(125), "125");
    EXPECT_EQ(eqBandCaption(16000), "16k");
    const L10n& l = L10n::of();
    AudioFx denoise = AudioFxEdits::fresh("denoise");
    EXPECT_EQ(noiseProfileText(denoise, l), "Profile: first 300 ms of the clip");
    // 83450 ms is 1 minute 23.45 seconds; the text has one decimal and shows 23.4, so the
    // remaining 50 ms do not push it up.
    EXPECT_EQ(noiseProfileText(denoise.withParam("profileAt", 83450), l), "Profile: 300 ms at 01:23.4");
    EXPECT_EQ(l.afxPitchValue(pitchNumber(3)), "+3 semitones");
    EXPECT_EQ(audioFxLabel("chipmunk", l), "High voice");
    EXPECT_EQ(audioFxLabel("pitch", l), "pitch");
}

TEST(AudioFxEditsTest, ListEditsKeepOrderAndSendOnlyRealChanges) {
    const AudioFxChain start{AudioFxEdits::fresh("echo"), AudioFxEdits::fresh("denoise")};
    // Switching on appends the catalog defaults last; off removes every effect of the id.
    auto on = AudioFxEdits::toggled(start, "compressor", true);
    // Has to be an ASSERT, because the checks below index and dereference the third element.
    ASSERT_EQ(on.size(), 3u);
    EXPECT_EQ(on.back(), AudioFxCatalog::byId("compressor")->create());
    EXPECT_EQ(AudioFxCatalog::compressorPresetOf(on.back()), "voice");
    EXPECT_EQ(AudioFxEdits::toggled(on, "echo", false).front().id, "denoise");
    // "None" drops the creative effect and keeps the rest in order; another one replaces it.
    EXPECT_EQ(AudioFxEdits::creativeChosen(on, "none"), (AudioFxChain{on[1], on[2]}));
    const auto robot = AudioFxEdits::creativeChosen(on, "robot");
    // The replacement goes to the end of the chain and not into the slot echo had.
    EXPECT_EQ(robot.back().id, "robot");
    EXPECT_EQ(AudioFxEdits::currentCreative(robot)->id, "robot");
    // Pitch: a move within the same semitone sends nothing; back to 0 removes it.
    auto p3 = AudioFxEdits::pitchMoved(start, 2.6);
    // 2.6 rounds to 3 semitones. From there 3.4 rounds to 3 again and yields an empty optional,
    // while 0.2 rounds to 0 and yields a chain equal to the start.
    ASSERT_TRUE(p3);
    EXPECT_EQ(AudioFxCatalog::pitchOf(AudioFxList::byId(*p3, "pitch")), 3);
    EXPECT_FALSE(AudioFxEdits::pitchMoved(*p3, 3.4));
    EXPECT_EQ(AudioFxEdits::pitchMoved(*p3, 0.2), start);
    EXPECT_FALSE(AudioFxEdits::pitchMoved(start, 0.4));
    // Compressor presets overlay their four values.
    const AudioFx light = AudioFxEdits::withCompressorPreset(on.back(), "light");
    EXPECT_EQ(light.num("th", 0), -12);
    EXPECT_EQ(light.num("ratio", 0), 2);
    EXPECT_EQ(light.num("att", 0), 20);
    EXPECT_EQ(light.num("rel", 0), 200);
    // Equaliser: flat removes (or sends nothing without an effect); gains round to one decimal.
    EXPECT_FALSE(AudioFxEdits::eqSet(start, {}));
    // 3.04 is stored as 3.0 and -1.26 as -1.3. An empty gain list counts as flat, which is why
    // passing {} further down takes the effect out again.
    auto eq = AudioFxEdits::eqSet(start, {3.04, 0, 0, 0, 0, 0, 0, 0, 0, -1.26});
    ASSERT_TRUE(eq);
    EXPECT_EQ(AudioFxList::byId(*eq, "eq")->params["g"], Json::parse("[3.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,-1.3]"));
    EXPECT_EQ(AudioFxEdits::eqSet(*eq, {}), start);
    EXPECT_EQ(AudioFxCatalog::eqPresetOf(AudioFxEdits::eqPresetGains("voice")), "voice");
    // With an empty chain, a non-zero last argument is enough for a true result; with both numbers
    // at 0 the result is false.
    EXPECT_TRUE(applyAllShown(true, true, {}, 0, 100));
    EXPECT_FALSE(applyAllShown(true, true, {}, 0, 0));
}

// A host that keeps the list, counts undo steps the way the editor does (one per drag start
// and per discrete change) and hands the new list back.
struct Host {
    AudioFxChain list;
    int steps = 0;
    bool dragging = false;
    // Set by the test once the editor exists, because the editor's constructor already needs
    // inputs(). onChanged dereferences it, so it must be set before the first event.
    AudioFxEditor* editor = nullptr;

    AudioFxEditor::Inputs inputs(std::set<AudioFxPart> parts = {AudioFxPart::sound, AudioFxPart::creative}) {
        AudioFxEditor::Inputs in;
        in.parts = parts;
        in.effects = list;
        // The list is stored before inputs() is called, since inputs() copies from it; the other
        // order would hand the editor its old chain. The parts are read back from the editor so
        // that a panel showing one half keeps showing that half.
        in.onChanged = [this](const AudioFxChain& next, bool history) {
            if (history) ++steps;
            list = next;
            editor->setInputs(inputs(editor->inputs().parts));
        };
        // A drag is counted here, at its start; the moves that follow must arrive with history
        // false or they would be counted again.
        in.onDragStart = [this] { ++steps; };
        in.sourceTimeMs = [] { return std::int64_t{83450}; };
        return in;
    }
};

template <typename T>
T* child(QWidget* root, const QString& key) {
    // Looks the widget up by object name at any depth. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value, so a missing key is logged and null is
    // returned.
    auto* w = root->findChild<T*>(key);
    EXPECT_NE(w, nullptr) << key.toStdString();
    return w;
}

void clickChip(AudioFxEditor* editor, const QString& chips, const QString& key) {
    auto* row = child<AfxChips>(editor, chips);
    const QRect r = row->keyedRects().at(key);
    // Only a release is sent, with no press before it, so the chip row has to act on the release.
    // The point is the centre of the chip's own rectangle, in the row's coordinates.
    QTest::mouseRelease(row, Qt::LeftButton, {}, r.center());
}

TEST(AudioFxEditorWidget, CompressorPresetsAndOneStepEqDrag) {
    Host host;
    AudioFxEditor editor(host.inputs());
    host.editor = &editor;
    editor.resize(360, 1400);
    editor.show();
    // Lets the pending show and layout events run, so that the widgets have their final sizes
    // before the clicks aim at their centres.
    QApplication::processEvents();

    { auto* sw = child<KvRowSwitch>(&editor, "afx-compressor"); QTest::mouseClick(sw, Qt::LeftButton, {}, sw->rect().center()); }
    ASSERT_TRUE(AudioFxList::byId(host.list, "compressor"));
    QApplication::processEvents();
    EXPECT_EQ(child<AfxChips>(&editor, "afx-comp-presets")->selected(), "voice");
    clickChip(&editor, "afx-comp-presets", "afx-comp-preset-light");
    const AudioFx* comp = AudioFxList::byId(host.list, "compressor");
    EXPECT_EQ(comp->num("th", 0), -12);
    EXPECT_EQ(comp->num("rel", 0), 200);
    EXPECT_EQ(child<AfxChips>(&editor, "afx-comp-presets")->selected(), "light");

    // One drag of a band up to +3 and back to 0: the effect is gone and it was one step.
    const int before = host.steps;
    // This pointer is kept for the whole drag, so the slider must survive the input updates that
    // each move causes.
    auto* band = child<VSlider>(&editor, "afx-eq-band-3");
    const int h = band->height();
    QTest::mousePress(band, Qt::LeftButton, {}, QPoint(band->width() / 2, h / 2));
    // The track runs from -12 dB at the bottom to +12 dB at the top, so +3 lies (3 + 12) / 24 =
    // 15/24 of the way up, and the y coordinate is measured from the top. The event is built by
    // hand so that it carries the held left button.
    QMouseEvent up(QEvent::MouseMove, QPointF(band->width() / 2, h * (1 - 15.0 / 24)), band->mapToGlobal(QPointF(0, 0)),
                   Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(band, &up);
    ASSERT_TRUE(AudioFxList::byId(host.list, "eq"));
    EXPECT_DOUBLE_EQ(AudioFxCatalog::eqGains(AudioFxList::byId(host.list, "eq"))[3], 3);
    EXPECT_EQ(child<QLabel>(&editor, "afx-eq-preset-label")->text(), "Custom");
    EXPECT_EQ(child<VSlider>(&editor, "afx-eq-band-3"), band) << "the panel is not rebuilt mid-drag";
    QMouseEvent back(QEvent::MouseMove, QPointF(band->width() / 2, h / 2.0), band->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(band, &back);
    QTest::mouseRelease(band, Qt::LeftButton, {}, QPoint(band->width() / 2, h / 2));
    EXPECT_FALSE(AudioFxList::byId(host.list, "eq"));
    // The press adds the one step through onDragStart. The two moves and the removal of the effect
    // at 0 dB must add none.
    EXPECT_EQ(host.steps, before + 1);
    EXPECT_EQ(child<QLabel>(&editor, "afx-eq-preset-label")->text(), "Flat");

    // Noise profile at the playhead's source time.
    { auto* sw = child<KvRowSwitch>(&editor, "afx-denoise"); QTest::mouseClick(sw, Qt::LeftButton, {}, sw->rect().center()); }
    QApplication::processEvents();
    // This button is looked up after the denoise switch is on and its events have run. Its click
    // stores the value of Host's sourceTimeMs, 83450, as profileAt.
    auto* here = child<QWidget>(&editor, "afx-noise-here");
    QTest::mouseClick(here, Qt::LeftButton, {}, here->rect().center());
    EXPECT_EQ(AudioFxList::byId(host.list, "denoise")->num("profileAt", 0), 83450);
    EXPECT_EQ(child<QLabel>(&editor, "afx-noise-profile")->text(), "Profile: 300 ms at 01:23.4");
}

TEST(AudioFxEditorWidget, CreativeAloneIsTitledSoundEffectsAndClosesWithTheSwitch) {
    Host host;
    AudioFxEditor editor(host.inputs({AudioFxPart::creative}));
    host.editor = &editor;
    editor.resize(360, 600);
    editor.show();
    QApplication::processEvents();
    // Collects the section headings by their shared object name; exactly one means that the sound
    // half added no heading of its own.
    auto titles = editor.findChildren<QLabel*>("section-title");
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0]->text(), "SOUND EFFECTS");
    // isVisibleTo asks about visibility relative to the editor, so the answer does not depend on
    // the window being on screen. The compare control stays hidden while the chain is empty.
    EXPECT_FALSE(child<QWidget>(&editor, "afx-compare")->isVisibleTo(&editor));
    clickChip(&editor, "afx-creative", "afx-creative-echo");
    ASSERT_EQ(host.list.size(), 1u);
    EXPECT_EQ(host.list[0].id, "echo");
    QApplication::processEvents();
    EXPECT_TRUE(child<QWidget>(&editor, "afx-compare")->isVisibleTo(&editor));
    EXPECT_TRUE(editor.findChild<QWidget*>("afx-intensity-echo"));
    clickChip(&editor, "afx-creative", "afx-creative-none");
    EXPECT_TRUE(host.list.empty());
}

}  // namespace
}  // namespace tessaro

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/theme/kv_theme_data.h"
#include "support/gallery_shot.h"

namespace tessaro {
namespace {

class Backdrop : public QWidget {
protected:
    // Reads the colour at paint time, so the backdrop follows whichever theme is set when the
    // window is drawn.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KvColors::surface()); }
};

// Pictures for a reviewer: <build>/gallery/afx_<sound|creative>_<theme>_<scale>.png.
class AudioFxGallery : public ::testing::TestWithParam<std::tuple<bool, double>> {};

TEST_P(AudioFxGallery, RendersBothHalves) {
    const auto [light, scale] = GetParam();
    // Theme and scale are set before any widget is built, because the window sizes below are
    // computed from the scale.
    KvTheme::resetForTests();
    KvTheme::setLight(light);
    KvScale::set(scale);
    applyKvTheme();
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    // Three decimals keep the two scales apart in the file name, for example light_0.850 and
    // light_1.105.
    const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
    AudioFxChain list{AudioFxEdits::fresh("denoise"), AudioFxEdits::fresh("compressor"),
                      AudioFxEdits::fresh("pitch").withParam("st", 3), AudioFxEdits::fresh("echo")};
    // The dereference relies on the voice gains not being flat: on a chain without an equaliser,
    // flat gains give an empty optional.
    list = *AudioFxEdits::eqSet(list, AudioFxEdits::eqPresetGains("voice"));
    for (const auto& [name, parts] : {std::pair{QString("sound"), std::set{AudioFxPart::sound}},
                                      std::pair{QString("creative"), std::set{AudioFxPart::creative}}}) {
        Backdrop window;
        auto* col = new QVBoxLayout(&window);
        AudioFxEditor::Inputs in;
        in.parts = parts;
        in.effects = list;
        in.fadeInMs = 500;
        in.fadeOutMs = 1500;
        in.applyAllLabel = QString("Apply to all clips (4)");
        in.onApplyAll = [] {};
        col->addWidget(new AudioFxEditor(in, &window));
        window.resize(KvScale::ipx(340), parts.count(AudioFxPart::sound) ? KvScale::ipx(1000) : KvScale::ipx(380));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        tessaro_test::gallerySettle(&window);
        EXPECT_TRUE(tessaro_test::galleryMatches(window.grab().toImage(), dir + "/afx_" + name + "_" + tag + ".png"));
    }
    // Theme and scale are static settings, so they are put back for the tests that run next in
    // this process.
    KvTheme::resetForTests();
    KvScale::set(KvScale::defaultFactor);
}

// Two themes times two scales make four runs of two pictures each, eight files in all.
INSTANTIATE_TEST_SUITE_P(Looks, AudioFxGallery,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0.85, 1.105)));

}  // namespace
}  // namespace tessaro
