// Renders the editor's bars into <build>/gallery/chrome_*.png in both themes
// at the default and a large interface scale, for review.
#include "app/features/editor/application/editor_fixture.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/editor/application/timeline_controllers.h"
#include "features/editor/presentation/chrome/compact_tool_bar.h"
#include "features/editor/presentation/chrome/editor_toolbar.h"
#include "features/editor/presentation/chrome/editor_top_bar.h"
#include "features/editor/presentation/chrome/editor_transport.h"
#include "features/editor/presentation/chrome/library_strip.h"
#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/tool_rail.h"
#include "features/editor/presentation/chrome/tool_rail_view.h"
#include "l10n/l10n.h"
#include "support/gallery_shot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QVBoxLayout>

namespace tessaro {
namespace {

using test::clip;
using test::EditorFixture;
using test::textLayer;

// Holds the shared image routine and puts back the process-wide theme and scale afterwards. Tests
// set both through static calls, so without TearDown the last combination, light at 1.105, would
// carry over into whatever test runs next in the same process.
class ChromeGallery : public EditorFixture {
protected:
    void TearDown() override {
        KvTheme::setLight(false);
        KvScale::set(KvScale::defaultFactor);
    }
    // Built from the executable's own folder, so the images land in the same place whatever the
    // working directory is. mkpath also succeeds when the folder already exists.
    QString dir() const {
        const QString d = QCoreApplication::applicationDirPath() + "/../gallery";
        QDir().mkpath(d);
        return d;
    }
    // The piece on the page background, `w` logical wide.
    void save(QWidget* piece, double w, const QString& name) {
        // Takes ownership of the piece: adding it to the layout makes it a child of the
        // stack-allocated page, which deletes it on return. Callers therefore pass a fresh widget
        // from new and must not touch it afterwards.
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, KvColors::bg());
        page.setPalette(pal);
        auto* lay = new QVBoxLayout(&page);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(piece);
        const int width = KvScale::ipx(w);
        // A piece that wraps its content gets the height it needs at this exact width; others use
        // their size hint. The minimum height wins where it is larger, which covers the bars given
        // a fixed height by the caller.
        const int height = piece->hasHeightForWidth() ? piece->heightForWidth(width) : piece->sizeHint().height();
        page.resize(width, std::max(height, piece->minimumHeight()));
        page.show();
        // Sized again because showing the page polishes and lays out the piece, which can change
        // the heights read before.
        page.resize(width, std::max(height, piece->minimumHeight()));
        const QImage img = page.grab().toImage();
        ASSERT_FALSE(img.isNull());
        // A failed assertion returns from save alone, so the calling test carries on with its
        // remaining images.
        ASSERT_TRUE(tessaro_test::galleryMatches(img, dir() + "/" + name)) << name.toStdString();
    }
};

// Two themes times two scales give four passes. Each pass saves eleven images (three toolbars, two
// top bars, two transports, one compact bar, one rail, two strips), 44 in total.
TEST_F(ChromeGallery, RendersEveryBar) {
    open({.layers = {textLayer("t1")}, .segments = {clip("a", 0, 4000), clip("a", 4000, 9000)}});
    ctl->copyLayers({"t1"});
    ctl->select(0);
    TimelineZoomController zoom;
    const L10n& l10n = L10n::of();
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            // Theme and scale come before the widgets are built, since the sizes below are
            // computed through KvScale::ipx at that moment.
            KvTheme::setLight(light);
            KvScale::set(scale);
            // Keeps file names distinct per pass, for example dark_0.850 or light_1.105.
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);

            ToolbarInputs in;
            in.state = ctl->state();
            in.controller = ctl.get();
            in.canvasTool = CanvasTool::pen;
            in.playhead = fromMs(1234);
            in.duration = fromMs(9000);
            in.deleteSelection = [] {};
            in.showCrop = [](std::int64_t) {};
            in.seek = [](Micros) {};
            in.toggleSnap = [] {};
            in.toggleRipple = [] {};
            // The props and the bar are made anew for each width because save destroys the bar it
            // is given.
            for (double w : {1200.0, 600.0, 480.0}) {
                EditorToolbarProps p;
                p.left = toolbarLeftList(l10n, in);
                p.right = toolbarRightList(l10n, in);
                // The bar gets a bare pointer, so the controller is declared outside the loops and
                // outlives each bar.
                p.zoom = &zoom;
                p.timecode = transportTimecode(in.playhead, in.duration);
                p.playPause = [] {};
                auto* bar = new EditorToolbar(p);
                bar->setFixedHeight(KvScale::ipx(30));
                save(bar, w, QString("chrome_toolbar_%1_%2.png").arg(int(w)).arg(tag));
            }
            // Pairs the dense layout with a wide bar and the roomy one with a narrow bar, rather
            // than rendering all four combinations.
            for (auto [w, dense] : {std::pair{1000.0, true}, std::pair{340.0, false}}) {
                EditorTopBarProps p;
                p.title = "Trip to the coast";
                p.dense = dense;
                p.canUndo = true;
                p.back = p.undo = p.redo = p.settings = p.fullScreen = p.exportProject = [] {};
                p.resourceMeter = [](QWidget* parent, double) {
                    auto* m = new QWidget(parent);
                    m->setAutoFillBackground(true);
                    QPalette pal = m->palette();
                    pal.setColor(QPalette::Window, QColor(80, 160, 90));
                    m->setPalette(pal);
                    // The chip sizes itself; this stands in for one showing "12 %" and "300 MB".
                    m->setFixedSize(KvScale::ipx(96), KvScale::ipx(28));
                    return m;
                };
                save(new EditorTopBar(p), w, QString("chrome_topbar_%1_%2.png").arg(int(w)).arg(tag));
            }
            for (bool dense : {true, false}) {
                EditorTransportProps p;
                // Tying playing to dense shows both play states across the two images without
                // doubling their number.
                p.playing = dense;
                // 83460 ms is 1 min 23.46 s, out of a duration of ten minutes.
                p.position = fromMs(83460);
                p.duration = fromMs(600000);
                p.dense = dense;
                save(new EditorTransport(p), 360, QString("chrome_transport_%1_%2.png").arg(dense ? "dense" : "roomy").arg(tag));
            }
            save(new CompactToolBar(EditorTool::text, [](EditorTool) {}), 700, "chrome_compact_" + tag + ".png");
            {
                ToolRailProps p;
                p.host.openShapes = p.host.text = p.host.split = [] {};
                p.host.mask = [] {};
                // The active tool is the program's, not the bar's: whatever an earlier test left
                // would light up its own button.
                railModeNotifier().setValue(std::nullopt);
                DrawingTools::activate(CanvasTool::select);
                auto* rail = new ToolRail(p);
                // The rail's height is fixed here, so save takes 420 scaled units from the minimum
                // height even if the size hint is smaller.
                rail->setFixedHeight(KvScale::ipx(420));
                save(rail, 32, "chrome_rail_" + tag + ".png");
            }
            for (double w : {240.0, 330.0}) {
                LibraryStripProps p;
                p.selectedId = "shapes";
                p.library = stripLibraryItems(l10n);
                p.project = stripProjectItems(l10n);
                save(new LibraryStrip(p), w, QString("chrome_strip_%1_%2.png").arg(int(w)).arg(tag));
            }
        }
    }
}

}  // namespace
}  // namespace tessaro
