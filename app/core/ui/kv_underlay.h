#pragma once
// Smooth backgrounds (wide gradients, a heavily blurred picture) that a glass blur leaves as
// they are. Window samples leave them out, and glass panels draw them sharp under the blur of
// the rest: when only such a background changes (its drift), every panel's blur is reused.
#include <QRectF>
#include <QRegion>

#include <functional>

class QPainter;
class QWidget;

namespace tessaro {

// `paint` draws the background in the widget's own coordinates, limited to the given rectangle.
// While a sample is drawn (KvBackdrop::capturing) the widget clears its area instead of painting.
// An empty `paint` takes the widget off the list (its destructor must, before its members go).
using KvUnderlayPaint = std::function<void(QPainter&, const QRectF&)>;
void kvRegisterUnderlay(QWidget* widget, KvUnderlayPaint paint);

// Set on every widget that has drawn a background under a glass blur of its own.
inline constexpr const char* kvLaysBackgroundProperty = "kvLaysBackground";

// The part of `widget` (its own coordinates) that it paints opaque whatever lies under it, for a
// widget that is not opaque as a whole: a drift of the background leaves that part alone. An
// empty `area` takes the widget off the list.
using KvOpaqueArea = std::function<QRegion()>;
void kvRegisterOpaqueArea(QWidget* widget, KvOpaqueArea area);
QRegion kvOpaqueAreaOf(const QWidget* widget);

}  // namespace tessaro
