// Renders the shortcuts sheet into <build>/gallery/shortcuts_<theme>_<scale>.png
// scrolled to its end after Ctrl+S was recorded for Export, for review.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/presentation/shortcuts_editor.h"
#include "core/prefs/key_value_store.h"
#include "support/gallery_shot.h"

namespace tessaro {
namespace {

// Takes four pictures of the shortcuts sheet, dark and light at two scales, and passes each to the
// gallery check. Every round opens a new window and sheet, records Ctrl+S for Export through the
// real recorder, scrolls to the end and grabs the window. Bindings live in a temporary store,
// while theme and scale are global and are put back at the end.
TEST(ShortcutsGallery, SheetInBothThemesAndScales) {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    QTemporaryDir home;
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(std::filesystem::path(home.path().toStdString()) /
                                                             "prefs.json"));
    tessaro_test::GalleryStillMotion still;
    tk::ProviderContainer c;
    (void)saveBindings(c, ShortcutBindings::empty());
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            // Theme and scale come before the window, because the palette below and the sheet take
            // their colours and sizes from them.
            KvTheme::setLight(light);
            KvScale::set(scale);
            QWidget window;
            window.setAutoFillBackground(true);
            QPalette pal = window.palette();
            pal.setColor(QPalette::Window, KvColors::bg());
            window.setPalette(pal);
            window.resize(1360, 860);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            KvSheet* sheet = showShortcutsSheet(&window, c);
            ASSERT_NE(sheet, nullptr);
            auto* editor = sheet->findChild<ShortcutsEditor*>("shortcuts-editor");
            ASSERT_NE(editor, nullptr);
            // Ctrl+S recorded for Export: the message under Export, Save left without a key.
            (void)saveBindings(c, ShortcutBindings::empty());
            // Starts from the empty bindings stored just above, since the round before left Ctrl+S
            // on Export.
            editor->startRecording(EditorAction::export_, 0);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
            // Sent straight to the recorder's widget, so it does not depend on which window has
            // the focus, and handled before the call returns.
            QApplication::sendEvent(editor->recorderFocus(), &press);
            // The new message can change the height of the rows, so the layout must settle before
            // the scroll maximum is read.
            tessaro_test::gallerySettle(&window);
            auto* scroll = editor->findChild<QScrollArea*>("ks-scroll");
            ASSERT_NE(scroll, nullptr);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            tessaro_test::gallerySettle(&window);
            // Three decimals keep the names uniform: 0.85 in the dark theme gives
            // shortcuts_dark_0.850.png.
            const QString name = QString("shortcuts_%1_%2.png").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            ASSERT_TRUE(tessaro_test::galleryMatches(window.grab().toImage(), dir + "/" + name)) << name.toStdString();
        }
    }
    KvTheme::setLight(false);
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
}  // namespace tessaro
