// Renders the second half of the inspector kit into <build>/gallery/kit_*.png
// in both themes at the default and a large interface scale, for review.
#include "sections_fixture.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_fonts.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/editor/presentation/panels/composition_section.h"
#include "features/editor/presentation/panels/font_picker.h"
#include "core/ui/kv_tile.h"
#include "features/editor/presentation/panels/layer_meta_bar.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "features/editor/presentation/panels/size_editor.h"
#include "features/editor/presentation/panels/stroke_editor.h"
#include "support/gallery_shot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tessaro::test {
namespace kit2_gallery {
namespace {

// Background colour, margins and spacing are read once here, so theme and scale must be set before
// a page is made. The window owns the returned layout.
QVBoxLayout* page(QWidget* window) {
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, KvColors::bg());
    window->setPalette(pal);
    auto* lay = new QVBoxLayout(window);
    const int m = KvScale::ipx(16);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(KvScale::ipx(10));
    return lay;
}

// Sizes the page to a fixed scaled width and the height its layout asks for, then grabs it and
// hands the picture to galleryMatches. The window needs its layout by then, because the height
// comes from it.
void save(QWidget& w, const QString& name) {
    const int width = KvScale::ipx(340);
    const auto* lay = w.layout();
    // Wrapped content gets taller as the width shrinks, so such a layout is asked for its height
    // at this exact width; others give their plain size hint.
    const int height = lay->hasHeightForWidth() ? lay->totalHeightForWidth(width) : lay->totalSizeHint().height();
    w.resize(width, height);
    w.show();
    // Lets pending layout and paint events run before the grab.
    QCoreApplication::processEvents();
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    // A fatal assertion leaves only this helper, so the test goes on and still renders the
    // remaining pages.
    ASSERT_TRUE(tessaro_test::galleryMatches(w.grab().toImage(), dir + "/" + name));
}

// Paints a disc in one colour as the preview inside a tile.
class Swatch : public QWidget {
public:
    explicit Swatch(QColor c) : c_(c) {}
    QSize sizeHint() const override { return {KvScale::ipx(24), KvScale::ipx(24)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(c_);
        p.setPen(Qt::NoPen);
        // The inset of 2 on each side keeps the smoothed edge inside the widget: a 24 pixel box
        // holds a 20 pixel disc.
        p.drawEllipse(rect().adjusted(2, 2, -2, -2));
    }

private:
    QColor c_;
};

// Builds seven pages for each of two themes and two scales, 28 pictures in all. The editor state
// is shared by the passes, but the widgets are made afresh in each one.
TEST(Kit2Gallery, RendersEveryPiece) {
    KvFonts::ensureLoaded();
    QTemporaryDir tmp;
    // The styles live in a temporary preferences file, and tmp is declared first so that the
    // folder outlasts the store.
    UserStyles styles(std::make_shared<KeyValueStore>(tmp.filePath("prefs.json").toStdString()));
    const LookShadow shadow{};
    // The picture layer has a shadow, a flip, a crop and a hue of -45, so its editors have values
    // other than the defaults to show.
    Kit2Editor k({TextLayer::make({.id = "t", .end = 4000}, {.text = "Hello"}),
                  ImageLayer::make({.id = "p", .end = 4000},
                                   {.path = std::string("/nowhere/a.png"),
                                    .look = LayerLook{}.copyWith({.shadow = shadow,
                                                                  .flipX = true,
                                                                  .crop = LookCrop{0.1, 0, 0, 0},
                                                                  .adjust = ColorAdjust{}.withValue("hue", -45)})})});
    k.ed->copyStyle("t");
    // With a work area set, the composition page also shows the button that clears it.
    k.ed->setWorkArea(500, 2500);
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            // Both settings are global and must come before the first widget of the pass, because
            // page and the size hints read them while building.
            KvTheme::setLight(light);
            KvScale::set(scale);
            // Three decimals give every scale the same length in file names, as in dark_0.850 and
            // light_1.105.
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);

            QWidget look;
            page(&look)->addWidget(new LookEditor(k.ctx(), k.layer("p")));
            save(look, "kit_look_" + tag + ".png");

            QWidget stroke;
            // The alpha 0xCC is 204 / 255, or 80 %. A width of 2.5 falls on the half-pixel steps
            // that strokeDivisions gives for a maximum of 24.
            page(&stroke)->addWidget(new StrokeEditor({.stroke = TextStroke{.color = 0xCCFF453A, .width = 2.5},
                                                       .widthKit = {.state = KfState::animated, .active = true},
                                                       .maxWidth = 24}));
            save(stroke, "kit_stroke_" + tag + ".png");

            QWidget size;
            auto* sl = page(&size);
            sl->addWidget(new SizeEditor(k.ctx(), k.layer("p")));
            // The crop, source size and quarter turn are the same kinds of input that
            // ClipSizeModel::build takes.
            sl->addWidget(new ClipSizeEditor(*k.ed, 0, Json{{"crop", {{"l", 0.1}}}}, 1920, 1080, 90));
            save(size, "kit_size_" + tag + ".png");

            QWidget meta;
            auto* ml = page(&meta);
            ml->addWidget(new LayerMetaBar(k.ctx(), k.layer("t"), styles));
            save(meta, "kit_metabar_" + tag + ".png");

            QWidget comp;
            page(&comp)->addWidget(new CompositionSection(*k.ed));
            save(comp, "kit_composition_" + tag + ".png");

            QWidget fonts;
            // Lobster is both the current and the brand font, and the sample has a line break,
            // which fontSampleText turns into a space.
            page(&fonts)->addWidget(new FontPicker({.families = {"My Brand"},
                                                    .current = "Lobster",
                                                    .sample = "Summer\nsale",
                                                    .brandFont = std::string("Lobster")}));
            save(fonts, "kit_fonts_" + tag + ".png");

            QWidget tiles;
            auto* tl = page(&tiles);
            auto* row = new QHBoxLayout;
            // The three tiles differ in what they are given: a preview handler, the selected
            // state, and a label too long for a width of 80 with no preview widget.
            row->addWidget(new KvTile({.label = "Glow", .preview = new Swatch(QColor(255, 214, 10)), .onTap = [] {}, .width = 80,
                                       .onPreview = [] {}}));
            row->addWidget(new KvTile({.label = "Chosen", .preview = new Swatch(Qt::black), .onTap = [] {}, .selected = true,
                                       .width = 80}));
            row->addWidget(new KvTile({.label = "A long label cut short", .onTap = [] {}, .width = 80}));
            row->addStretch(1);
            tl->addLayout(row);
            auto* grid = new KvTileGrid({.onPreview = [](int) {}});
            std::vector<KvTileGrid::Item> items;
            for (int i = 0; i < 7; ++i) {
                items.push_back({.label = QString("Style %1").arg(i + 1), .selected = i == 2,
                                 .preview = [i](QPainter& p, const QRectF& r, bool) {
                                     // Cutting 30 % from each side leaves the middle 40 %. The hue
                                     // steps by 45, from 0 to 270, so the seven tiles are all
                                     // different.
                                     p.fillRect(r.adjusted(r.width() * 0.3, r.height() * 0.3, -r.width() * 0.3,
                                                           -r.height() * 0.3),
                                                QColor::fromHsv(i * 45, 200, 230));
                                 }});
            }
            grid->setItems(items);
            // The grid scrolls its content, so its size hint need not cover the rows; this minimum
            // gives it room in a page whose height comes from the hints.
            grid->setMinimumHeight(KvScale::ipx(200));
            tl->addWidget(grid);
            save(tiles, "kit_tile_" + tag + ".png");
        }
    }
    // Puts the global theme and scale back, so that tests run later in the same process do not
    // inherit the last pass.
    KvTheme::setLight(false);
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
}  // namespace kit2_gallery
}  // namespace tessaro::test
