// Gaussian blur of premultiplied ARGB images, with pixels outside the image
// counting as transparent.
#pragma once

#include <QImage>

namespace tessaro {

// Blurs `image` in place with the given sigma on both axes. The image is
// converted to ARGB32 premultiplied first when it is in another format. A sigma
// at or below 0 leaves the image unchanged.
void gaussianBlur(QImage& image, double sigma);

// How far, in pixels, a blur of that sigma spreads visible colour.
int blurMargin(double sigma);

}  // namespace tessaro
