// Shape wipes through grey masks, the drawn curtain, the glitch and the two
// 3D kinds.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <opencv2/imgproc.hpp>

#include "transitions/transition_kinds.h"
#include "transitions/transition_shapes.h"

namespace kalvio::transitions {

namespace {

// Opaque black; the two 3D kinds paint it first, so pixels that no face covers still end up with
// alpha 1.
const cv::Vec4f kBlack(0, 0, 0, 1);

// Rasterises `drawing` as white on black into the renderer's mask raster, in
// frame coordinates (origin bottom-left, y up). The raster's rows are then
// top-down like the pictures'. Null when the frame has no whole pixels.
const QImage* shapeMask(Frame& f, const std::function<void(QPainter&)>& drawing) {
    const int W = f.w, H = f.h;
    if (W <= 0 || H <= 0) return nullptr;
    QImage& m = f.st.mask;
    // The raster lives in the renderer's state and is reallocated only when the frame size or
    // format changes. The returned pointer refers to it, so the next call overwrites the mask.
    if (m.width() != W || m.height() != H || m.format() != QImage::Format_Alpha8) {
        m = QImage(W, H, QImage::Format_Alpha8);
        if (m.isNull()) return nullptr;
    }
    // A reused raster still holds the previous shape and a new QImage is uninitialised, so both
    // need clearing.
    m.fill(0);
    QPainter painter(&m);
    if (!painter.isActive()) return nullptr;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Alpha8 keeps only coverage, so the opaque brush writes 255 inside the shape, 0 outside and
    // values between on antialiased edges.
    painter.setBrush(Qt::white);
    // One mapping from the y-up drawing space onto the top-down raster.
    painter.translate(0, H);
    painter.scale(1, -1);
    drawing(painter);
    // Painting has to be finished before the caller reads the raster's bytes directly.
    painter.end();
    return &m;
}

// Adjoining shapes go into one path so that their shared edges leave no seam.
void fillPath(QPainter& p, QPainterPath path) {
    // Checker cells and stripes overlap their neighbours by half a pixel. Qt's default odd-even
    // rule would cut those overlaps out as holes; with winding fill they stay solid.
    path.setFillRule(Qt::WindingFill);
    p.drawPath(path);
}

// The star and the heart are written with the origin at the top left and y
// down: flip the drawing space back.
void flipAxes(QPainter& p, double h) {
    // Together with the flip in shapeMask this cancels out: y becomes h - y, then h - (h - y) = y,
    // so y counts down from the top again.
    p.translate(0, h);
    p.scale(1, -1);
}

// Returns a painter callback for one moment p of a shape wipe, or an empty function when the kind
// is not a shape. The callbacks capture w, h and p by value, so they don't depend on the
// arguments' lifetime.
std::function<void(QPainter&)> shapeOf(std::string_view kind, double w, double h, double p) {
    if (kind == "diamond") {
        return [=](QPainter& g) {
            // A frame corner is w/2 + h/2 away in the diamond's own metric, |dx| + |dy|, so the
            // shape just reaches the corners at p = 1. For 1080 x 1920, r is 750 at p = 0.5 and
            // 1500 = 540 + 960 at the end.
            const double r = (w + h) * p / 2;
            QPainterPath path;
            path.moveTo(w / 2, h / 2 + r);
            path.lineTo(w / 2 + r, h / 2);
            path.lineTo(w / 2, h / 2 - r);
            path.lineTo(w / 2 - r, h / 2);
            path.closeSubpath();
            fillPath(g, path);
        };
    }
    if (kind == "clock") {
        return [=](QPainter& g) {
            // The radius is far beyond the corners, so the straight chords between the 48 steps
            // stay outside the frame and the sweep looks like a true sector.
            const double R = w + h;
            QPainterPath path;
            path.moveTo(w / 2, h / 2);
            for (int i = 0; i <= 48; ++i) {
                // The hand starts straight up and turns clockwise, as y points up here: at p =
                // 0.25 the last angle is pi/2 - pi/2 = 0, pointing right.
                const double phi = std::numbers::pi / 2 - i * 2 * std::numbers::pi * p / 48;
                path.lineTo(w / 2 + R * std::cos(phi), h / 2 + R * std::sin(phi));
            }
            path.closeSubpath();
            fillPath(g, path);
        };
    }
    if (kind == "blinds") {
        return [=](QPainter& g) {
            const double bh = h / 6;
            QPainterPath path;
            // Each slat keeps its top edge at i * bh and grows downwards. With h = 1920 and p =
            // 0.25 the lowest slat covers y from 240 to 320.
            for (int i = 1; i <= 6; ++i) path.addRect(QRectF(0, i * bh - p * bh, w, p * bh));
            fillPath(g, path);
        };
    }
    if (kind == "checker") {
        return [=](QPainter& g) {
            const double qw = w / 8, qh = h / 5;
            QPainterPath path;
            for (int i = 0; i < 8; ++i) {
                for (int j = 0; j < 5; ++j) {
                    // Each cell grows for 0.35 of the window after its own delay: 0.35 for every
                    // other cell plus up to 0.2625 from left to right. The latest cell starts at
                    // 0.6125 and is full at 0.9625, so all are done before p = 1.
                    double local = (p - (((i + j) % 2) * 0.35 + i / 8.0 * 0.3)) / 0.35;
                    if (local <= 0) continue;
                    local = std::min(local, 1.0);
                    // The extra half pixel makes full cells overlap, which hides the seams between
                    // them.
                    const double sw = local * qw + 0.5, sh = local * qh + 0.5;
                    path.addRect(QRectF((i + 0.5) * qw - sw / 2, (j + 0.5) * qh - sh / 2, sw, sh));
                }
            }
            fillPath(g, path);
        };
    }
    if (kind == "stripes") {
        return [=](QPainter& g) {
            const double sw = w / 10;
            QPainterPath path;
            for (int i = 0; i < 10; ++i) {
                // Stripe i starts at 0.04 * i and takes 0.6 of the window, so the last one runs
                // from 0.36 to 0.96.
                const double l = (p - 0.4 * i / 10) / 0.6;
                const double c = std::clamp(l, 0.0, 1.0);
                // Cubic ease-out: fast at first, then settling. Halfway through its time a stripe
                // already covers 1 - 0.125 = 0.875 of the height.
                const double grow = 1 - std::pow(1 - c, 3);
                if (grow <= 0) continue;
                // Even stripes come down from the top and odd ones rise from the bottom, in y-up
                // coordinates.
                path.addRect(QRectF(i * sw, i % 2 == 0 ? h - grow * h : 0, sw + 0.5, grow * h));
            }
            fillPath(g, path);
        };
    }
    if (kind == "star") {
        return [=](QPainter& g) {
            flipAxes(g, h);
            // At p = 1 the inner corners, the star's closest points to the centre, lie at 0.45 *
            // 1.15 = 0.5175 of the diagonal. That is just past the frame's corners at 0.5, so the
            // star covers everything. It starts with a point straight up and turns by 0.6 radians
            // on the way.
            const double R = 1.15 * p * std::hypot(w, h), r = 0.45 * R, rho = 0.6 * p - std::numbers::pi / 2;
            QPainterPath path;
            for (int m = 0; m < 10; ++m) {
                const double rad = m % 2 == 0 ? R : r;
                const QPointF pt(w / 2 + rad * std::cos(rho + m * std::numbers::pi / 5), h / 2 + rad * std::sin(rho + m * std::numbers::pi / 5));
                if (m == 0) path.moveTo(pt);
                else path.lineTo(pt);
            }
            path.closeSubpath();
            fillPath(g, path);
        };
    }
    if (kind == "heart") {
        return [=](QPainter& g) {
            // The square makes the heart start slowly: for 1080 x 1920 it is 1440 wide in s at p =
            // 0.5 but 5760 at p = 1.
            const double s = 3 * std::max(w, h) * p * p;
            // A heart this small is left out, so the mask stays empty and only the outgoing
            // picture shows.
            if (s <= 0.5) return;
            flipAxes(g, h);
            // The frame's centre falls at 0.55 of the height, between the notch at 0.28 and the
            // tip at 0.95, so the heart opens around it. The second curve mirrors the first about
            // w / 2.
            const double x0 = w / 2 - s / 2, y0 = h / 2 - 0.55 * s;
            QPainterPath path;
            path.moveTo(w / 2, y0 + 0.95 * s);
            path.cubicTo(x0 - 0.1 * s, y0 + 0.55 * s, x0 + 0.05 * s, y0 - 0.05 * s, w / 2, y0 + 0.28 * s);
            path.cubicTo(x0 + 0.95 * s, y0 - 0.05 * s, x0 + 1.1 * s, y0 + 0.55 * s, w / 2, y0 + 0.95 * s);
            path.closeSubpath();
            fillPath(g, path);
        };
    }
    return {};
}

// --- curtain ---------------------------------------------------------------

// Draws the two curtain panels, each `cw` wide, into a top-down context.
void drawCurtain(QPainter& g, double w, double h, double cw) {
    if (cw <= 0.01) return;
    const QColor dark = QColor::fromRgbF(94 / 255.f, 8 / 255.f, 18 / 255.f);
    const QColor light = QColor::fromRgbF(192 / 255.f, 32 / 255.f, 47 / 255.f);
    const QColor shadow = QColor::fromRgbF(0, 0, 0, 0.6f);
    const QColor clear = QColor::fromRgbF(0, 0, 0, 0);
    // Each panel has five folds, drawn half a pixel wider than their spacing to avoid gaps. The
    // shadow beside a panel is 2% of the width, but at least one pixel.
    const double f = cw / 5, fw = f + 0.5, shw = std::max(0.02 * w, 1.0);
    auto fold = [&](double x) {
        QLinearGradient grad(QPointF(x, 0), QPointF(x + fw, 0));
        grad.setColorAt(0, dark);
        grad.setColorAt(0.5, light);
        grad.setColorAt(1, dark);
        g.fillRect(QRectF(x, 0, fw, h), grad);
    };
    auto shade = [&](double x, double from, double to) {
        QLinearGradient grad(QPointF(from, 0), QPointF(to, 0));
        grad.setColorAt(0, shadow);
        grad.setColorAt(1, clear);
        g.fillRect(QRectF(x, 0, shw, h), grad);
    };
    for (int i = 0; i < 5; ++i) fold(i * f);
    shade(cw, cw, cw + shw);
    for (int i = 1; i <= 5; ++i) fold(w - i * f);
    // The gradient runs from right to left here, so the shadow is darkest against the right panel
    // and fades towards the opening, mirroring the left one.
    shade(w - cw - shw, w - cw, w - cw - shw);
}

// Linear premultiplied colour of an 8-bit premultiplied, sRGB-encoded pixel.
cv::Vec4f decodePixel(QRgb px) {
    // The table is built once, on the first call, and serves the opaque pixels, where no division
    // by alpha is needed.
    static const auto decode = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = srgbToLinear(i / 255.f);
        return t;
    }();
    const int a8 = qAlpha(px);
    if (a8 == 0) return {0, 0, 0, 0};
    if (a8 == 255) return {decode[qRed(px)], decode[qGreen(px)], decode[qBlue(px)], 1.f};
    const float a = a8 / 255.f;
    // The sRGB curve applies to the plain colour, so alpha is divided out before decoding and
    // multiplied back after. A value of 64 at alpha 128 decodes as 0.5, not 0.25. The min catches
    // 8-bit rounding that would push the quotient above 1.
    auto lin = [&](int v) { return v == 0 ? 0.f : srgbToLinear(std::min(1.f, v / 255.f / a)) * a; };
    return {lin(qRed(px)), lin(qGreen(px)), lin(qBlue(px)), a};
}

void curtain(Frame& f) {
    copyInto(f.p < 0.5 ? f.a : f.b, f.out);
    // u climbs from 0 to 1 and back, giving 0.5 at both p = 0.25 and p = 0.75. It peaks at p =
    // 0.5, the moment the picture underneath is exchanged.
    const double u = f.p < 0.5 ? 2 * f.p : 2 - 2 * f.p;
    const double cw = (f.w / 2.0) * smooth(u);
    if (cw <= 0.01) return;
    // Every part of the curtain spans the frame's height and is shaded across
    // it only, so one drawn row serves every row of the frame.
    QImage& o = f.st.overlay;
    // The overlay raster is one pixel high and kept between frames while the width stays the same.
    if (o.width() != f.w || o.height() != 1 || o.format() != QImage::Format_ARGB32_Premultiplied) {
        o = QImage(f.w, 1, QImage::Format_ARGB32_Premultiplied);
        if (o.isNull()) return;
    }
    o.fill(Qt::transparent);
    {
        // The enclosing block destroys the painter before the row is read back below.
        QPainter painter(&o);
        if (!painter.isActive()) return;
        painter.setRenderHint(QPainter::Antialiasing);
        // Qt's raster is already top-down, the way the curtain is written.
        drawCurtain(painter, f.w, 1, cw);
    }
    auto& line = f.st.line;
    line.resize(f.w);
    const QRgb* px = reinterpret_cast<const QRgb*>(o.constScanLine(0));
    // Decoding happens once per column here; the row loop then only reads the shared line.
    for (int x = 0; x < f.w; ++x) line[x] = decodePixel(px[x]);
    forRows(f.h, [&](int y) {
        cv::Vec4f* d = f.out.ptr<cv::Vec4f>(y);
        // Premultiplied "over": the curtain's colour already carries its alpha, so only the
        // picture is scaled by what the curtain lets through.
        for (int x = 0; x < f.w; ++x) d[x] = line[x] + d[x] * (1.f - line[x][3]);
    });
}

// --- glitch ----------------------------------------------------------------

// The picture with its red moved d pixels right and its blue d pixels left,
// made opaque.
void rgbSplit(const cv::Mat& src, double d, cv::Mat& dst) {
    const int w = src.cols;
    // The shift is split into whole pixels and a fraction. For d = 2.25, j = 2 and g = 0.25, so
    // red is 0.25 of column x - 3 plus 0.75 of column x - 2. dst must not share pixels with src,
    // since columns already written would be read again.
    const int j = static_cast<int>(std::floor(d));
    const float g = static_cast<float>(d - j);
    forRows(src.rows, [&](int y) {
        const float* s = src.ptr<float>(y);
        float* o = dst.ptr<float>(y);
        // Columns outside the picture repeat its edge column.
        auto at = [&](int x, int ch) { return s[std::clamp(x, 0, w - 1) * 4 + ch]; };
        for (int x = 0; x < w; ++x) {
            // Red sampled at x - d, blue at x + d.
            const int xr = x - j - 1, xb = x + j;
            o[x * 4] = at(xr, 0) * g + at(xr + 1, 0) * (1 - g);
            o[x * 4 + 1] = s[x * 4 + 1];
            o[x * 4 + 2] = at(xb, 2) * (1 - g) + at(xb + 1, 2) * g;
            o[x * 4 + 3] = 1.f;
        }
    });
}

void glitch(Frame& f) {
    const bool first = f.p < 0.5;
    const cv::Mat& main = first ? f.a : f.b;
    const cv::Mat& other = first ? f.b : f.a;
    const double w = f.w, h = f.h;
    // Time advances in twelve steps, and the noise seeds depend on the step, so bands jump rather
    // than glide and the same p gives the same picture.
    const double fr = std::floor(12 * f.p);
    rgbSplit(main, 0.04 * w * f.pk, f.out);
    for (int i = 0; i < 7; ++i) {
        const double r0 = 2 * noise((3 * i + fr) * 127.1 + 4052.1) - 1;
        // Weak shifts are dropped, so the number of visible bands varies from step to step.
        if (std::abs(r0) <= 0.35) continue;
        const double bh = (0.1 * noise((fr + i) * 127.1 + 5298.9) + 0.03) * h;
        const double y = h - noise((2 * fr + i) * 127.1 + 5922.3) * h - 0.5 * bh;
        const cv::Mat& src = noise(i * 311.7 + 127.1 * fr) > 0.6 ? other : main;
        // The band selects source pixels, before the move. Reaching one width past either side,
        // with the edge pixels repeated, it still spans the frame after a shift of at most about
        // 0.12 * w.
        const RectD band{-w, y, 3 * w, bh};
        drawMoved(f.out, src, r0 * 0.12 * f.pk * w, 0, &band, 1.f, true);
    }
}

// --- 3D faces --------------------------------------------------------------

// Draws the picture as a face turned by theta about an axis z behind it, over dst.
void face(Frame& f, const cv::Mat& src, double theta, double z, cv::Mat& dst) {
    // Close to edge-on the four corners nearly collapse into a line, which gives no usable
    // perspective transform and nothing visible to draw.
    if (std::abs(std::cos(theta)) <= 0.01) return;
    const auto c = faceCorners(f.w, f.h, theta, z);
    // The source corners run top left, top right, bottom right, bottom left in y-up coordinates,
    // the same order faceCorners returns; the two lists must match.
    const cv::Point2f from[4] = {{0.f, float(f.h)}, {float(f.w), float(f.h)}, {float(f.w), 0.f}, {0.f, 0.f}};
    cv::Point2f to[4];
    for (int i = 0; i < 4; ++i) to[i] = cv::Point2f(float(c[i].x), float(c[i].y));
    const cv::Matx33d hm(cv::getPerspectiveTransform(from, to));
    // Only the face's bounding box is drawn.
    double minX = f.w, maxX = 0, minY = f.h, maxY = 0;
    for (const auto& p : c) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const int x0 = std::clamp(static_cast<int>(std::floor(minX)), 0, f.w);
    const int x1 = std::clamp(static_cast<int>(std::ceil(maxX)), 0, f.w);
    // Storage rows run downwards, so the highest y gives the first row. The clamps keep the box
    // inside the frame.
    const int r0 = std::clamp(static_cast<int>(std::floor(f.h - maxY)), 0, f.h);
    const int r1 = std::clamp(static_cast<int>(std::ceil(f.h - minY)), 0, f.h);
    if (x1 <= x0 || r1 <= r0) return;
    const cv::Rect box(x0, r0, x1 - x0, r1 - r0);
    // These matrices convert between y-up frame coordinates and pixel indices, whose centres sit
    // at half units; toPx also subtracts the box's origin.
    const cv::Matx33d toPx(1, 0, -0.5 - x0, 0, -1, f.h - 0.5 - r0, 0, 0, 1);
    const cv::Matx33d fromPx(1, 0, 0.5, 0, -1, f.h - 0.5, 0, 0, 1);
    // The scratch is taken at full frame size and only a view of it is used. The box changes with
    // every angle, and asking for its exact size would make the pool reallocate each time.
    cv::Mat& full = f.take();
    cv::Mat warped = full(box);
    cv::warpPerspective(src, warped, cv::Mat(toPx * hm * fromPx), box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    // The face darkens as it turns away: 1 facing the viewer, about 0.61 at 45 degrees, 0.45
    // edge-on.
    const float shade = static_cast<float>(1 - std::min(std::abs(std::sin(theta)) * 0.55, 1.0));
    // This header shares dst's pixels, so blending into it changes the frame itself.
    cv::Mat under = dst(box);
    overShaded(under, warped, shade);
}

}  // namespace

// Turns the frame about a vertical axis z behind it and projects it for a viewer 1.6 widths away.
// At theta = 0 both depths are 0 and both scales 1, so the corners are exactly the frame's and a
// transition begins and ends on the untouched picture.
std::array<Point, 4> faceCorners(double w, double h, double theta, double z) {
    const double V = 1.6 * w;
    const double c = std::cos(theta), s = std::sin(theta);
    const double xL = -(w / 2) * c + z * s, xR = (w / 2) * c + z * s;
    // Depth is measured from the screen plane, positive towards the viewer. In the cube and the
    // flip it stays at or below half a width, so V minus depth remains positive.
    const double zL = z * c + (w / 2) * s - z, zR = z * c - (w / 2) * s - z;
    const double gL = V / (V - zL), gR = V / (V - zR);
    return {Point{w / 2 + xL * gL, h / 2 + (h / 2) * gL}, Point{w / 2 + xR * gR, h / 2 + (h / 2) * gR},
            Point{w / 2 + xR * gR, h / 2 - (h / 2) * gR}, Point{w / 2 + xL * gL, h / 2 - (h / 2) * gL}};
}

bool drawShapeKind(std::string_view kind, Frame& f) {
    // An empty function tests false, so kinds that are not shapes fall through to the names below.
    if (auto shape = shapeOf(kind, f.w, f.h, f.p)) {
        const QImage* mask = shapeMask(f, shape);
        if (!mask) {
            // Without a mask raster the transition still gives a valid frame, as a plain dissolve.
            dissolve(f.a, f.b, f.p, f.out);
            return true;
        }
        // The Mat wraps the raster's memory without copying, so it is valid only while the raster
        // is unchanged. The stride has to be passed because QImage pads rows to four bytes: 1081
        // pixels take 1084.
        const cv::Mat m(mask->height(), mask->width(), CV_8UC1, const_cast<uchar*>(mask->constBits()),
                        static_cast<size_t>(mask->bytesPerLine()));
        maskBlend8(f.b, f.a, m, f.out);
        return true;
    }
    if (kind == "curtain") {
        curtain(f);
        return true;
    }
    if (kind == "glitch") {
        glitch(f);
        return true;
    }
    if (kind == "cube3D") {
        fill(f.out, kBlack);
        // The two faces always stand 90 degrees apart around an axis half a width back. At p = 0
        // the incoming one is edge-on at the right side of the frame and the outgoing one fills
        // it.
        face(f, f.b, (1 - f.p) * std::numbers::pi / 2, f.w / 2.0, f.out);
        face(f, f.a, -std::numbers::pi / 2 * f.p, f.w / 2.0, f.out);
        return true;
    }
    if (kind == "flip3D") {
        fill(f.out, kBlack);
        // The axis lies in the picture itself. The first half turns the old picture to edge-on and
        // the second turns the new one in from there; around the exchange face draws nothing and
        // the frame is black.
        if (f.p < 0.5) face(f, f.a, -std::numbers::pi * f.p, 0, f.out);
        else face(f, f.b, std::numbers::pi * (1 - f.p), 0, f.out);
        return true;
    }
    return false;
}

}  // namespace kalvio::transitions
