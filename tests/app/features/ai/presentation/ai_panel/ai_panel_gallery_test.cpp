// Renders the AI panel's tabs into <build>/gallery/ai_<tab>_<theme>_<scale>.png in both themes
// at the default and a large interface scale, for review.
#include <gtest/gtest.h>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/ai/presentation/ai_assistant_tab.h"
#include "features/ai/presentation/ai_translate_tab.h"
#include "features/ai/presentation/ai_voice_tab.h"

#include "ai_panel_rig.h"
#include "support/gallery_shot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Built from the program's own folder, so the pictures land in the same place whatever the working
// directory is. An existing folder is fine for mkpath.
QString galleryDir() {
    const QString d = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(d);
    return d;
}

// The tab inside the panel on the page background, 360 logical wide.
void render(AiRig& rig, AiTab tab, const std::function<void(QWidget*)>& drive, const QString& name) {
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, KvColors::bg());
    page.setPalette(pal);
    auto* lay = new QVBoxLayout(&page);
    lay->setContentsMargins(KvScale::ipx(12), KvScale::ipx(12), KvScale::ipx(12), KvScale::ipx(12));
    auto* panel = new AiToolPanel(rig.env(3'000'000), tab, &page);
    lay->addWidget(panel);
    // 384 less the two margins of 12 leaves the panel its 360, before scaling.
    page.resize(KvScale::ipx(384), KvScale::ipx(620));
    page.show();
    // The page is already shown, so drive can focus, type and wait as on screen. A failed ASSERT
    // inside drive leaves only that lambda, and the picture is still taken.
    if (drive) drive(panel->body());
    // Replaced chips and new bubbles settle in the event loop: their motion is run to its end
    // rather than given a time, which a busy machine overruns.
    tessaro_test::gallerySettle(&page);
    const QImage img = page.grab().toImage();
    ASSERT_FALSE(img.isNull());
    ASSERT_TRUE(tessaro_test::galleryMatches(img, galleryDir() + "/" + name)) << name.toStdString();
}

}  // namespace

TEST(AiPanelGallery, RendersTheTabsInBothThemesAndScales) {
    AiRig rig;
    rig.signInUser();
    rig.server.route("GET", "/v2/voices", Response::json({{"voices", Json::array({
        {{"id", "v1"}, {"name", "Camille"}, {"gender", "f"}, {"style_label", "Warm"}, {"tags", {"narration"}}, {"default", true}},
        {{"id", "v2"}, {"name", "Hugo"}, {"gender", "m"}, {"accent", "Paris"}, {"tags", {"news"}}},
        {{"id", "v3"}, {"name", "Léa"}, {"gender", "f"}, {"accent", "Montréal"}},
    })}}));
    // The reply has no operations, so the project shared by all the shots stays the same from one
    // pass to the next.
    rig.server.route("POST", "/v2/ai/command", Response::json({{"say", "Added a bouncing yellow square at 0:05."},
                                                               {"needs_file", {{"kind", "image"}}}}));
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            // Theme and scale come first, because render() reads colours and sizes while it builds
            // the widgets.
            KvTheme::setLight(light);
            KvScale::set(scale);
            // Three decimals keep the names even: 0.85 in the dark theme gives "dark_0.850", and
            // so "ai_voice_dark_0.850.png". Two themes, two scales and three tabs make twelve
            // pictures.
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            render(rig, AiTab::assistant, [](QWidget* body) {
                auto* tab = dynamic_cast<AiAssistantTab*>(body);
                ASSERT_TRUE(tab);
                tab->field()->setPlainText("At 0:05, add a bouncing yellow square");
                tab->send();
                // Waits for the answer and for idle, so the picture shows the finished exchange
                // with its file request and not a busy state.
                ASSERT_TRUE(spinFor([&] { return tab->messages().size() == 2 && !tab->runState().busy; }));
            }, "ai_assistant_" + tag + ".png");
            render(rig, AiTab::voice, [](QWidget* body) {
                auto* tab = dynamic_cast<AiVoiceTab*>(body);
                ASSERT_TRUE(tab);
                // The voices arrive by request, so the list must be filled before the picture is
                // taken.
                ASSERT_TRUE(spinFor([&] { return tab->voices() && !tab->voices()->empty() && !tab->runState().busy; }));
            }, "ai_voice_" + tag + ".png");
            render(rig, AiTab::translate, [](QWidget* body) {
                auto* tab = dynamic_cast<AiTranslateTab*>(body);
                ASSERT_TRUE(tab);
                tab->setLang("fr-CA");
            }, "ai_translate_" + tag + ".png");
        }
    }
    // Theme and scale are global and would carry over into tests that run later in the same
    // process.
    KvTheme::setLight(false);
    KvScale::set(KvScale::defaultFactor);
}
