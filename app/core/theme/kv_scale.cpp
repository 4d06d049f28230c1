/*
 * Holds the two process-wide scale factors and, when they change, tells listeners and then has
 * every widget measured, painted and laid out again.
 */
#include "core/theme/kv_scale.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cmath>

namespace tessaro {
namespace {
double factorValue = KvScale::defaultFactor;
double textFactorValue = 1.0;
}  // namespace

double KvScale::factor() { return factorValue; }
double KvScale::textFactor() { return textFactorValue; }

int KvScale::ipx(double logical) { return static_cast<int>(std::lround(px(logical))); }

void KvScale::set(double factor, double textFactor) {
    // Written as a negation so that NaN is refused along with zero and negatives.
    if (!(factor > 0) || !(textFactor > 0)) return;
    if (factor == factorValue && textFactor == textFactorValue) return;
    factorValue = factor;
    textFactorValue = textFactor;
    // Both factors are already stored, so slots read the new values.
    emit instance().changed();
    if (!qApp) return;
    for (QWidget* w : QApplication::allWidgets()) {
        w->updateGeometry();
        w->update();
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Posted, so layouts run later from the event loop.
        QCoreApplication::postEvent(top, new QEvent(QEvent::LayoutRequest));
    }
}

KvScale& KvScale::instance() {
    static auto* scale = new KvScale;
    return *scale;
}

}  // namespace tessaro
