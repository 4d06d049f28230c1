// Renders the zoom, illustration, language and clean-up tabs, the replace section and the
// language chooser into <build>/gallery/ai_<tab|replace|chooser>_<dark|light>_<scale>.png.
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_bottom_chooser.h"
#include "features/ai/presentation/ai_audio_tab.h"
#include "features/ai/presentation/ai_illustrations_tab.h"
#include "features/ai/presentation/ai_languages_tab.h"
#include "features/ai/presentation/ai_zoom_tab.h"
#include "features/ai/presentation/replace_element_section.h"

#include "ai_tabs_rig.h"
#include "support/gallery_shot.h"
#include "support/settled.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaro::test {
namespace {

// Shows the widget at the wanted width first, so that its layout settles, then gives it the
// tallest of its height for that width, its size hint and the minimum. heightForWidth() is -1 for
// a widget without such a rule, so the size hint then decides.
QImage shot(QWidget& w, int width, int minHeight = 0) {
    w.resize(width, 10);
    w.show();
    QApplication::processEvents();
    const int h = std::max({w.heightForWidth(width), w.sizeHint().height(), minHeight});
    w.resize(width, h);
    QApplication::processEvents();
    QImage img(w.size(), QImage::Format_ARGB32);
    // Rendering with DrawChildren alone leaves out the widget's own window background, so the
    // image is filled with the theme colour first. Without this the pixels behind the children
    // would be undefined.
    img.fill(KvColors::bg());
    w.render(&img, {}, {}, QWidget::DrawChildren);
    return img;
}

TEST(AiTabsGallery, RendersEveryTabTheReplaceSectionAndTheChooser) {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    // The "auto": "zoom" mark is what makes this layer count as an automatic zoom, so the zoom tab
    // has one to show.
    auto zoom = EffectLayer::make({.id = "z1", .extra = std::make_shared<const Json>(Json{{"auto", "zoom"}})},
                                  {.effect = "zoom"});
    ProjectPtr p = talkingProject({zoom, ImageLayer::make({.id = "e", .start = 0, .end = 2000},
                                                          {.asset = "old", .emoji = "🔥"})});
    // The words mix several languages, and "monde." has none, so the language tab is drawn with
    // both tagged and untagged words.
    p = p->copyWith({.captions = CaptionWords({cw("Bonjour", 0, 300, "fr"), cw("tout", 300, 600, "fr"),
                                               cw("le", 600, 800, "fr-CA"), cw("monde.", 800, 1200),
                                               cw("Hello", 2000, 2300, "en"), cw("everyone,", 2300, 2800, "en"),
                                               cw("hoy", 2800, 3000, "es"), cw("ciao", 3000, 3300, "it"),
                                               cw("dank", 3300, 3600, "nl"), cw("je", 3600, 3800, "nl"),
                                               cw("wohl", 3800, 4100, "de")})});
    TabsRig rig(p);
    for (const double scale : {0.85, 1.105}) {
        for (const bool dark : {true, false}) {
            // Scale and theme are global settings. They are set before any widget of this round is
            // built, so that each one is created with the right sizes and colours.
            KvScale::set(scale);
            KvTheme::setLight(!dark);
            // Gives names such as "dark_0.850.png" and "light_1.105.png"; the three fixed decimals
            // keep the two scales apart and the names stable.
            const QString suffix = QStringLiteral("%1_%2.png").arg(dark ? "dark" : "light").arg(scale, 0, 'f', 3);
            // The width follows the scale and is cut to whole pixels: 340 times 1.105 is 375.7, so
            // 375.
            const int width = int(340 * scale);
            {
                // Each widget lives in its own block and is gone before the next one is built, and
                // before the scale or theme changes under it.
                AiZoomTab tab(rig.env());
                EXPECT_TRUE(tessaro_test::galleryMatches(shot(tab, width), dir + "/ai_zooms_" + suffix));
            }
            {
                AiIllustrationsTab tab(rig.env());
                EXPECT_TRUE(tessaro_test::galleryMatches(shot(tab, width), dir + "/ai_illustrations_" + suffix));
            }
            {
                AiLanguagesTab tab(rig.env());
                EXPECT_TRUE(tessaro_test::galleryMatches(shot(tab, width), dir + "/ai_language_" + suffix));
            }
            {
                AiAudioTab tab(rig.env());
                EXPECT_TRUE(tessaro_test::galleryMatches(shot(tab, width), dir + "/ai_audio_" + suffix));
            }
            {
                ReplaceElementSection section(*rig.c, rig.id, "e");
                // Toggled before the shot, so the picture has the section with its prompt switched
                // from the starting state.
                section.togglePrompt();
                EXPECT_TRUE(tessaro_test::galleryMatches(shot(section, width), dir + "/ai_replace_" + suffix));
            }
            {
                QWidget window;
                window.resize(int(560 * scale), int(640 * scale));
                // The chooser is laid over this window, so the window needs its size and must be
                // on screen before the menu is opened.
                window.show();
                auto* chooser = showLanguageMenu(&window, [](std::optional<std::string>) {});
                ASSERT_TRUE(chooser);
                // The menu has come in, however long a busy machine takes over it.
                ASSERT_TRUE(tessaro_test::waitSettled(chooser));
                // The window's own height goes in as the minimum. Without it the shot would shrink
                // the window to its size hint and the menu with it.
                EXPECT_TRUE(tessaro_test::galleryMatches(shot(window, window.width(), window.height()), dir + "/ai_chooser_" + suffix));
            }
        }
    }
    // Puts the global scale and theme back for the tests that run after this one in the same
    // process.
    KvScale::set(KvScale::defaultFactor);
    KvTheme::setLight(false);
}

}  // namespace
}  // namespace tessaro::test
