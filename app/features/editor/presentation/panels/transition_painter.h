#pragma once
// The thumbnail of one transition at progress t: a sample sunset (scene A) turning into a
// sample mountain (scene B). It only illustrates a transition for the panel; the engine draws
// the real ones.
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <array>
#include <functional>
#include <string>

class QPainter;

namespace tessaro {

class TransitionPreviewPainter {
public:
    TransitionPreviewPainter(std::string id, double t) : id_(std::move(id)), t_(t) {}

    const std::string& id() const { return id_; }
    double t() const { return t_; }

    // Paints into (0, 0, size) of the painter's current coordinates.
    void paint(QPainter& canvas, const QSizeF& size) const;
    bool shouldRepaint(const TransitionPreviewPainter& old) const;

    // The two scenes, stretched into any rectangle (their gradients span it).
    static void frameA(QPainter& p, const QRectF& rect);
    static void frameB(QPainter& p, const QRectF& rect);

    // A repeatable pseudo-random value in 0..1.
    static double hash2(int x, int y);
    static double easeIn(double x);
    static double easeOut(double x);
    static double easeInOut(double x);
    static double smooth(double x);
    static double easeOutBack(double x);

    static QPainterPath starPath(QPointF centre, double outer, double inner, double rotation);
    static QPainterPath heartPath(QPointF centre, double s);
    // The band lo <= x + y - fold <= hi of the page curl, carried `margin` beyond the frame.
    static QPainterPath strip(double lo, double hi, double fold, double margin);
    // Row-major 4 x 4 matrix of a face turned by `angle` about a vertical axis `depth` behind it,
    // in perspective, and its projection to the plane.
    static std::array<double, 16> faceMatrix4(double w, double h, double angle, double depth);
    static QTransform faceMatrix(double w, double h, double angle, double depth);

private:
    std::string id_;
    double t_;
};

}  // namespace tessaro
