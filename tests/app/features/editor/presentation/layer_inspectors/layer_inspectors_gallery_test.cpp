// Renders the animation editor, the image (shape) and audio inspectors and
// the shape library into <build>/gallery/insp_*.png in both themes at two
// interface scales, for review.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QVBoxLayout>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_fonts.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/editor/presentation/panels/animation_editor.h"
#include "features/editor/presentation/panels/audio_inspector.h"
#include "features/editor/presentation/panels/image_inspector.h"
#include "features/editor/presentation/panels/shape_library.h"
#include "support/gallery_shot.h"
#include "layer_inspectors_fixture.h"

namespace tessaro::test2 {
namespace inspectors2_gallery {
namespace {

using tessaro_test::gallerySheet;
using tessaro_test::saveGalleryShot;
// The panels hold rows that wrap: the picture is as tall as they are at its width.
constexpr auto kWrapped = tessaro_test::GalleryFit::heightForWidth;

// Draws four panels for two themes and two scales, 16 pictures in all. The test itself makes no
// assertion about how they look. All pictures share one editor, so its project and playhead are
// the same in each.
TEST(Inspectors2Gallery, RendersThePanels) {
    // Fonts come first, since text measured before they are loaded would give other sizes.
    KvFonts::ensureLoaded();
    // The picture has an entrance, an exit and a loop, so the animation editor is drawn with a
    // choice in all three lists. The star carries its own point count and fill.
    Ed2 e({.timeline = Timeline({clip2("v", 0, 8000)}),
           .layers = {layerFrom({{"id", "img"}, {"type", "image"}, {"s", 0}, {"e", 4000}, {"path", "/tmp/x.png"},
                                 {"anim", {{"in", "pop"}, {"out", "fade"}, {"loop", "pulse"}, {"dur", 450}}}}),
                      layerFrom({{"id", "shp"}, {"type", "shape"}, {"s", 0}, {"e", 4000},
                                 {"shape", {{"kind", "star"}, {"fill", "#FFFFD60A"}, {"p", {{"points", 7}}}}}}),
                      layerFrom({{"id", "snd"}, {"type", "audio"}, {"s", 500}, {"e", 1500}, {"role", "sfx"},
                                 {"path", "sfx:whoosh"}, {"auto", "k"}}),
                      layerFrom({{"id", "snd2"}, {"type", "audio"}, {"s", 3000}, {"e", 3450}, {"role", "sfx"},
                                 {"path", "sfx:zip"}})}});
    // 800 ms lies inside the picture, the star and the first sound (500 to 1500), but before the
    // second sound, which starts at 3000.
    e.playheadUs = fromMs(800);
    AppCatalogPtr cat = std::make_shared<AppCatalog>(builtinCatalog());
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            // Theme and scale are global, so they are set before the width is computed and the
            // widgets are built.
            KvTheme::setLight(light);
            KvScale::set(scale);
            // Three fixed decimals give tags such as dark_0.850 and light_1.105, so no picture
            // overwrites another.
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            const int width = KvScale::ipx(360);

            QWidget anim;
            // No commit callback is passed, as nothing is picked while the picture is taken.
            gallerySheet(&anim)->addWidget(new AnimationEditor(e.ctx(), e.layer("img"), {}));
            saveGalleryShot(anim, "insp_anim_" + tag + ".png", width, kWrapped);

            QWidget image;
            gallerySheet(&image)->addWidget(new ImageInspector(e.ctx(), e.layer("shp"), nullptr));
            saveGalleryShot(image, "insp_image_" + tag + ".png", width, kWrapped);

            QWidget audio;
            gallerySheet(&audio)->addWidget(new AudioInspector(e.ctx(), e.layer("snd"), nullptr));
            saveGalleryShot(audio, "insp_audio_" + tag + ".png", width, kWrapped);

            QWidget shapes;
            gallerySheet(&shapes)->addWidget(new ShapeLibraryGrid(e.ctx(), [cat] { return cat; }));
            saveGalleryShot(shapes, "insp_shapes_" + tag + ".png", width, kWrapped);
        }
    }
    // The last round leaves the light theme at 1.105. Later tests in the same process would
    // inherit that if it were not put back.
    KvTheme::setLight(false);
    KvScale::set(1.0);
}

}  // namespace
}  // namespace inspectors2_gallery
}  // namespace tessaro::test2
