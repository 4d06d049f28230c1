/*
 * Builds small layers, shapes and blank images for render tests, and pumps the Qt event loop while
 * a test waits for a condition. shapeLayer fills its layer from common and still, so a test that
 * gives just a shape and a scale gets a centred layer without in or out animation, running from 0
 * to 3000.
 */
#pragma once

#include "model/layer.h"
#include "features/layers/render/layer_image_cache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <string>

namespace tessaro::testing {

inline TextAnim still() { return TextAnim{.inId = "none", .outId = "none"}; }

inline Layer::Common common(std::string id, std::int64_t start = 0, std::int64_t end = 3000, std::int64_t z = 0) {
    Layer::Common c;
    c.id = std::move(id);
    c.start = start;
    c.end = end;
    c.z = z;
    return c;
}

inline ShapeSpec rectShape(Argb fill, double aspect = 1, std::string kind = "rect") {
    ShapeSpec s;
    s.kind = std::move(kind);
    s.fill = fill;
    s.aspect = aspect;
    return s;
}

inline std::shared_ptr<const ImageLayer> shapeLayer(ShapeSpec s, double scale, double x = 0.5, double y = 0.5,
                                                    Layer::Common c = common("s")) {
    ImageLayer::Fields f;
    f.shape = std::move(s);
    f.scale = scale;
    f.x = x;
    f.y = y;
    f.anim = still();
    return ImageLayer::make(std::move(c), std::move(f));
}

inline QImage canvas(int w, int h, QColor fill = Qt::transparent) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// Runs the event loop until `done` or two seconds pass.
template <typename F>
bool spinUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // The condition is asked once more after the loop, so one that came true during the last pass
    // still counts. done is called many times and should have no side effects.
    return done();
}

}  // namespace tessaro::testing
