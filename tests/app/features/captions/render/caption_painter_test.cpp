#include "features/captions/render/caption_painter.h"
#include "features/captions/render/caption_fonts.h"
#include "features/captions/presentation/caption_style_thumb.h"

#include "support/golden.h"

#include <QFontDatabase>
#include <QDebug>
#include <QImage>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

CaptionWordPtr w(const std::string& text, std::int64_t s, std::int64_t e) {
    return makeCaptionWord({.sourceId = "m", .text = text, .start = fromMs(s), .end = fromMs(e)});
}

TEST(CaptionPainterScratch, AllStyles) {
    if (!qEnvironmentVariableIsSet("CAPTION_SCRATCH")) GTEST_SKIP();
    const int tw = 240;
    const int th = int(captionThumbHeight(tw));
    QImage sheet(tw * 5, th * 6, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::black);
    QPainter p(&sheet);
    int i = 0;
    for (const auto& s : CaptionStyle::builtIns()) {
        p.save();
        p.translate((i % 5) * tw, (i / 5) * th);
        CaptionThumbPainter(s, "Captions that move along", std::atoi(qgetenv("CAPTION_T").constData())).paint(p, QSizeF(tw, th));
        p.restore();
        ++i;
    }
    p.end();
    sheet.save("/tmp/cap/sheet.png");
    qDebug() << CaptionFonts::ensureLoaded();
}

}  // namespace
