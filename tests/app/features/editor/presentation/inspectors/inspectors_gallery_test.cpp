// Renders the inspector pieces that stand without an editor page into
// <build>/gallery/insp_*.png in both themes at two interface scales, for review.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_fonts.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/panels/keywords_editor.h"
#include "features/editor/presentation/panels/layer_panels.h"
#include "core/prefs/key_value_store.h"
#include "support/gallery_shot.h"
#include "inspectors_fixture.h"

namespace tessaro::test {
namespace inspectors_gallery {
namespace {

using tessaro_test::gallerySheet;
using tessaro_test::saveGalleryShot;

// Draws the text inspector, transform editor, keywords editor and crop editor, each in two themes
// and two scales, which makes sixteen pictures. All but the crop editor show the layer of one
// shared InspEditor; the crop editor gets the gradient made here, so that its picture has visible
// content without a video. Theme and scale are global, so they are set before each round of
// widgets is built.
QImage frame() {
    QImage img(320, 180, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 320, 180);
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(1, QColor(230, 140, 60));
    p.fillRect(img.rect(), g);
    return img;
}

TEST(InspectorsGallery, RendersThePieces) {
    KvFonts::ensureLoaded();
    TextStyleSpec style;
    // The keyword occurs in the text "Big SALE today", so the pictures include a highlighted word.
    style.keywords = {KeywordSpec::make("SALE")};
    Keyframe k = Keyframe::of(500, LayerTransform{0.3, 0.5, 1, 0, 1}, Ease::easeInOut);
    // A gap of 4000 ms gives the timeline the layer's length without needing a media source.
    InspEditor e({.timeline = Timeline({Segment::gap(fromMs(4000))}),
                  .layers = {TextLayer::make({.id = "t", .end = 4000}, {.text = "Big SALE today", .style = style})
                                 ->withKeyframes({k})}});
    // Puts the playhead exactly on the keyframe at 500 ms.
    e.playheadUs = fromMs(500);
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            KvTheme::setLight(light);
            KvScale::set(scale);
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            // The sheet grows with the interface: 360 becomes about 306 at 0.85 and 398 at 1.105.
            const int width = KvScale::ipx(360);

            QWidget text;
            gallerySheet(&text)->addWidget(new TextInspector(e.ctx(), e.layer("t"), nullptr));
            saveGalleryShot(text, "insp_text_" + tag + ".png", width);

            QWidget transform;
            gallerySheet(&transform)->addWidget(new TransformEditor(e.ctx(), e.layer("t")));
            saveGalleryShot(transform, "insp_transform_" + tag + ".png", width);

            QWidget keywords;
            auto layer = std::static_pointer_cast<const TextLayer>(e.layer("t"));
            // The callbacks stay empty because the widget is only drawn, never operated.
            gallerySheet(&keywords)->addWidget(new KeywordsEditor(layer, [](KeywordsEditor::StyleFn, bool) {}, [] {}, {}));
            saveGalleryShot(keywords, "insp_keywords_" + tag + ".png", width);

            QWidget crop;
            // 16:9 is the shape of the 320 × 180 frame.
            gallerySheet(&crop)->addWidget(new CropEditor(frame(), 16.0 / 9.0, ClipCrop{0.1, 0.05, 0.2, 0.1}, 9.0 / 16.0,
                                                   [](const ClipCrop&) {}, [] {}, [] {}, QSize(900, 860)));
            saveGalleryShot(crop, "insp_crop_" + tag + ".png", KvScale::ipx(700));
        }
    }
    // Restores the global defaults for the tests that follow.
    KvTheme::setLight(false);
    KvScale::set(1.0);
}

}  // namespace
}  // namespace inspectors_gallery
}  // namespace tessaro::test
