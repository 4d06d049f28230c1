// Pictures of widgets for review: a bare window dressed as a sheet of the current theme,
// grabbed into <build>/gallery/<name> once laid out, and checked not to be blank.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"

namespace tessaro_test {

// Fills the window with the theme's background and gives it a column with a margin of 16.
inline QVBoxLayout* gallerySheet(QWidget* window) {
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, tessaro::KvColors::bg());
    window->setPalette(pal);
    auto* lay = new QVBoxLayout(window);
    const int m = tessaro::KvScale::ipx(16);
    lay->setContentsMargins(m, m, m, m);
    return lay;
}

// How tall the picture is: the layout's size hint, or (for content that wraps) its height
// for the width once shown, never less than the hint.
enum class GalleryFit { sizeHint, heightForWidth };

// Shows the window `width` wide (and at least 200 tall), saves it and checks it has more
// than one colour.
inline void saveGalleryShot(QWidget& w, const QString& name, int width, GalleryFit fit = GalleryFit::sizeHint) {
    const int least = tessaro::KvScale::ipx(200);
    if (fit == GalleryFit::sizeHint) {
        w.resize(width, std::max(w.layout()->totalSizeHint().height(), least));
        w.show();
    } else {
        w.resize(width, least);
        w.show();
        QCoreApplication::processEvents();
        const int height = std::max(w.layout()->totalHeightForWidth(width), least);
        w.resize(width, std::max(height, w.layout()->totalSizeHint().height()));
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    const QImage img = w.grab().toImage();
    ASSERT_TRUE(img.save(dir + "/" + name));
    bool varied = false;
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height() && !varied; y += 7)
        for (int x = 0; x < img.width() && !varied; x += 7) varied = img.pixel(x, y) != first;
    EXPECT_TRUE(varied) << name.toStdString();
}

}  // namespace tessaro_test
